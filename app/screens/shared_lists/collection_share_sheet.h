#pragma once

// The sheet a collection is shared from: what will be shared (the name, the number of books,
// the content languages), a paragraph on what a shared list is, and two ways to pass it on:
// copy the text to the clipboard, or send it as a file. The text and the send are given to it.

#include <functional>

#include <QRectF>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"
#include "widgets/controls/modal_overlay.h"

class QLabel;
class QPushButton;

class CollectionShareSheet final : public WindowSheet {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CollectionShareSheet)

public:
    // Sends the list; the rectangle is the send button's, in its window.
    using SendAction = std::function<QCoro::Task<>(QRectF origin)>;

    struct Inputs {
        QString name;
        int bookCount = 0;
        QString text;
        QStringList languages;
        SendAction send;
    };

    CollectionShareSheet(Inputs inputs, TranslateFn translate, QWidget* parent);

    QPushButton* copyButton() const { return _copy; }
    QPushButton* sendButton() const { return _send; }
    // The count and languages lines (the latter null without languages).
    QLabel* countLine() const { return _count; }
    QLabel* languagesLine() const { return _languages; }
    QLabel* titleLabel() const { return _title; }

    // The text on the clipboard and "collection_share_copied" for two seconds; the sheet stays.
    void copy();
    // The send action with the send button's rectangle; the sheet stays.
    void send();

    QSize sizeHint() const override;

protected:
    QWidget* initialFocus() const override;

private:
    Inputs _in;
    TranslateFn _translate;
    QWidget* _content = nullptr;
    QPushButton* _copy = nullptr;
    QPushButton* _send = nullptr;
    QLabel* _title = nullptr;
    QLabel* _count = nullptr;
    QLabel* _languages = nullptr;
};

// Opens the sheet over `context`'s window; it deletes itself when closed.
CollectionShareSheet* openCollectionShareSheet(QWidget* context, CollectionShareSheet::Inputs inputs, TranslateFn translate);
// The same, completing when the sheet is closed.
QCoro::Task<> showCollectionShareSheet(QWidget* context, int bookCount, QString name, QStringList languages,
                                       CollectionShareSheet::SendAction send, QString text, TranslateFn translate);
