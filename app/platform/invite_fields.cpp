#include "invite_fields.h"

std::optional<QString> inviteFieldError(const QVariantMap& payload) {
    static const char* const kTextKeys[] = {"name",       "url",        "library_uuid",     "ed25519_public_key",
                                            "x25519_public_key", "relay_url", "mailbox_id", "relay_write_token",
                                            "invite_secret"};
    for (const char* key : kTextKeys) {
        const auto it = payload.constFind(QLatin1String(key));
        if (it == payload.constEnd() || it->isNull()) continue;
        if (it->typeId() != QMetaType::QString) {
            return QStringLiteral("invalid invitation: field \"%1\" is not a text").arg(QLatin1String(key));
        }
    }
    return std::nullopt;
}
