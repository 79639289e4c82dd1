// The loan, copy and ownership flows of the book page.

#include "screens/book_details/lend_flow.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include "backends/backend_error.h"
#include "backends/lending_backend.h"
#include "data/repositories/book_repository.h"
#include "data/repositories/contact_repository.h"
#include "data/repositories/copy_repository.h"
#include "data/repositories/loan_repository.h"
#include "models/contact.h"
#include "platform/http_types.h"
#include "providers/theme_provider.h"
#include "screens/book_details/book_action_rules.h"
#include "screens/book_details/book_details_screen.h"
#include "services/api_service.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/book_views/ownership_status_flow.h"
#include "widgets/shell/shell_navigator.h"

namespace rules = book_action_rules;

BookDetailsActions::BookDetailsActions(BookDetailsScreen* screen) : QObject(screen), _screen(screen) {
    setObjectName(QStringLiteral("bookDetailsActions"));
}

BookDetailsActions* BookDetailsActions::of(BookDetailsScreen* screen) {
    if (!screen) return nullptr;
    if (auto* existing = screen->findChild<BookDetailsActions*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
    auto* actions = new BookDetailsActions(screen);
    // The primary "acquire" button opens the acquisition sheet unless the page was given another.
    if (!screen->_deps.neighbours.acquire) {
        screen->_deps.neighbours.acquire = [](QWidget* context, const Book&) -> QCoro::Task<bool> {
            QPointer<BookDetailsScreen> page = qobject_cast<BookDetailsScreen*>(context);
            if (page) co_await BookDetailsActions::of(page)->showAcquisitionSheet();
            // The sheet's outcomes store and reload by themselves.
            co_return false;
        };
    }
    return actions;
}

BookActionPrompts& BookDetailsActions::prompts() {
    if (_screen->_deps.actions.prompts) return *_screen->_deps.actions.prompts;
    if (!_widgetPrompts) _widgetPrompts = BookActionPrompts::widgets(_screen->_deps.translate, _screen->_deps.neighbours.acquisitionNetwork);
    return *_widgetPrompts;
}

QString BookDetailsActions::tr_(const QString& key) const { return _screen->tr_(key); }

void BookDetailsActions::plain(const QString& text) { AppSnackBar::info(_screen, text); }

void BookDetailsActions::spawn(QCoro::Task<> task) {
    QPointer<BookDetailsScreen> page(_screen);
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

namespace {

QList<PeerRecipient> acceptedPeers(const HttpResponse& response) {
    QList<PeerRecipient> peers;
    if (!response.body) return peers;
    const QJsonArray list = response.body->isArray() ? response.body->toArray()
                                                     : response.body->toObject().value(QStringLiteral("data")).toArray();
    for (const QJsonValue& v : list) {
        const QJsonObject p = v.toObject();
        const QString status = p.value(QStringLiteral("status")).toString();
        if (!status.isEmpty() && status != QLatin1String("accepted") && status != QLatin1String("connected")) continue;
        PeerRecipient peer;
        peer.id = p.value(QStringLiteral("id")).toInt();
        peer.name = p.value(QStringLiteral("name")).toString();
        const QString display = p.value(QStringLiteral("display_name")).toString();
        if (!display.isEmpty()) peer.displayName = display;
        if (peer.id > 0) peers.append(peer);
    }
    return peers;
}

}  // namespace

QCoro::Task<> BookDetailsActions::lendBook() {
    QPointer<BookDetailsScreen> page(_screen);
    auto& s = *_screen;
    if (!s._book || !s._deps.contacts || !s._deps.copies || !s._deps.loans) co_return;
    QList<Contact> contacts;
    QList<PeerRecipient> peers;
    try {
        contacts = co_await s._deps.contacts->getContacts();
        if (!page) co_return;
        if (s._deps.api) {
            const HttpResponse reply = co_await s._deps.api->getPeers();
            if (!page) co_return;
            peers = acceptedPeers(reply);
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Loan dialog lists: ") + errorText(std::current_exception());
    }
    if (!page) co_return;
    const std::optional<LoanRecipient> recipient = co_await prompts().pickRecipient(_screen, contacts, peers);
    if (!page || !recipient || !s._book) co_return;
    const Book book = *s._book;
    const QString bookId = book.id().value_or(QString());
    try {
        if (const auto* peer = std::get_if<PeerRecipient>(&*recipient)) {
            if (!s._deps.api) throw StateError("the book page has no API client");
            const std::optional<QString> isbn = book.isbn();
            const std::optional<QString> id = book.id();
            const HttpResponse reply = co_await s._deps.api->offerLoanToPeer(peer->id, id, isbn);
            if (!page) co_return;
            if (reply.statusCode == 409) {
                plain(tr_(QStringLiteral("no_available_copies")));
                co_return;
            }
            const bool notified = reply.body && reply.body->isObject() &&
                                  reply.body->toObject().value(QStringLiteral("notification_sent")).toBool(false);
            const QString suffix = notified ? QString()
                                            : QStringLiteral(" (") + tr_(QStringLiteral("loan_notification_pending")) + QLatin1Char(')');
            const QString name = peer->displayName && !peer->displayName->isEmpty() ? *peer->displayName : peer->name;
            plain(tr_(QStringLiteral("book_lent_to")) + QLatin1Char(' ') + name + suffix);
            co_await s.fetchBookDetails();
            co_return;
        }
        const Contact contact = std::get<ContactRecipient>(*recipient).contact;
        const QList<Copy> fresh = co_await s._deps.copies->getBookCopies(bookId);
        if (!page) co_return;
        const std::optional<Copy> copy = rules::copyToLend(fresh);
        if (!copy) {
            plain(tr_(QStringLiteral("no_available_copies")));
            co_return;
        }
        int days = s._defaultLoanDays;
        if (s._deps.actions.effectiveLoanDuration) {
            try {
                days = co_await s._deps.actions.effectiveLoanDuration(bookId);
            } catch (...) {
                qWarning().noquote() << QStringLiteral("Effective loan duration: ") + errorText(std::current_exception());
            }
            if (!page) co_return;
        }
        std::optional<BookDetailsNeighbours::LevelSnapshot> snapshot;
        if (s._deps.neighbours.milestoneSnapshot) snapshot = co_await s._deps.neighbours.milestoneSnapshot();
        if (!page) co_return;
        const QDateTime now = s.now();
        const QJsonObject loan{{QStringLiteral("copy_id"), *copy->id()},
                               {QStringLiteral("contact_id"), contact.id().value_or(QString())},
                               {QStringLiteral("loan_date"), rules::isoDay(now.toLocalTime().date())},
                               {QStringLiteral("due_date"), rules::dueDay(now, days)}};
        co_await s._deps.loans->createLoan(loan);
        if (!page) co_return;
        if (s._deps.neighbours.celebrate) s._deps.neighbours.celebrate(_screen, snapshot);
        plain(tr_(QStringLiteral("book_lent_to")) + QLatin1Char(' ') + contact.fullName());
        s._changed = true;
        co_await s.fetchBookDetails();
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (page) plain(tr_(QStringLiteral("error_lending_book")) + QStringLiteral(": ") + error);
    }
}

QCoro::Task<> BookDetailsActions::returnBook() {
    QPointer<BookDetailsScreen> page(_screen);
    auto& s = *_screen;
    if (!s._book || !s._deps.copies || !s._deps.loans) co_return;
    const Book book = *s._book;
    try {
        const QList<Copy> fresh = co_await s._deps.copies->getBookCopies(book.id().value_or(QString()));
        if (!page) co_return;
        if (fresh.isEmpty()) throw StateError("No copy found for this book");
        const QList<Copy> candidates = rules::returnCandidates(fresh);
        if (candidates.isEmpty()) throw StateError("No lent copy found for this book");
        bool handled = false;
        const QString isbn = book.isbn().value_or(QString()).trimmed();
        if (!isbn.isEmpty() && s._deps.api) {
            try {
                const HttpResponse reply = co_await s._deps.api->getIncomingRequests();
                const QJsonArray requests =
                    !reply.body ? QJsonArray()
                    : reply.body->isArray() ? reply.body->toArray()
                                            : reply.body->toObject().value(QStringLiteral("data")).toArray();
                if (const std::optional<QString> id = rules::requestToClose(requests, isbn, candidates)) {
                    const QString returned = QStringLiteral("returned");
                    const HttpResponse marked = co_await s._deps.api->updateRequestStatus(*id, returned);
                    handled = marked.statusCode >= 200 && marked.statusCode < 300;
                }
            } catch (...) {
                qWarning().noquote() << QStringLiteral("Return: request lookup failed: ") + errorText(std::current_exception());
            }
            if (!page) co_return;
        }
        if (!handled) {
            const QString active = QStringLiteral("active");
            const QList<Loan> loans = co_await s._deps.loans->getLoans(active);
            if (!page) co_return;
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
            co_await s._deps.loans->returnLoan(*loanId);
            if (!page) co_return;
        }
        AppSnackBar::success(_screen, tr_(QStringLiteral("book_returned")));
        s._changed = true;
        spawn(s.fetchBookDetails());
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (page) plain(tr_(QStringLiteral("error_returning_book")) + QStringLiteral(": ") + error);
    }
}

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
        if (!page || !chosen || *chosen < 0 || *chosen >= candidates.size()) co_return;
        index = *chosen;
    }
    const Copy copy = candidates[index];
    const QString title = s._book->title();
    const QString currency = s._deps.theme ? s._deps.theme->currency() : QStringLiteral("EUR");
    const std::optional<SaleInput> sale = co_await prompts().askSale(_screen, copy, title, currency);
    if (!page || !sale) co_return;
    try {
        if (!s._deps.lending) throw StateError("the book page has no lending backend");
        try {
            co_await s._deps.lending->recordSale(*copy.id(), sale->price, std::nullopt, sale->notes);
        } catch (const BackendError& e) {
            // The core answered and said no: its reason, after the status.
            if (e.status() == 0) throw;
            throw StateError(QStringLiteral("Sale refused (status %1) %2").arg(e.status()).arg(QString::fromUtf8(e.what())).trimmed().toStdString());
        }
        if (!page) co_return;
        plain(tr_(QStringLiteral("sale_recorded")));
        s._changed = true;
        spawn(fetchCopies());
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (page) AppSnackBar::error(_screen, tr_(QStringLiteral("error")) + QStringLiteral(": ") + error);
    }
}

QCoro::Task<> BookDetailsActions::borrowBook() {
    QPointer<BookDetailsScreen> page(_screen);
    auto& s = *_screen;
    if (!s._book || !s._book->id() || !s._deps.copies) co_return;
    const Book book = *s._book;
    try {
        QList<Contact> contacts;
        if (s._deps.contacts) {
            contacts = co_await s._deps.contacts->getContacts(std::nullopt, std::nullopt, book.isbn());
            if (!page) co_return;
        }
        const QList<LocalLibraryPortal> portals = s._deps.theme ? s._deps.theme->myLibraryPortals() : QList<LocalLibraryPortal>();
        const std::optional<QString> lender = co_await prompts().pickLenderName(_screen, contacts, portals);
        if (!page || !lender || lender->trimmed().isEmpty()) co_return;
        const QDate today = s.now().toLocalTime().date();
        const QDate first(today.year() - 1, 1, 1), last(today.year() + 2, 12, 31);
        const std::optional<QDate> due = co_await prompts().pickBorrowDueDate(_screen, first, last, today.addDays(21));
        if (!page) co_return;
        const std::optional<QString> dueText = due ? std::optional<QString>(rules::isoDay(*due)) : std::nullopt;
        const QJsonObject payload = rules::contactLoanCopyPayload(rules::isoDay(today), *book.id(), lender->trimmed(), dueText);
        CopyChanges fieldsTyped = CopyChanges::fromFormMap(payload);
        co_await s._deps.copies->createCopy(std::move(fieldsTyped));
        if (!page) co_return;
        plain(tr_(QStringLiteral("book_borrowed_from")) + QLatin1Char(' ') + lender->trimmed());
        s._changed = true;
        co_await s.fetchBookDetails();
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (!page) co_return;
        plain(tr_(error.contains(QLatin1String("BORROW_SETUP")) ? QStringLiteral("error_borrow_setup_incomplete")
                                                                 : QStringLiteral("error_borrowing_book")));
    }
}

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

QCoro::Task<> BookDetailsActions::setOwned(bool owned, bool wasWished) {
    QPointer<BookDetailsScreen> page(_screen);
    auto& s = *_screen;
    if (!s._book || !s._book->id() || !s._deps.copies || !s._deps.books) co_return;
    const QString id = *s._book->id();
    const QString title = s._book->title();
    const std::optional<QString> firstCopy = s._copies.isEmpty() ? std::nullopt : s._copies.first().id();
    std::optional<QString> failure;
    try {
        const OwnershipChangeResult result = co_await applyOwnershipToCopies(id, *s._deps.copies, firstCopy, owned);
        if (!page) co_return;
        QJsonObject update{{QStringLiteral("title"), title}, {QStringLiteral("owned"), owned}};
        if (owned && wasWished) update.insert(QStringLiteral("reading_status"), QStringLiteral("to_read"));
        BookChanges changesTyped = BookChanges::fromFormMap(update);
        co_await s._deps.books->updateBook(id, std::move(changesTyped));
        if (!page) co_return;
        s._changed = true;
        co_await s.fetchBookDetails();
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
    const QVariant extra = QVariant::fromValue(*s._book);
    const QVariant result = co_await s._deps.navigator->push(location, extra);
    if (!page || result != QVariant(true)) co_return;
    if (const std::optional<QString> cover = s.coverUrl(); cover && s._deps.evictImage) s._deps.evictImage(*cover);
    co_await s.fetchBookDetails();
    if (!page) co_return;
    s._changed = true;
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
    co_await s._deps.navigator->push(location, extra);
    if (!page) co_return;
    co_await fetchCopies();
}

QCoro::Task<> BookDetailsActions::fetchCopies() {
    QPointer<BookDetailsScreen> page(_screen);
    auto& s = *_screen;
    if (!s._book || !s._book->id() || !s._deps.copies) co_return;
    try {
        const QList<Copy> copies = co_await s._deps.copies->getBookCopies(*s._book->id());
        if (!page) co_return;
        s._copies = copies;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Error fetching copies: ") + errorText(std::current_exception());
        if (!page) co_return;
    }
    s.rebuild();
}

QCoro::Task<> BookDetailsActions::setBookLoanDuration(std::optional<int> days) {
    QPointer<BookDetailsScreen> page(_screen);
    auto& s = *_screen;
    if (!s._book || !s._book->id()) co_return;
    const std::optional<int> previous = s._bookLoanDuration;
    s._bookLoanDuration = days;
    s.rebuild();
    const QString id = *s._book->id();
    try {
        if (!s._deps.actions.setBookLoanDuration) throw StateError("loan lengths are not available");
        co_await s._deps.actions.setBookLoanDuration(id, days);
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
