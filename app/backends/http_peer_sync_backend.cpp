// The sync with one peer over HTTP: the configured core server's, or in native mode the local
// server's after the peer was asked to read this library.

#include "backends/http_peer_sync_backend.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "backends/backend_error.h"
#include "backends/http_backend_json.h"
#include "backends/http_peer_wire.h"
#include "backends/http_peer_catalogue_backend.h"
#include "platform/http_client.h"
#include "services/api_service.h"
#include "services/mdns_service.h"
#include "utils/errors.h"

using namespace std::chrono_literals;
using http_backend::objectOf;
using http_backend::request;
using http_peer_wire::timed;

namespace http_peer_sync_backend {

// Starts with a slash because it is used in two ways: alone, as a path on the transport's server,
// and appended to a peer's base URL in syncBothWays.
const QString kNetworkSyncPath = QStringLiteral("/api/peers/sync_by_url");
// A reachability probe reads one book at most.
constexpr qint64 kMaxProbeReplyBytes = 1024 * 1024;
// Shares the catalogue backend's limit, 64 MiB, so changing it there changes it here too.
constexpr qint64 kMaxPeerReplyBytes = HttpPeerCatalogueBackend::kMaxPeerReplyBytes;

}  // namespace http_peer_sync_backend


QCoro::Task<HttpResponse> HttpPeerSyncBackend::_send(HttpRequest r, QString what) {
    co_return co_await http_backend::send(_transport, std::move(r), std::move(what));
}

// The mode is fixed at construction. `skipLan` matters only when syncing both ways; syncOnServer
// has no use for it.
QCoro::Task<QString> HttpPeerSyncBackend::syncPeer(QString url, bool skipLan) {
    if (_bothWays) co_return co_await syncBothWays(std::move(url), skipLan);
    co_return co_await syncOnServer(std::move(url));
}

QCoro::Task<QString> HttpPeerSyncBackend::syncOnServer(QString url) {
    if (url.startsWith(QLatin1String("relay://"))) co_return QStringLiteral("Relay-only peer, skipping direct sync");
    HttpRequest call = request("POST", http_peer_sync_backend::kNetworkSyncPath, QJsonObject{{QStringLiteral("url"), url}});
    const QString what = QStringLiteral("Syncing with the peer");
    const HttpResponse reply = co_await _send(std::move(call), what);
    co_return objectOf(reply).value(QStringLiteral("message")).toString();
}

// Two independent steps: the peer is asked to read this library, then the local server reads the
// peer. Either may fail alone; the sync fails only when both do.
QCoro::Task<QString> HttpPeerSyncBackend::syncBothWays(QString url, bool skipLan) {
    if (url.startsWith(QLatin1String("relay://"))) co_return QStringLiteral("Relay-only peer, skipping direct sync");
    const QString peer = url.startsWith(QLatin1String("http")) ? url : QStringLiteral("http://") + url;
    try {
        if (skipLan) {
            // With `skipLan` the peer is not contacted from here and no LAN address is needed. The
            // local server's answer is the only result, so its failure fails the sync, and it gets
            // 110 s to reply instead of the 10 s used below.
            HttpRequest call = timed(request("POST", http_peer_sync_backend::kNetworkSyncPath, QJsonObject{{QStringLiteral("url"), peer}}), 5s, 110s);
            const QString what = QStringLiteral("Syncing with the peer");
            const HttpResponse reply = co_await _send(std::move(call), what);
            co_return objectOf(reply).value(QStringLiteral("message")).toString();
        }
        std::optional<QString> me = co_await MdnsService::getValidLanIp();
        // 169.254.x.x is the link-local range a device assigns itself when it gets no address from
        // the network, so it is treated as having none.
        if (me && me->startsWith(QLatin1String("169.254."))) me.reset();
        if (!me) {
            qWarning().noquote() << QString::fromUtf8("⚠️ P2P: No valid LAN IP found, cannot build peer URL");
            // Thrown before either request is made, so without a usable address the local read is
            // not attempted either.
            throw BackendError(BackendError::Kind::Unavailable, QStringLiteral("No valid LAN IP available for P2P sync"), 503);
        }
        const QString myUrl = QStringLiteral("http://%1:%2").arg(*me).arg(ApiService::httpPort());
        qInfo().noquote() << QStringLiteral("P2P Sync: Requesting sync from %1/api/peers/sync_by_url with my URL %2").arg(peer, myUrl);

        std::optional<QString> remote;
        try {
            // The request goes to the peer's full URL, so it needs a client of its own with an
            // empty base; `_transport` leads to the local server.
            HttpClient client(HttpClient::Options{QString(), 5s, 10s});
            HttpRequest r = request("POST", peer + http_peer_sync_backend::kNetworkSyncPath, QJsonObject{{QStringLiteral("url"), myUrl}});
            r.maxBodyBytes = http_peer_sync_backend::kMaxPeerReplyBytes;
            const HttpResponse reply = co_await client.send(std::move(r));
            // Being set is what marks success. A reply without "message" still sets it, to an
            // empty string, which is then what the caller gets.
            remote = objectOf(reply).value(QStringLiteral("message")).toString();
        } catch (const HttpError& e) {
            // A 404 only adds a log line; like other failures it leaves `remote` unset and the
            // local read still runs.
            if (e.response() && e.response()->statusCode == 404) {
                qInfo().noquote() << QStringLiteral("P2P Sync: Remote returned 404 for %1 (keeping peer, falling through to local sync/relay)").arg(peer);
            }
            qInfo().noquote() << QStringLiteral("P2P remote sync error (non-fatal): ") + errorText(e);
        } catch (...) {
            qInfo().noquote() << QStringLiteral("P2P remote sync error (non-fatal): ") + errorText(std::current_exception());
        }

        bool localDone = false;
        try {
            HttpRequest call = timed(request("POST", http_peer_sync_backend::kNetworkSyncPath, QJsonObject{{QStringLiteral("url"), peer}}), 5s, 10s);
            // Only whether this call throws matters, so the reply is not kept. It is awaited
            // inside its own try so that a failure here cannot undo a successful remote step.
            co_await _transport(std::move(call));
            localDone = true;
        } catch (...) {
            qInfo().noquote() << QStringLiteral("P2P local sync error (non-fatal): ") + errorText(std::current_exception());
        }
        if (!remote && !localDone) {
            throw BackendError(BackendError::Kind::Unavailable, QStringLiteral("Both remote and local sync failed for ") + peer);
        }
        // The peer's message takes precedence; the fixed text is returned when only the local read
        // worked.
        co_return remote ? *remote : QStringLiteral("Local sync completed");
    } catch (...) {
        qWarning().noquote() << QStringLiteral("P2P Sync Error: ") + errorText(std::current_exception());
        throw;
    }
}

QCoro::Task<bool> HttpPeerSyncBackend::checkPeerConnectivity(QString url, int timeoutMs) {
    if (url.startsWith(QLatin1String("relay://"))) co_return false;
    try {
        const std::chrono::milliseconds limit(timeoutMs);
        HttpClient client(HttpClient::Options{QString(), limit, limit});
        HttpRequest r;
        r.path = url + QStringLiteral("/api/books?limit=1");
        // An answer below 500 shows that the peer is up, even a refusal: 401 or 404 counts as
        // reachable, 503 does not.
        r.acceptStatus = [](int status) { return status < 500; };
        r.maxBodyBytes = http_peer_sync_backend::kMaxProbeReplyBytes;
        co_await client.send(std::move(r));
        co_return true;
    } catch (...) {
        qInfo().noquote() << QStringLiteral("Peer unreachable: ") + url;
        co_return false;
    }
}
