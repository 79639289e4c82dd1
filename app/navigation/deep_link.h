#pragma once

// Invitation links ("shelvio://invite?d=…", or any link to "/invite" with a "d" value): their
// decoding, their redaction for the log, and the handler that opens the invitation screen for
// each new one.

#include <chrono>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <QVariantMap>

class Router;

namespace deep_link {

inline constexpr const char* kScheme = "shelvio";

// The link with the invitation payload and every token-like query value replaced by its length.
QString redactUrl(const QUrl& url);
QString redactQuery(const QUrlQuery& query);

// Either accepted form, with a "d" value.
bool isInviteLink(const QUrl& url);
// base64url (missing "=" accepted), strict UTF-8, a JSON object; normalised. Nothing, with the
// reason in `error`, when any step fails.
std::optional<QVariantMap> decodeInvitePayload(const QString& d, QString* error = nullptr);
// The short keys of a version-4 payload replaced by the long ones; other payloads unchanged.
QVariantMap normalizeInvitePayload(QVariantMap payload);
// The payload of an invitation link; nothing for another link or an undecodable one (logged
// "Deep link decode error: …").
std::optional<QVariantMap> _parseInviteUri(const QUrl& url);
// The first command-line argument that is a link of the application's scheme or to "/invite".
std::optional<QUrl> linkFromArguments(const QStringList& arguments);

}  // namespace deep_link

// Opens the invitation screen for each new invitation link, after `navigationDelay`.
class DeepLinkHandler final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeepLinkHandler)

public:
    explicit DeepLinkHandler(Router& router, std::chrono::milliseconds navigationDelay = std::chrono::milliseconds(300),
                             QObject* parent = nullptr);

    // The link the application was started with, or none.
    void handleInitialLink(const std::optional<QUrl>& link);
    // A link that arrived while running (from a second start).
    void handleIncomingLink(const QUrl& link);
    void _handleDeepLink(const QUrl& link);

private:
    QPointer<Router> _router;
    std::chrono::milliseconds _delay;
    QString _lastDeepLink;
};
