#pragma once

// The sheet where one batch entry is corrected (a looked-up book's title, author, publisher and
// year) or, in review mode, every entry in turn with Previous / Next and Save on the last.
// The fields are written back on Close, Previous, Next and Save; dismissing the sheet (Escape, a
// click beside it) keeps the entry as it was.

#include <QWidget>

#include "screens/scanner/scan_rules.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class CachedBookCover;

class BatchEditSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BatchEditSheet)

public:
    BatchEditSheet(scan_rules::Batch& batch, int index, bool reviewMode, TranslateFn translate, QWidget* parent = nullptr);

    int currentIndex() const { return _index; }
    bool commitNoted() const { return _commit; }

    // The buttons' actions.
    void closeSaving();
    void next();
    void previous();

signals:
    // The batch changed (an entry's data); the screen redraws.
    void entryChanged();
    void titleRejected();
    // Close, or Save on the last entry: the sheet is to be closed.
    void finished();

private:
    void load();
    void saveCurrent();

    scan_rules::Batch& _batch;
    int _index;
    bool _review;
    bool _commit = false;
    TranslateFn _translate;
    QLabel* _position = nullptr;
    CachedBookCover* _cover = nullptr;
    QLabel* _noCover = nullptr;
    QLabel* _isbn = nullptr;
    QLabel* _existingBadge = nullptr;
    QStackedWidget* _body = nullptr;
    QLineEdit *_title = nullptr, *_author = nullptr, *_publisher = nullptr, *_year = nullptr;
    QLabel* _existingTitle = nullptr;
    QLabel* _existingAuthor = nullptr;
    QPushButton* _prev = nullptr;
    QWidget* _prevSlot = nullptr;
    QPushButton* _next = nullptr;
};
