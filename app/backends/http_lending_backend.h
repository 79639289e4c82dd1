#pragma once

// Lending over the core's HTTP API.

#include "backends/backends.h"
#include "backends/lending_backend.h"

class HttpLendingBackend final : public LendingBackend {
public:
    // `peerOffers` carries the loan offers (the local server talks to the peer in both modes);
    // `send` when none.
    explicit HttpLendingBackend(Backends::Send send, Backends::Send peerOffers = {})
        : _transport(std::move(send)), _peerOffers(peerOffers ? std::move(peerOffers) : _transport) {}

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

    QCoro::Task<PeerLoanOffer> offerLoanToPeer(int peerId, std::optional<QString> bookId,
                                               std::optional<QString> bookIsbn) override;
    QCoro::Task<PeerBorrowReply> requestBookByUrl(QString peerUrl, QString isbn, QString title) override;
    QCoro::Task<PeerBorrowReply> requestBook(int peerId, QString isbn, QString title) override;

    // ---- Loans screen.
    QCoro::Task<QList<BorrowedCopy>> getBorrowedCopyEntries() override;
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
    // The reply when its status is `expected` (any 2xx when none); else a BackendError.
    QCoro::Task<struct HttpResponse> _send(struct HttpRequest request, std::optional<int> expected = std::nullopt);
    // The same over `transport`; `accepted` decides which statuses are answers.
    static QCoro::Task<struct HttpResponse> _sendOver(Backends::Send transport, struct HttpRequest request,
                                                      std::function<bool(int)> accepted);

    Backends::Send _transport;
    Backends::Send _peerOffers;
};
