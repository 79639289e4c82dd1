/*
 * Forwards each request of the peer book marks to the borrow-request, lending or catalogue
 * backend, or to the directory provider, and answers with an empty result when a catalogue call is
 * made without the core.
 */
#include "screens/peer_catalogue/peer_book_services.h"

#include "backends/catalogue_backend.h"
#include "backends/lending_backend.h"
#include "corewire/records/core_book.h"
#include "state/hub_directory_provider.h"

AppPeerBookServices::AppPeerBookServices(PeerRequestsBackend& requests, LendingBackend& lending, CatalogueBackend& catalogue,
                                         HubDirectoryProvider* hub)
    : _requests(requests), _lending(lending), _catalogue(catalogue), _hub(hub) {}

QCoro::Task<std::optional<BorrowRequestSnapshot>> AppPeerBookServices::loadSnapshot() {
    co_return co_await BorrowRequestSnapshot::load(_requests);
}

QCoro::Task<PeerBorrowReply> AppPeerBookServices::requestBook(int peerId, QString peerUrl, QString isbn, QString title) {
    // The address is left unused on this branch; a peerId of 0, the marks' default, falls through
    // to the address.
    if (peerId > 0) co_return co_await _lending.requestBook(peerId, std::move(isbn), std::move(title));
    co_return co_await _lending.requestBookByUrl(std::move(peerUrl), std::move(isbn), std::move(title));
}

bool AppPeerBookServices::coreAvailable() const { return _catalogue.ownLibraryMarksAvailable(); }

QCoro::Task<std::optional<corewire::CoreReadRecord>> AppPeerBookServices::recordReadBook(corewire::CoreBook book) {
    // Returns before the catalogue is touched, so nothing is recorded and the caller gets nullopt.
    if (!coreAvailable()) co_return std::nullopt;
    co_return co_await _catalogue.recordReadBook(std::move(book));
}

QCoro::Task<std::vector<corewire::CoreLibraryIsbnStatus>> AppPeerBookServices::libraryIsbnStatus(QStringList isbns) {
    // An empty list here reads the same as a failed lookup, as the interface defines it.
    if (!coreAvailable()) co_return std::vector<corewire::CoreLibraryIsbnStatus>{};
    co_return co_await _catalogue.getLibraryIsbnStatus(std::move(isbns));
}

void AppPeerBookServices::catalogueChanged() {
    if (_hub) _hub->markCatalogDirtyAndSync();
}
