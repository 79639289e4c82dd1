#include "invite_fields.h"

#include <QUrl>

#include "corewire/relay_protocol.h"

namespace {

// Of the library's name, as the core takes it from a peer.
constexpr qsizetype kMaxNameLength = 200;

// An http(s) base address: scheme, host and port at most, nothing after them but "/". With
// `schemeOptional`, "host:port" alone reads as http, as the invitation's own address may.
bool isBaseAddress(QString text, bool schemeOptional) {
    for (const QChar c : text) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F) return false;
    }
    if (schemeOptional && !text.contains(QLatin1String("://"))) text.prepend(QLatin1String("http://"));
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty() &&
           url.userInfo().isEmpty() && (url.path().isEmpty() || url.path() == QLatin1String("/")) && !url.hasQuery() &&
           !url.hasFragment();
}

QString fieldError(const char* key, const char* what) {
    return QStringLiteral("invalid invitation: field \"%1\" %2").arg(QLatin1String(key), QLatin1String(what));
}

}  // namespace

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
    // The relay fields go into the paths and headers of requests, and the addresses are fetched:
    // each has the one form the core takes from a peer (an empty text tells nothing).
    const auto text = [&](const char* key) { return payload.value(QLatin1String(key)).toString(); };
    if (text("name").toUcs4().size() > kMaxNameLength) return fieldError("name", "is longer than 200 characters");
    if (!text("url").isEmpty() && !isBaseAddress(text("url"), true)) return fieldError("url", "is not an http(s) address");
    if (!text("relay_url").isEmpty() && !isBaseAddress(text("relay_url"), false)) {
        return fieldError("relay_url", "is not an http(s) address");
    }
    const QByteArray mailbox = text("mailbox_id").toUtf8();
    if (!mailbox.isEmpty() && !corewire::relay::isMailboxId(std::string_view(mailbox.constData(), static_cast<size_t>(mailbox.size())))) {
        return fieldError("mailbox_id", "is not a mailbox id");
    }
    const QByteArray token = text("relay_write_token").toUtf8();
    if (!token.isEmpty() && !corewire::relay::isMailboxToken(std::string_view(token.constData(), static_cast<size_t>(token.size())))) {
        return fieldError("relay_write_token", "is not a mailbox token");
    }
    return std::nullopt;
}
