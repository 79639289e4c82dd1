// The loan, copy and ownership flows of the book page.

#include "screens/book_details/lend_flow.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include "backends/backend_error.h"
#include "backends/lending_backend.h"
#include "backends/peer_requests_backend.h"
#include "models/peer_request.h"
#include "backends/catalogue_backend.h"
#include "data/repositories_impl/lending_failure.h"
#include "models/contact.h"
#include "state/theme_provider.h"
#include "screens/book_details/book_action_rules.h"
#include "screens/book_details/book_details_screen.h"
#include "screens/lending/lender_picker_dialog.h"
#include "screens/lending/loan_dialog.h"
#include "screens/lending/record_sale_screen.h"
#include "utils/borrowed_copy_payload.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/book_views/ownership_status_flow.h"
#include "widgets/shell/shell_navigator.h"

namespace rules = book_action_rules;

namespace {

// The new contact's form; what it gives back when that is a contact.
QCoro::Task<std::optional<Contact>> openNewContactForm(ShellNavigator* navigator) {
    // Without a navigator no form can open, which reads the same as a form left without a contact.
    if (!navigator) co_return std::nullopt;
    const QString location = QStringLiteral("/contacts/add");
    const QVariant made = co_await navigator->push(location);
    // The cast below needs the variant to hold exactly a Contact. A form closed without a result
    // gives another metatype and ends here.
    if (made.metaType() != QMetaType::fromType<Contact>()) co_return std::nullopt;
    const Contact contact = *static_cast<const Contact*>(made.constData());
    co_return contact;
}

// The returned function keeps the bare navigator pointer, so the navigator must live as long as a
// picker can still call it. A null one is allowed and yields no contact.
lender_picker_dialog::NewContactFn newContactForm(ShellNavigator* navigator) {
    return [navigator] { return openNewContactForm(navigator); };
}

}  // namespace

// The screen is the QObject parent and deletes this object with itself. A flow that resumes after
// a wait must therefore check its guarded page pointer before it uses either of them.
BookDetailsActions::BookDetailsActions(BookDetailsScreen* screen) : QObject(screen), _screen(screen) {
    setObjectName(QStringLiteral("bookDetailsActions"));
}

// Keeps one instance per screen by looking among the screen's direct children first. The first
// call creates it and also fills in the acquire hook, so the hook is in place only once this has
// been called for the page.
BookDetailsActions* BookDetailsActions::of(BookDetailsScreen* screen) {
    if (!screen) return nullptr;
    if (auto* existing = screen->findChild<BookDetailsActions*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
    auto* actions = new BookDetailsActions(screen);
    // The primary "acquire" button opens the acquisition sheet unless the page was given another.
    if (!screen->_deps.neighbours.acquire) {
        // Captures nothing and finds the page from the widget it is given. A context that is not a
        // book page opens no sheet.
        screen->_deps.neighbours.acquire = [](QWidget* context, const Book&) -> QCoro::Task<bool> {
            QPointer<BookDetailsScreen> page = qobject_cast<BookDetailsScreen*>(context);
            if (page) co_await BookDetailsActions::of(page)->showAcquisitionSheet();
            // The sheet's outcomes store and reload by themselves.
            co_return false;
        };
    }
    return actions;
}

// Prompts supplied with the page's dependencies win. Otherwise the widget prompts are built at the
// first call from the neighbours as they stand then, and reused afterwards.
BookActionPrompts& BookDetailsActions::prompts() {
    if (_screen->_deps.actions.prompts) return *_screen->_deps.actions.prompts;
    if (!_widgetPrompts) {
        const BookDetailsNeighbours& n = _screen->_deps.neighbours;
        _widgetPrompts = BookActionPrompts::widgets(_screen->_deps.translate, {n.acquisitionNetwork, n.acquisitionLinks, n.configureBookLinks});
    }
    return *_widgetPrompts;
}

QString BookDetailsActions::tr_(const QString& key) const { return _screen->tr_(key); }

void BookDetailsActions::plain(const QString& text) { AppSnackBar::info(_screen, text); }

void BookDetailsActions::spawn(QCoro::Task<> task) {
    QPointer<BookDetailsScreen> page(_screen);
    // The task and the page pointer are passed as parameters because a coroutine keeps its
    // parameters in its own frame. Captures would belong to the temporary lambda, which is gone
    // once this statement ends.
    zone::spawn([](QCoro::Task<> task, QPointer<BookDetailsScreen> page) -> QCoro::Task<> {
        try {
            co_await task;
        } catch (...) {
            // Each flow reports its own failures; what escapes is only logged.
            qWarning().noquote() << QStringLiteral("Book action failed: ") + errorText(std::current_exception());
        }
        (void)page;
    }(std::move(task), page));
}

// Asks for a recipient, then takes one of two ways. For a peer the backend is offered the book and
// finds the copy itself; for a contact this method picks a copy, works out the due day and creates
// the loan. The page is checked again after the waits, since s refers to it and must not be read
// once it is gone.
QCoro::Task<> BookDetailsActions::lendBook() {
    QPointer<BookDetailsScreen> page(_screen);
    auto& s = *_screen;
    if (!s._book || !s._deps.catalogue || !s._deps.lending) co_return;
    const LoanDialogSources sources{s._deps.lending, s._deps.peers, newContactForm(s._deps.navigator)};
    const std::optional<LoanRecipient> recipient = co_await prompts().pickRecipient(_screen, sources);
    // The page check stands first so that s is not touched after the page is gone. The book is
    // checked again because the page may have changed while the picker was open.
    if (!page || !recipient || !s._book) co_return;
    const Book book = *s._book;
    const QString bookId = book.id().value_or(QString());
    try {
        if (const auto* peer = std::get_if<PeerRecipient>(&*recipient)) {
            const std::optional<QString> isbn = book.isbn();
            const std::optional<QString> id = book.id();
            const PeerLoanOffer offer = co_await s._deps.lending->offerLoanToPeer(peer->id, id, isbn);
            if (!page) co_return;
            if (offer.noCopyAvailable) {
                plain(tr_(QStringLiteral("no_available_copies")));
                co_return;
            }
            // The loan stands even if the peer could not be notified; the message then ends with
            // the pending note in brackets.
            const QString suffix = offer.notificationSent ? QString()
                                            : QStringLiteral(" (") + tr_(QStringLiteral("loan_notification_pending")) + QLatin1Char(')');
            // An empty display name counts as missing, so a peer with display name "" and name
            // "Attic" is shown as "Attic".
            const QString name = peer->displayName && !peer->displayName->isEmpty() ? *peer->displayName : peer->name;
            plain(tr_(QStringLiteral("book_lent_to")) + QLatin1Char(' ') + name + suffix);
            co_await s.fetchBookDetails();
            co_return;
        }
        const Contact contact = std::get<ContactRecipient>(*recipient).contact;
        QList<Copy> fresh = co_await s._deps.catalogue->getBookCopies(bookId);
        if (!page) co_return;
        // A book can count as owned without a stored copy, and a loan needs a copy id. An
        // available copy is then created and added to the fresh list, where copyToLend can find
        // it.
        if (rules::ownCopyUnrecorded(book, fresh)) {
            CopyChanges own;
            own.bookId = bookId;
            own.status = QStringLiteral("available");
            fresh.append(co_await s._deps.catalogue->createCopy(std::move(own)));
            if (!page) co_return;
        }
        const std::optional<Copy> copy = rules::copyToLend(fresh);
        if (!copy) {
            plain(tr_(QStringLiteral("no_available_copies")));
            co_return;
        }
        // Starts from the page's default length, which stays in force if the lookup below throws.
        // For example, with a default of 21 and a failed lookup the due day is computed from 21.
        int days = s._defaultLoanDays;
        if (s._deps.lending) {
            try {
                days = co_await s._deps.lending->getEffectiveLoanDuration(bookId);
            } catch (...) {
                // A mode that keeps no loan rules: the default length, without a word.
                if (!BackendError::isUnsupported(std::current_exception()))
                    qWarning().noquote() << QStringLiteral("Effective loan duration: ") + errorText(std::current_exception());
            }
            if (!page) co_return;
        }
        if (!page) co_return;
        // Read once, so the loan day and the due day come from the same moment even around
        // midnight.
        const QDateTime now = s.now();
        NewLoan loan;
        loan.copyId = *copy->id();
        loan.contactId = contact.id().value_or(QString());
        loan.loanDate = rules::isoDay(now.toLocalTime().date());
        loan.dueDate = rules::dueDay(now, days);
        const MilestoneHooks milestones = s._deps.neighbours.milestones;
        // The levels must be taken before the loan is created, or the celebration would have
        // nothing earlier to compare with. They stay empty when no snapshot hook is set.
        std::optional<TrackLevels> levelsBefore;
        if (milestones.snapshot) {
            QCoro::Task<std::optional<TrackLevels>> levels = milestones.snapshot();
            levelsBefore = co_await std::move(levels);
            if (!page) co_return;
        }
        // The failure is carried out of the handler and passed to raise together with a fixed
        // text. The lines below report the loan as made, so they count on raise leaving by an
        // exception, which the outer catch then shows.
        std::exception_ptr refused;
        try {
            co_await s._deps.lending->createLoan(loan);
        } catch (...) {
            refused = std::current_exception();
        }
        if (refused) lending_failure::raise("Failed to create loan", refused);
        if (!page) co_return;
        plain(tr_(QStringLiteral("book_lent_to")) + QLatin1Char(' ') + contact.fullName());
        if (milestones.celebrate) milestones.celebrate(_screen, std::move(levelsBefore));
        // Set before the reload, so the page counts as changed even if the reload fails.
        s._changed = true;
        co_await s.fetchBookDetails();
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (page) plain(tr_(QStringLiteral("error_lending_book")) + QStringLiteral(": ") + error);
    }
}

// Tries two ways to close a loan, in order: a peer's borrow request that matches the ISBN and a
// lent copy, then an active loan recorded for one of those copies. The errors thrown here are
// caught at the end of the method and become the message the user sees.
QCoro::Task<> BookDetailsActions::returnBook() {
    QPointer<BookDetailsScreen> page(_screen);
    auto& s = *_screen;
    if (!s._book || !s._deps.catalogue || !s._deps.lending) co_return;
    const Book book = *s._book;
    try {
        const QString bookId = book.id().value_or(QString());
        // Fetched anew, because the page's own list may be older than the loan.
        const QList<Copy> fresh = co_await s._deps.catalogue->getBookCopies(bookId);
        if (!page) co_return;
        if (fresh.isEmpty()) throw StateError("No copy found for this book");
        const QList<Copy> candidates = rules::returnCandidates(fresh);
        if (candidates.isEmpty()) throw StateError("No lent copy found for this book");
        bool handled = false;
        const QString isbn = book.isbn().value_or(QString()).trimmed();
        // Requests are matched by ISBN, so a book without one goes directly to the loans.
        if (!isbn.isEmpty() && s._deps.peerRequests) {
            // The backend outlives the page, which may be gone between the two calls.
            PeerRequestsBackend* backend = s._deps.peerRequests;
            try {
                const QList<PeerRequest> received = co_await backend->getIncomingRequests();
                const QJsonArray requests = peer_requests::toJson(received);
                if (const std::optional<QString> id = rules::requestToClose(requests, isbn, candidates)) {
                    const QString returned = QStringLiteral("returned");
                    co_await backend->updateRequestStatus(*id, returned);
                    // Set after the update has gone through. If the lookup or the update throws,
                    // it stays false and the loan list is tried instead.
                    handled = true;
                }
            } catch (...) {
                qWarning().noquote() << QStringLiteral("Return: request lookup failed: ") + errorText(std::current_exception());
            }
            if (!page) co_return;
        }
        // A closed request ends the search, so no second record is touched for the same return.
        if (!handled) {
            const QString active = QStringLiteral("active");
            QList<Loan> loans;
            try {
                loans = co_await s._deps.lending->getLoans(active);
            } catch (...) {
                // An unreadable list holds no loan to close.
            }
            if (!page) co_return;
            // The order of the copies decides, not that of the loans. With candidates A, B and
            // loans listed for B, then A, the first pass looks for A and takes A's loan. Copies or
            // loans without an id are passed over.
            std::optional<QString> loanId;
            for (const Copy& c : candidates) {
                for (const Loan& loan : loans) {
                    if (c.id() && loan.copyId() == *c.id() && loan.id()) {
                        loanId = loan.id();
                        break;
                    }
                }
                if (loanId) break;
            }
            // Nothing returned is no success.
            if (!loanId) throw StateError("No active loan found for this book");
            std::exception_ptr refused;
            try {
                co_await s._deps.lending->returnLoan(*loanId);
            } catch (...) {
                refused = std::current_exception();
            }
            if (refused) lending_failure::raise("Failed to return loan", refused);
            if (!page) co_return;
        }
        AppSnackBar::success(_screen, tr_(QStringLiteral("book_returned")));
        s._changed = true;
        // Started on its own and not awaited, so a failing reload is logged by spawn and not
        // reported as a failed return.
        spawn(s.fetchBookDetails());
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (page) plain(tr_(QStringLiteral("error_returning_book")) + QStringLiteral(": ") + error);
    }
}

// Works on the copies the page already holds and offers those that are available and have an id. A
// single one is taken without a question; several bring up the choice.
QCoro::Task<> BookDetailsActions::sellBook() {
    QPointer<BookDetailsScreen> page(_screen);
    auto& s = *_screen;
    if (!s._book) co_return;
    QList<Copy> candidates;
    for (const Copy& c : s._copies) {
        if (c.status() == QLatin1String("available") && c.id()) candidates.append(c);
    }
    if (candidates.isEmpty()) co_return;
    int index = 0;
    if (candidates.size() > 1) {
        const std::optional<int> chosen = co_await prompts().selectCopy(_screen, candidates);
        // The answer is used as an index into candidates, so a value outside 0 to size - 1 ends
        // the flow like a dismissal.
        if (!page || !chosen || *chosen < 0 || *chosen >= candidates.size()) co_return;
        index = *chosen;
    }
    if (!s._deps.navigator) co_return;
    RecordSaleArgs args;
    args.copy = candidates[index];
    args.book = *s._book;
    // The id is one path segment, so its special characters are encoded: "a/b" becomes "a%2Fb" and
    // does not add a level to the route.
    const QString location = QStringLiteral("/books/") + QString::fromUtf8(QUrl::toPercentEncoding(s._book->id().value_or(QString()))) +
                             QStringLiteral("/sell");
    const QVariant extra = QVariant::fromValue(args);
    const QVariant sold = co_await s._deps.navigator->push(location, extra);
    // Only a result of true means a sale was recorded; leaving the screen in another way changes
    // nothing here.
    if (!page || sold != QVariant(true)) co_return;
    s._changed = true;
    spawn(fetchCopies());
}

// Records a book borrowed from someone as a copy of this book that carries the lender's name. No
// loan is created through the lending backend, which is asked for contacts alone and may be
// absent.
QCoro::Task<> BookDetailsActions::borrowBook() {
    QPointer<BookDetailsScreen> page(_screen);
    auto& s = *_screen;
    if (!s._book || !s._book->id() || !s._deps.catalogue) co_return;
    const Book book = *s._book;
    try {
        QList<Contact> contacts;
        if (s._deps.lending) {
            const std::optional<QString> isbn = book.isbn();
            try {
                contacts = co_await s._deps.lending->getContacts(std::nullopt, std::nullopt, isbn);
            } catch (...) {
                // An unreadable address book offers no names; a lender can still be typed.
            }
            if (!page) co_return;
        }
        const QList<LocalLibraryPortal> portals = s._deps.theme ? s._deps.theme->myLibraryPortals() : QList<LocalLibraryPortal>();
        lender_picker_dialog::NewContactFn newContact = newContactForm(s._deps.navigator);
        const std::optional<QString> lender = co_await prompts().pickLenderName(_screen, contacts, portals, std::move(newContact));
        // A name made of blanks is treated like a dismissed picker, and nothing is stored.
        if (!page || !lender || lender->trimmed().isEmpty()) co_return;
        // One date serves both as the start of the due date range and as the borrowing day in the
        // payload.
        const QDate today = s.now().toLocalTime().date();
        const lender_picker_dialog::DueDateRange range = lender_picker_dialog::borrowDueDateRange(today);
        const std::optional<QDate> due = co_await prompts().pickBorrowDueDate(_screen, range.first, range.last, range.initial);
        if (!page) co_return;
        // Leaving the date picker without a date does not cancel the borrowing; the copy is stored
        // without a due day.
        const std::optional<QString> dueText = due ? std::optional<QString>(rules::isoDay(*due)) : std::nullopt;
        const QJsonObject payload = borrowed_copy_payload::contactLoanCopyPayload(rules::isoDay(today), *book.id(), lender->trimmed(), dueText);
        CopyChanges fieldsTyped = CopyChanges::fromFormMap(payload);
        co_await s._deps.catalogue->createCopy(std::move(fieldsTyped));
        if (!page) co_return;
        plain(tr_(QStringLiteral("book_borrowed_from")) + QLatin1Char(' ') + lender->trimmed());
        s._changed = true;
        co_await s.fetchBookDetails();
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (!page) co_return;
        // The text of the error selects the message: one containing BORROW_SETUP gets the
        // incomplete setup message, others the general one. The error text itself is not shown.
        plain(tr_(error.contains(QLatin1String("BORROW_SETUP")) ? QStringLiteral("error_borrow_setup_incomplete")
                                                                 : QStringLiteral("error_borrowing_book")));
    }
}

// Opens the sheet and carries out its outcome. Whether the book was wished for is read before the
// sheet opens and is passed on after a purchase, because setOwned needs the state from before the
// change.
QCoro::Task<> BookDetailsActions::showAcquisitionSheet() {
    QPointer<BookDetailsScreen> page(_screen);
    auto& s = *_screen;
    if (!s._book) co_return;
    const Book book = *s._book;
    const bool wished = book.isWished();
    const std::optional<AcquireOutcome> outcome = co_await prompts().acquire(_screen, book, !wished);
    if (!page || !outcome) co_return;
    switch (*outcome) {
    case AcquireOutcome::addToWishlist: {
        const QString wanting = QStringLiteral("wanting");
        co_await s.updateStatusDirectly(wanting);
        break;
    }
    case AcquireOutcome::borrowed: co_await borrowBook(); break;
    case AcquireOutcome::bought: co_await setOwned(true, wished); break;
    }
}

// Changes the copies first and the book's own record second, so a failure with the copies leaves
// the record unwritten. Success and failure both end in a reload, which makes the page show what
// is stored.
QCoro::Task<> BookDetailsActions::setOwned(bool owned, bool wasWished) {
    QPointer<BookDetailsScreen> page(_screen);
    auto& s = *_screen;
    if (!s._book || !s._book->id() || !s._deps.catalogue) co_return;
    const QString id = *s._book->id();
    const QString title = s._book->title();
    const std::optional<QString> firstCopy = s._copies.isEmpty() ? std::nullopt : s._copies.first().id();
    // Holds the error text past the handler, because C++ does not allow co_await inside a catch
    // block and the reload has to be awaited.
    std::optional<QString> failure;
    try {
        const QString copyStatus = QStringLiteral("available");
        const OwnershipChangeResult result = co_await applyOwnershipToCopies(id, *s._deps.catalogue, firstCopy, owned, copyStatus);
        if (!page) co_return;
        QJsonObject update{{QStringLiteral("title"), title}, {QStringLiteral("owned"), owned}};
        // A wished book that is now owned moves to to_read. In other cases the status is left out
        // of the update, so for a book that was not wished for only title and owned are sent.
        if (owned && wasWished) update.insert(QStringLiteral("reading_status"), QStringLiteral("to_read"));
        BookChanges changesTyped = BookChanges::fromFormMap(update);
        co_await s._deps.catalogue->updateBook(id, std::move(changesTyped));
        if (!page) co_return;
        s._changed = true;
        co_await s.fetchBookDetails();
        // Leftovers from the copies do not undo the change: the book is updated and reloaded
        // first, then the general error appears.
        if (page && result.cleanupFailed) AppSnackBar::error(_screen, tr_(QStringLiteral("error")));
    } catch (...) {
        failure = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("Error changing ownership: ") + *failure;
    }
    if (!failure || !page) co_return;
    // The page shows again what is stored, and says the change did not take.
    AppSnackBar::error(_screen, tr_(QStringLiteral("error_updating_book")) + QStringLiteral(": ") + *failure);
    co_await s.fetchBookDetails();
}

QCoro::Task<> BookDetailsActions::openEditScreen() {
    QPointer<BookDetailsScreen> page(_screen);
    auto& s = *_screen;
    if (!s._book || !s._book->id() || !s._deps.navigator) co_return;
    const QString location = QStringLiteral("/books/") + QString::fromUtf8(QUrl::toPercentEncoding(*s._book->id())) +
                             QStringLiteral("/edit");
    // The editor receives the page's current book along with the route.
    const QVariant extra = QVariant::fromValue(*s._book);
    const QVariant result = co_await s._deps.navigator->push(location, extra);
    if (!page || result != QVariant(true)) co_return;
    // The edit may have put a new picture behind the same address, so the cached one is dropped
    // before the reload. The address is the one known before the edit.
    if (const std::optional<QString> cover = s.coverUrl(); cover && s._deps.evictImage) s._deps.evictImage(*cover);
    s._changed = true;
    co_await s.fetchBookDetails();
    if (!page) co_return;
    // Raised after the reload, so the rebuild that follows draws the new book data together with
    // the new cover version.
    ++s._coverVersion;
    s.rebuild();
}

QCoro::Task<> BookDetailsActions::openCopiesScreen() {
    QPointer<BookDetailsScreen> page(_screen);
    auto& s = *_screen;
    if (!s._book || !s._book->id() || !s._deps.navigator) co_return;
    const QString location = QStringLiteral("/books/") + QString::fromUtf8(QUrl::toPercentEncoding(*s._book->id())) +
                             QStringLiteral("/copies");
    const QVariantMap extra{{QStringLiteral("bookTitle"), s._book->title()}};
    // The result is ignored: copies may have been edited there however the screen was left, so
    // they are fetched again.
    co_await s._deps.navigator->push(location, extra);
    if (!page) co_return;
    co_await fetchCopies();
}

// Replaces the page's copies once the fetch has succeeded. After a failure the old list stays and
// the page is rebuilt with it; the error is logged and not shown.
QCoro::Task<> BookDetailsActions::fetchCopies() {
    QPointer<BookDetailsScreen> page(_screen);
    auto& s = *_screen;
    if (!s._book || !s._book->id() || !s._deps.catalogue) co_return;
    try {
        const QString bookId = *s._book->id();
        const QList<Copy> copies = co_await s._deps.catalogue->getBookCopies(bookId);
        if (!page) co_return;
        s._copies = copies;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Error fetching copies: ") + errorText(std::current_exception());
        if (!page) co_return;
    }
    s.rebuild();
}

// Shows the new length at once and stores it afterwards. If storing fails, the earlier value
// returns: going from 14 to 30 shows 30, then 14 again with an error message. An empty value is
// passed on as it is.
QCoro::Task<> BookDetailsActions::setBookLoanDuration(std::optional<int> days) {
    QPointer<BookDetailsScreen> page(_screen);
    auto& s = *_screen;
    if (!s._book || !s._book->id()) co_return;
    const std::optional<int> previous = s._bookLoanDuration;
    s._bookLoanDuration = days;
    s.rebuild();
    const QString id = *s._book->id();
    try {
        // Thrown inside the try, so a missing backend takes the same way back as a refused change.
        if (!s._deps.lending) throw StateError("loan lengths are not available");
        co_await s._deps.lending->setBookLoanDuration(id, days);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("Error setting book loan duration: ") + error;
        if (!page) co_return;
        // Lending uses what the core holds, so the card shows that again.
        s._bookLoanDuration = previous;
        s.rebuild();
        AppSnackBar::error(_screen, tr_(QStringLiteral("error_setting_loan_duration")) + QStringLiteral(": ") + error);
    }
}
