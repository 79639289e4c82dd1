// This library's relay, driven through the local server in both modes: set up and remove it,
// read its configuration, poll the mailbox, and ask a relay-only peer for its catalogue.
// Relay replies can carry the mailbox write token: only statuses reach the log.

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include "api_request_parts.h"
#include "api_service.h"
#include "platform/http_client.h"
#include "utils/errors.h"

using namespace api_parts;
using namespace std::chrono_literals;

namespace {

QString localhostBase(int port) { return QStringLiteral("http://localhost:%1").arg(port); }

// Turns a reply's body into one line of log text. A missing reply or a missing body gives "null",
// objects and arrays become compact JSON, and a bare text or number is written without quotes.
QString bodyForLog(const std::optional<HttpResponse>& reply) {
    if (!reply || !reply->body) return QStringLiteral("null");
    const QJsonValue& b = *reply->body;
    if (b.isObject()) return QString::fromUtf8(QJsonDocument(b.toObject()).toJson(QJsonDocument::Compact));
    if (b.isArray()) return QString::fromUtf8(QJsonDocument(b.toArray()).toJson(QJsonDocument::Compact));
    return b.toVariant().toString();
}

}  // namespace

// Goes to the local server in both modes, whatever _useFfi says. An unset cursor or limit leaves
// its key out of the body, but a cursor that is set to a JSON null is sent as null, which is what
// requestPeerPage does when it is handed one.
QCoro::Task<HttpResponse> ApiService::relayLibraryRequest(int peerId, QString type, std::optional<QJsonValue> cursor,
                                                          std::optional<int> limit) {
    QJsonObject body{{QStringLiteral("peer_id"), peerId}, {QStringLiteral("request_type"), type}};
    if (cursor) body.insert(QStringLiteral("cursor"), *cursor);
    if (limit) body.insert(QStringLiteral("limit"), *limit);
    HttpClient local(HttpClient::Options{loopback(_httpPort), 5s, 110s});
    HttpRequest r = jsonRequest("POST", QStringLiteral("/api/peers/relay/library_request"), body);
    co_return co_await local.send(std::move(r));
}

// Each failure ends in nullopt without a log line: an exception, a status other than 200, or a
// body that is not an object. A caller cannot tell an unreachable peer from a bad reply here;
// requestPeerManifest can.
QCoro::Task<std::optional<QJsonObject>> ApiService::requestPeerPage(int peerId, QJsonValue cursor) {
    try {
        const QString type = QStringLiteral("page");
        const std::optional<QJsonValue> at = cursor;
        const std::optional<int> limit = 50;
        const HttpResponse reply = co_await relayLibraryRequest(peerId, type, at, limit);
        if (reply.statusCode == 200 && reply.body && reply.body->isObject()) co_return reply.body->toObject();
    } catch (...) {
    }
    co_return std::nullopt;
}

// Has three outcomes: the manifest, an object holding only "error": "peer_unreachable" after a
// 502, or nullopt for the rest. Callers must look for the "error" key before they read the object
// as a manifest.
QCoro::Task<std::optional<QJsonObject>> ApiService::requestPeerManifest(int peerId) {
    try {
        const QString type = QStringLiteral("manifest");
        const std::optional<QJsonValue> noCursor;
        const std::optional<int> noLimit;
        const HttpResponse reply = co_await relayLibraryRequest(peerId, type, noCursor, noLimit);
        if (reply.statusCode == 200 && reply.body && reply.body->isObject()) co_return reply.body->toObject();
        co_return std::nullopt;
    } catch (const HttpError& e) {
        // The response is empty when the request failed before an answer came, so it is tested
        // before its status is read.
        const std::optional<HttpResponse>& reply = e.response();
        if (reply && reply->statusCode == 502) {
            qWarning().noquote() << QStringLiteral("requestPeerManifest: peer=%1 502 peer_unreachable - %2").arg(peerId).arg(bodyForLog(reply));
            co_return QJsonObject{{QStringLiteral("error"), QStringLiteral("peer_unreachable")}};
        }
        qWarning().noquote() << QStringLiteral("requestPeerManifest error: peer=%1 HTTP %2 - %3")
                                    .arg(peerId)
                                    .arg(reply ? QString::number(reply->statusCode) : QStringLiteral("null"))
                                    .arg(bodyForLog(reply));
        co_return std::nullopt;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("requestPeerManifest error: peer=%1 %2").arg(peerId).arg(errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

// With _useFfi the request goes to the server on _httpPort through a client that lives for this
// call; otherwise the main client sends it. The caller gets the full reply, token included. A
// failure is logged and thrown again, so the caller still has to handle it.
QCoro::Task<HttpResponse> ApiService::setupRelay(QString relayUrl) {
    try {
        HttpRequest r = jsonRequest("POST", QStringLiteral("/api/peers/relay/setup"), QJsonObject{{QStringLiteral("relay_url"), relayUrl}});
        HttpResponse reply;
        if (_useFfi) {
            HttpClient local(HttpClient::Options{localhostBase(_httpPort)});
            reply = co_await local.send(std::move(r));
        } else {
            reply = co_await _client->send(std::move(r));
        }
        // The body may hold the mailbox's write token: the status only.
        qInfo().noquote() << QStringLiteral("Relay setup: %1").arg(reply.statusCode);
        co_return reply;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Relay setup failed: ") + errorText(std::current_exception());
        throw;
    }
}

// Deletes the same resource that getRelayConfig reads, with the same choice of client. Nothing is
// caught here, so errors reach the caller unlogged.
QCoro::Task<HttpResponse> ApiService::disconnectRelay() {
    const QString path = QStringLiteral("/api/peers/relay/config");
    if (!_useFfi) co_return co_await _client->del(path);
    HttpClient local(HttpClient::Options{localhostBase(_httpPort)});
    co_return co_await local.del(path);
}

QCoro::Task<HttpResponse> ApiService::getRelayConfig() {
    HttpRequest r = jsonRequest("GET", QStringLiteral("/api/peers/relay/config"));
    if (!_useFfi) co_return co_await _client->send(std::move(r));
    HttpClient local(HttpClient::Options{localhostBase(_httpPort)});
    co_return co_await local.send(std::move(r));
}

// Unlike setup and disconnect, this always asks the local server, even when the main client serves
// the other calls. Failures are logged, then passed on.
QCoro::Task<HttpResponse> ApiService::pollRelayNow() {
    try {
        HttpClient local(HttpClient::Options{loopback(_httpPort), 5s, 10s});
        HttpRequest r = jsonRequest("POST", QStringLiteral("/api/relay/poll_now"));
        // Awaiting inside the try block matters: handing the task back unawaited would let its
        // exception bypass the handler below.
        co_return co_await local.send(std::move(r));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("pollRelayNow error: ") + errorText(std::current_exception());
        throw;
    }
}

// Meant for diagnosis: a failure ends as a warning instead of an exception, so callers need no
// handler of their own.
QCoro::Task<> ApiService::logRelayStatus() {
    try {
        HttpClient local(HttpClient::Options{loopback(_httpPort), 3s, 10s});
        HttpRequest r = jsonRequest("GET", QStringLiteral("/api/relay/status"));
        const HttpResponse reply = co_await local.send(std::move(r));
        qInfo().noquote() << QStringLiteral("Relay status (local): ") + bodyForLog(reply);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Relay status check failed: ") + errorText(std::current_exception());
    }
}
