#pragma once

// After a borrowed copy was given back: the offer to remove the book from the library when it
// was only recorded for the loan.

#include <QDialog>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"

class Book;
class QPushButton;

// No rating, no reading dates, and no status beyond "to_read".
bool returnedBookLooksUntouched(const Book& book);

class ReturnedBookDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReturnedBookDialog)

public:
    // An untouched book puts the weight on removing it, any other on keeping it.
    ReturnedBookDialog(bool untouched, const TranslateFn& translate, QWidget* parent = nullptr);
    QPushButton* keepButton() const { return _keep; }
    QPushButton* removeButton() const { return _remove; }

private:
    QPushButton* _keep;
    QPushButton* _remove;
};

// True for the remove button; keep or a dismissed dialog is false.
QCoro::Task<bool> askToRemoveReturnedBook(QWidget* context, Book book, TranslateFn translate);
