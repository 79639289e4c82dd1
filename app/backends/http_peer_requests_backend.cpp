// The borrow requests exchanged with peers, over HTTP: the configured core server's, or the local
// server's in native mode.

#include "backends/http_peer_requests_backend.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "backends/backend_error.h"
#include "backends/http_backend_json.h"
#include "backends/http_peer_wire.h"
#include "utils/errors.h"

using http_backend::objectOf;
using http_backend::request;
using http_backend::segment;

namespace http_peer_requests_backend {

// A list under "data", or the body itself when it is a list; a row that is not a map is skipped.
QList<PeerRequest> requestRows(const HttpResponse& reply) {
    // A body that is itself a list wins; otherwise the rows come from "data". When that key is
    // absent or holds something other than a list, toArray() gives an empty array, so such a reply
    // reads as no requests rather than as an error.
    if (reply.body && reply.body->isArray()) return peer_requests::fromJson(reply.body->toArray());
    return peer_requests::fromJson(objectOf(reply).value(QStringLiteral("data")).toArray());
}

}  // namespace http_peer_requests_backend

using http_peer_requests_backend::requestRows;

// The arguments are taken by value, so the coroutine owns them while it is suspended; `what` goes
// along with the request to http_backend::send.
QCoro::Task<HttpResponse> HttpPeerRequestsBackend::_send(HttpRequest r, QString what) {
    co_return co_await http_backend::send(_transport, std::move(r), std::move(what));
}

// Nothing is caught here, so a failed read reaches the caller as an exception and can't be
// mistaken for an empty list.
QCoro::Task<QList<PeerRequest>> HttpPeerRequestsBackend::getIncomingRequests() {
    HttpRequest call = request("GET", QStringLiteral("/api/peers/requests"));
    const QString what = QStringLiteral("Reading the requests");
    const HttpResponse reply = co_await _send(std::move(call), what);
    co_return requestRows(reply);
}

QCoro::Task<QList<PeerRequest>> HttpPeerRequestsBackend::getOutgoingRequests() {
    HttpRequest call = request("GET", QStringLiteral("/api/peers/requests/outgoing"));
    const QString what = QStringLiteral("Reading the requests sent");
    const HttpResponse reply =
        co_await _send(std::move(call), what);
    co_return requestRows(reply);
}

// The reply is dropped once it arrives, so a caller that wants the rows has to call
// getOutgoingRequests afterwards.
QCoro::Task<> HttpPeerRequestsBackend::syncOutgoingRequests() {
    HttpRequest call = request("POST", QStringLiteral("/api/peers/requests/outgoing/sync"));
    const QString what = QStringLiteral("Asking after the requests sent");
    co_await _send(std::move(call), what);
}

// The status is not checked here but sent as given: id 7 with status "accepted" becomes a PUT to
// /api/peers/requests/7 with the body {"status":"accepted"}.
QCoro::Task<> HttpPeerRequestsBackend::updateRequestStatus(QString id, QString status) {
    // The two-argument form of arg() fills both places in one pass, so a "%2" inside the id is not
    // taken for a placeholder.
    qInfo().noquote() << QString::fromUtf8("📝 updateRequestStatus: id=%1, status=%2").arg(id, status);
    try {
        HttpRequest call = request("PUT", QStringLiteral("/api/peers/requests/") + segment(id), QJsonObject{{QStringLiteral("status"), status}});
        const QString what = QStringLiteral("Answering the request");
        const HttpResponse reply = co_await _send(std::move(call), what);
        qInfo().noquote() << QString::fromUtf8("✅ updateRequestStatus response: %1").arg(reply.statusCode);
    } catch (...) {
        qWarning().noquote() << QString::fromUtf8("❌ updateRequestStatus error: ") + errorText(std::current_exception());
        // A bare throw passes on the same exception with its type intact; without it the caller
        // would take the failed update for a success.
        throw;
    }
}

// Works on the path that getIncomingRequests reads from; a request this library sent goes through
// deleteOutgoingRequest instead.
QCoro::Task<> HttpPeerRequestsBackend::deleteRequest(QString requestId) {
    try {
        HttpRequest call = request("DELETE", QStringLiteral("/api/peers/requests/") + segment(requestId));
        const QString what = QStringLiteral("Removing the request");
        co_await _send(std::move(call), what);
    } catch (...) {
        qWarning().noquote() << QString::fromUtf8("❌ deleteRequest error: ") + errorText(std::current_exception());
        throw;
    }
}

// Differs from deleteRequest by the "outgoing" part of the path, so an id must go to the method
// matching the list it was read from.
QCoro::Task<> HttpPeerRequestsBackend::deleteOutgoingRequest(QString requestId) {
    try {
        HttpRequest call = request("DELETE", QStringLiteral("/api/peers/requests/outgoing/") + segment(requestId));
        const QString what = QStringLiteral("Removing the request sent");
        co_await _send(std::move(call), what);
    } catch (...) {
        qWarning().noquote() << QString::fromUtf8("❌ deleteOutgoingRequest error: ") + errorText(std::current_exception());
        throw;
    }
}
