/*
 * Reads a peer row leniently and writes it back under the same keys. Nothing in fromJson throws on
 * an odd value: peerText turns whatever is no text into nullopt, and the other fields fall back to
 * their defaults. toJson writes absent texts as JSON null, which peerText reads as absent again.
 */
#include "models/peer.h"

#include <QJsonValue>

namespace {

std::optional<QString> peerText(const QJsonObject& json, const char* key) {
    const QJsonValue v = json.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

void putPeerText(QJsonObject& out, const char* key, const std::optional<QString>& value) {
    out.insert(QLatin1String(key), value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null));
}

}  // namespace

// An absent or empty status counts as accepted, so only a stated status other than these two, such
// as "pending", makes this false.
bool Peer::isAccepted() const {
    return !status || status->isEmpty() || *status == QLatin1String("accepted") || *status == QLatin1String("connected");
}

QString Peer::shownName() const { return displayName && !displayName->isEmpty() ? *displayName : name; }

Peer Peer::fromJson(const QJsonObject& json) {
    Peer p;
    const QJsonValue id = json.value(QStringLiteral("id"));
    // toInt gives 0 for a number it cannot hold as an int, so an id of 2.5 reads as 0, just like a
    // missing one.
    if (id.isDouble()) p.id = id.toInt();
    p.name = peerText(json, "name").value_or(QString());
    p.url = peerText(json, "url").value_or(QString());
    p.status = peerText(json, "connection_status");
    // The fallback runs only when connection_status held no text. An empty text there is kept, and
    // "status" is then not read.
    if (!p.status) p.status = peerText(json, "status");
    p.autoApprove = json.value(QStringLiteral("auto_approve")).toBool(false);
    // toBool accepts JSON booleans alone, so a number or a text gives the default, false.
    p.keyExchangeDone = json.value(QStringLiteral("key_exchange_done")).toBool(false);
    p.displayName = peerText(json, "display_name");
    p.libraryUuid = peerText(json, "library_uuid");
    p.ed25519PublicKey = peerText(json, "ed25519_public_key");
    p.x25519PublicKey = peerText(json, "x25519_public_key");
    p.relayUrl = peerText(json, "relay_url");
    p.mailboxId = peerText(json, "mailbox_id");
    p.lastSeen = peerText(json, "last_seen");
    p.lastSyncedAt = peerText(json, "last_synced_at");
    p.createdAt = peerText(json, "created_at");
    p.direction = peerText(json, "direction");
    return p;
}

QJsonObject Peer::toJson() const {
    QJsonObject out{{QStringLiteral("id"), id},
                    {QStringLiteral("name"), name},
                    {QStringLiteral("url"), url},
                    {QStringLiteral("auto_approve"), autoApprove},
                    {QStringLiteral("key_exchange_done"), keyExchangeDone}};
    // Both keys get the same value, so a reader finds the status under whichever of the two it
    // looks at.
    putPeerText(out, "connection_status", status);
    putPeerText(out, "status", status);
    putPeerText(out, "display_name", displayName);
    putPeerText(out, "library_uuid", libraryUuid);
    putPeerText(out, "ed25519_public_key", ed25519PublicKey);
    putPeerText(out, "x25519_public_key", x25519PublicKey);
    putPeerText(out, "relay_url", relayUrl);
    putPeerText(out, "mailbox_id", mailboxId);
    putPeerText(out, "last_seen", lastSeen);
    putPeerText(out, "last_synced_at", lastSyncedAt);
    putPeerText(out, "created_at", createdAt);
    // Unlike the texts above, an absent direction leaves out its key instead of writing null.
    if (direction) out.insert(QStringLiteral("direction"), *direction);
    return out;
}
