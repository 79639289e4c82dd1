#pragma once

// Other libraries' catalogues over HTTP: straight from the peer for the live reads, and the core
// server's peer routes (the configured server in HTTP mode, the local one in native mode) for
// the stored copies and the relay.

#include <optional>

#include <QHash>
#include <QJsonArray>
#include <QJsonValue>

#include "backends/backends.h"
#include "backends/peer_catalogue_backend.h"

struct HttpResponse;
struct HttpRequest;

class HttpPeerCatalogueBackend final : public PeerCatalogueBackend {
public:
    explicit HttpPeerCatalogueBackend(Backends::Send send) : _transport(std::move(send)) {}

    PEER_CATALOGUE_BACKEND_OVERRIDES

    // ---- The local server's side of native mode (the transport is that server).
    // One page (or, without `page`, the whole) of a known peer's catalogue, read by the core.
    QCoro::Task<PeerCatalogue> proxiedPeerBooks(QString url, std::optional<int> page);
    // The core reads the connected peer at `url` into its copy (from its changes when it can):
    // how it read it. Nothing when the core keeps no copy of that peer (unknown, not connected),
    // could not read it, or is still reading.
    QCoro::Task<std::optional<PeerCatalogueSource>> syncKeptCopy(QString url);

    // ---- The peer catalogue cache: one entry per catalogue URL without "since".
    struct PeerCatalogCacheEntry {
        QString ifNoneMatch;
        QJsonValue body;
        std::optional<QJsonArray> bookList;
        std::optional<qint64> latestCursor;
        PeerCatalogCacheEntry copyWith(std::optional<qint64> cursor, std::optional<QJsonValue> newBody = std::nullopt,
                                       std::optional<QJsonArray> newBookList = std::nullopt) const;
    };
    // A peer that keeps saying "has_more", or whose cursor stands still, gets a full read instead.
    static constexpr int kMaxPeerDeltaRounds = 100;
    // The largest reply body taken from another library.
    static constexpr qint64 kMaxPeerReplyBytes = 64LL * 1024 * 1024;
    const QHash<QString, PeerCatalogCacheEntry>& peerCatalogCache() const { return _peerCatalogCache; }
    static QJsonArray _applyBookDeltas(const QJsonArray& bookList, const QJsonArray& ops);
    static std::optional<QJsonArray> _extractBookList(const QJsonValue& body);
    static QString _appendQueryParam(const QString& url, const QString& value);
    static QString _stripSinceParam(const QString& url);

private:
    QCoro::Task<PeerCatalogue> _fetchPeerCatalogWithEtag(QString url);
    QCoro::Task<PeerCatalogue> _fullPeerCatalogRead(QString url, QString key, std::optional<PeerCatalogCacheEntry> entry);
    // The core's relay route; the reply as it came (its records are read by the caller).
    QCoro::Task<HttpResponse> relayLibraryRequest(int peerId, QString type, std::optional<int64_t> cursor, std::optional<int> limit);
    // Through the transport, failures as BackendError (see http_backend::send).
    QCoro::Task<HttpResponse> _send(HttpRequest request, QString what);

    Backends::Send _transport;
    QHash<QString, PeerCatalogCacheEntry> _peerCatalogCache;
};
