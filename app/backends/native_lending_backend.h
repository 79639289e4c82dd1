#pragma once

// Lending over the core in this process; the contacts holding a book, the borrowed copies and
// sales, which the core offers only over HTTP, go to its local server.

#include <memory>

#include "backends/lending_backend.h"

class FfiService;
class HttpLendingBackend;

class NativeLendingBackend final : public LendingBackend {
public:
    NativeLendingBackend(FfiService& core, std::unique_ptr<HttpLendingBackend> localServer);
    ~NativeLendingBackend() override;

    QCoro::Task<QList<Contact>> getContacts(std::optional<QString> type, std::optional<int> libraryId,
                                            std::optional<QString> bookIsbn) override;
    QCoro::Task<Contact> getContact(QString id) override;
    QCoro::Task<Contact> createContact(Contact contact) override;
    QCoro::Task<Contact> updateContact(Contact contact) override;
    QCoro::Task<> deleteContact(QString id) override;
    QCoro::Task<QList<Loan>> getLoans(std::optional<QString> status) override;
    QCoro::Task<QString> createLoan(NewLoan loan) override;
    QCoro::Task<> returnLoan(QString id) override;
    QCoro::Task<QList<Copy>> getBorrowedCopies() override;
    QCoro::Task<> recordSale(QString copyId, double salePrice, std::optional<QString> contactId,
                             std::optional<QString> notes) override;
    QCoro::Task<SalesStatistics> getSalesStatistics() override;
    QCoro::Task<QList<WishlistProvider>> getWishlistProviders() override;
    QCoro::Task<QList<WishlistProvider>> getIsbnProviders(QStringList isbns) override;
    QCoro::Task<QList<WishlistSeeker>> getWishlistSeekers(QString isbn) override;

    // ---- Loans screen.
    QCoro::Task<QList<BorrowedCopy>> getBorrowedCopyEntries() override;
    QCoro::Task<PeerLoanOffer> offerLoanToPeer(int peerId, std::optional<QString> bookId,
                                               std::optional<QString> bookIsbn) override;
    QCoro::Task<PeerBorrowReply> requestBookByUrl(QString peerUrl, QString isbn, QString title) override;
    QCoro::Task<PeerBorrowReply> requestBook(int peerId, QString isbn, QString title) override;
    QCoro::Task<bool> returnBorrowedCopy(QString copyId) override;
    QCoro::Task<int64_t> countReturnedLoans() override;
    QCoro::Task<int64_t> deleteReturnedLoans() override;
    QCoro::Task<int64_t> countClosedIncomingRequests() override;
    QCoro::Task<int64_t> countClosedOutgoingRequests() override;
    QCoro::Task<int64_t> deleteClosedIncomingRequests() override;
    QCoro::Task<int64_t> deleteClosedOutgoingRequests() override;
    QCoro::Task<LoanSettings> getLoanSettings() override;
    QCoro::Task<LoanSettings> updateLoanSettings(LoanSettings settings) override;
    QCoro::Task<std::optional<int>> getBookLoanDuration(QString bookId) override;
    QCoro::Task<> setBookLoanDuration(QString bookId, std::optional<int> days) override;
    QCoro::Task<int> getEffectiveLoanDuration(QString bookId) override;
    std::unique_ptr<RelayNudgeSubscription> subscribeRelayNudges(std::function<void()> onNudge,
                                                                 std::function<void(QString)> onError) override;

private:
    FfiService& _core;
    std::unique_ptr<HttpLendingBackend> _localServer;
};
