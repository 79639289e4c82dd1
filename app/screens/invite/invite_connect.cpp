/*
 * Turns the loosely typed map of an invitation into typed values, and a caught failure into text
 * to show. Apart from payloadError, the payload readers go through textOf, which treats a missing
 * key, a null and a value of another type alike as absent, so callers get a fallback or no value.
 * An empty string still counts as present there, and urlOf filters it out itself. Nothing here
 * keeps state.
 */
#include "screens/invite/invite_connect.h"

#include <QHash>

#include "backends/backend_error.h"
#include "platform/invite_fields.h"
#include "utils/errors.h"

namespace invite_connect {

namespace {

std::optional<QString> textOf(const QVariantMap& payload, const char* key) {
    const auto it = payload.constFind(QLatin1String(key));
    // toString would also turn a number into text, so the stored type is checked before it is
    // called.
    if (it == payload.constEnd() || it->isNull() || it->typeId() != QMetaType::QString) return std::nullopt;
    return it->toString();
}

}  // namespace

std::optional<QString> payloadError(const QVariantMap& payload) { return inviteFieldError(payload); }

QString libraryNameOf(const QVariantMap& payload) { return textOf(payload, "name").value_or(QStringLiteral("Shelvio")); }

std::optional<QString> urlOf(const QVariantMap& payload) {
    const std::optional<QString> url = textOf(payload, "url");
    if (!url || url->isEmpty()) return std::nullopt;
    if (url->startsWith(QLatin1String("http://")) || url->startsWith(QLatin1String("https://"))) return url;
    return QStringLiteral("http://") + *url;
}

QString rawUrlOf(const QVariantMap& payload) { return textOf(payload, "url").value_or(QString()); }

PeerIdentity identityOf(const QVariantMap& payload) {
    PeerIdentity id;
    id.libraryUuid = textOf(payload, "library_uuid");
    id.ed25519PublicKey = textOf(payload, "ed25519_public_key");
    id.x25519PublicKey = textOf(payload, "x25519_public_key");
    id.relayUrl = textOf(payload, "relay_url");
    id.mailboxId = textOf(payload, "mailbox_id");
    id.relayWriteToken = textOf(payload, "relay_write_token");
    id.inviteSecret = textOf(payload, "invite_secret");
    return id;
}

bool hasRelayCredentials(const QVariantMap& payload) {
    return textOf(payload, "relay_url").has_value() && textOf(payload, "mailbox_id").has_value();
}

bool isOwnInvitation(const QJsonObject& ownConfig, const QVariantMap& payload) {
    const QJsonValue own = ownConfig.value(QStringLiteral("ed25519_public_key"));
    const std::optional<QString> theirs = textOf(payload, "ed25519_public_key");
    // A key missing on either side gives false, so two absent keys do not count as a match.
    return own.isString() && theirs && own.toString() == *theirs;
}

// Narrowing the hash to int can give a negative number.
int urlHashCode(const QString& url) { return static_cast<int>(qHash(url)); }

QString failureText(const std::exception_ptr& error, const TranslateFn& translate) {
    try {
        // Rethrowing lets the catch clauses sort the failure by its type; the pointer must hold an
        // exception.
        std::rethrow_exception(error);
    } catch (const BackendError& e) {
        const QString reason = QString::fromUtf8(e.what());
        const QString shown = reason.isEmpty() ? QStringLiteral("Connection failed") : reason;
        return QStringLiteral("Exception: ") + (translate ? translate(shown) : shown);
    } catch (...) {
        return errorText(std::current_exception());
    }
}

}  // namespace invite_connect
