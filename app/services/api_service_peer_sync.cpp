// The sync with one peer: ask it to read this library, and have the local core read it; and
// whether a peer answers at all.

#include <QDebug>
#include <QJsonObject>

#include "api_request_parts.h"
#include "api_service.h"
#include "platform/http_client.h"
#include "utils/errors.h"

using namespace api_parts;
using namespace std::chrono_literals;

namespace {

// A native sync has two halves: the peer is asked to read this library at the address from
// _getMyUrl, then the local server is asked to read the peer. Both halves post to the same path
// and differ only in the host and in whose url the body names. Each half may fail alone, and the
// sync fails only when both do. The connectivity check is separate and reduces a small request to
// true or false.
const QString kSyncPath = QStringLiteral("/api/peers/sync_by_url");
// A reachability probe reads one book at most.
constexpr qint64 kMaxProbeReplyBytes = 1024 * 1024;

}  // namespace

QCoro::Task<HttpResponse> ApiService::syncPeer(QString url, bool skipLan) {
    if (url.startsWith(QLatin1String("relay://"))) {
        co_return HttpResponse::made(200, kSyncPath,
                                     QJsonObject{{QStringLiteral("message"), QStringLiteral("Relay-only peer, skipping direct sync")}});
    }
    const QString peer = url.startsWith(QLatin1String("http")) ? url : QStringLiteral("http://") + url;
    if (!_useFfi) {
        HttpRequest r = jsonRequest("POST", kSyncPath, QJsonObject{{QStringLiteral("url"), url}});
        co_return co_await _client->send(std::move(r));
    }
    try {
        // With skipLan the peer is not contacted and only the local server reads it, with a far
        // longer limit of 110 s against 10 s below. A failure here has no second half to fall back
        // on and reaches the caller through the outer catch.
        if (skipLan) {
            HttpClient local(HttpClient::Options{loopback(_httpPort), 5s, 110s});
            HttpRequest r = jsonRequest("POST", kSyncPath, QJsonObject{{QStringLiteral("url"), peer}});
            co_return co_await local.send(std::move(r));
        }
        const std::optional<QString> me = co_await _getMyUrl();
        if (!me) {
            co_return HttpResponse::made(503, kSyncPath,
                                         QJsonObject{{QStringLiteral("error"), QStringLiteral("No valid LAN IP available for P2P sync")}});
        }
        qInfo().noquote() << QStringLiteral("P2P Sync: Requesting sync from %1/api/peers/sync_by_url with my URL %2").arg(peer, *me);

        // Stays empty when the peer could not be asked. The inner catches swallow the error on
        // purpose, so that the local half runs regardless.
        std::optional<HttpResponse> remote;
        try {
            HttpClient client(HttpClient::Options{QString(), 5s, 10s});
            HttpRequest r = jsonRequest("POST", peer + kSyncPath, QJsonObject{{QStringLiteral("url"), *me}});
            r.maxBodyBytes = kMaxPeerReplyBytes;
            remote = co_await client.send(std::move(r));
        } catch (const HttpError& e) {
            // A 404 gets an extra log line but is otherwise treated like other errors; the peer is
            // not removed.
            if (e.response() && e.response()->statusCode == 404) {
                qInfo().noquote() << QStringLiteral("P2P Sync: Remote returned 404 for %1 (keeping peer, falling through to local sync/relay)").arg(peer);
            }
            qInfo().noquote() << QStringLiteral("P2P remote sync error (non-fatal): ") + errorText(e);
        } catch (...) {
            qInfo().noquote() << QStringLiteral("P2P remote sync error (non-fatal): ") + errorText(std::current_exception());
        }

        bool localDone = false;
        try {
            HttpClient local(HttpClient::Options{loopback(_httpPort), 5s, 10s});
            HttpRequest r = jsonRequest("POST", kSyncPath, QJsonObject{{QStringLiteral("url"), peer}});
            co_await local.send(std::move(r));
            localDone = true;
        } catch (...) {
            qInfo().noquote() << QStringLiteral("P2P local sync error (non-fatal): ") + errorText(std::current_exception());
        }
        // The peer's own reply wins when there is one, even if the local half failed. With only
        // the local half done a 200 is made up, and with neither the throw goes through the catch
        // below to the caller.
        if (!remote && !localDone) throw std::runtime_error(("Both remote and local sync failed for " + peer).toStdString());
        if (remote) co_return *remote;
        co_return HttpResponse::made(200, kSyncPath, QJsonObject{{QStringLiteral("message"), QStringLiteral("Local sync completed")}});
    } catch (...) {
        qWarning().noquote() << QStringLiteral("P2P Sync Error: ") + errorText(std::current_exception());
        throw;
    }
}

QCoro::Task<bool> ApiService::checkPeerConnectivity(QString url, int timeoutMs) {
    if (url.startsWith(QLatin1String("relay://"))) co_return false;
    try {
        const std::chrono::milliseconds limit(timeoutMs);
        HttpClient client(HttpClient::Options{QString(), limit, limit});
        HttpRequest r;
        r.path = url + QStringLiteral("/api/books?limit=1");
        // An answer such as 401 or 404 still shows that a server is there, so it counts as
        // reachable; 500 and above does not.
        r.acceptStatus = [](int status) { return status < 500; };
        r.maxBodyBytes = kMaxProbeReplyBytes;
        co_await client.send(std::move(r));
        co_return true;
    } catch (...) {
        qInfo().noquote() << QStringLiteral("Peer unreachable: ") + url;
        co_return false;
    }
}
