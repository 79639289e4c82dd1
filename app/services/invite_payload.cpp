/*
 * Builds invitations to a library, turns them into links, and reads them back from scanned text.
 * On the way out, the configuration becomes a payload with short keys, and createInviteLink asks
 * the link service for a short link or falls back to a long one that carries the payload itself.
 * On the way in, parseScannedInvite recognises JSON and long links directly and leaves a short
 * link to its callback; resolveShortInvite fetches such a page. Both ways of reading end in
 * checkedPayload, which renames the keys before checking the fields. The last functions mask
 * secret values for the log.
 */
#include "services/invite_payload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrlQuery>

#include "platform/http_client.h"
#include "platform/invite_fields.h"
#include "platform/network_environment.h"
#include "services/mdns_service.h"
#include "utils/bounded_json.h"
#include "utils/errors.h"
#include "utils/log_line.h"

namespace invite_payload {

namespace {

using namespace std::chrono_literals;

// The short names keep links and codes small; readers work with the long ones. A short key added
// to buildInvitePayload needs its pair here, or it keeps its short name after reading.
constexpr std::pair<const char*, const char*> kLongKeys[] = {
    {"v", "version"},
    {"n", "name"},
    {"u", "url"},
    {"lu", "library_uuid"},
    {"ek", "ed25519_public_key"},
    {"xk", "x25519_public_key"},
    {"ru", "relay_url"},
    {"mi", "mailbox_id"},
    {"wt", "relay_write_token"},
    {"is", "invite_secret"},
};

// A key without an entry is returned as it is, so long names and unknown fields survive the
// renaming.
QString longKeyOf(const QString& key) {
    for (const auto& [shortKey, longKey] : kLongKeys) {
        if (key == QLatin1String(shortKey)) return QLatin1String(longKey);
    }
    return key;
}

// Covers both spellings: the short keys by exact match, the long ones through "token" and "secret"
// inside the name. The key "d" belongs here because its value is the whole encoded payload,
// secrets included.
bool isSecretKey(const QString& key) {
    const QString lower = key.toLower();
    return lower == QLatin1String("d") || lower == QLatin1String("wt") || lower == QLatin1String("is") ||
           lower.contains(QLatin1String("token")) || lower.contains(QLatin1String("secret"));
}

QString redactedLength(qsizetype size) { return QStringLiteral("<redacted %1 chars>").arg(size); }

// A value of another type, such as a number or null, counts as missing. An empty string is still a
// value, so callers that mind it must test for it.
std::optional<QString> configText(const QJsonObject& config, const char* key) {
    const QJsonValue v = config.value(QLatin1String(key));
    if (v.isString()) return v.toString();
    return std::nullopt;
}

// The URL alphabet without padding can stand in a query without escaping. decodePayloadText puts
// the padding back.
QString encodeJson(const QByteArray& json) {
    return QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Numbers from JSON can arrive as a double or as an integer type, so each is accepted. A version
// written as a string is not a number and fails here.
bool isJsonNumber(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong: return true;
        default: return false;
    }
}

// A payload that names no library is no invitation; a name of another type is refused by the
// field check before this.
bool hasName(const QVariantMap& payload) {
    // Looks only for the long key, so the payload must have been through normalizeInvitePayload
    // before.
    const auto it = payload.constFind(QStringLiteral("name"));
    return it != payload.constEnd() && !it->isNull();
}

std::optional<QVariantMap> checkedPayload(const QJsonObject& object, const QByteArray& text, QString* error) {
    // The object and the text must be the same JSON: the object has lost the order of its keys, so
    // that order is read again from the text. Renaming comes before the field check, which would
    // otherwise meet the short names.
    QVariantMap payload = normalizeInvitePayload(object.toVariantMap(), jsonObjectKeyOrder(text));
    if (const auto wrong = inviteFieldError(payload)) {
        if (error) *error = *wrong;
        return std::nullopt;
    }
    return payload;
}

bool isShortLinkPath(const QUrl& url) {
    // Skipping empty parts alone would let "/i/code/" pass with two segments; rebuilding the path
    // and comparing it rules that out.
    const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // "/i/code" exactly: an empty segment in between ("/i//code") is not one either.
    return segments.size() == 2 && segments[0] == QLatin1String("i") &&
           url.path() == QLatin1Char('/') + segments[0] + QLatin1Char('/') + segments[1];
}

}  // namespace

// ---- The payload value.

void InvitePayload::insert(const QString& key, const QJsonValue& value) {
    // A known key gets its new value in its old place, so each key occurs once and the order of
    // first insertion is kept.
    for (auto& entry : _entries) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    _entries.append({key, value});
}

bool InvitePayload::contains(const QString& key) const {
    for (const auto& entry : _entries) {
        if (entry.first == key) return true;
    }
    return false;
}

QJsonValue InvitePayload::value(const QString& key) const {
    for (const auto& entry : _entries) {
        if (entry.first == key) return entry.second;
    }
    // Undefined sets a missing key apart from one that was stored as JSON null.
    return QJsonValue(QJsonValue::Undefined);
}

QByteArray InvitePayload::toJson() const {
    // QJsonObject would sort the keys: each member is written in order, its key and value
    // escaped by QJsonDocument itself (one-element arrays with the brackets cut off).
    const auto jsonOf = [](const QJsonValue& v) {
        const QByteArray array = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
        return array.mid(1, array.size() - 2);
    };
    QByteArray out("{");
    for (const auto& [key, value] : _entries) {
        // More than the opening brace in the output means a member was already written, so a comma
        // is due.
        if (out.size() > 1) out += ',';
        out += jsonOf(key) + ':' + jsonOf(value);
    }
    out += '}';
    return out;
}

QVariantMap InvitePayload::toVariantMap() const {
    // The result is sorted by key, so the insertion order is lost here; use toJson where it
    // matters.
    QVariantMap out;
    for (const auto& [key, value] : _entries) out.insert(key, value.toVariant());
    return out;
}

// ---- Building.

InvitePayload buildInvitePayload(const InviteFields& f) {
    // Version, name and address are written in any case, the address even when it is empty, as
    // with an invitation that works through the relay alone. An optional field without a value is
    // left out completely.
    InvitePayload p;
    p.insert(QStringLiteral("v"), kVersion);
    p.insert(QStringLiteral("n"), f.name);
    p.insert(QStringLiteral("u"), f.url);
    // The table points at the optionals inside the parameter instead of copying them, which is why
    // the value below is dereferenced twice.
    const std::pair<const char*, const std::optional<QString>*> optional[] = {
        {"lu", &f.libraryUuid}, {"ek", &f.ed25519PublicKey}, {"xk", &f.x25519PublicKey},
        {"ru", &f.relayUrl},    {"mi", &f.mailboxId},        {"wt", &f.relayWriteToken},
        {"is", &f.inviteSecret},
    };
    for (const auto& [key, value] : optional) {
        if (*value) p.insert(QLatin1String(key), **value);
    }
    return p;
}

// Chooses the address in a fixed order: the configured one, then this machine's address with the
// port. Without either, the relay has to be usable.
std::optional<InvitePayload> buildLocalInvitePayload(const QJsonObject& config, int port, const std::optional<QString>& lanIp,
                                                     const QString& libraryName) {
    const std::optional<QString> relayUrl = configText(config, "relay_url");
    const std::optional<QString> mailboxId = configText(config, "mailbox_id");
    std::optional<QString> url = configText(config, "url");
    while (url && url->endsWith(QLatin1Char('/'))) url->chop(1);
    // An address made up only of slashes is empty by now and is treated as not configured, which
    // lets the LAN address take its place.
    if (url && url->isEmpty()) url.reset();
    if (!url && lanIp) url = QStringLiteral("http://%1:%2").arg(*lanIp).arg(port);
    // The relay can replace an address only when both its URL and the mailbox are known; one of
    // them alone yields no payload.
    if (!url && !(relayUrl && mailboxId)) return std::nullopt;
    InviteFields f;
    f.name = libraryName;
    if (url) f.url = *url;
    f.libraryUuid = configText(config, "library_uuid");
    f.ed25519PublicKey = configText(config, "ed25519_public_key");
    f.x25519PublicKey = configText(config, "x25519_public_key");
    f.relayUrl = relayUrl;
    f.mailboxId = mailboxId;
    f.relayWriteToken = configText(config, "relay_write_token");
    f.inviteSecret = configText(config, "invite_secret");
    return buildInvitePayload(f);
}

// ---- Links.

QString linkBase(const InvitePayload& payload, const QString& hubBaseUrl) {
    // A payload can carry either spelling; the short one is tried first. A relay in the payload
    // takes precedence over the hub given by the caller.
    for (const char* key : {"ru", "relay_url"}) {
        const QJsonValue v = payload.value(QLatin1String(key));
        if (v.isString()) return v.toString();
    }
    return hubBaseUrl;
}

QString encodePayloadText(const InvitePayload& payload) { return encodeJson(payload.toJson()); }

QString encodeInviteLink(const InvitePayload& payload, const QString& hubBaseUrl) {
    // The parts are joined as they stand, so a slash at the end of the base would be doubled.
    return linkBase(payload, hubBaseUrl) + QStringLiteral("/invite?d=") + encodePayloadText(payload);
}

// A failed request doesn't fail the call: the long link needs no service and is returned instead.
// Only an exception is logged; an unexpected status or a reply without a url leads to the long
// link silently.
QCoro::Task<QString> createInviteLink(InvitePayload payload, QString hubBaseUrl) {
    const QString base = linkBase(payload, hubBaseUrl);
    std::optional<QString> failure;
    try {
        HttpClient client(HttpClient::Options{QString(), std::chrono::milliseconds(kLinkServiceTimeoutMs),
                                              std::chrono::milliseconds(kLinkServiceTimeoutMs)});
        HttpRequest request;
        request.method = "POST";
        request.path = base + QStringLiteral("/api/invite");
        // The payload is sent as a string holding JSON, not as a nested object, because
        // QJsonObject would sort its members.
        request.jsonBody = QJsonObject{{QStringLiteral("payload"), QString::fromUtf8(payload.toJson())}};
        request.maxBodyBytes = 64 * 1024;
        const HttpResponse reply = co_await client.send(std::move(request));
        // Only 201 together with a non-empty url text counts as a short link; anything else falls
        // through to the long one.
        if (reply.statusCode == 201 && reply.body && reply.body->isObject()) {
            const QJsonValue url = reply.body->toObject().value(QStringLiteral("url"));
            if (url.isString() && !url.toString().isEmpty()) co_return url.toString();
        }
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (failure) logLine(QStringLiteral("createInviteLink: hub unreachable, using long format: ") + *failure);
    co_return encodeInviteLink(payload, hubBaseUrl);
}

std::optional<QString> usableWifiIp(const std::optional<QString>& ip) {
    // Addresses starting with 169.254. are link-local, typically self-assigned when no address was
    // handed out, so they are no good for an invitation.
    if (!ip || ip->isEmpty() || ip->startsWith(QLatin1String("169.254."))) return std::nullopt;
    return ip;
}

// Tries the Wi-Fi address first. If that query fails or gives nothing usable, the address from
// MdnsService is used; an exception from there passes to the caller, and loadInviteLink catches
// it.
QCoro::Task<std::optional<QString>> resolvePlatformLanIp() {
    std::optional<QString> wifi;
    try {
        wifi = usableWifiIp(NetworkEnvironment::current().wifiIp());
    } catch (...) {
        logLine(QStringLiteral("resolvePlatformLanIp: Wi-Fi address query failed: ") + errorText(std::current_exception()));
    }
    if (wifi) co_return wifi;
    co_return co_await MdnsService::getValidLanIp();
}

// Returns nullopt both when the library has no way to be reached and when something failed; the
// log tells which. Failures in here don't reach the caller as exceptions.
QCoro::Task<std::optional<InviteLinkData>> loadInviteLink(ConfigLoader loadConfig, int port, QString hubBaseUrl,
                                                          QString libraryName) {
    std::optional<QString> failure;
    try {
        const QJsonObject config = co_await loadConfig();
        // A library on a server is reached at the server's address, not at this machine's.
        std::optional<QString> lanIp;
        if (!configText(config, "url")) {
            // This lookup has its own catch because a missing LAN address need not end the
            // attempt: relay credentials alone can still make an invitation.
            try {
                lanIp = co_await resolvePlatformLanIp();
            } catch (...) {
                logLine(QStringLiteral("loadInviteLink: LAN IP resolution failed: ") + errorText(std::current_exception()));
            }
            logLine(QStringLiteral("loadInviteLink: lanIp=") + lanIp.value_or(QStringLiteral("null")));
        }
        std::optional<InvitePayload> payload = buildLocalInvitePayload(config, port, lanIp, libraryName);
        if (!payload) {
            logLine(QStringLiteral("loadInviteLink: no LAN IP and no relay credentials"));
            co_return std::nullopt;
        }
        // createInviteLink takes its own copy of the payload, so the original is still whole and
        // can be moved into the result afterwards.
        QString link = co_await createInviteLink(*payload, hubBaseUrl);
        co_return InviteLinkData{std::move(*payload), std::move(link)};
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    logLine(QStringLiteral("loadInviteLink: error: ") + failure.value_or(QString()));
    co_return std::nullopt;
}

// ---- Reading.

QVariantMap normalizeInvitePayload(const QVariantMap& map, const QStringList& entryOrder) {
    // The version decides whether keys are renamed: it is read from "v", then from "version". A
    // missing, non-numeric or different version returns the map untouched, short keys included.
    QVariant version = map.value(QStringLiteral("v"));
    if (version.isNull()) version = map.value(QStringLiteral("version"));
    if (!isJsonNumber(version) || version.toDouble() != kVersion) return map;
    QStringList order;
    // The order matters when a payload holds both spellings of a key, since both end up under the
    // long name and the later one wins. With "name" as A followed by "n" as B, the result is B;
    // the other way round it is A.
    for (const QString& key : entryOrder) {
        if (map.contains(key) && !order.contains(key)) order << key;
    }
    // Keys that the given order doesn't mention are added at the end, so an empty or partial order
    // loses no field.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (!order.contains(it.key())) order << it.key();
    }
    QVariantMap out;
    for (const QString& key : order) out.insert(longKeyOf(key), map.value(key));
    return out;
}

// Lists the names of the outermost object in the order of the text, repeats included. It is a
// light scan and no validation, so the text should already have been parsed successfully. Text
// that isn't an object, or has an unclosed string, gives an empty list.
QStringList jsonObjectKeyOrder(const QByteArray& json) {
    QStringList keys;
    qsizetype i = 0;
    const qsizetype n = json.size();
    const auto skipBlanks = [&] {
        while (i < n && (json[i] == ' ' || json[i] == '\t' || json[i] == '\n' || json[i] == '\r')) ++i;
    };
    // The end of the string that starts at `i` (its closing quote), or -1.
    const auto stringEnd = [&](qsizetype from) -> qsizetype {
        for (qsizetype j = from + 1; j < n; ++j) {
            // A backslash takes the next character with it, so an escaped quote doesn't end the
            // string.
            if (json[j] == '\\') ++j;
            else if (json[j] == '"') return j;
        }
        return -1;
    };
    skipBlanks();
    if (i >= n || json[i] != '{') return {};
    ++i;
    // Counts the containers open inside the outermost object. In {"a":{"b":1},"c":2} the name b is
    // met at depth 1 and skipped, leaving a and c.
    int depth = 0;
    // Tells a name from a text value: it is cleared once a name has been read and set again by the
    // next comma at depth 0.
    bool expectKey = true;
    while (i < n) {
        const char c = json[i];
        if (c == '"') {
            const qsizetype end = stringEnd(i);
            if (end < 0) return {};
            if (depth == 0 && expectKey) {
                // The name decoded as JSON decodes it, escapes included.
                const QJsonDocument one = QJsonDocument::fromJson('[' + json.mid(i, end - i + 1) + ']');
                keys << one.array().at(0).toString();
                expectKey = false;
            }
            i = end + 1;
            continue;
        }
        if (c == '{' || c == '[') ++depth;
        else if (c == '}' || c == ']') {
            // A closing bracket at depth 0 ends the outermost object, so whatever follows it is
            // ignored.
            if (depth == 0) return keys;
            --depth;
        } else if (c == ',' && depth == 0) {
            expectKey = true;
        }
        ++i;
    }
    return keys;
}

// Undoes encodePayloadText step by step and reports the first step that fails, if the caller gave
// a place for the error. Padding is restored first: 6 characters become 8.
std::optional<QVariantMap> decodePayloadText(const QString& encoded, QString* error) {
    const auto fail = [error](const QString& why) -> std::optional<QVariantMap> {
        if (error) *error = why;
        return std::nullopt;
    };
    QByteArray text = encoded.toLatin1();
    // Characters outside Latin-1 are changed by the conversion, so text that doesn't survive the
    // way back can't be base64 and is refused.
    if (text.isEmpty() || QString::fromLatin1(text) != encoded) return fail(QStringLiteral("invalid base64url text"));
    while (text.size() % 4 != 0) text.append('=');
    // Either alphabet: codes made by other tools use the standard one.
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    // The first attempt aborts on characters of the standard alphabet such as + and /, which
    // leaves them to this one.
    if (!decoded) decoded = QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return fail(QStringLiteral("invalid base64url text"));
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // next call. hasError is asked only after the conversion to QString has run.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString json = utf8(*decoded);
    if (utf8.hasError()) return fail(QStringLiteral("invalid UTF-8"));
    QJsonParseError parse;
    const QJsonDocument document = parseBoundedJson(json.toUtf8(), &parse);
    if (parse.error != QJsonParseError::NoError) return fail(QStringLiteral("invalid JSON: ") + parse.errorString());
    if (!document.isObject()) return fail(QStringLiteral("the payload is not a JSON object"));
    return checkedPayload(document.object(), json.toUtf8(), error);
}

// Tries the forms in order and returns the first payload that can be read. A short link also gives
// nullopt, so the callback is the only sign that one was recognised; it receives the text as
// scanned, untrimmed.
std::optional<QVariantMap> parseScannedInvite(const QString& text, const std::function<void(const QString&)>& onShortInvite) {
    const QString trimmed = text.trimmed();
    // 1. The payload itself.
    {
        QJsonParseError parse;
        const QByteArray utf8 = trimmed.toUtf8();
        const QJsonDocument document = parseBoundedJson(utf8, &parse);
        if (parse.error == QJsonParseError::NoError && document.isObject()) {
            // No error is collected here because a failure isn't final: the text goes on to be
            // tried as a link.
            const std::optional<QVariantMap> payload = checkedPayload(document.object(), utf8, nullptr);
            if (payload && hasName(*payload)) return payload;
        }
    }
    // A link copied without its scheme ("hub.example/invite?d=...") still carries the payload.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    // 2. A long link or an app link.
    const QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("d"))) {
        // A "d" that can't be decoded doesn't end the search; the path is still checked for a
        // short link.
        if (auto payload = decodePayloadText(query.queryItemValue(QStringLiteral("d"), QUrl::FullyDecoded))) return payload;
    }
    // 3. A short link: resolved by the caller.
    if (isShortLinkPath(url) && onShortInvite) onShortInvite(text);
    return std::nullopt;
}

// Finds the encoded payload in the page of a short link, first in its script variable and, if that
// is absent, in the app link. The captured part is limited to the URL alphabet, so it stops at the
// first quote or other sign.
std::optional<QString> payloadEncodingInPage(const QString& page) {
    static const QRegularExpression script(QStringLiteral(R"re(var\s+data\s*=\s*"([A-Za-z0-9_-]+)")re"));
    static const QRegularExpression appLink(QStringLiteral(R"re(shelvio://invite\?d=([A-Za-z0-9_-]+))re"));
    for (const QRegularExpression* pattern : {&script, &appLink}) {
        const QRegularExpressionMatch match = pattern->match(page);
        if (match.hasMatch()) return match.captured(1);
    }
    return std::nullopt;
}

// Does the second half of the work for links that parseScannedInvite passed to its callback.
// Network errors, pages without a payload and invalid payloads all give nullopt.
QCoro::Task<std::optional<QVariantMap>> resolveShortInvite(QString url) {
    std::optional<QString> failure;
    try {
        logLine(QStringLiteral("resolveShortInvite: fetching ") + redactedLink(QUrl(url)));
        HttpClient client(HttpClient::Options{QString(), std::chrono::milliseconds(kLinkServiceTimeoutMs),
                                              std::chrono::milliseconds(kLinkServiceTimeoutMs)});
        HttpRequest request;
        request.path = url;
        // A page, not a download: anything larger is no short-link page.
        request.maxBodyBytes = 256 * 1024;
        const HttpResponse reply = co_await client.send(std::move(request));
        // The page is searched whatever the status was; the status is only logged.
        const QString body = QString::fromUtf8(reply.rawBody);
        logLine(QStringLiteral("resolveShortInvite: got %1 chars, status=%2").arg(body.size()).arg(reply.statusCode));
        const std::optional<QString> encoded = payloadEncodingInPage(body);
        if (!encoded) co_return std::nullopt;
        QString error;
        std::optional<QVariantMap> payload = decodePayloadText(*encoded, &error);
        // Thrown to reach the catch below, so a payload that can't be read is logged in the same
        // way as a failed request.
        if (!payload) throw std::runtime_error(error.toStdString());
        if (!hasName(*payload)) co_return std::nullopt;
        co_return payload;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    logLine(QStringLiteral("resolveShortInvite: ") + failure.value_or(QString()));
    co_return std::nullopt;
}

// ---- The log.

QString redactedLink(const QUrl& url) {
    // The fragment is left out with or without a query, so nothing after # gets into the log.
    if (!url.hasQuery()) return url.toString(QUrl::RemoveFragment);
    QStringList parts;
    // Names and values are decoded before the check, and the parts are joined without encoding
    // them again. The result is meant for reading and can't be relied on as a working link.
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        parts << key + QLatin1Char('=') + (isSecretKey(key) ? redactedLength(value.size()) : value);
    }
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment) + QLatin1Char('?') + parts.join(QLatin1Char('&'));
}

// Masks first and shortens last, so a mask replaces the full value before the text is cut to 80
// characters plus dots. Text that is neither a JSON object nor a link with a scheme is only
// shortened.
QString scannedTextForLog(const QString& text) {
    QString shown = text;
    const QString trimmed = text.trimmed();
    QJsonParseError parse;
    const QJsonDocument document = parseBoundedJson(trimmed.toUtf8(), &parse);
    if (parse.error == QJsonParseError::NoError && document.isObject()) {
        QJsonObject object = document.object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // Assigning through the iterator replaces the value in place and leaves the keys
            // alone, so the loop can go on. A secret that isn't a string is shown with length 0.
            if (isSecretKey(it.key())) *it = redactedLength(it->isString() ? it->toString().size() : 0);
        }
        shown = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    } else {
        const QUrl url(trimmed, QUrl::StrictMode);
        // Plain words can also parse as a relative URL, so a scheme is required before the text is
        // treated as a link.
        if (url.isValid() && !url.scheme().isEmpty()) shown = redactedLink(url);
    }
    return shown.size() > 80 ? shown.left(80) + QStringLiteral("...") : shown;
}

}  // namespace invite_payload
