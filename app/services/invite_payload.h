#pragma once

// Invitations: the small JSON object that lets another library connect to this one without
// typing an address (name, local-network URL, library UUID, public keys, relay credentials),
// built from this library's configuration, turned into a link, read back from whatever a QR
// code or a deep link yields, and fetched from a short link. Version 4 travels with short keys
// ("n", "u", …); every reader sees the long ones ("name", "url", …).
//
// The relay write token travels in the payload (the invited library needs it to write to this
// library's mailbox), and so does the one-use secret by which the invited library is connected
// at once, so no log line here or in the readers shows them: log through redactedLink /
// scannedTextForLog.

#include <functional>
#include <optional>
#include <utility>

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

namespace invite_payload {

inline constexpr int kVersion = 4;

// A payload as built: its entries in the order they go on the wire.
class InvitePayload {
public:
    // Replaces the value in place when the key is there, else appends.
    void insert(const QString& key, const QJsonValue& value);
    bool contains(const QString& key) const;
    // Undefined when absent.
    QJsonValue value(const QString& key) const;
    const QList<std::pair<QString, QJsonValue>>& entries() const { return _entries; }
    // Compact JSON, keys in entry order, UTF-8.
    QByteArray toJson() const;
    QVariantMap toVariantMap() const;

    bool operator==(const InvitePayload&) const = default;

private:
    QList<std::pair<QString, QJsonValue>> _entries;
};

struct InviteLinkData {
    InvitePayload payload;  // short keys, as built
    QString link;           // the short link, or else the long one
};

struct InviteFields {
    QString name;
    QString url;
    std::optional<QString> libraryUuid, ed25519PublicKey, x25519PublicKey, relayUrl, mailboxId, relayWriteToken;
    std::optional<QString> inviteSecret;
};

InvitePayload buildInvitePayload(const InviteFields& fields);
// `config` is the library configuration ("relay_url", "mailbox_id", "library_uuid", the two
// public keys, "relay_write_token", "invite_secret", and "url" for a library on a core server,
// which is then its address in place of the LAN one); none when neither an address nor both
// relay values (URL and mailbox) exist: nobody could reach this library.
std::optional<InvitePayload> buildLocalInvitePayload(const QJsonObject& config, int port,
                                                     const std::optional<QString>& lanIp, const QString& libraryName);

// The base of the long link and of the link service: the payload's relay URL, else the hub.
QString linkBase(const InvitePayload& payload, const QString& hubBaseUrl);
// base + "/invite?d=" + base64url of the JSON text without "=".
QString encodeInviteLink(const InvitePayload& payload, const QString& hubBaseUrl);
QString encodePayloadText(const InvitePayload& payload);
// The short link of the link service, else the long link. Never fails.
QCoro::Task<QString> createInviteLink(InvitePayload payload, QString hubBaseUrl);

using ConfigLoader = std::function<QCoro::Task<QJsonObject>()>;
// Never fails: none when nothing can be made (logged).
QCoro::Task<std::optional<InviteLinkData>> loadInviteLink(ConfigLoader loadConfig, int port, QString hubBaseUrl,
                                                          QString libraryName);

// This machine's address for invitations: the Wi-Fi address when usable, else the interface scan.
QCoro::Task<std::optional<QString>> resolvePlatformLanIp();
std::optional<QString> usableWifiIp(const std::optional<QString>& ip);

// Short keys of a version-4 payload (the number 4; not the text "4") made long; later entries
// win a clash; any other map comes back unchanged. A map holds its keys sorted, so the order in
// which the entries were written is given apart: `entryOrder` lists the map's keys as they
// stood in the text (keys it leaves out follow in the map's order).
QVariantMap normalizeInvitePayload(const QVariantMap& map, const QStringList& entryOrder = {});
// The member names of the JSON object `json` in the order they are written (none for any
// other text).
QStringList jsonObjectKeyOrder(const QByteArray& json);

// base64url (padding optional; the standard alphabet too), strict UTF-8, bounded JSON, an
// object; normalised and type-checked field by field. None, with the reason, otherwise.
std::optional<QVariantMap> decodePayloadText(const QString& encoded, QString* error = nullptr);

// A QR code's or a link's text: a JSON payload with a name, a link with a "d" value, else none.
// A short link ("/i/<code>") calls `onShortInvite` with the text (not awaited) and gives none.
std::optional<QVariantMap> parseScannedInvite(const QString& text,
                                              const std::function<void(const QString&)>& onShortInvite);
// Fetches the short link's page and reads the payload in it. Never fails: none.
QCoro::Task<std::optional<QVariantMap>> resolveShortInvite(QString url);
// The encoding a short-link page holds: the script assignment first, else an app link.
std::optional<QString> payloadEncodingInPage(const QString& page);

// The link with every secret-like query value ("d", "wt", any "…token…") replaced by its length.
QString redactedLink(const QUrl& url);
// A scanned text as the log may show it: links and JSON payloads with their secrets replaced,
// then the first 80 characters and "..." when longer.
QString scannedTextForLog(const QString& text);

// Time-outs of the link service, connect and receive each.
inline constexpr int kLinkServiceTimeoutMs = 5000;

}  // namespace invite_payload
