// The stored peers and connection requests: native mode reads them from the local server,
// HTTP mode from the hub (peers) or the main client (requests).

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>

#include "api_request_parts.h"
#include "api_service.h"
#include "platform/http_client.h"
#include "utils/errors.h"

using namespace api_parts;
using namespace std::chrono_literals;

namespace {

// Each method builds a request and picks its client by _useFfi, or leaves that choice to
// _sendLocalOrMain, then hands back an HttpResponse. In native mode getPeers and getPendingPeers
// read the same list, and the second one filters it down to the pending entries. These two turn
// native failures into made replies, while updateRequestStatus logs and rethrows, so callers meet
// two error styles. The counts last logged are kept in members of ApiService, so repeated calls
// with unchanged numbers stay quiet in the log.
const QString kPeersPath = QStringLiteral("/api/peers");

HttpRequest request(const char* method, QString path, std::optional<QJsonValue> body = std::nullopt) {
    return jsonRequest(method, std::move(path), std::move(body));
}

// Makes a peer field printable for the log, whatever JSON type it holds. A missing field and a
// null both print as null, and a text prints without quotes.
QString jsonText(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isDouble()) return QString::number(v.toDouble());
    if (v.isNull() || v.isUndefined()) return QStringLiteral("null");
    return v.toVariant().toString();
}

}  // namespace

// In native mode an exception becomes a made 500 reply with the error text and an empty data
// array, so a caller reading data still finds an array after a failure. In HTTP mode nothing is
// caught here and the exception reaches the caller.
QCoro::Task<HttpResponse> ApiService::getPeers() {
    if (!_useFfi) {
        HttpRequest r = request("GET", hubUrl() + kPeersPath);
        co_return co_await _client->send(std::move(r));
    }
    try {
        HttpClient client(HttpClient::Options{QStringLiteral("http://localhost:%1").arg(_httpPort), 5s, 5s});
        HttpRequest r = request("GET", kPeersPath);
        HttpResponse reply = co_await client.send(std::move(r));
        // The throw lands in the catch below, so a missing body or a bare array ends as the 500
        // reply. An object without data passes and counts as 0 peers.
        if (!reply.body || !reply.body->isObject()) throw std::runtime_error("The peer list is not a map");
        const int n = static_cast<int>(reply.body->toObject().value(QStringLiteral("data")).toArray().size());
        // After a logged count of 5, another 5 is silent and a 6 is logged.
        if (n != _lastGetPeersLoggedCount) {
            _lastGetPeersLoggedCount = n;
            qInfo().noquote() << QString::fromUtf8("✅ getPeers: %1 peers").arg(n);
        }
        co_return reply;
    } catch (...) {
        const QString error = errorText(std::current_exception());
        co_return HttpResponse::made(500, kPeersPath,
                                     QJsonObject{{QStringLiteral("error"), error}, {QStringLiteral("data"), QJsonArray()}});
    }
}

// In native mode there is no separate request for pending entries: the full peer list is read and
// filtered here. A status other than 200 and an exception both run on to the last return, so the
// caller gets 200 with an empty requests array in either case.
QCoro::Task<HttpResponse> ApiService::getPendingPeers() {
    if (!_useFfi) {
        HttpRequest r = request("GET", hubUrl() + QStringLiteral("/api/peers/requests"));
        co_return co_await _client->send(std::move(r));
    }
    try {
        HttpClient client(HttpClient::Options{QStringLiteral("http://localhost:%1").arg(_httpPort), 5s, 5s});
        HttpRequest r = request("GET", kPeersPath);
        // Accepting every status lets a reply other than 200 reach the check below instead of
        // being refused by the client.
        r.acceptStatus = [](int) { return true; };
        const HttpResponse reply = co_await client.send(std::move(r));
        if (reply.statusCode == 200) {
            QJsonArray all;
            // The list may come wrapped under data or as a bare array. Other shapes leave it
            // empty, which gives no pending entries rather than an error.
            if (reply.body && reply.body->isObject() && !reply.body->toObject().value(QStringLiteral("data")).isNull()) {
                all = reply.body->toObject().value(QStringLiteral("data")).toArray();
            } else if (reply.body && reply.body->isArray()) {
                all = reply.body->toArray();
            }
            QJsonArray pending;
            for (const QJsonValue& v : all) {
                QJsonObject p = v.toObject();
                // Only the exact text pending passes. An entry that is not an object turns into an
                // empty one here and is skipped too.
                if (p.value(QStringLiteral("connection_status")) != QStringLiteral("pending")) continue;
                p.insert(QStringLiteral("direction"), QStringLiteral("incoming"));
                pending.append(p);
            }
            const int pendingCount = static_cast<int>(pending.size());
            const int total = static_cast<int>(all.size());
            // A change in either number triggers the log: 1 of 3 followed by 1 of 4 is logged, a
            // second 1 of 4 is not.
            if (pendingCount != _lastGetPendingPendingLogged || total != _lastGetPendingTotalLogged) {
                _lastGetPendingPendingLogged = pendingCount;
                _lastGetPendingTotalLogged = total;
                qInfo().noquote() << QString::fromUtf8("📋 getPendingPeers: Found %1 pending from %2 total").arg(pendingCount).arg(total);
                for (const QJsonValue& v : pending) {
                    const QJsonObject p = v.toObject();
                    qInfo().noquote() << QString::fromUtf8("  📚 Peer: id=%1, name=\"%2\", url=%3, auto_approve=%4")
                                             .arg(jsonText(p.value(QStringLiteral("id"))), jsonText(p.value(QStringLiteral("name"))),
                                                  jsonText(p.value(QStringLiteral("url"))),
                                                  jsonText(p.value(QStringLiteral("auto_approve"))));
                }
            }
            co_return HttpResponse::made(200, kPeersPath, QJsonObject{{QStringLiteral("requests"), pending}});
        }
    } catch (...) {
        qWarning().noquote() << QString::fromUtf8("❌ getPendingPeers HTTP error: ") + errorText(std::current_exception());
    }
    co_return HttpResponse::made(200, hubUrl() + QStringLiteral("/api/peers/requests"),
                                 QJsonObject{{QStringLiteral("requests"), QJsonArray()}});
}

// The path carries no host, because _sendLocalOrMain decides where the request goes. Failures are
// not caught here.
QCoro::Task<HttpResponse> ApiService::getIncomingRequests() {
    HttpRequest r = request("GET", QStringLiteral("/api/peers/requests"));
    co_return co_await _sendLocalOrMain(std::move(r));
}

QCoro::Task<HttpResponse> ApiService::getOutgoingRequests() {
    HttpRequest r = request("GET", QStringLiteral("/api/peers/requests/outgoing"));
    co_return co_await _sendLocalOrMain(std::move(r));
}

QCoro::Task<HttpResponse> ApiService::syncOutgoingRequests() {
    HttpRequest r = request("POST", QStringLiteral("/api/peers/requests/outgoing/sync"));
    co_return co_await _sendLocalOrMain(std::move(r));
}

// The main client and the local server get the same request with a relative path. In native mode
// an error is logged and rethrown, so the caller must handle the exception; no 500 reply is made.
QCoro::Task<HttpResponse> ApiService::updateRequestStatus(QString id, QString status) {
    qInfo().noquote() << QString::fromUtf8("📝 updateRequestStatus: id=%1, status=%2, useFfi=%3")
                             .arg(id, status, _useFfi ? QStringLiteral("true") : QStringLiteral("false"));
    HttpRequest r = request("PUT", QStringLiteral("/api/peers/requests/") + segment(id),
                            QJsonObject{{QStringLiteral("status"), status}});
    if (!_useFfi) co_return co_await _client->send(std::move(r));
    try {
        HttpResponse reply = co_await _sendPlainLocal(std::move(r));
        qInfo().noquote() << QString::fromUtf8("✅ updateRequestStatus response: %1").arg(reply.statusCode);
        co_return reply;
    } catch (...) {
        qWarning().noquote() << QString::fromUtf8("❌ updateRequestStatus error: ") + errorText(std::current_exception());
        throw;
    }
}
