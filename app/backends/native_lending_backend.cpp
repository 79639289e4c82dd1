/*
 * Splits lending between two sources: contacts, loans, settings, counts and wishlist matches go
 * through FfiService, while borrowed copies, sales and peer requests go to the HTTP backend of the
 * local server. Core records are turned into the app's models on the way out. For contacts, loans
 * and deletions a failure is caught, kept, and thrown again by rethrowAsLendingError with a kind
 * the caller can act on. Other calls pass on whatever their source throws or answers. Relay nudges
 * arrive through a subscription object that cancels its stream when destroyed.
 */
#include "backends/native_lending_backend.h"

#include "backends/backend_error.h"
#include "backends/http_lending_backend.h"
#include "core_bridge/core_stream.h"
#include "corewire/records/core_loan.h"
#include "corewire/records/core_wishlist.h"
#include "models/contact.h"
#include "models/copy.h"
#include "models/loan.h"
#include "services/ffi_service.h"
#include "utils/core_text.h"
#include "utils/errors.h"

namespace {

// Optional fields go through coreText and the required ones through fromStdString, which reads
// UTF-8. Designated initializers have to follow the order in which the fields are declared, so a
// new field must be put in its place.
Loan loanFromCore(const corewire::CoreLoan& l) {
    return Loan({.id = QString::fromStdString(l.id),
                 .copyId = QString::fromStdString(l.copyId),
                 .contactId = QString::fromStdString(l.contactId),
                 .libraryId = l.libraryId,
                 .loanDate = QString::fromStdString(l.loanDate),
                 .dueDate = QString::fromStdString(l.dueDate),
                 .returnDate = coreText(l.returnDate),
                 .status = QString::fromStdString(l.status),
                 .notes = coreText(l.notes),
                 .contactName = QString::fromStdString(l.contactName),
                 .bookTitle = QString::fromStdString(l.bookTitle),
                 .bookId = coreText(l.bookId),
                 .coverUrl = coreText(l.coverUrl),
                 .isbn = coreText(l.isbn)});
}

// The core's failure, typed; FfiService has logged it where it went through there. The core
// names a missing record in its text ("Copy not found: c1"), as its server answers 404 for.
[[noreturn]] void rethrowAsLendingError(BackendError::Kind kind, const std::exception_ptr& failure) {
    // Throws the kept exception again to sort it by type, so `failure` must not be null. A
    // BackendError passes through with its kind intact. Anything else gets the caller's `kind`,
    // unless its text says "not found" in any case: given Refused, "Contact Not Found" still comes
    // out as NotFound.
    try {
        std::rethrow_exception(failure);
    } catch (const BackendError&) {
        throw;
    } catch (...) {
        const QString text = errorText(failure);
        throw BackendError(text.contains(QLatin1String("not found"), Qt::CaseInsensitive) ? BackendError::Kind::NotFound : kind,
                           text);
    }
}

}  // namespace

// Takes ownership of the HTTP backend, which the borrowed-copy, sale and peer calls dereference,
// so it has to be set before any of them is used. The core is a reference and must outlive this
// object.
NativeLendingBackend::NativeLendingBackend(FfiService& core, std::unique_ptr<HttpLendingBackend> localServer)
    : _core(core), _localServer(std::move(localServer)) {}

// Defined here, where HttpLendingBackend is a complete type, because destroying the unique_ptr
// needs its full definition.
NativeLendingBackend::~NativeLendingBackend() = default;

QCoro::Task<QList<Contact>> NativeLendingBackend::getContacts(std::optional<QString> type, std::optional<int> libraryId,
                                                              std::optional<QString> bookIsbn) {
    // Which contacts hold a book only the server knows.
    if (bookIsbn) co_return co_await _localServer->getContacts(type, libraryId, bookIsbn);
    std::exception_ptr failure;
    try {
        // The core takes the library first and the type second, the reverse of this method's own
        // order. A null library or type is passed on as absent.
        co_return co_await _core.getContacts(libraryId, type);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowAsLendingError(BackendError::Kind::Unavailable, failure);
}

// Any failure that is not already a BackendError becomes NotFound here, whatever its text, so a
// caller cannot use the kind to tell a missing contact from a core that did not answer.
QCoro::Task<Contact> NativeLendingBackend::getContact(QString id) {
    std::exception_ptr failure;
    try {
        co_return co_await _core.getContact(id);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowAsLendingError(BackendError::Kind::NotFound, failure);
}

QCoro::Task<Contact> NativeLendingBackend::createContact(Contact contact) {
    std::exception_ptr failure;
    try {
        // The contact is moved into the call, so it must not be read again after a failure.
        co_return co_await _core.createContact(std::move(contact));
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowAsLendingError(BackendError::Kind::Refused, failure);
}

QCoro::Task<Contact> NativeLendingBackend::updateContact(Contact contact) {
    std::exception_ptr failure;
    try {
        co_return co_await _core.updateContact(std::move(contact));
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowAsLendingError(BackendError::Kind::Refused, failure);
}

QCoro::Task<> NativeLendingBackend::deleteContact(QString id) {
    std::exception_ptr failure;
    try {
        co_await _core.deleteContact(id);
        // Needed: without this return a successful deletion would fall through to the rethrow
        // below with a null exception.
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowAsLendingError(BackendError::Kind::Refused, failure);
}

QCoro::Task<QList<Loan>> NativeLendingBackend::getLoans(std::optional<QString> status) {
    std::exception_ptr failure;
    try {
        // The conversion sits inside the try as well, so a failure while building the list is
        // typed like one from the core.
        const std::vector<corewire::CoreLoan> loans = co_await _core.getAllLoans(status);
        QList<Loan> out;
        out.reserve(static_cast<qsizetype>(loans.size()));
        for (const corewire::CoreLoan& loan : loans) out.append(loanFromCore(loan));
        co_return out;
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowAsLendingError(BackendError::Kind::Unavailable, failure);
}

QCoro::Task<QString> NativeLendingBackend::createLoan(NewLoan loan) {
    // The core keeps no loan without its dates.
    if (loan.loanDate.isEmpty()) throw BackendError(BackendError::Kind::Refused, QStringLiteral("Loan: loan_date is required"));
    // Both date checks come before the try and throw at once, so the core is not called. If both
    // dates are missing, the loan date is the one reported.
    if (loan.dueDate.isEmpty()) throw BackendError(BackendError::Kind::Refused, QStringLiteral("Loan: due_date is required"));
    std::exception_ptr failure;
    try {
        co_return co_await _core.createLoan(loan.copyId, loan.contactId, loan.libraryId, loan.loanDate, loan.dueDate,
                                            loan.notes);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowAsLendingError(BackendError::Kind::Refused, failure);
}

QCoro::Task<> NativeLendingBackend::returnLoan(QString id) {
    std::exception_ptr failure;
    try {
        co_await _core.returnLoanByUuid(id);
        // Leaves before the rethrow, which must run only with a kept failure.
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowAsLendingError(BackendError::Kind::Refused, failure);
}

QCoro::Task<QList<Copy>> NativeLendingBackend::getBorrowedCopies() { co_return co_await _localServer->getBorrowedCopies(); }

// A sale's failure is logged and thrown again as it was, not passed through rethrowAsLendingError,
// since the HTTP backend and not the core raised it.
QCoro::Task<> NativeLendingBackend::recordSale(QString copyId, double salePrice, std::optional<QString> contactId,
                                               std::optional<QString> notes) {
    std::exception_ptr failure;
    try {
        co_await _localServer->recordSale(copyId, salePrice, contactId, notes);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    qWarning().noquote() << QStringLiteral("❌ recordSale error: ") + errorText(failure);
    std::rethrow_exception(failure);
}

QCoro::Task<SalesStatistics> NativeLendingBackend::getSalesStatistics() {
    co_return co_await _localServer->getSalesStatistics();
}

namespace {

// Keeps an absent text apart from an empty one: no value gives nullopt, while "" gives an empty
// QString.
std::optional<QString> optionalText(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return QString::fromStdString(*text);
}

QList<WishlistProvider> wishlistProvidersOf(const std::vector<corewire::CoreWishlistProvider>& providers) {
    QList<WishlistProvider> out;
    out.reserve(static_cast<qsizetype>(providers.size()));
    for (const corewire::CoreWishlistProvider& p : providers) {
        // Filled by position, so this order has to match the fields of WishlistProvider; several
        // are texts, and a swap would compile. An absent number of copies stays absent instead of
        // turning into 0, which would read as none available.
        out.append({QString::fromStdString(p.isbn), QString::fromStdString(p.name), optionalText(p.hubNodeId),
                    optionalText(p.peerUrl),
                    p.availableCopies ? std::optional<int>(*p.availableCopies) : std::nullopt});
    }
    return out;
}

}  // namespace

// FfiService logs a failure of these and answers none.
QCoro::Task<QList<WishlistProvider>> NativeLendingBackend::getWishlistProviders() {
    const std::vector<corewire::CoreWishlistProvider> providers = co_await _core.getWishlistProviders();
    co_return wishlistProvidersOf(providers);
}

QCoro::Task<QList<WishlistProvider>> NativeLendingBackend::getIsbnProviders(QStringList isbns) {
    const std::vector<corewire::CoreWishlistProvider> providers = co_await _core.getIsbnProviders(isbns);
    co_return wishlistProvidersOf(providers);
}

QCoro::Task<QList<WishlistSeeker>> NativeLendingBackend::getWishlistSeekers(QString isbn) {
    const std::vector<corewire::CoreWishlistSeeker> seekers = co_await _core.getWishlistSeekers(isbn);
    QList<WishlistSeeker> out;
    for (const corewire::CoreWishlistSeeker& s : seekers) {
        // Also filled by position. The closing braces start the titles as an empty list, so a
        // seeker without shared titles and one with an empty set look the same to the caller.
        WishlistSeeker seeker{s.peerId, optionalText(s.primaryKey), optionalText(s.secondaryKey),
                              QString::fromStdString(s.name), {}};
        if (s.mutualTitles) {
            for (const std::string& title : *s.mutualTitles) seeker.mutualTitles << QString::fromStdString(title);
        }
        out.append(std::move(seeker));
    }
    co_return out;
}

// ---- Loans screen

namespace {

// Owns a running nudge stream: the caller gets nudges while it holds this object, and destroying
// it cancels them.
class NativeRelayNudgeSubscription final : public RelayNudgeSubscription {
public:
    explicit NativeRelayNudgeSubscription(core_bridge::StreamSubscription s) : _subscription(std::move(s)) {}
    ~NativeRelayNudgeSubscription() override { _subscription.cancel(); }

private:
    core_bridge::StreamSubscription _subscription;
};

}  // namespace

// The core keeps borrowed copies with their books behind its local server only.
QCoro::Task<QList<BorrowedCopy>> NativeLendingBackend::getBorrowedCopyEntries() {
    co_return co_await _localServer->getBorrowedCopyEntries();
}

QCoro::Task<PeerLoanOffer> NativeLendingBackend::offerLoanToPeer(int peerId, std::optional<QString> bookId,
                                                                std::optional<QString> bookIsbn) {
    co_return co_await _localServer->offerLoanToPeer(peerId, std::move(bookId), std::move(bookIsbn));
}

// The parameters belong to this coroutine's frame and are not used again, so they are moved on
// rather than copied.
QCoro::Task<PeerBorrowReply> NativeLendingBackend::requestBookByUrl(QString peerUrl, QString isbn, QString title) {
    co_return co_await _localServer->requestBookByUrl(std::move(peerUrl), std::move(isbn), std::move(title));
}

// The core carries requests to peers only through its local server's peer routes.
QCoro::Task<PeerBorrowReply> NativeLendingBackend::requestBook(int peerId, QString isbn, QString title) {
    co_return co_await _localServer->requestBook(peerId, std::move(isbn), std::move(title));
}

QCoro::Task<bool> NativeLendingBackend::returnBorrowedCopy(QString copyId) {
    co_return co_await _localServer->returnBorrowedCopy(copyId);
}

// FfiService logs a failed count and answers 0; a failed deletion is logged and thrown again.
QCoro::Task<int64_t> NativeLendingBackend::countReturnedLoans() { co_return co_await _core.countReturnedLoans(); }

QCoro::Task<int64_t> NativeLendingBackend::countClosedIncomingRequests() {
    co_return co_await _core.countClosedIncomingRequests();
}

QCoro::Task<int64_t> NativeLendingBackend::countClosedOutgoingRequests() {
    co_return co_await _core.countClosedOutgoingRequests();
}

// A failure is thrown as Refused, or as NotFound by its text, so a returned number always comes
// from a deletion that did not throw. The two deletions below work the same way.
QCoro::Task<int64_t> NativeLendingBackend::deleteReturnedLoans() {
    std::exception_ptr failure;
    try {
        co_return co_await _core.deleteReturnedLoans();
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowAsLendingError(BackendError::Kind::Refused, failure);
}

QCoro::Task<int64_t> NativeLendingBackend::deleteClosedIncomingRequests() {
    std::exception_ptr failure;
    try {
        co_return co_await _core.deleteClosedIncomingRequests();
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowAsLendingError(BackendError::Kind::Refused, failure);
}

QCoro::Task<int64_t> NativeLendingBackend::deleteClosedOutgoingRequests() {
    std::exception_ptr failure;
    try {
        co_return co_await _core.deleteClosedOutgoingRequests();
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowAsLendingError(BackendError::Kind::Refused, failure);
}

// Not a coroutine, so a subscription that cannot start throws Unsupported right at the call,
// before there is anything to await. Errors after that arrive as text through onError, which may
// be empty. Keep the returned object, as dropping it ends the nudges.
std::unique_ptr<RelayNudgeSubscription> NativeLendingBackend::subscribeRelayNudges(std::function<void()> onNudge,
                                                                                   std::function<void(QString)> onError) {
    try {
        core_bridge::StreamSubscription s =
            _core.subscribeRelayNudges(std::move(onNudge), [onError](std::exception_ptr e) { if (onError) onError(errorText(e)); });
        return std::make_unique<NativeRelayNudgeSubscription>(std::move(s));
    } catch (...) {
        throw BackendError(BackendError::Kind::Unsupported, errorText(std::current_exception()));
    }
}

namespace {

// Filled by position: duration in days, the per-book switch, then the days of reminder before the
// due date. Two of the three are day counts, so mind the order when changing either struct.
LoanSettings loanSettingsOf(const corewire::CoreLoanSettings& core) {
    return LoanSettings{core.defaultLoanDurationDays, core.perBookDurationEnabled, core.reminderDaysBeforeDue};
}

}  // namespace

// The settings calls from here on do no catching or retyping, so whatever FfiService throws
// reaches the caller unchanged.
QCoro::Task<LoanSettings> NativeLendingBackend::getLoanSettings() {
    const corewire::CoreLoanSettings read = co_await _core.getLoanSettings();
    co_return loanSettingsOf(read);
}

QCoro::Task<std::optional<int>> NativeLendingBackend::getBookLoanDuration(QString bookId) {
    co_return co_await _core.getBookLoanDuration(bookId);
}

// An absent `days` is handed to the core as absent, not replaced by a default here.
QCoro::Task<> NativeLendingBackend::setBookLoanDuration(QString bookId, std::optional<int> days) {
    co_await _core.setBookLoanDuration(bookId, days);
}

QCoro::Task<int> NativeLendingBackend::getEffectiveLoanDuration(QString bookId) {
    co_return co_await _core.getEffectiveLoanDuration(bookId);
}

// Answers with the settings the core reports back, not those passed in, so callers should go on
// with the returned value in case the two differ.
QCoro::Task<LoanSettings> NativeLendingBackend::updateLoanSettings(LoanSettings settings) {
    const corewire::CoreLoanSettings kept = co_await _core.updateLoanSettings(
        settings.defaultLoanDurationDays, settings.perBookDurationEnabled, settings.reminderDaysBeforeDue);
    co_return loanSettingsOf(kept);
}
