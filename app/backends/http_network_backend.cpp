// The stored peers and their requests, the relay and the sync with one peer, over HTTP. Relay
// replies can carry the mailbox write token: only statuses reach the log.

#include "backends/http_network_backend.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include "backends/backend_error.h"
#include "backends/http_backend_json.h"
#include "backends/http_peer_catalogue_backend.h"
#include "platform/http_client.h"
#include "services/api_service.h"
#include "services/mdns_service.h"
#include "utils/errors.h"

using namespace std::chrono_literals;
using http_backend::objectOf;
using http_backend::request;
using http_backend::segment;

namespace {

const QString kNetworkPeersPath = QStringLiteral("/api/peers");
// Used against two servers: the configured one, and in syncPeerBothWays the peer's own, where it
// is appended to the peer's address. It must keep its leading slash for that.
const QString kNetworkSyncPath = QStringLiteral("/api/peers/sync_by_url");
// A reachability probe reads one book at most.
constexpr qint64 kMaxProbeReplyBytes = 1024 * 1024;

// Writes a JSON value for a log line. Null and a missing value both read "null"; a list or an
// object gives an empty string.
QString networkJsonText(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Uses the default format with six significant digits: 1 reads "1", while 1234567 reads
    // "1.23457e+06".
    if (v.isDouble()) return QString::number(v.toDouble());
    if (v.isNull() || v.isUndefined()) return QStringLiteral("null");
    return v.toVariant().toString();
}

// A relay reply may carry mailbox write tokens (its own or a peer's): every key naming a token
// is dropped, at any depth.
QJsonValue relayReplyWithoutTokens(const QJsonValue& v) {
    // Builds a new value and leaves the reply itself untouched, as callers still read from it.
    // {"ok": true, "peers": [{"id": 1, "Write_Token": "x"}]} becomes {"ok": true, "peers": [{"id":
    // 1}]}.
    if (v.isObject()) {
        QJsonObject out;
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            // The key goes together with its whole value, even when that is an object or a list.
            if (!it.key().contains(QLatin1String("token"), Qt::CaseInsensitive)) out.insert(it.key(), relayReplyWithoutTokens(it.value()));
        }
        return out;
    }
    if (v.isArray()) {
        QJsonArray out;
        for (const QJsonValue& e : v.toArray()) out.append(relayReplyWithoutTokens(e));
        return out;
    }
    // Text, numbers, booleans and null end the recursion.
    return v;
}

// Takes an optional so that a caller may pass a reply it perhaps did not get; a plain HttpResponse
// converts by itself. No reply and no body both read "null".
QString relayBodyForLog(const std::optional<HttpResponse>& reply) {
    if (!reply || !reply->body) return QStringLiteral("null");
    const QJsonValue b = relayReplyWithoutTokens(*reply->body);
    // QJsonDocument holds an object or a list only, so other values take the route over QVariant
    // below.
    if (b.isObject()) return QString::fromUtf8(QJsonDocument(b.toObject()).toJson(QJsonDocument::Compact));
    if (b.isArray()) return QString::fromUtf8(QJsonDocument(b.toArray()).toJson(QJsonDocument::Compact));
    return b.toVariant().toString();
}

// A relay answer fit for the log: the mailbox id cut to what the settings show, every token hidden.
QString relayReplyForLog(const HttpResponse& reply) {
    // Without an object there are no keys to go by, so the general form is used.
    if (!reply.body || !reply.body->isObject()) return relayBodyForLog(reply);
    QJsonObject o = reply.body->toObject();
    // Works on a copy of the body. Only values are replaced and no key is added or removed, so the
    // iterator stays valid throughout the loop.
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString key = it.key();
        if (key.contains(QLatin1String("token")) || key.contains(QLatin1String("secret"))) {
            it.value() = QStringLiteral("[redacted]");
        } else if (key.startsWith(QLatin1String("mailbox")) && it.value().isString()) {
            // A mailbox id "a1b2c3d4e5f6" is logged as "a1b2c3d4...". The dots are added to
            // shorter ids as well.
            it.value() = it.value().toString().left(8) + QStringLiteral("...");
        }
    }
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The 404 has to be tested first, as it also lies in the 4xx range. A 200 falls through to
// Unavailable, which setupRelay relies on for a successful status with an unusable body.
BackendError::Kind kindOfRelayStatus(int status) {
    if (status == 404) return BackendError::Kind::NotFound;
    if (status >= 400 && status < 500) return BackendError::Kind::Refused;
    return BackendError::Kind::Unavailable;
}

// Sets both limits at once and overwrites what the request held before. Passing nullopt clears a
// limit.
HttpRequest timed(HttpRequest r, std::optional<std::chrono::milliseconds> connect, std::optional<std::chrono::milliseconds> receive) {
    r.connectTimeout = connect;
    r.receiveTimeout = receive;
    return r;
}

QList<Peer> peersOf(const QJsonArray& rows) {
    QList<Peer> out;
    out.reserve(rows.size());
    for (const QJsonValue& v : rows) {
        // Rows that are no objects are skipped, so the result can be shorter than the list it was
        // read from.
        if (v.isObject()) out.append(Peer::fromJson(v.toObject()));
    }
    return out;
}

// A list of peers under "data" or "requests", or the body itself when it is a list.
QJsonArray peerRows(const HttpResponse& reply, const char* key) {
    if (reply.body && reply.body->isArray()) return reply.body->toArray();
    // A missing key or a value that is no list gives an empty array, not an error. Callers that
    // must tell the two apart have to look at the body themselves, as peersOnServer does.
    return objectOf(reply).value(QLatin1String(key)).toArray();
}

// The same reading for borrow requests, whose rows are handed on as raw JSON.
QJsonArray requestRows(const HttpResponse& reply) {
    if (reply.body && reply.body->isArray()) return reply.body->toArray();
    return objectOf(reply).value(QStringLiteral("data")).toArray();
}

RelayConfig relayConfigOf(const QJsonObject& o) {
    // A mailbox counts as registered unless the server says false outright: a missing key or a
    // null gives true. Missing texts become empty strings.
    return RelayConfig{o.value(QStringLiteral("relay_url")).toString(), o.value(QStringLiteral("mailbox_id")).toString(),
                       o.value(QStringLiteral("registered")) != QJsonValue(false)};
}

// The co_return that follows each call of this is not reached. It makes the method a coroutine, so
// that the error comes out when the task is awaited and not at the call.
[[noreturn]] void noHubDirectoryHere() {
    throw BackendError(BackendError::Kind::Unsupported,
                       QStringLiteral("The directory hub is reached through the local core, which HTTP mode does not load"));
}

}  // namespace

// The usual way out for requests, with `what` as a short phrase for the action. setupRelay,
// logRelayStatus and the local half of syncPeerBothWays call _transport directly instead, because
// they deal with a failed request themselves.
QCoro::Task<HttpResponse> HttpNetworkBackend::_send(HttpRequest r, QString what) {
    co_return co_await http_backend::send(_transport, std::move(r), std::move(what));
}

// ---- Peers -----------------------------------------------------------------------------------

// The peers are the configured core server's, as they are the local core's in native mode: its
// peer list holds the libraries waiting for approval too.
QCoro::Task<QList<Peer>> HttpNetworkBackend::getPeers() { co_return co_await peersOnServer(); }

QCoro::Task<QList<Peer>> HttpNetworkBackend::getPendingPeers() { co_return co_await pendingPeersOnServer(); }

// Lets a failure reach the caller, who can then tell it from an empty list; getPendingPeers above
// cannot make that difference.
QCoro::Task<QList<Peer>> HttpNetworkBackend::readPendingPeers() { co_return co_await readPendingPeersOnServer(); }

QCoro::Task<QList<Peer>> HttpNetworkBackend::peersOnServer() {
    HttpRequest hoisted3 = timed(request("GET", kNetworkPeersPath), 5s, 5s);
    const QString hoisted3What = QStringLiteral("Reading the peers");
    // The shared pointer is copied before the wait, so the memo lives on until this coroutine is
    // done with it. After the reply only the memo is touched here, no member of the backend.
    const std::shared_ptr<PeerLogMemo> logged = _peerLog;
    const HttpResponse reply = co_await _send(std::move(hoisted3), hoisted3What);
    // This reader insists on an object, so a bare list is an error here although
    // readPendingPeersOnServer accepts one. An object without "data" passes and gives no peers.
    if (!reply.body || !reply.body->isObject()) throw BackendError(BackendError::Kind::Unavailable, QStringLiteral("The peer list is not a map"));
    const QJsonArray rows = objectOf(reply).value(QStringLiteral("data")).toArray();
    const int n = static_cast<int>(rows.size());
    // The list may be read over and over, so the line is logged only when the count differs from
    // the last one. Counts of 3, 4 and 4 log the 4 once.
    if (n != logged->peers) {
        logged->peers = n;
        qInfo().noquote() << QString::fromUtf8("✅ getPeers: %1 peers").arg(n);
    }
    co_return peersOf(rows);
}

// The lenient form of readPendingPeersOnServer: whatever goes wrong is logged and the caller gets
// an empty list.
QCoro::Task<QList<Peer>> HttpNetworkBackend::pendingPeersOnServer() {
    try {
        // The await has to stand inside the try block. Handing back the task unawaited would let
        // its failure pass this catch by.
        co_return co_await readPendingPeersOnServer();
    } catch (...) {
        qWarning().noquote() << QString::fromUtf8("❌ getPendingPeers HTTP error: ") + errorText(std::current_exception());
    }
    co_return QList<Peer>();
}

// Reads the same route as peersOnServer and picks out the waiting peers itself, so the server
// sends the full list each time.
QCoro::Task<QList<Peer>> HttpNetworkBackend::readPendingPeersOnServer() {
    HttpRequest hoisted4 = timed(request("GET", kNetworkPeersPath), 5s, 5s);
    const QString hoisted4What = QStringLiteral("Reading the peers");
    const std::shared_ptr<PeerLogMemo> logged = _peerLog;
    const HttpResponse reply = co_await _send(std::move(hoisted4), hoisted4What);
    const QJsonArray all = peerRows(reply, "data");
    QList<Peer> pending;
    for (const QJsonValue& v : all) {
        Peer p = Peer::fromJson(v.toObject());
        // The comparison is exact, so "Pending" would not match.
        if (p.status != QStringLiteral("pending")) continue;
        // The direction is set here whatever the row says: a peer waiting on this list is one that
        // asked to connect.
        p.direction = QStringLiteral("incoming");
        pending.append(p);
    }
    const int pendingCount = static_cast<int>(pending.size());
    const int total = static_cast<int>(all.size());
    // Logs when either number changes: another approved peer alone raises the total and brings the
    // lines again. These counts are kept apart from the one that peersOnServer remembers.
    if (pendingCount != logged->pending || total != logged->total) {
        logged->pending = pendingCount;
        logged->total = total;
        qInfo().noquote() << QString::fromUtf8("📋 getPendingPeers: Found %1 pending from %2 total").arg(pendingCount).arg(total);
        for (const Peer& p : pending) {
            // The four texts go in with a single arg call, which replaces the placeholders in one
            // pass. With chained calls a peer named "%3" would have its own name filled in.
            qInfo().noquote() << QString::fromUtf8("  📚 Peer: id=%1, name=\"%2\", url=%3, auto_approve=%4")
                                     .arg(QString::number(p.id), p.name, p.url, networkJsonText(p.autoApprove));
        }
    }
    co_return pending;
}

// Not a coroutine, so the caller gets the exception at the call and no subscription object.
std::unique_ptr<ProfileChangeSubscription> HttpNetworkBackend::subscribeProfileChanges(std::function<void(ProfileChange)>,
                                                                                     std::function<void(QString)>) {
    throw BackendError(BackendError::Kind::Unsupported, QStringLiteral("Profile changes come from the core in this process only"));
}

// Here the exception arrives when the task is awaited, unlike in subscribeProfileChanges above.
QCoro::Task<bool> HttpNetworkBackend::tryPeerAvatarPull(int) {
    throw BackendError(BackendError::Kind::Unsupported, QStringLiteral("Avatars are pulled by the core in this process only"));
    co_return false;
}

QCoro::Task<> HttpNetworkBackend::updatePeerStatus(int peerId, QString status) {
    co_await updatePeerStatusOnServer(peerId, std::move(status));
}

// The status text is needed twice, in the body and in the log line at the end, so it is copied
// into the body and not moved.
QCoro::Task<> HttpNetworkBackend::updatePeerStatusOnServer(int peerId, QString status) {
    const QJsonObject body{{QStringLiteral("status"), status}};
    try {
        HttpRequest hoisted6 = timed(request("PUT", QStringLiteral("/api/peers/%1/status").arg(peerId), body), 5s, 5s);
        const QString hoisted6What = QStringLiteral("Changing the peer's status");
        co_await _send(std::move(hoisted6), hoisted6What);
    } catch (const BackendError& e) {
        // Logs and throws the same exception on, so kind and status reach the caller intact.
        // Exceptions of other types pass without this line.
        qWarning().noquote() << QString::fromUtf8("❌ updatePeerStatus error: ") + QString::fromUtf8(e.what());
        throw;
    }
    qInfo().noquote() << QString::fromUtf8("✅ updatePeerStatus: ") + status + QStringLiteral(" for peer ") + QString::number(peerId);
}

QCoro::Task<> HttpNetworkBackend::deletePeer(int peerId) { co_await deletePeerOnServer(peerId); }

QCoro::Task<> HttpNetworkBackend::deletePeerOnServer(int peerId) {
    try {
        HttpRequest hoisted8 = timed(request("DELETE", QStringLiteral("/api/peers/%1").arg(peerId)), 5s, 5s);
        const QString hoisted8What = QStringLiteral("Removing the peer");
        co_await _send(std::move(hoisted8), hoisted8What);
    } catch (const BackendError& e) {
        qWarning().noquote() << QString::fromUtf8("❌ deletePeer error: ") + QString::fromUtf8(e.what());
        throw;
    }
    // Reached only when the server accepted the removal, as each failure leaves through the throw
    // above.
    qInfo().noquote() << QString::fromUtf8("🗑️ deletePeer: peer ") + QString::number(peerId) + QStringLiteral(" deleted");
}

QCoro::Task<> HttpNetworkBackend::updatePeerUrl(int peerId, QString url, std::optional<QString> libraryUuid) {
    QJsonObject body{{QStringLiteral("url"), url}};
    // Without a uuid the key is left out, not sent as null, so the request then speaks of the
    // address alone.
    if (libraryUuid) body.insert(QStringLiteral("library_uuid"), *libraryUuid);
    try {
        // Only connecting is limited here. No receive limit is set, unlike in the other changes to
        // a peer.
        HttpRequest hoisted9 = timed(request("PUT", QStringLiteral("/api/peers/%1/url").arg(peerId), body), 5s, std::nullopt);
        const QString hoisted9What = QStringLiteral("Changing the peer's address");
        co_await _send(std::move(hoisted9), hoisted9What);
    } catch (const BackendError& e) {
        qWarning().noquote() << QString::fromUtf8("❌ updatePeerUrl error: ") + QString::fromUtf8(e.what());
        throw;
    }
}

QCoro::Task<> HttpNetworkBackend::updatePeerDisplayName(int peerId, QString displayName) {
    // An empty name is sent as an empty string; the key is part of the body in either case.
    const QJsonObject body{{QStringLiteral("display_name"), displayName}};
    try {
        HttpRequest hoisted10 = timed(request("PATCH", QStringLiteral("/api/peers/%1/display-name").arg(peerId), body), 5s, 5s);
        const QString hoisted10What = QStringLiteral("Renaming the peer");
        co_await _send(std::move(hoisted10), hoisted10What);
    } catch (const BackendError& e) {
        qWarning().noquote() << QStringLiteral("updatePeerDisplayName error: ") + QString::fromUtf8(e.what());
        throw;
    }
}

QCoro::Task<int> HttpNetworkBackend::autoApproveAllPeers() { co_return co_await autoApproveAllPeersOnServer(); }

QCoro::Task<int> HttpNetworkBackend::autoApproveAllPeersOnServer() {
    // Stands outside the try block because the reply is read after it. Past the catch it is
    // certainly set, since the catch throws on.
    std::optional<HttpResponse> reply;
    try {
        HttpRequest hoisted12 = timed(request("POST", QStringLiteral("/api/peers/auto_approve_all")), 5s, 5s);
        const QString hoisted12What = QStringLiteral("Approving the pending peers");
        reply = co_await _send(std::move(hoisted12), hoisted12What);
    } catch (const BackendError& e) {
        qWarning().noquote() << QString::fromUtf8("❌ autoApproveAllPeers error: ") + QString::fromUtf8(e.what());
        throw;
    }
    // The whole answer goes to the log, through the filter that drops keys naming a token.
    qInfo().noquote() << QString::fromUtf8("✅ autoApproveAllPeers: ") + relayBodyForLog(reply);
    // A missing or non-numeric "approved" reads as 0, so 0 can also mean that the server gave no
    // count.
    co_return objectOf(*reply).value(QStringLiteral("approved")).toInt();
}

QCoro::Task<QList<Peer>> HttpNetworkBackend::searchPeers(QString query) {
    HttpRequest r = request("GET", QStringLiteral("/api/peers/search"));
    // The search text is passed as a query item, apart from the path, and not pasted into it.
    r.query = {{QStringLiteral("q"), query}};
    HttpRequest hoisted13 = std::move(r);
    const QString hoisted13What = QStringLiteral("Searching the directory");
    const HttpResponse reply = co_await _send(std::move(hoisted13), hoisted13What);
    co_return peersOf(peerRows(reply, "data"));
}

// ---- Borrow requests ---------------------------------------------------------------------------

QCoro::Task<QJsonArray> HttpNetworkBackend::getIncomingRequests() {
    // The rows are returned as the server sent them and the caller picks the fields. A failure is
    // neither logged nor hidden here.
    HttpRequest hoisted14 = request("GET", QStringLiteral("/api/peers/requests"));
    const QString hoisted14What = QStringLiteral("Reading the requests");
    const HttpResponse reply = co_await _send(std::move(hoisted14), hoisted14What);
    co_return requestRows(reply);
}

// The same as getIncomingRequests for the requests this library sent, which have a route of their
// own.
QCoro::Task<QJsonArray> HttpNetworkBackend::getOutgoingRequests() {
    HttpRequest hoisted15 = request("GET", QStringLiteral("/api/peers/requests/outgoing"));
    const QString hoisted15What = QStringLiteral("Reading the requests sent");
    const HttpResponse reply =
        co_await _send(std::move(hoisted15), hoisted15What);
    co_return requestRows(reply);
}

// The reply is not read: a caller that wants the rows afterwards has to call getOutgoingRequests.
QCoro::Task<> HttpNetworkBackend::syncOutgoingRequests() {
    HttpRequest hoisted16 = request("POST", QStringLiteral("/api/peers/requests/outgoing/sync"));
    const QString hoisted16What = QStringLiteral("Asking after the requests sent");
    co_await _send(std::move(hoisted16), hoisted16What);
}

QCoro::Task<> HttpNetworkBackend::updateRequestStatus(QString id, QString status) {
    qInfo().noquote() << QString::fromUtf8("📝 updateRequestStatus: id=%1, status=%2").arg(id, status);
    try {
        // The id becomes part of the path, so it goes through segment first, as in the two
        // deletions below.
        HttpRequest hoisted17 = request("PUT", QStringLiteral("/api/peers/requests/") + segment(id), QJsonObject{{QStringLiteral("status"), status}});
        const QString hoisted17What = QStringLiteral("Answering the request");
        const HttpResponse reply = co_await _send(std::move(hoisted17), hoisted17What);
        qInfo().noquote() << QString::fromUtf8("✅ updateRequestStatus response: %1").arg(reply.statusCode);
    } catch (...) {
        // Catches all exceptions, not only BackendError, so whichever failure it was leaves a line
        // in the log before it goes on to the caller.
        qWarning().noquote() << QString::fromUtf8("❌ updateRequestStatus error: ") + errorText(std::current_exception());
        throw;
    }
}

// For received requests only. Sent ones have another route, so a caller must know from which of
// the two lists an id came.
QCoro::Task<> HttpNetworkBackend::deleteRequest(QString requestId) {
    try {
        HttpRequest hoisted18 = request("DELETE", QStringLiteral("/api/peers/requests/") + segment(requestId));
        const QString hoisted18What = QStringLiteral("Removing the request");
        co_await _send(std::move(hoisted18), hoisted18What);
    } catch (...) {
        qWarning().noquote() << QString::fromUtf8("❌ deleteRequest error: ") + errorText(std::current_exception());
        throw;
    }
}

// The counterpart for an id from getOutgoingRequests; handling of failures is the same as in
// deleteRequest.
QCoro::Task<> HttpNetworkBackend::deleteOutgoingRequest(QString requestId) {
    try {
        HttpRequest hoisted19 = request("DELETE", QStringLiteral("/api/peers/requests/outgoing/") + segment(requestId));
        const QString hoisted19What = QStringLiteral("Removing the request sent");
        co_await _send(std::move(hoisted19), hoisted19What);
    } catch (...) {
        qWarning().noquote() << QString::fromUtf8("❌ deleteOutgoingRequest error: ") + errorText(std::current_exception());
        throw;
    }
}

// ---- Sync with one peer ------------------------------------------------------------------------

QCoro::Task<QString> HttpNetworkBackend::syncPeer(QString url, bool skipLan) {
    (void)skipLan;
    // Such a peer has no direct address to sync with. The caller gets a normal text and no
    // exception, and no request is sent.
    if (url.startsWith(QLatin1String("relay://"))) co_return QStringLiteral("Relay-only peer, skipping direct sync");
    HttpRequest hoisted20 = request("POST", kNetworkSyncPath, QJsonObject{{QStringLiteral("url"), url}});
    const QString hoisted20What = QStringLiteral("Syncing with the peer");
    const HttpResponse reply = co_await _send(std::move(hoisted20), hoisted20What);
    // A reply without "message" gives an empty string, which still means success because a failure
    // would have thrown.
    co_return objectOf(reply).value(QStringLiteral("message")).toString();
}

// Syncs in two halves: the peer is asked to sync with this device, then the own server to sync
// with the peer. Each half may fail alone; only the failure of both is an error. With skipLan
// there is just one request, to the own server.
QCoro::Task<QString> HttpNetworkBackend::syncPeerBothWays(QString url, bool skipLan) {
    if (url.startsWith(QLatin1String("relay://"))) co_return QStringLiteral("Relay-only peer, skipping direct sync");
    const QString peer = url.startsWith(QLatin1String("http")) ? url : QStringLiteral("http://") + url;
    try {
        if (skipLan) {
            // This single request may take 110 seconds to answer, against 10 for the local half
            // below. Its failure is final, as there is no second half to make up for it.
            HttpRequest hoisted21 = timed(request("POST", kNetworkSyncPath, QJsonObject{{QStringLiteral("url"), peer}}), 5s, 110s);
            const QString hoisted21What = QStringLiteral("Syncing with the peer");
            const HttpResponse reply = co_await _send(std::move(hoisted21), hoisted21What);
            co_return objectOf(reply).value(QStringLiteral("message")).toString();
        }
        std::optional<QString> me = co_await MdnsService::getValidLanIp();
        // Link-local addresses are ones a device gives itself when no network assigned any. They
        // count as no address, since the peer needs one it can call back.
        if (me && me->startsWith(QLatin1String("169.254."))) me.reset();
        if (!me) {
            qWarning().noquote() << QString::fromUtf8("⚠️ P2P: No valid LAN IP found, cannot build peer URL");
            // The 503 is set by hand so that callers that look at the status find one, although no
            // server answered.
            throw BackendError(BackendError::Kind::Unavailable, QStringLiteral("No valid LAN IP available for P2P sync"), 503);
        }
        // The peer has to reach this device by this address, so it joins the LAN address with the
        // port of the app's own HTTP server.
        const QString myUrl = QStringLiteral("http://%1:%2").arg(*me).arg(ApiService::httpPort());
        qInfo().noquote() << QStringLiteral("P2P Sync: Requesting sync from %1/api/peers/sync_by_url with my URL %2").arg(peer, myUrl);

        // Stays unset when the peer could not be asked. An answer without a message sets it to an
        // empty string, and that still counts as success further down.
        std::optional<QString> remote;
        try {
            // A separate client, because this request goes to the peer's own server with the full
            // address in the path, not to the configured one.
            HttpClient client(HttpClient::Options{QString(), 5s, 10s});
            HttpRequest r = request("POST", peer + kNetworkSyncPath, QJsonObject{{QStringLiteral("url"), myUrl}});
            // The answer comes from another machine, so its size is bounded, by the same limit as
            // for a peer's catalogue.
            r.maxBodyBytes = HttpPeerCatalogueBackend::kMaxPeerReplyBytes;
            const HttpResponse reply = co_await client.send(std::move(r));
            remote = objectOf(reply).value(QStringLiteral("message")).toString();
        } catch (const HttpError& e) {
            // A 404 only adds a line to the log. The general line follows in this case too, and
            // the local half still runs.
            if (e.response() && e.response()->statusCode == 404) {
                qInfo().noquote() << QStringLiteral("P2P Sync: Remote returned 404 for %1 (keeping peer, falling through to local sync/relay)").arg(peer);
            }
            qInfo().noquote() << QStringLiteral("P2P remote sync error (non-fatal): ") + errorText(e);
        } catch (...) {
            qInfo().noquote() << QStringLiteral("P2P remote sync error (non-fatal): ") + errorText(std::current_exception());
        }

        // Runs whether or not the first half worked, as the two cover opposite directions.
        bool localDone = false;
        try {
            HttpRequest hoisted22 = timed(request("POST", kNetworkSyncPath, QJsonObject{{QStringLiteral("url"), peer}}), 5s, 10s);
            // What the server says is not looked at: returning without an exception is the
            // success.
            co_await _transport(std::move(hoisted22));
            localDone = true;
        } catch (...) {
            qInfo().noquote() << QStringLiteral("P2P local sync error (non-fatal): ") + errorText(std::current_exception());
        }
        if (!remote && !localDone) {
            throw BackendError(BackendError::Kind::Unavailable, QStringLiteral("Both remote and local sync failed for ") + peer);
        }
        // The peer's own message goes first. If it said "Synced 12 books" and the local half
        // failed, the result is "Synced 12 books"; if only the local half worked, it is the fixed
        // text.
        co_return remote ? *remote : QStringLiteral("Local sync completed");
    } catch (...) {
        // Also sees the errors thrown inside this block for a missing address and for two failed
        // halves, so each of them is logged here once before the caller gets it.
        qWarning().noquote() << QStringLiteral("P2P Sync Error: ") + errorText(std::current_exception());
        throw;
    }
}

// Answers with a plain yes or no. Failures inside the try block become false, so a caller learns
// nothing about the cause.
QCoro::Task<bool> HttpNetworkBackend::checkPeerConnectivity(QString url, int timeoutMs) {
    if (url.startsWith(QLatin1String("relay://"))) co_return false;
    try {
        // The one limit is used for both time settings of the client.
        const std::chrono::milliseconds limit(timeoutMs);
        HttpClient client(HttpClient::Options{QString(), limit, limit});
        HttpRequest r;
        // The address must already carry its scheme, as none is added here.
        r.path = url + QStringLiteral("/api/books?limit=1");
        // The question is only whether a server answers. A 401 or a 404 therefore counts as
        // reachable, while a 500 and above does not.
        r.acceptStatus = [](int status) { return status < 500; };
        r.maxBodyBytes = kMaxProbeReplyBytes;
        co_await client.send(std::move(r));
        co_return true;
    } catch (...) {
        qInfo().noquote() << QStringLiteral("Peer unreachable: ") + url;
        co_return false;
    }
}

// ---- The relay ---------------------------------------------------------------------------------

QCoro::Task<RelayConfig> HttpNetworkBackend::setupRelay(QString relayUrl) {
    std::optional<HttpResponse> reply;
    try {
        HttpRequest hoisted23 = request("POST", QStringLiteral("/api/peers/relay/setup"), QJsonObject{{QStringLiteral("relay_url"), relayUrl}});
        // Sent over the bare transport, because a refusal's reply is needed below: its "error"
        // text is what the user should learn.
        reply = co_await _transport(std::move(hoisted23));
    } catch (const HttpError& e) {
        if (e.response()) {
            // A refusal with a reply goes on below like a normal answer, so that both are logged
            // and judged in one place.
            reply = *e.response();
        } else {
            qWarning().noquote() << QStringLiteral("Relay setup failed: ") + QString::fromUtf8(e.what());
            throw BackendError(BackendError::Kind::Unavailable, QString::fromUtf8(e.what()));
        }
    }
    // Logged before the reply is judged, so refused setups appear in the log as well.
    qInfo().noquote() << QStringLiteral("Relay setup: %1 %2").arg(reply->statusCode).arg(relayReplyForLog(*reply));
    const QString error = objectOf(*reply).value(QStringLiteral("error")).toString();
    // Only a map from a 200 is a mailbox; anything else says why, or that the connection failed.
    if (reply->statusCode != 200 || !reply->body || !reply->body->isObject()) {
        // A 400 with {"error": "bad url"} gives Refused with "bad url". A 200 whose body is no
        // object gives Unavailable with "Connection failed" and still carries the status 200.
        throw BackendError(kindOfRelayStatus(reply->statusCode), error.isEmpty() ? QStringLiteral("Connection failed") : error,
                           reply->statusCode);
    }
    co_return relayConfigOf(objectOf(*reply));
}

// The reply's content is dropped; a failure is thrown to the caller without a log line here.
QCoro::Task<> HttpNetworkBackend::disconnectRelay() {
    HttpRequest hoisted24 = request("DELETE", QStringLiteral("/api/peers/relay/config"));
    const QString hoisted24What = QStringLiteral("Removing the relay");
    co_await _send(std::move(hoisted24), hoisted24What);
}

QCoro::Task<std::optional<RelayConfig>> HttpNetworkBackend::getRelayConfig() {
    HttpRequest hoisted25 = request("GET", QStringLiteral("/api/peers/relay/config"));
    const QString hoisted25What = QStringLiteral("Reading the relay");
    const HttpResponse reply = co_await _send(std::move(hoisted25), hoisted25What);
    const QJsonObject o = objectOf(reply);
    // An answer without a relay address means that no relay is set up. Failing to read the setting
    // throws instead, so the caller can tell the two apart.
    if (!o.value(QStringLiteral("relay_url")).isString()) co_return std::nullopt;
    co_return relayConfigOf(o);
}

// A failure is logged and passed on, because the caller asked for the mailbox to be read now and
// has to know that it was not.
QCoro::Task<> HttpNetworkBackend::pollRelayNow() {
    try {
        HttpRequest hoisted26 = timed(request("POST", QStringLiteral("/api/relay/poll_now")), 5s, 10s);
        const QString hoisted26What = QStringLiteral("Reading the relay mailbox");
        co_await _send(std::move(hoisted26), hoisted26What);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("pollRelayNow error: ") + errorText(std::current_exception());
        throw;
    }
}

// Serves the log alone: whatever fails is written down and swallowed, so it can be awaited without
// a try block. The body goes through relayBodyForLog, which drops keys naming a token.
QCoro::Task<> HttpNetworkBackend::logRelayStatus() {
    try {
        HttpRequest hoisted27 = timed(request("GET", QStringLiteral("/api/relay/status")), 3s, 10s);
        const HttpResponse reply = co_await _transport(std::move(hoisted27));
        qInfo().noquote() << QStringLiteral("Relay status (local): ") + relayBodyForLog(reply);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Relay status check failed: ") + errorText(std::current_exception());
    }
}

// ---- What only the core in this process does ---------------------------------------------------

namespace {

// The name of the refused method goes into the message, so the error shows which call was made.
[[noreturn]] void noCoreHere(const char* what) {
    throw BackendError(BackendError::Kind::Unsupported,
                       QStringLiteral("%1 is the local core's, which HTTP mode does not load").arg(QLatin1String(what)));
}

}  // namespace

QCoro::Task<bool> HttpNetworkBackend::updatePeerLibraryUuid(int, QString) {
    noCoreHere("updatePeerLibraryUuid");
    co_return false;
}
// ---- The directory hub: not here ---------------------------------------------------------------

QCoro::Task<std::optional<corewire::CoreDirectoryConfig>> HttpNetworkBackend::hubDirectoryGetConfig() { co_return std::nullopt; }
// Answers "no configuration" like the method above and does not throw, so callers see a device
// that is not registered. The reading methods of this section all follow that pattern with empty
// or zero results.
QCoro::Task<std::optional<corewire::CoreDirectoryConfig>> HttpNetworkBackend::hubDirectoryReadConfig() { co_return std::nullopt; }
QCoro::Task<int64_t> HttpNetworkBackend::hubDirectoryBookCount() { co_return 0; }
QCoro::Task<std::optional<QString>> HttpNetworkBackend::localX25519PublicKey() { co_return std::nullopt; }
// Throws, because a returned configuration, even an empty one, would look like a finished
// registration. The same holds for the recovery below.
QCoro::Task<corewire::CoreDirectoryConfig> HttpNetworkBackend::hubDirectoryRegister(corewire::CoreRegisterParams) {
    noHubDirectoryHere();
    co_return {};
}
QCoro::Task<corewire::CoreDirectoryConfig> HttpNetworkBackend::hubDirectoryRecover(QString, QString) {
    noHubDirectoryHere();
    co_return {};
}
QCoro::Task<bool> HttpNetworkBackend::hubDirectoryPurgeConfig() { co_return false; }
QCoro::Task<bool> HttpNetworkBackend::hubDirectoryImportWriteToken(QString, QString, QString* failure) {
    // The reason is handed over through the pointer, which may be null when the caller does not
    // want it. The method itself reports failure by false and does not throw.
    if (failure) *failure = QStringLiteral("The directory hub is reached through the local core, which HTTP mode does not load");
    co_return false;
}
// Unlike hubDirectoryFollow, this reports that nothing was done by false and not by an exception.
QCoro::Task<bool> HttpNetworkBackend::hubDirectoryUnfollow(QString) { co_return false; }
QCoro::Task<std::optional<QString>> HttpNetworkBackend::hubDirectoryGetRecoveryCode() { co_return std::nullopt; }
QCoro::Task<std::optional<QString>> HttpNetworkBackend::hubDirectoryExportWriteToken() { co_return std::nullopt; }
QCoro::Task<std::vector<corewire::CoreHubProfile>> HttpNetworkBackend::hubDirectoryList(std::optional<int64_t>, int, int,
                                                                                        std::optional<QString>,
                                                                                        std::optional<QString>) {
    co_return {};
}
QCoro::Task<std::optional<corewire::CoreHubProfile>> HttpNetworkBackend::hubDirectoryGetProfile(QString) { co_return std::nullopt; }
QCoro::Task<std::vector<corewire::CoreCatalogEntry>> HttpNetworkBackend::hubDirectoryGetCatalog(QString) { co_return {}; }
QCoro::Task<std::optional<corewire::CoreHubCatalogResult>> HttpNetworkBackend::hubDirectoryGetCatalogDetailed(QString) {
    co_return std::nullopt;
}
// The -1 keeps this apart from a count of 0, so callers must check for a negative number before
// using it as a count.
QCoro::Task<int> HttpNetworkBackend::hubDirectorySyncCatalog() { co_return -1; }
// There is no empty follow to return, so this throws where the lists of follows below are simply
// empty.
QCoro::Task<corewire::CoreHubFollow> HttpNetworkBackend::hubDirectoryFollow(QString) {
    noHubDirectoryHere();
    co_return {};
}
// An absent result stands for "not resolved"; no exception is thrown although the method is meant
// to change something.
QCoro::Task<std::optional<corewire::CoreHubFollow>> HttpNetworkBackend::hubDirectoryResolveFollow(int, QString, std::optional<QString>) {
    co_return std::nullopt;
}
QCoro::Task<std::vector<corewire::CoreHubFollow>> HttpNetworkBackend::hubDirectoryPendingRequests() { co_return {}; }
QCoro::Task<std::vector<corewire::CoreHubFollow>> HttpNetworkBackend::hubDirectoryListFollowing() { co_return {}; }
QCoro::Task<std::vector<corewire::CoreHubFollow>> HttpNetworkBackend::hubDirectoryListFollowers() { co_return {}; }
// Throws, whereas hubDirectorySyncCatalog reports the same situation by its return value. A caller
// of both has to handle both ways.
QCoro::Task<int> HttpNetworkBackend::hubDirectorySyncContacts(QList<int>, QStringList) {
    noHubDirectoryHere();
    co_return 0;
}
// Creating, resolving and cancelling a borrow request all throw, so no caller can believe that a
// request was sent or answered. The two lists of requests further down are just empty.
QCoro::Task<corewire::CoreHubBorrowRequest> HttpNetworkBackend::hubDirectoryCreateBorrowRequest(QString, QString, QString) {
    noHubDirectoryHere();
    co_return {};
}
QCoro::Task<corewire::CoreHubBorrowRequest> HttpNetworkBackend::hubDirectoryResolveBorrowRequest(int, QString) {
    noHubDirectoryHere();
    co_return {};
}
QCoro::Task<> HttpNetworkBackend::hubDirectoryCancelBorrowRequest(int) {
    noHubDirectoryHere();
    // Even without a value to return, the co_return is needed: it alone makes this method a
    // coroutine.
    co_return;
}
QCoro::Task<std::vector<corewire::CoreHubBorrowRequest>> HttpNetworkBackend::hubDirectoryIncomingBorrowRequests() { co_return {}; }
QCoro::Task<std::vector<corewire::CoreHubBorrowRequest>> HttpNetworkBackend::hubDirectoryOutgoingBorrowRequests() { co_return {}; }
// An empty list without an error, the same answer as hubDirectoryListFollowers gives; in this
// backend the two do not differ.
QCoro::Task<std::vector<corewire::CoreHubFollow>> HttpNetworkBackend::hubDirectoryReadFollowers() { co_return {}; }
QCoro::Task<std::optional<corewire::CoreHubProfile>> HttpNetworkBackend::hubDirectoryReadProfile(QString) { co_return std::nullopt; }
QCoro::Task<std::vector<corewire::CoreHubProfile>> HttpNetworkBackend::hubDirectoryReadList(std::optional<int64_t>, int, int,
                                                                                            std::optional<QString>,
                                                                                            std::optional<QString>) {
    co_return {};
}
// Throws instead of returning an empty string, which could be stored or sent on as if it were a
// sealed text.
QCoro::Task<QString> HttpNetworkBackend::sealBlob(QString, QString) {
    noHubDirectoryHere();
    co_return {};
}

QCoro::Task<QString> HttpNetworkBackend::openBlob(QString) {
    // As with sealing, an exception keeps the caller from taking an empty string for the opened
    // content.
    noHubDirectoryHere();
    co_return {};
}
