// This library's relay mailbox over HTTP. Relay replies can carry the mailbox write token: only
// statuses and bodies without tokens reach the log.

#include "backends/http_relay_backend.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "backends/backend_error.h"
#include "backends/http_backend_json.h"
#include "backends/http_peer_wire.h"
#include "platform/http_client.h"
#include "utils/errors.h"

using namespace std::chrono_literals;
using http_backend::objectOf;
using http_backend::request;
using http_peer_wire::relayBodyForLog;
using http_peer_wire::timed;

namespace http_relay_backend {

// A relay answer fit for the log: the mailbox id cut to what the settings show, every token hidden.
QString relayReplyForLog(const HttpResponse& reply) {
    // A body that is no JSON object has no keys to mask one by one, so the whole reply goes to
    // relayBodyForLog instead.
    if (!reply.body || !reply.body->isObject()) return relayBodyForLog(reply);
    QJsonObject o = reply.body->toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString key = it.key();
        // The token test comes before the mailbox test, so a key such as "mailbox_token" is hidden
        // whole and not merely shortened. Both matches are case-sensitive.
        if (key.contains(QLatin1String("token")) || key.contains(QLatin1String("secret"))) {
            // This writes into the local copy of the object; the reply keeps its real values,
            // which setupRelay still reads after logging.
            it.value() = QStringLiteral("[redacted]");
        } else if (key.startsWith(QLatin1String("mailbox")) && it.value().isString()) {
            // "abcdefghij" is logged as "abcdefgh..."; a shorter id stays whole and gets the dots
            // too.
            it.value() = it.value().toString().left(8) + QStringLiteral("...");
        }
    }
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// 404 must be tested before the 4xx range, which would otherwise make it Refused. So 409 gives
// Refused and 503 Unavailable, as does a 200 that setupRelay cannot use.
BackendError::Kind kindOfRelayStatus(int status) {
    if (status == 404) return BackendError::Kind::NotFound;
    if (status >= 400 && status < 500) return BackendError::Kind::Refused;
    return BackendError::Kind::Unavailable;
}

// Only a literal false for "registered" counts as unregistered: a missing key reads as undefined,
// which differs from false and so gives true. A missing address or id becomes an empty string.
RelayConfig relayConfigOf(const QJsonObject& o) {
    return RelayConfig{o.value(QStringLiteral("relay_url")).toString(), o.value(QStringLiteral("mailbox_id")).toString(),
                       o.value(QStringLiteral("registered")) != QJsonValue(false)};
}

}  // namespace http_relay_backend


QCoro::Task<HttpResponse> HttpRelayBackend::_send(HttpRequest r, QString what) {
    co_return co_await http_backend::send(_transport, std::move(r), std::move(what));
}

// Calls _transport directly, not _send, so that an HttpError carrying a response is logged and
// judged like a reply that came back normally.
QCoro::Task<RelayConfig> HttpRelayBackend::setupRelay(QString relayUrl) {
    std::optional<HttpResponse> reply;
    try {
        HttpRequest call = request("POST", QStringLiteral("/api/peers/relay/setup"), QJsonObject{{QStringLiteral("relay_url"), relayUrl}});
        reply = co_await _transport(std::move(call));
    } catch (const HttpError& e) {
        // Copied out because the exception ends with this handler. Past the try block, `reply` is
        // therefore set on every path.
        if (e.response()) {
            reply = *e.response();
        } else {
            qWarning().noquote() << QStringLiteral("Relay setup failed: ") + QString::fromUtf8(e.what());
            throw BackendError(BackendError::Kind::Unavailable, QString::fromUtf8(e.what()));
        }
    }
    // Logged before the status is judged, so refusals leave a trace as well.
    qInfo().noquote() << QStringLiteral("Relay setup: %1 %2").arg(reply->statusCode).arg(http_relay_backend::relayReplyForLog(*reply));
    const QString error = objectOf(*reply).value(QStringLiteral("error")).toString();
    // Only a map from a 200 is a mailbox; anything else says why, or that the connection failed.
    if (reply->statusCode != 200 || !reply->body || !reply->body->isObject()) {
        // A 409 with an "error" text throws Refused with that text; a 201 throws Unavailable,
        // since only 200 is accepted.
        throw BackendError(http_relay_backend::kindOfRelayStatus(reply->statusCode), error.isEmpty() ? QStringLiteral("Connection failed") : error,
                           reply->statusCode);
    }
    co_return http_relay_backend::relayConfigOf(objectOf(*reply));
}

QCoro::Task<> HttpRelayBackend::disconnectRelay() {
    HttpRequest call = request("DELETE", QStringLiteral("/api/peers/relay/config"));
    const QString what = QStringLiteral("Removing the relay");
    co_await _send(std::move(call), what);
}

QCoro::Task<std::optional<RelayConfig>> HttpRelayBackend::getRelayConfig() {
    HttpRequest call = request("GET", QStringLiteral("/api/peers/relay/config"));
    const QString what = QStringLiteral("Reading the relay");
    const HttpResponse reply = co_await _send(std::move(call), what);
    const QJsonObject o = objectOf(reply);
    // Without this check, an answer with no relay would become a RelayConfig with an empty address
    // instead of nothing.
    if (!o.value(QStringLiteral("relay_url")).isString()) co_return std::nullopt;
    co_return http_relay_backend::relayConfigOf(o);
}

QCoro::Task<> HttpRelayBackend::pollRelayNow() {
    try {
        HttpRequest call = timed(request("POST", QStringLiteral("/api/relay/poll_now")), 5s, 10s);
        const QString what = QStringLiteral("Reading the relay mailbox");
        co_await _send(std::move(call), what);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("pollRelayNow error: ") + errorText(std::current_exception());
        // Rethrows the same exception, so the caller still learns of the failure after it is
        // logged.
        throw;
    }
}

// For the log only: a failure ends in a warning and never reaches the caller, unlike in
// pollRelayNow.
QCoro::Task<> HttpRelayBackend::logRelayStatus() {
    try {
        HttpRequest call = timed(request("GET", QStringLiteral("/api/relay/status")), 3s, 10s);
        const HttpResponse reply = co_await _transport(std::move(call));
        qInfo().noquote() << QStringLiteral("Relay status (local): ") + relayBodyForLog(reply);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Relay status check failed: ") + errorText(std::current_exception());
    }
}
