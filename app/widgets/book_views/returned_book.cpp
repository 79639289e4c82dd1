/*
 * Weighs the traces of use on a book to choose which of two answers to emphasise, shows both in a
 * window-modal dialog and turns the outcome into a bool. The coroutine at the end drives it: it
 * judges the book, builds the dialog from that and suspends until the dialog has a result. Nothing
 * is removed here; acting on the answer is left to the caller.
 */
#include "widgets/book_views/returned_book.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "models/book.h"
#include "widgets/controls/dialog_outcome.h"

// An absent status and an empty one count the same. One trace is enough to fail: a rating alone,
// or a start date with status "to_read", gives false.
bool returnedBookLooksUntouched(const Book& book) {
    const std::optional<QString>& status = book.readingStatus();
    return !book.userRating() && !book.startedReadingAt() && !book.finishedReadingAt() &&
           (!status || status->isEmpty() || *status == QLatin1String("to_read"));
}

ReturnedBookDialog::ReturnedBookDialog(bool untouched, const TranslateFn& translate, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("returnedBookDialog"));
    setWindowTitle(translate(QStringLiteral("return_kept_title")));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(translate(QStringLiteral("return_kept_title")), this);
    title->setTextFormat(Qt::PlainText);
    QFont font = title->font();
    font.setPixelSize(20);
    title->setFont(font);
    auto* body = new QLabel(translate(QStringLiteral("return_kept_body")), this);
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(body);
    _keep = new QPushButton(translate(QStringLiteral("return_keep_action")), this);
    _keep->setObjectName(QStringLiteral("returnKeep"));
    _remove = new QPushButton(translate(QStringLiteral("return_remove_action")), this);
    _remove->setObjectName(QStringLiteral("returnRemove"));
    // The emphasised (filled) button comes last; the other is a text button.
    QPushButton* plain = untouched ? _keep : _remove;
    QPushButton* emphasised = untouched ? _remove : _keep;
    plain->setProperty("variant", QStringLiteral("text"));
    // Push buttons in a QDialog are auto-default, so without this the text button would take over
    // the Enter key once it had focus.
    plain->setAutoDefault(false);
    emphasised->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(plain);
    buttons->addWidget(emphasised);
    layout->addLayout(buttons);
    // Keeping is tied to reject, so Escape and closing the window, which reject too, also leave
    // the book in place.
    connect(_keep, &QPushButton::clicked, this, &QDialog::reject);
    connect(_remove, &QPushButton::clicked, this, &QDialog::accept);
}

QCoro::Task<bool> askToRemoveReturnedBook(QWidget* context, Book book, TranslateFn translate) {
    const bool untouched = returnedBookLooksUntouched(book);
    auto* dialog = new ReturnedBookDialog(untouched, translate, context ? context->window() : nullptr);
    dialog->setWindowModality(Qt::WindowModal);
    const int result = co_await runNonBlockingDialog(dialog);
    co_return result == QDialog::Accepted;
}
