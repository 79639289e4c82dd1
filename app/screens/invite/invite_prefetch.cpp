#include "screens/invite/invite_prefetch.h"

#include <QPointer>
#include <QTimer>

#include "backends/relay_backend.h"
#include "backends/peer_catalogue_backend.h"
#include "utils/guarded_zone.h"

InvitePrefetcher::InvitePrefetcher(RelayBackend& relay, PeerCatalogueBackend& catalogues, std::chrono::milliseconds retryDelay,
                                   QObject* parent)
    : QObject(parent), _relay(relay), _catalogues(catalogues), _retryDelay(retryDelay) {}

InvitePrefetcher::~InvitePrefetcher() = default;

void InvitePrefetcher::start(int peerId) {
    if (_running.contains(peerId)) return;
    _running.insert(peerId);
    zone::spawn(firstAttempt(peerId));
}

void InvitePrefetcher::end(int peerId, int cached) {
    _running.remove(peerId);
    emit finished(peerId, cached);
}

QCoro::Task<> InvitePrefetcher::firstAttempt(int peerId) {
    QPointer<InvitePrefetcher> self(this);
    std::optional<PeerManifest> manifest;
    bool failed = false;
    try {
        manifest = co_await _catalogues.requestPeerManifest(peerId);
    } catch (...) {
        failed = true;
    }
    if (!self) co_return;
    if (failed) {
        end(peerId, 0);
        co_return;
    }
    // An unreachable mailbox will not answer a second time either: the answer says so and
    // carries no books.
    if (manifest) {
        int cached = 0;
        if (!manifest->peerUnreachable) cached = co_await fetchPages(peerId, manifest->total);
        if (self) end(peerId, cached);
        co_return;
    }
    // The peer had not answered yet: read the mailbox now and ask once more a little later.
    // The wait is a timer of this object, so nothing stays suspended past its end.
    try {
        co_await _relay.pollRelayNow();
    } catch (...) {
    }
    if (!self) co_return;
    QTimer::singleShot(_retryDelay, this, [this, peerId] { zone::spawn(secondAttempt(peerId)); });
}

QCoro::Task<> InvitePrefetcher::secondAttempt(int peerId) {
    QPointer<InvitePrefetcher> self(this);
    std::optional<PeerManifest> manifest;
    try {
        manifest = co_await _catalogues.requestPeerManifest(peerId);
    } catch (...) {
    }
    if (!self) co_return;
    int cached = 0;
    if (manifest && !manifest->peerUnreachable) cached = co_await fetchPages(peerId, manifest->total);
    if (self) end(peerId, cached);
}

QCoro::Task<int> InvitePrefetcher::fetchPages(int peerId, int64_t total) {
    if (total <= 0) co_return 0;
    QPointer<InvitePrefetcher> self(this);
    QList<Book> books;
    try {
        int64_t cursor = 0;
        for (;;) {
            const std::optional<PeerPage> page = co_await _catalogues.requestPeerPage(peerId, cursor);
            if (!self) co_return 0;
            if (!page) break;
            books += page->books;
            // A cursor that does not move on would ask for the same page for ever.
            if (!page->nextCursor || *page->nextCursor <= cursor) break;
            cursor = *page->nextCursor;
        }
        if (books.isEmpty()) co_return 0;
        const int count = static_cast<int>(books.size());
        co_await _catalogues.cachePeerBooks(peerId, std::move(books), false);
        co_return count;
    } catch (...) {
        co_return 0;
    }
}
