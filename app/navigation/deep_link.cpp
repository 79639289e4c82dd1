/*
 * Recognises invitation links, decodes their payload and opens the invitation screen. Both entry
 * points of DeepLinkHandler log a redacted link and pass it to _handleDeepLink, which drops a
 * repeat of the last link, decodes the rest through _parseInviteUri and navigates after a delay.
 * The raw link is kept only for the comparison; log lines that show a link use the redacted text.
 */
#include "deep_link.h"
#include "services/invite_payload.h"

#include <QDebug>
#include <QTimer>

#include "navigation/router.h"
#include "utils/log_line.h"

namespace deep_link {

namespace {

bool isSecretKey(const QString& key) {
    const QString lower = key.toLower();
    // The key is lower-cased first, so "authToken" is caught by the "token" test as well.
    return lower == QLatin1String("d") || lower == QLatin1String("wt") || lower.contains(QLatin1String("token"));
}

}  // namespace

QString redactQuery(const QUrlQuery& query) {
    QStringList parts;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        // "d=abcd&x=1" becomes "d=<redacted 4 chars>&x=1". The length is that of the decoded
        // value.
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
    // In the custom scheme "invite" stands where a host would, so it is found in host() and not in
    // path(). The other form is known by its path alone, whatever its scheme and host.
    const bool customScheme = url.scheme() == QLatin1String(kScheme) && url.host() == QLatin1String("invite");
    return customScheme || url.path() == QLatin1String("/invite");
}

// The namespace must be spelled out: the bare name would call this function again without end.
QVariantMap normalizeInvitePayload(QVariantMap payload) { return invite_payload::normalizeInvitePayload(payload); }

std::optional<QVariantMap> decodeInvitePayload(const QString& d, QString* error) {
    return invite_payload::decodePayloadText(d, error);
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
        // The scheme is required for the path form, so a plain file argument "/invite" is not
        // taken for a link. The "d" value is not looked at here; a link without it is dropped
        // later by _parseInviteUri.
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
    // Only the last link is compared: A, A opens once, but A, B, A opens three times.
    if (text == _lastDeepLink) {
        logLine(QStringLiteral("Deep link: skipped (duplicate)"));
        return;
    }
    // Stored before decoding, so a link that fails to decode is also skipped when it comes again
    // at once.
    _lastDeepLink = text;
    const std::optional<QVariantMap> payload = deep_link::_parseInviteUri(link);
    if (!payload) {
        logLine(QStringLiteral("Deep link: _parseInviteUri returned null for ") + shown);
        return;
    }
    logLine(QStringLiteral("Deep link: parsed invite for \"") + payload->value(QStringLiteral("name")).toString() +
            QLatin1Char('"'));
    // The lambda owns a copy of the payload because the local is gone when the timer fires. With
    // `this` as context the call is dropped if the handler is destroyed first, and the QPointer
    // covers a router that went away meanwhile.
    QTimer::singleShot(_delay, this, [this, payload = *payload] {
        if (_router) _router->go(QStringLiteral("/invite"), payload);
    });
}
