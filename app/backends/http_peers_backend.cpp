// The stored peers over HTTP: the configured core server's in HTTP mode, the local server's in
// native mode, which keeps them the same way.

#include "backends/http_peers_backend.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "backends/backend_error.h"
#include "backends/http_backend_json.h"
#include "backends/http_peer_wire.h"
#include "utils/errors.h"

using namespace std::chrono_literals;
using http_backend::objectOf;
using http_backend::request;
using http_peer_wire::relayBodyForLog;
using http_peer_wire::timed;

namespace http_peers_backend {

// getPeers and readPendingPeers both read this one path; they differ in which rows they keep and
// in how strict they are about the reply's shape.
const QString kNetworkPeersPath = QStringLiteral("/api/peers");

// Used for the log line about a pending peer: text comes out without quotes, and a missing value
// reads as "null" just like an explicit one.
QString networkJsonText(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isDouble()) return QString::number(v.toDouble());
    if (v.isNull() || v.isUndefined()) return QStringLiteral("null");
    return v.toVariant().toString();
}

// Rows that are not objects are dropped without an error, so the result can be shorter than
// `rows`: three rows with one stray number among them give two peers.
QList<Peer> peersOf(const QJsonArray& rows) {
    QList<Peer> out;
    out.reserve(rows.size());
    for (const QJsonValue& v : rows) {
        if (v.isObject()) out.append(Peer::fromJson(v.toObject()));
    }
    return out;
}

// A list of peers under "data" or "requests", or the body itself when it is a list.
QJsonArray peerRows(const HttpResponse& reply, const char* key) {
    if (reply.body && reply.body->isArray()) return reply.body->toArray();
    // A body that is no object, or a value under `key` that is no list, ends as an empty array, so
    // an unexpected reply reads as "no rows" here and not as a failure.
    return objectOf(reply).value(QLatin1String(key)).toArray();
}

}  // namespace http_peers_backend


// The parameters are taken by value because the coroutine can suspend: its frame then owns them,
// and nothing depends on the caller's variables staying alive.
QCoro::Task<HttpResponse> HttpPeersBackend::_send(HttpRequest r, QString what) {
    co_return co_await http_backend::send(_transport, std::move(r), std::move(what));
}

// The peers are the configured core server's, as they are the local core's in native mode: its
// peer list holds the libraries waiting for approval too.
QCoro::Task<QList<Peer>> HttpPeersBackend::getPeers() {
    HttpRequest call = timed(request("GET", http_peers_backend::kNetworkPeersPath), 5s, 5s);
    const QString what = QStringLiteral("Reading the peers");
    // The local copy keeps the memo alive across the wait. After the co_await this method touches
    // no member, since the backend may be gone by then; keep it that way when adding code below.
    const std::shared_ptr<PeerLogMemo> logged = _peerLog;
    const HttpResponse reply = co_await _send(std::move(call), what);
    // Stricter than readPendingPeers, which also takes a bare list. An object without "data"
    // passes this check and gives an empty list.
    if (!reply.body || !reply.body->isObject()) throw BackendError(BackendError::Kind::Unavailable, QStringLiteral("The peer list is not a map"));
    const QJsonArray rows = objectOf(reply).value(QStringLiteral("data")).toArray();
    const int n = static_cast<int>(rows.size());
    // The memo starts at -1, so the first read is logged even with no peers. Reads of 3, 3 and 4
    // rows then log twice.
    if (n != logged->peers) {
        logged->peers = n;
        qInfo().noquote() << QString::fromUtf8("✅ getPeers: %1 peers").arg(n);
    }
    co_return http_peers_backend::peersOf(rows);
}

// Turns a failed read into an empty list, so a caller can't tell "none pending" from "could not
// ask". Callers that need the difference use readPendingPeers, which lets the failure through.
QCoro::Task<QList<Peer>> HttpPeersBackend::getPendingPeers() {
    try {
        co_return co_await readPendingPeers();
    } catch (...) {
        qWarning().noquote() << QString::fromUtf8("❌ getPendingPeers HTTP error: ") + errorText(std::current_exception());
    }
    co_return QList<Peer>();
}

QCoro::Task<QList<Peer>> HttpPeersBackend::readPendingPeers() {
    HttpRequest call = timed(request("GET", http_peers_backend::kNetworkPeersPath), 5s, 5s);
    const QString what = QStringLiteral("Reading the peers");
    // Held locally for the same reason as in getPeers: the code after the wait must not go through
    // the backend itself.
    const std::shared_ptr<PeerLogMemo> logged = _peerLog;
    const HttpResponse reply = co_await _send(std::move(call), what);
    const QJsonArray all = http_peers_backend::peerRows(reply, "data");
    QList<Peer> pending;
    for (const QJsonValue& v : all) {
        // Unlike peersOf, a row that is no object is not skipped up front: it is parsed as an
        // empty object and left to the status test. It still counts in `total`.
        Peer p = Peer::fromJson(v.toObject());
        if (p.status != QStringLiteral("pending")) continue;
        // Set here whatever the reply said, so the peers returned from this read all carry the
        // same direction.
        p.direction = QStringLiteral("incoming");
        pending.append(p);
    }
    const int pendingCount = static_cast<int>(pending.size());
    const int total = static_cast<int>(all.size());
    // Only the two counts are compared. Going from 2 of 5 to 1 of 5 logs the peers again; one
    // pending peer replaced by another with equal counts does not.
    if (pendingCount != logged->pending || total != logged->total) {
        logged->pending = pendingCount;
        logged->total = total;
        qInfo().noquote() << QString::fromUtf8("📋 getPendingPeers: Found %1 pending from %2 total").arg(pendingCount).arg(total);
        for (const Peer& p : pending) {
            qInfo().noquote() << QString::fromUtf8("  📚 Peer: id=%1, name=\"%2\", url=%3, auto_approve=%4")
                                     .arg(QString::number(p.id), p.name, p.url, http_peers_backend::networkJsonText(p.autoApprove));
        }
    }
    co_return pending;
}
// The status text goes out as given, without a check here. A BackendError is logged and passed on,
// so the success line below is reached only when the request went through.
QCoro::Task<> HttpPeersBackend::updatePeerStatus(int peerId, QString status) {
    const QJsonObject body{{QStringLiteral("status"), status}};
    try {
        HttpRequest call = timed(request("PUT", QStringLiteral("/api/peers/%1/status").arg(peerId), body), 5s, 5s);
        const QString what = QStringLiteral("Changing the peer's status");
        co_await _send(std::move(call), what);
    } catch (const BackendError& e) {
        qWarning().noquote() << QString::fromUtf8("❌ updatePeerStatus error: ") + QString::fromUtf8(e.what());
        throw;
    }
    qInfo().noquote() << QString::fromUtf8("✅ updatePeerStatus: ") + status + QStringLiteral(" for peer ") + QString::number(peerId);
}

// Same pattern as updatePeerStatus: the reply's content is dropped, and returning without an
// exception is the sign of success.
QCoro::Task<> HttpPeersBackend::deletePeer(int peerId) {
    try {
        HttpRequest call = timed(request("DELETE", QStringLiteral("/api/peers/%1").arg(peerId)), 5s, 5s);
        const QString what = QStringLiteral("Removing the peer");
        co_await _send(std::move(call), what);
    } catch (const BackendError& e) {
        qWarning().noquote() << QString::fromUtf8("❌ deletePeer error: ") + QString::fromUtf8(e.what());
        throw;
    }
    qInfo().noquote() << QString::fromUtf8("🗑️ deletePeer: peer ") + QString::number(peerId) + QStringLiteral(" deleted");
}

QCoro::Task<> HttpPeersBackend::updatePeerUrl(int peerId, QString url, std::optional<QString> libraryUuid) {
    QJsonObject body{{QStringLiteral("url"), url}};
    // Without a value the key is left out entirely instead of being sent as null, so the body then
    // speaks of the address alone.
    if (libraryUuid) body.insert(QStringLiteral("library_uuid"), *libraryUuid);
    try {
        HttpRequest call = timed(request("PUT", QStringLiteral("/api/peers/%1/url").arg(peerId), body), 5s, std::nullopt);
        const QString what = QStringLiteral("Changing the peer's address");
        co_await _send(std::move(call), what);
    } catch (const BackendError& e) {
        qWarning().noquote() << QString::fromUtf8("❌ updatePeerUrl error: ") + QString::fromUtf8(e.what());
        throw;
    }
}

// An empty name is sent as an empty text, not left out or turned into null.
QCoro::Task<> HttpPeersBackend::updatePeerDisplayName(int peerId, QString displayName) {
    const QJsonObject body{{QStringLiteral("display_name"), displayName}};
    try {
        HttpRequest call = timed(request("PATCH", QStringLiteral("/api/peers/%1/display-name").arg(peerId), body), 5s, 5s);
        const QString what = QStringLiteral("Renaming the peer");
        co_await _send(std::move(call), what);
    } catch (const BackendError& e) {
        qWarning().noquote() << QStringLiteral("updatePeerDisplayName error: ") + QString::fromUtf8(e.what());
        throw;
    }
}

QCoro::Task<int> HttpPeersBackend::autoApproveAllPeers() {
    // Declared outside the try because it is read after it. The handler rethrows, so past that
    // point the optional holds a reply and `*reply` is valid.
    std::optional<HttpResponse> reply;
    try {
        HttpRequest call = timed(request("POST", QStringLiteral("/api/peers/auto_approve_all")), 5s, 5s);
        const QString what = QStringLiteral("Approving the pending peers");
        reply = co_await _send(std::move(call), what);
    } catch (const BackendError& e) {
        qWarning().noquote() << QString::fromUtf8("❌ autoApproveAllPeers error: ") + QString::fromUtf8(e.what());
        throw;
    }
    qInfo().noquote() << QString::fromUtf8("✅ autoApproveAllPeers: ") + relayBodyForLog(reply);
    // A missing or non-numeric "approved" gives 0, so 0 can also mean that the server named no
    // count.
    co_return objectOf(*reply).value(QStringLiteral("approved")).toInt();
}

QCoro::Task<QList<Peer>> HttpPeersBackend::searchPeers(QString query) {
    HttpRequest r = request("GET", QStringLiteral("/api/peers/search"));
    r.query = {{QStringLiteral("q"), query}};
    HttpRequest call = std::move(r);
    const QString what = QStringLiteral("Searching the directory");
    const HttpResponse reply = co_await _send(std::move(call), what);
    co_return http_peers_backend::peersOf(http_peers_backend::peerRows(reply, "data"));
}

// The co_return makes this a coroutine, so the exception reaches the caller when the task is
// awaited, not at the call. Without it this would be a plain function that throws before any task
// exists.
QCoro::Task<bool> HttpPeersBackend::updatePeerLibraryUuid(int, QString) {
    throw BackendError(BackendError::Kind::Unsupported,
                       QStringLiteral("updatePeerLibraryUuid is the local core's, which HTTP mode does not load"));
    co_return false;
}

bool HttpPeersBackend::reachesPeersItself() const { return false; }
