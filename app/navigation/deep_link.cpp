#include "deep_link.h"
#include "platform/invite_fields.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringDecoder>
#include <QTimer>

#include "navigation/router.h"
#include "utils/log_line.h"
#include "utils/bounded_json.h"

namespace deep_link {

namespace {

bool isSecretKey(const QString& key) {
    const QString lower = key.toLower();
    return lower == QLatin1String("d") || lower == QLatin1String("wt") || lower.contains(QLatin1String("token"));
}

}  // namespace

QString redactQuery(const QUrlQuery& query) {
    QStringList parts;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        parts << key + QLatin1Char('=') +
                     (isSecretKey(key) ? QStringLiteral("<redacted %1 chars>").arg(value.size()) : value);
    }
    return parts.join(QLatin1Char('&'));
}

QString redactUrl(const QUrl& url) {
    if (!url.hasQuery()) return url.toString();
    QUrl bare(url);
    bare.setQuery(QString());
    bare.setFragment(QString());
    return bare.toString(QUrl::RemoveQuery | QUrl::RemoveFragment) + QLatin1Char('?') + redactQuery(QUrlQuery(url));
}

bool isInviteLink(const QUrl& url) {
    const QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("d"))) return false;
    const bool customScheme = url.scheme() == QLatin1String(kScheme) && url.host() == QLatin1String("invite");
    return customScheme || url.path() == QLatin1String("/invite");
}

QVariantMap normalizeInvitePayload(QVariantMap payload) {
    const QVariant version = payload.contains(QStringLiteral("v")) ? payload.value(QStringLiteral("v"))
                                                                   : payload.value(QStringLiteral("version"));
    bool numeric = false;
    const double number = version.toDouble(&numeric);
    const bool isNumber = version.metaType().id() == QMetaType::Double || version.metaType().id() == QMetaType::Int ||
                          version.metaType().id() == QMetaType::LongLong;
    if (!isNumber || !numeric || number != 4) return payload;
    static const std::pair<const char*, const char*> longKeys[] = {
        {"v", "version"},       {"n", "name"},   {"u", "url"},         {"lu", "library_uuid"},
        {"ek", "ed25519_public_key"}, {"xk", "x25519_public_key"}, {"ru", "relay_url"}, {"mi", "mailbox_id"},
        {"wt", "relay_write_token"},
    };
    for (const auto& [shortKey, longKey] : longKeys) {
        const QString from = QLatin1String(shortKey);
        if (payload.contains(from)) payload.insert(QLatin1String(longKey), payload.take(from));
    }
    return payload;
}

std::optional<QVariantMap> decodeInvitePayload(const QString& d, QString* error) {
    auto fail = [error](const QString& why) -> std::optional<QVariantMap> {
        if (error) *error = why;
        return std::nullopt;
    };
    QByteArray text = d.toLatin1();
    if (QString::fromLatin1(text) != d) return fail(QStringLiteral("invalid base64url text"));
    while (text.size() % 4 != 0) text.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(
        text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return fail(QStringLiteral("invalid base64url text"));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString json = utf8(*decoded);
    if (utf8.hasError()) return fail(QStringLiteral("invalid UTF-8"));
    QJsonParseError parse;
    const QJsonDocument document = parseBoundedJson(json.toUtf8(), &parse);
    if (parse.error != QJsonParseError::NoError) return fail(QStringLiteral("invalid JSON: ") + parse.errorString());
    if (!document.isObject()) return fail(QStringLiteral("the payload is not a JSON object"));
    QVariantMap payload = normalizeInvitePayload(document.object().toVariantMap());
    if (const auto wrong = inviteFieldError(payload)) return fail(*wrong);
    return payload;
}

std::optional<QVariantMap> _parseInviteUri(const QUrl& url) {
    if (!isInviteLink(url)) return std::nullopt;
    QString error;
    std::optional<QVariantMap> payload =
        decodeInvitePayload(QUrlQuery(url).queryItemValue(QStringLiteral("d"), QUrl::FullyDecoded), &error);
    if (!payload) logLine(QStringLiteral("Deep link decode error: ") + error);
    return payload;
}

std::optional<QUrl> linkFromArguments(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        const QUrl url(argument, QUrl::StrictMode);
        if (!url.isValid()) continue;
        if (url.scheme() == QLatin1String(kScheme) || (url.path() == QLatin1String("/invite") && !url.scheme().isEmpty())) {
            return url;
        }
    }
    return std::nullopt;
}

}  // namespace deep_link

DeepLinkHandler::DeepLinkHandler(Router& router, std::chrono::milliseconds navigationDelay, QObject* parent)
    : QObject(parent), _router(&router), _delay(navigationDelay) {}

void DeepLinkHandler::handleInitialLink(const std::optional<QUrl>& link) {
    logLine(QStringLiteral("Deep link: initial link ") +
            (link ? deep_link::redactUrl(*link) : QStringLiteral("null")));
    if (link) _handleDeepLink(*link);
}

void DeepLinkHandler::handleIncomingLink(const QUrl& link) {
    logLine(QStringLiteral("Deep link: received ") + deep_link::redactUrl(link));
    _handleDeepLink(link);
}

void DeepLinkHandler::_handleDeepLink(const QUrl& link) {
    const QString shown = deep_link::redactUrl(link);
    logLine(QStringLiteral("Deep link: _handleDeepLink called with ") + shown);
    const QString text = link.toString();
    if (text == _lastDeepLink) {
        logLine(QStringLiteral("Deep link: skipped (duplicate)"));
        return;
    }
    _lastDeepLink = text;
    const std::optional<QVariantMap> payload = deep_link::_parseInviteUri(link);
    if (!payload) {
        logLine(QStringLiteral("Deep link: _parseInviteUri returned null for ") + shown);
        return;
    }
    logLine(QStringLiteral("Deep link: parsed invite for \"") + payload->value(QStringLiteral("name")).toString() +
            QLatin1Char('"'));
    QTimer::singleShot(_delay, this, [this, payload = *payload] {
        if (_router) _router->go(QStringLiteral("/invite"), payload);
    });
}
