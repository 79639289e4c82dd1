// The peer catalogues with the core in this process.

#include "backends/native_peer_catalogue_backend.h"

#include <QDebug>

#include "backends/backend_error.h"
#include "backends/http_peer_catalogue_backend.h"
#include "core_bridge/api/lifecycle_api.h"
#include "services/ffi_service.h"
#include "utils/errors.h"

// Takes sole ownership of the local-server backend but holds the core by reference, so the core
// has to outlive this object.
NativePeerCatalogueBackend::NativePeerCatalogueBackend(FfiService& core, std::unique_ptr<HttpPeerCatalogueBackend> localServer)
    : _core(core), _localServer(std::move(localServer)) {}

// Defaulted here and not in the header, where HttpPeerCatalogueBackend is only forward-declared:
// destroying the unique_ptr needs the complete type.
NativePeerCatalogueBackend::~NativePeerCatalogueBackend() = default;

// Goes straight to the proxy without trying the kept copy; the empty page argument asks for no
// particular page.
QCoro::Task<PeerCatalogue> NativePeerCatalogueBackend::getPeerBooksByUrl(QString url) {
    co_return co_await _localServer->proxiedPeerBooks(std::move(url), std::nullopt);
}
// The first page is the whole catalogue, as the core's proxy answers it. The core reads it into
// the copy it keeps of a connected peer; the proxy, which keeps nothing, reads any other known
// peer, and reads again where the core's read did not end.
QCoro::Task<PeerCatalogue> NativePeerCatalogueBackend::getPeerBooksPage(QString url, int page) {
    if (page == 0) {
        // Taken before the first suspension and held in the coroutine's own frame, so it can still
        // be asked once this object is gone.
        const std::weak_ptr<int> alive = _alive;
        // `url` is copied, not moved, because the proxy read below still needs it when nothing
        // comes back.
        std::optional<PeerCatalogue> kept = co_await syncedPeerBooks(url);
        if (kept) co_return std::move(*kept);
        // An empty result means either that there is no kept copy to use or that this object was
        // destroyed during the wait. The two must be told apart before `_localServer` is touched
        // again.
        if (alive.expired()) throw BackendError(BackendError::Kind::Unavailable, QStringLiteral("The catalogue read ended with the window"));
    }
    co_return co_await _localServer->proxiedPeerBooks(std::move(url), page);
}
// Follows the same path as page 0 of getPeerBooksPage, except that the fallback names no page to
// the proxy.
QCoro::Task<PeerCatalogue> NativePeerCatalogueBackend::getPeerBooksDelta(QString url) {
    const std::weak_ptr<int> alive = _alive;
    std::optional<PeerCatalogue> kept = co_await syncedPeerBooks(url);
    if (kept) co_return std::move(*kept);
    if (alive.expired()) throw BackendError(BackendError::Kind::Unavailable, QStringLiteral("The catalogue read ended with the window"));
    co_return co_await _localServer->proxiedPeerBooks(std::move(url), std::nullopt);
}
// Works in two steps: the local server has the core refresh its copy and says how the peer was
// read, then getCachedPeerBooks loads that copy. A failure of the second step is thrown to the
// caller, so the proxy is tried only on an empty result.
QCoro::Task<std::optional<PeerCatalogue>> NativePeerCatalogueBackend::syncedPeerBooks(QString url) {
    const std::weak_ptr<int> alive = _alive;
    const std::optional<PeerCatalogueSource> read = co_await _localServer->syncKeptCopy(url);
    // The expiry test has to come before the next call, which uses members. After that call only
    // locals are used, so no second test is needed.
    if (!read || alive.expired()) co_return std::nullopt;
    PeerCatalogue stored = co_await getCachedPeerBooks(url);
    // Replaces the Stored source set by getCachedPeerBooks with how the peer was actually read,
    // and `kept` tells the caller not to store the books again.
    stored.source = *read;
    stored.kept = true;
    // The URL and the label go in through one arg() call, which substitutes both in a single pass:
    // a "%3" inside the URL is not mistaken for the label's place.
    qInfo().noquote() << QStringLiteral("P2P: %1 books of %2 read into the core's copy (%3)")
                             .arg(stored.books.size())
                             .arg(url, *read == PeerCatalogueSource::Delta         ? QStringLiteral("delta")
                                       : *read == PeerCatalogueSource::Revalidated ? QStringLiteral("not_modified")
                                                                                   : QStringLiteral("full"));
    co_return stored;
}
// The stored copy through the core's own operations: the books' texts as stored, read here as
// they arrive, without the JSON the local server would write of them.
QCoro::Task<PeerCatalogue> NativePeerCatalogueBackend::getCachedPeerBooks(QString url) {
    // Until the core is initialized the local server's own read answers, and its errors pass
    // through without the logging and rewrapping below.
    if (!_core.initialized()) co_return co_await _localServer->getCachedPeerBooks(std::move(url));
    // Carries the error text out of the handler. The code after the try block is reached only
    // through the catch, so the text is set by then.
    std::optional<QString> failure;
    try {
        PeerCatalogue out;
        out.source = PeerCatalogueSource::Stored;
        out.books = co_await _core.getCachedPeerBooks(url);
        out.total = out.books.size();
        co_return out;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    qWarning().noquote() << QStringLiteral("Error fetching cached peer books: ") + *failure;
    throw BackendError(BackendError::Kind::Unavailable, *failure);
}
QCoro::Task<> NativePeerCatalogueBackend::cleanupStalePeerBooksCache() { co_await _localServer->cleanupStalePeerBooksCache(); }
QCoro::Task<> NativePeerCatalogueBackend::cachePeerBooks(int peerId, QList<Book> books, bool isFullSnapshot) {
    co_await _localServer->cachePeerBooks(peerId, std::move(books), isFullSnapshot);
}

// Fails in two ways: an exception from the core becomes BackendError, while an answer that reports
// a failure, or one not recognised, returns normally as a Failed outcome. Callers have to check
// `kind` as well.
QCoro::Task<PeerDeltaOutcome> NativePeerCatalogueBackend::tryPeerCatalogDelta(int peerId) {
    std::optional<QString> failure;
    try {
        const QString outcome = co_await core_api::tryPeerCatalogDeltaDetailed(peerId);
        co_return PeerDeltaOutcome::fromCoreText(outcome);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    throw BackendError(BackendError::Kind::Unavailable, *failure);
}
QCoro::Task<> NativePeerCatalogueBackend::setPeerDeltaCursor(int peerId, int64_t cursor) {
    std::optional<QString> failure;
    try {
        co_await core_api::setPeerDeltaCursor(peerId, cursor);
        co_return;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    throw BackendError(BackendError::Kind::Unavailable, *failure);
}

namespace {

// Ties the stream to the handle's lifetime: destroying the handle cancels the subscription.
class NativeCatalogueChangeSubscription final : public PeerCatalogueChangeSubscription {
public:
    explicit NativeCatalogueChangeSubscription(core_bridge::StreamSubscription s) : _subscription(std::move(s)) {}
    ~NativeCatalogueChangeSubscription() override { _subscription.cancel(); }

private:
    core_bridge::StreamSubscription _subscription;
};

}  // namespace

std::unique_ptr<PeerCatalogueChangeSubscription> NativePeerCatalogueBackend::subscribeCatalogChanges(
    std::function<void(PeerCatalogueChange)> onChange, std::function<void(QString)> onError) {
    // Stands outside the try block, so this message reaches the caller as it is.
    if (!_core.initialized()) throw BackendError(BackendError::Kind::Unsupported, QStringLiteral("The core is not available"));
    try {
        core_bridge::CoreStream<corewire::CoreCatalogChangedEvent> stream = core_api::subscribeCatalogChanges();
        // The lambdas hold their own copies of the callbacks and do not capture this object; an
        // empty callback is skipped.
        core_bridge::StreamSubscription s = stream.listen(
            [onChange](const corewire::CoreCatalogChangedEvent& e) {
                if (onChange) onChange(PeerCatalogueChange{QString::fromStdString(e.peerLibraryUuid), e.peerId, e.deltaApplied});
            },
            [onError](std::exception_ptr e) {
                if (onError) onError(errorText(e));
            });
        return std::make_unique<NativeCatalogueChangeSubscription>(std::move(s));
    } catch (...) {
        // A failure to open the stream is thrown at once as Unsupported; later stream errors go to
        // `onError` instead.
        throw BackendError(BackendError::Kind::Unsupported, errorText(std::current_exception()));
    }
}

QCoro::Task<std::optional<PeerManifest>> NativePeerCatalogueBackend::requestPeerManifest(int peerId) {
    co_return co_await _localServer->requestPeerManifest(peerId);
}
QCoro::Task<std::optional<PeerPage>> NativePeerCatalogueBackend::requestPeerPage(int peerId, int64_t cursor) {
    co_return co_await _localServer->requestPeerPage(peerId, cursor);
}
