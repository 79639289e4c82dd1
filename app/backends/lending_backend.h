#pragma once

// Contacts, the loans made to them, the copies this library borrowed and sales, typed; see
// CatalogueBackend for the pattern. Failures are BackendError.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class Contact;
class Copy;
class Loan;

// The core's loan rules: the default length of a loan, whether books may carry their own, and
// how many days before the due date the reminder comes.
struct LoanSettings {
    int defaultLoanDurationDays = 21;
    bool perBookDurationEnabled = false;
    int reminderDaysBeforeDue = 2;
    bool operator==(const LoanSettings&) const = default;
};

// A loan to be made: dates as the core keeps them ("2024-05-01").
struct NewLoan {
    QString copyId;
    QString contactId;
    int libraryId = 0;
    QString loanDate;
    QString dueDate;
    std::optional<QString> notes;
};

// A library that holds a book this library asks about: the book's ISBN (as asked) and the
// library's name; its hub node id and its address when it is a paired peer; how many copies it
// can lend, when it says (0: none, so no request can be made).
struct WishlistProvider {
    QString isbn;
    QString name;
    std::optional<QString> hubNodeId;
    std::optional<QString> peerUrl;
    std::optional<int> availableCopies;

    bool operator==(const WishlistProvider&) const = default;
};

// A library of the network that wishes a book this library owns. `peerId` is 0 when it is no
// connected peer (nothing can be lent to it). `peerUrl` is the core's first key of the library
// (its address or its library id), `hubNodeId` its second: with the name, what tells two
// seekers apart. `mutualTitles`: books it holds that this library wishes.
struct WishlistSeeker {
    int peerId = 0;
    std::optional<QString> peerUrl;
    std::optional<QString> hubNodeId;
    QString libraryName;
    QStringList mutualTitles;

    bool operator==(const WishlistSeeker&) const = default;
};

struct SalesStatistics {
    int salesCount = 0;
    double totalRevenue = 0;
    double averagePrice = 0;

    bool operator==(const SalesStatistics&) const = default;
};

// A copy this library borrowed, as the borrowed list names it. A value that the server sent as
// anything but text reads as absent, so one odd entry never spoils the list.
struct BorrowedCopy {
    std::optional<QString> id;
    std::optional<QString> bookId;
    std::optional<QString> title;
    std::optional<QString> cover;
    std::optional<QString> acquisitionDate;
    std::optional<QString> notes;
    std::optional<QString> lenderDisplayName;
    std::optional<QString> borrowDueDate;

    bool operator==(const BorrowedCopy&) const = default;
};

// Delivery of the core's relay nudges lasts as long as this handle.
// A connected library's answer to a loan this library offered it.
struct PeerLoanOffer {
    bool noCopyAvailable = false;  // the core found no free copy to lend
    bool notificationSent = false;  // the other library was told at once
};

// A connected library's answer to a borrow request sent to its address.
struct PeerBorrowReply {
    bool alreadyRequested = false;  // the book is on loan or asked for already
    bool rejected = false;          // the lender has no copy to give
    QString message;                // the core's own words, for the log
    bool accepted = false;          // the lender lent it at once
    QString conflictError;          // with alreadyRequested: the answer's "error" text
};

class RelayNudgeSubscription {
public:
    virtual ~RelayNudgeSubscription() = default;
};

class LendingBackend {
public:
    virtual ~LendingBackend() = default;

    // With `bookIsbn`: the contacts holding that book.
    virtual QCoro::Task<QList<Contact>> getContacts(std::optional<QString> type, std::optional<int> libraryId,
                                                    std::optional<QString> bookIsbn) = 0;
    virtual QCoro::Task<Contact> getContact(QString id) = 0;
    // The contact as stored, with its id.
    virtual QCoro::Task<Contact> createContact(Contact contact) = 0;
    // The contact of `contact.id()`.
    virtual QCoro::Task<Contact> updateContact(Contact contact) = 0;
    virtual QCoro::Task<> deleteContact(QString id) = 0;

    virtual QCoro::Task<QList<Loan>> getLoans(std::optional<QString> status) = 0;
    // Gives the new loan's id.
    virtual QCoro::Task<QString> createLoan(NewLoan loan) = 0;
    virtual QCoro::Task<> returnLoan(QString id) = 0;
    virtual QCoro::Task<QList<Copy>> getBorrowedCopies() = 0;

    virtual QCoro::Task<> recordSale(QString copyId, double salePrice, std::optional<QString> contactId,
                                     std::optional<QString> notes) = 0;
    virtual QCoro::Task<SalesStatistics> getSalesStatistics() = 0;

    // The libraries known to have wished-for books; none when they cannot be asked.
    virtual QCoro::Task<QList<WishlistProvider>> getWishlistProviders() = 0;
    // The holders of each ISBN among the network's libraries; none where the mode cannot ask.
    virtual QCoro::Task<QList<WishlistProvider>> getIsbnProviders(QStringList isbns) = 0;
    // The libraries that wish `isbn`; none where the mode cannot ask or the core fails.
    virtual QCoro::Task<QList<WishlistSeeker>> getWishlistSeekers(QString isbn) = 0;

    // ---- Between libraries: offers and requests the local server carries to a connected library.
    // Fails with BackendError when the local server or the other library refuses.
    virtual QCoro::Task<PeerLoanOffer> offerLoanToPeer(int peerId, std::optional<QString> bookId,
                                                       std::optional<QString> bookIsbn) = 0;
    virtual QCoro::Task<PeerBorrowReply> requestBookByUrl(QString peerUrl, QString isbn, QString title) = 0;
    // The same for the connected library `peerId`, whatever its address: the core asks it
    // directly or through its relay mailbox.
    virtual QCoro::Task<PeerBorrowReply> requestBook(int peerId, QString isbn, QString title) = 0;

    // ---- Loans screen: borrowed copies, cleaning closed items, relay nudges.
    // The borrowed copies with their book's title and cover.
    virtual QCoro::Task<QList<BorrowedCopy>> getBorrowedCopyEntries() = 0;
    // Gives a borrowed copy back; true when its lending library was told.
    virtual QCoro::Task<bool> returnBorrowedCopy(QString copyId) = 0;
    // Counts answer 0 when the core cannot say; deletions give the number deleted and fail with
    // BackendError (Unsupported where the mode has no such operation).
    virtual QCoro::Task<int64_t> countReturnedLoans() = 0;
    virtual QCoro::Task<int64_t> deleteReturnedLoans() = 0;
    virtual QCoro::Task<int64_t> countClosedIncomingRequests() = 0;
    virtual QCoro::Task<int64_t> countClosedOutgoingRequests() = 0;
    virtual QCoro::Task<int64_t> deleteClosedIncomingRequests() = 0;
    virtual QCoro::Task<int64_t> deleteClosedOutgoingRequests() = 0;
    // Unsupported where the mode keeps no loan rules (a core server has no route for them).
    virtual QCoro::Task<LoanSettings> getLoanSettings() = 0;
    // Stores all three and gives what the core kept.
    virtual QCoro::Task<LoanSettings> updateLoanSettings(LoanSettings settings) = 0;
    // A book's own loan length in days (none: the default applies), and the length a new loan
    // of it gets. Unsupported where the mode keeps no loan rules.
    virtual QCoro::Task<std::optional<int>> getBookLoanDuration(QString bookId) = 0;
    virtual QCoro::Task<> setBookLoanDuration(QString bookId, std::optional<int> days) = 0;
    virtual QCoro::Task<int> getEffectiveLoanDuration(QString bookId) = 0;
    // `onNudge` runs on the UI thread for each nudge, whatever it carries; `onError` once when
    // the stream fails. Throws BackendError (Unsupported) where the mode has no event stream.
    virtual std::unique_ptr<RelayNudgeSubscription> subscribeRelayNudges(std::function<void()> onNudge,
                                                                         std::function<void(QString)> onError) = 0;
};

// The overrides that both implementations declare, written once; each class body names it.
#define LENDING_BACKEND_OVERRIDES \
    QCoro::Task<QList<Contact>> getContacts(std::optional<QString> type, std::optional<int> libraryId, std::optional<QString> bookIsbn) override; \
    QCoro::Task<Contact> getContact(QString id) override; \
    QCoro::Task<Contact> createContact(Contact contact) override; \
    QCoro::Task<Contact> updateContact(Contact contact) override; \
    QCoro::Task<> deleteContact(QString id) override; \
    QCoro::Task<QList<Loan>> getLoans(std::optional<QString> status) override; \
    QCoro::Task<QString> createLoan(NewLoan loan) override; \
    QCoro::Task<> returnLoan(QString id) override; \
    QCoro::Task<QList<Copy>> getBorrowedCopies() override; \
    QCoro::Task<> recordSale(QString copyId, double salePrice, std::optional<QString> contactId, std::optional<QString> notes) override; \
    QCoro::Task<SalesStatistics> getSalesStatistics() override; \
    QCoro::Task<QList<WishlistProvider>> getWishlistProviders() override; \
    QCoro::Task<QList<WishlistProvider>> getIsbnProviders(QStringList isbns) override; \
    QCoro::Task<QList<WishlistSeeker>> getWishlistSeekers(QString isbn) override; \
    QCoro::Task<PeerLoanOffer> offerLoanToPeer(int peerId, std::optional<QString> bookId, std::optional<QString> bookIsbn) override; \
    QCoro::Task<PeerBorrowReply> requestBookByUrl(QString peerUrl, QString isbn, QString title) override; \
    QCoro::Task<PeerBorrowReply> requestBook(int peerId, QString isbn, QString title) override; \
    QCoro::Task<QList<BorrowedCopy>> getBorrowedCopyEntries() override; \
    QCoro::Task<bool> returnBorrowedCopy(QString copyId) override; \
    QCoro::Task<int64_t> countReturnedLoans() override; \
    QCoro::Task<int64_t> deleteReturnedLoans() override; \
    QCoro::Task<int64_t> countClosedIncomingRequests() override; \
    QCoro::Task<int64_t> countClosedOutgoingRequests() override; \
    QCoro::Task<int64_t> deleteClosedIncomingRequests() override; \
    QCoro::Task<int64_t> deleteClosedOutgoingRequests() override; \
    QCoro::Task<LoanSettings> getLoanSettings() override; \
    QCoro::Task<LoanSettings> updateLoanSettings(LoanSettings settings) override; \
    QCoro::Task<std::optional<int>> getBookLoanDuration(QString bookId) override; \
    QCoro::Task<> setBookLoanDuration(QString bookId, std::optional<int> days) override; \
    QCoro::Task<int> getEffectiveLoanDuration(QString bookId) override; \
    std::unique_ptr<RelayNudgeSubscription> subscribeRelayNudges(std::function<void()> onNudge, std::function<void(QString)> onError) override;
