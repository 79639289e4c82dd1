#pragma once

// One book of a peer's catalogue in a bottom sheet: cover, title, author, publisher and year,
// ISBN and summary, and under them where the book stands for the user with the actions on it:
// ask to borrow it, contact the library, mark it read.

#include <functional>
#include <optional>

#include <QWidget>

#include "models/book.h"
#include "models/contact_card.h"
#include "utils/translation_lookup.h"

class PeerBookMarks;
class QPushButton;
class QLabel;

class PeerBookSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PeerBookSheet)

public:
    struct Options {
        // The cover as it loads (through the cover proxy for the peer's own covers).
        std::optional<QString> coverUrl;
        // The borrowing module is on.
        bool canBorrowBooks = true;
        std::optional<ContactCard> card;
        // The sheet's height: three quarters of the window it opens over.
        int height = 520;
    };

    PeerBookSheet(Book book, const PeerBookMarks& marks, Options options, TranslateFn translate, QWidget* parent = nullptr);

    // The three actions close the sheet first; each is null when not offered.
    QPushButton* borrowButton() const { return _borrow; }
    QPushButton* contactButton() const { return _contact; }
    QPushButton* readButton() const { return _read; }
    QPushButton* closeButton() const { return _close; }
    // The mark's label; empty without one.
    QString markText() const;
    const Book& book() const { return _book; }
    QSize sizeHint() const override;

signals:
    void borrowRequested();
    void contactRequested();
    void readRequested();
    void closeRequested();
    // The cover failed and was tapped: load it again.
    void coverRetryRequested();

private:
    Book _book;
    int _height;
    QPushButton* _close = nullptr;
    QPushButton* _borrow = nullptr;
    QPushButton* _contact = nullptr;
    QPushButton* _read = nullptr;
    QLabel* _mark = nullptr;
};
