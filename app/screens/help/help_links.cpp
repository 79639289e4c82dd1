/*
 * Reads the contact, documentation and developer settings from the environment configuration at
 * each call and turns them into addresses, URLs and a flag.
 */
#include "screens/help/help_links.h"

#include <optional>

#include "platform/env_config.h"

namespace help_links {

namespace {

QString setting(const char* key, const char* fallback) {
    const std::optional<QString> value = env_config::value(QLatin1String(key));
    // A blank setting counts as unset: a value of three spaces gives the fallback, while spaces
    // around a real value are dropped.
    if (!value || value->trimmed().isEmpty()) return QLatin1String(fallback);
    return value->trimmed();
}

QString encoded(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

}  // namespace

QString supportAddress() { return setting("SUPPORT_EMAIL", "support@shelvio.app"); }

QUrl supportMailto(const QString& subject, const QString& body) {
    // Encoding keeps characters of the subject and body from splitting the link: the subject "A &
    // B" is sent as "A%20%26%20B".
    QString link = QStringLiteral("mailto:") + supportAddress() + QStringLiteral("?subject=") + encoded(subject);
    if (!body.isEmpty()) link += QStringLiteral("&body=") + encoded(body);
    return QUrl(link, QUrl::StrictMode);
}

QUrl docsUrlForLanguage(const QString& languageCode) {
    if (languageCode == QLatin1String("fr")) return QUrl(setting("DOCS_URL_FR", "https://docs.shelvio.app/fr/"));
    return QUrl(setting("DOCS_URL_EN", "https://docs.shelvio.app/en/"));
}

bool devToolsShown() {
    const std::optional<QString> value = env_config::value(QStringLiteral("SHOW_DEV_TOOLS"));
    return value && value->toLower() == QLatin1String("true");
}

}  // namespace help_links
