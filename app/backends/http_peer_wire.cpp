/*
 * Sets time limits on requests and turns relay replies into log text, first rebuilding the JSON
 * without its token entries so that the reply itself stays unchanged.
 */
#include "backends/http_peer_wire.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace http_peer_wire {

namespace {

// A relay reply may carry mailbox write tokens (its own or a peer's): every key naming a token
// is dropped, at any depth.
QJsonValue relayReplyWithoutTokens(const QJsonValue& v) {
    if (v.isObject()) {
        QJsonObject out;
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            // Matches "token" anywhere in the key, in either case, and drops the whole value:
            // "writeToken" and "token_info" both go. Other values are searched in turn.
            if (!it.key().contains(QLatin1String("token"), Qt::CaseInsensitive)) out.insert(it.key(), relayReplyWithoutTokens(it.value()));
        }
        return out;
    }
    if (v.isArray()) {
        QJsonArray out;
        for (const QJsonValue& e : v.toArray()) out.append(relayReplyWithoutTokens(e));
        return out;
    }
    return v;
}

}  // namespace

HttpRequest timed(HttpRequest r, std::optional<std::chrono::milliseconds> connect, std::optional<std::chrono::milliseconds> receive) {
    // Both limits are overwritten, so passing nullopt clears one set earlier.
    r.connectTimeout = connect;
    r.receiveTimeout = receive;
    return r;
}

QString relayBodyForLog(const std::optional<HttpResponse>& reply) {
    if (!reply || !reply->body) return QStringLiteral("null");
    const QJsonValue b = relayReplyWithoutTokens(*reply->body);
    if (b.isObject()) return QString::fromUtf8(QJsonDocument(b.toObject()).toJson(QJsonDocument::Compact));
    if (b.isArray()) return QString::fromUtf8(QJsonDocument(b.toArray()).toJson(QJsonDocument::Compact));
    // Only scalars get here; QJsonDocument holds just objects and arrays.
    return b.toVariant().toString();
}

}  // namespace http_peer_wire
