#pragma once

// The application's side of the peer book marks: the local server's borrow-request lists and
// requests, the catalogue for read marks and the own library's ISBN status, and the directory
// holder for the catalogue push.

#include "screens/peer_catalogue/peer_book_marks.h"

class CatalogueBackend;
class HubDirectoryProvider;
class LendingBackend;
class PeerRequestsBackend;

class AppPeerBookServices final : public PeerBookServices {
public:
    // Read marks and the own-library status where the catalogue offers them. `hub` null: no push.
    AppPeerBookServices(PeerRequestsBackend& requests, LendingBackend& lending, CatalogueBackend& catalogue,
                        HubDirectoryProvider* hub);

    QCoro::Task<std::optional<BorrowRequestSnapshot>> loadSnapshot() override;
    QCoro::Task<PeerBorrowReply> requestBook(int peerId, QString peerUrl, QString isbn, QString title) override;
    bool coreAvailable() const override;
    QCoro::Task<std::optional<corewire::CoreReadRecord>> recordReadBook(corewire::CoreBook book) override;
    QCoro::Task<std::vector<corewire::CoreLibraryIsbnStatus>> libraryIsbnStatus(QStringList isbns) override;
    void catalogueChanged() override;

private:
    PeerRequestsBackend& _requests;
    LendingBackend& _lending;
    CatalogueBackend& _catalogue;
    HubDirectoryProvider* _hub;
};
