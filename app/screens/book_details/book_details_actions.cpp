// The book page's flows: status changes with their date sheet, giving a borrowed book back, the
// rating and the wish.

#include "screens/book_details/book_details_screen.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "backends/catalogue_backend.h"
#include "backends/lending_backend.h"
#include "models/contact.h"
#include "state/book_refresh_notifier.h"
#include "state/theme_provider.h"
#include "screens/book_details/book_details_rules.h"
#include "widgets/book_views/book_status.h"
#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/status_colors.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/language_constants.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/controls/material_icon.h"
#include "widgets/shell/shell_navigator.h"

namespace {

// The local date and time as ISO 8601 text without a zone designator.
QString isoLocal(const QDateTime& at) { return at.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); }

}  // namespace

// Asks through the neighbour hook and hands its answer back; the callers add `owned` to their
// update only when it is true. With no book loaded or no hook set the answer is false at once, so
// the status change goes ahead without touching ownership. The book is copied first because
// `_book` can be replaced while the question is open. `newStatus` is taken by value so that the
// coroutine keeps its own copy across the suspension.
QCoro::Task<bool> BookDetailsScreen::askOwnershipForStatus(QString newStatus) {
    if (!_book || !_deps.neighbours.askOwnership) co_return false;
    const Book book = *_book;
    co_return co_await _deps.neighbours.askOwnership(this, book, newStatus);
}

// Lets the user choose a status and routes it: "reading" and "read" carry a date and go through
// the date sheet, any other status is written straight away.
QCoro::Task<> BookDetailsScreen::showStatusPicker() {
    if (!_book) co_return;
    // Each wait can outlive the page, so the flows hold a QPointer to it and test it after
    // resuming, before members are used again.
    QPointer<BookDetailsScreen> self(this);
    const QList<BookStatus> options = book_status::getStatusOptions(_deps.translate, false);
    const QString current = _book->readingStatus().value_or(QString());
    const QString title = tr_(QStringLiteral("status_label"));
    const std::optional<QString> chosen = co_await _deps.prompts->pickStatus(this, options, current, title);
    // Ends quietly when the page is gone, nothing was chosen, or the choice equals the current
    // status, so picking "reading" for a book already being read writes nothing.
    if (!self || !chosen || *chosen == current) co_return;
    if (*chosen == QLatin1String("reading")) {
        const QString sheetTitle = tr_(QStringLiteral("start_reading"));
        co_await showStatusChangeOptions(*chosen, sheetTitle);
    } else if (*chosen == QLatin1String("read")) {
        const QString sheetTitle = tr_(QStringLiteral("mark_as_read"));
        co_await showStatusChangeOptions(*chosen, sheetTitle);
    } else {
        co_await updateStatusDirectly(*chosen);
    }
}

// Goes straight to the date sheet. Unlike the picker it does not compare with the current status,
// so calling it for a book already being read can write the status and its start date again.
QCoro::Task<> BookDetailsScreen::startReading() {
    if (!_book) co_return;
    const QString status = QStringLiteral("reading");
    const QString title = tr_(QStringLiteral("start_reading"));
    co_await showStatusChangeOptions(status, title);
}

QCoro::Task<> BookDetailsScreen::markAsFinished() {
    if (!_book) co_return;
    const QString status = QStringLiteral("read");
    const QString title = tr_(QStringLiteral("mark_as_finished"));
    co_await showStatusChangeOptions(status, title);
}

// The shared path for "reading" and "read": ask for the date, ask about ownership, snapshot the
// milestone levels, store, then celebrate and reload. Leaving the date sheet or the date picker
// without an answer ends the flow before anything is written. A book without an id cannot be
// updated, so it never gets as far as the sheet.
QCoro::Task<> BookDetailsScreen::showStatusChangeOptions(QString newStatus, QString sheetTitle) {
    if (!_book || !_book->id()) co_return;
    QPointer<BookDetailsScreen> self(this);
    // Read before the first wait, since the later test for a newly finished book needs the status
    // from before the change.
    const std::optional<QString> before = _book->readingStatus();
    const std::optional<BookDetailsPrompts::DateChoice> choice = co_await _deps.prompts->askStatusDate(this, sheetTitle);
    if (!self || !choice) co_return;
    // Stays empty when the choice is neither today nor a picked day; the update then carries an
    // explicit null date.
    std::optional<QDateTime> date;
    if (*choice == BookDetailsPrompts::DateChoice::today) {
        date = now();
    } else if (*choice == BookDetailsPrompts::DateChoice::pick) {
        const QDate today = now().date();
        const QDate first(1900, 1, 1);
        const std::optional<QDate> picked = co_await _deps.prompts->pickDate(this, first, today, today);
        if (!self || !picked) co_return;
        // A picked day has no time, so it is stored as local midnight: 5 March 2024 becomes
        // "2024-03-05T00:00:00.000".
        date = QDateTime(*picked, QTime(0, 0));
    }
    try {
        const bool owned = co_await askOwnershipForStatus(newStatus);
        // The book is tested again because it may have changed while the sheets were open; id and
        // title are then taken from the current one.
        if (!self || !_book || !_book->id()) co_return;
        const QString id = *_book->id();
        QJsonObject update;
        update.insert(QStringLiteral("title"), _book->title());
        update.insert(QStringLiteral("reading_status"), newStatus);
        if (owned) update.insert(QStringLiteral("owned"), true);
        // Only one of the two dates is sent: "reading" sets the start date and leaves the finish
        // date out of the update, and "read" does the reverse.
        const QString dateKey = newStatus == QLatin1String("reading") ? QStringLiteral("started_reading_at")
                                                                      : QStringLiteral("finished_reading_at");
        update.insert(dateKey, date ? QJsonValue(isoLocal(*date)) : QJsonValue(QJsonValue::Null));
        BookChanges changesTyped = BookChanges::fromFormMap(update);
        const MilestoneHooks milestones = _deps.neighbours.milestones;
        std::optional<TrackLevels> levelsBefore;
        // The levels must be taken before the update is stored, because `celebrate` receives them
        // as the state from before the change.
        if (milestones.snapshot) {
            QCoro::Task<std::optional<TrackLevels>> levels = milestones.snapshot();
            levelsBefore = co_await std::move(levels);
            if (!self) co_return;
        }
        co_await _deps.catalogue->updateBook(id, std::move(changesTyped));
        if (!self) co_return;
        // Stored: the list is told on leaving, even while the page still reloads.
        _changed = true;
        // An empty `before` also differs from "read", so a book without a status counts as newly
        // finished. Going from "reading" to "read" shows the plus-one; giving a book already
        // "read" another date does not.
        const bool finishedNow = newStatus == QLatin1String("read") && before != QStringLiteral("read");
        if (finishedNow && _deps.neighbours.plusOne) _deps.neighbours.plusOne(this, QStringLiteral("✓"));
        if (milestones.celebrate) milestones.celebrate(this, std::move(levelsBefore));
        AppSnackBar::success(this, tr_(QStringLiteral("status_updated")));
        if (finishedNow) {
            // Rebuilt before the reload, so the page reflects the finished book without waiting
            // for the fetch.
            _justFinished = true;
            rebuild();
        }
        co_await fetchBookDetails();
    } catch (...) {
        if (self) showError(QStringLiteral("error_updating_status"), errorText(std::current_exception()));
    }
}

// Stores a status that needs no date, with the same ownership question and milestone steps as the
// dated path. The update has no date key at all, which differs from sending a null date.
QCoro::Task<> BookDetailsScreen::updateStatusDirectly(QString newStatus) {
    if (!_book || !_book->id()) co_return;
    QPointer<BookDetailsScreen> self(this);
    try {
        const bool owned = co_await askOwnershipForStatus(newStatus);
        if (!self || !_book || !_book->id()) co_return;
        const QString id = *_book->id();
        QJsonObject update;
        update.insert(QStringLiteral("title"), _book->title());
        update.insert(QStringLiteral("reading_status"), newStatus);
        if (owned) update.insert(QStringLiteral("owned"), true);
        BookChanges changesTyped = BookChanges::fromFormMap(update);
        const MilestoneHooks milestones = _deps.neighbours.milestones;
        std::optional<TrackLevels> levelsBefore;
        if (milestones.snapshot) {
            QCoro::Task<std::optional<TrackLevels>> levels = milestones.snapshot();
            levelsBefore = co_await std::move(levels);
            if (!self) co_return;
        }
        co_await _deps.catalogue->updateBook(id, std::move(changesTyped));
        if (!self) co_return;
        _changed = true;
        if (milestones.celebrate) milestones.celebrate(this, std::move(levelsBefore));
        AppSnackBar::info(this, tr_(QStringLiteral("status_updated")));
        co_await fetchBookDetails();
    } catch (...) {
        if (self) showError(QStringLiteral("error_updating_status"), errorText(std::current_exception()));
    }
}

// Returns the first borrowed copy after a confirmation, offers to remove a book that would have no
// other copy, then closes the page. Without a borrowed copy, or when the first one has no id, it
// does nothing.
QCoro::Task<> BookDetailsScreen::giveBackBook() {
    if (!_book) co_return;
    QList<Copy> borrowed;
    for (const Copy& c : _copies) {
        if (c.status() == QLatin1String("borrowed")) borrowed.append(c);
    }
    if (borrowed.isEmpty() || !borrowed.first().id()) co_return;
    QPointer<BookDetailsScreen> self(this);
    const QString title = tr_(QStringLiteral("confirm_return_title"));
    const QString text = tr_(QStringLiteral("confirm_return_borrowed"));
    const QString cancel = tr_(QStringLiteral("cancel"));
    const QString confirm = tr_(QStringLiteral("confirm"));
    const bool yes = co_await _deps.prompts->confirm(this, title, text, cancel, confirm);
    if (!self || !yes || !_book) co_return;
    // Copies and book are captured before the return, so the later decisions rest on the state the
    // user confirmed.
    const QList<Copy> kept = _copies;
    const Book book = *_book;
    const QString copyId = *borrowed.first().id();
    try {
        // Thrown inside the try, so a missing backend reaches the user through the same error
        // message as a failed return.
        if (!_deps.lending) throw StateError("the book page has no lending backend");
        const bool notified = co_await _deps.lending->returnBorrowedCopy(copyId);
        if (!self) co_return;
        returnOutcomeSnackBar(this, _deps.translate, notified);
        // `kept` still includes the copy just returned: a size of 1 means it was the only one and
        // the question is asked, while with 2 another copy remains and the book stays. An owned
        // book is never offered for removal here.
        if (!book.owned() && kept.size() < 2) {
            const bool remove = co_await _deps.prompts->askRemoveReturned(this, book_details_rules::returnedBookLooksUntouched(book));
            if (remove && self && book.id()) {
                // A failed removal leaves the book in the library; the page closes all the same.
                bool removed = false;
                // Caught separately because the return has already succeeded; the outer handler
                // would report the whole give-back as failed and skip closing the page.
                try {
                    co_await _deps.catalogue->deleteBook(*book.id());
                    removed = true;
                } catch (...) {
                    qWarning().noquote() << QStringLiteral("Removing a returned book failed: ") + errorText(std::current_exception());
                }
                if (self && !removed) AppSnackBar::error(this, tr_(QStringLiteral("error_deleting_book")));
            }
        }
        if (!self) co_return;
        _changed = true;
        if (_deps.bookRefresh) _deps.bookRefresh->refresh();
        // Set before navigating, so whatever runs during the pop already sees the page as closed.
        _closed = true;
        if (_deps.navigator) {
            // With a page beneath, pop hands it `true` as the result; without one there is nothing
            // to go back to, so the book list is opened instead.
            if (_deps.navigator->canPop()) {
                _deps.navigator->pop(true);
            } else {
                _deps.navigator->go(QStringLiteral("/books"));
            }
        }
    } catch (...) {
        if (self) showError(QStringLiteral("error_giving_back_book"), errorText(std::current_exception()));
    }
}

// Shows the new rating first and stores it afterwards, putting the old one back if storing fails.
// An empty rating clears it and is sent as null.
QCoro::Task<> BookDetailsScreen::updateRating(std::optional<int> rating) {
    if (!_book || !_book->id()) co_return;
    QPointer<BookDetailsScreen> self(this);
    const std::optional<int> previous = _book->userRating();
    _book = _book->copyWithRating(rating);
    // The stars change at once; no rebuild, so the keyboard focus stays on them.
    if (_stars) _stars->setRating(rating);
    QJsonObject update;
    update.insert(QStringLiteral("title"), _book->title());
    update.insert(QStringLiteral("user_rating"), rating ? QJsonValue(*rating) : QJsonValue(QJsonValue::Null));
    const QString id = *_book->id();
    try {
        BookChanges changesTyped = BookChanges::fromFormMap(update);
        co_await _deps.catalogue->updateBook(id, std::move(changesTyped));
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (!self) co_return;
        // The old rating is put into the current book, not an earlier copy, so other fields
        // reloaded during the wait are kept.
        if (_book) _book = _book->copyWithRating(previous);
        if (_stars) _stars->setRating(previous);
        showError(QStringLiteral("error_updating_rating"), error);
    }
}

// Takes the book off the wish list and reloads the page. `_changed` is set only once the backend
// call has succeeded, and a missing catalogue ends in the same message as a failed call.
QCoro::Task<> BookDetailsScreen::removeWish() {
    if (!_book || !_book->id()) co_return;
    QPointer<BookDetailsScreen> self(this);
    const QString id = *_book->id();
    try {
        if (!_deps.catalogue) throw StateError("the wish list is not available");
        co_await _deps.catalogue->removeBookFromWishlist(id);
        if (!self) co_return;
        _changed = true;
        co_await fetchBookDetails();
    } catch (...) {
        if (self) AppSnackBar::error(this, tr_(QStringLiteral("error_updating_book")));
    }
}
