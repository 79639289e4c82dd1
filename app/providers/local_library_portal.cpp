/*
 * Converts a user's search link to and from JSON and decides which links are acceptable. Reading
 * checks the JSON types first and then applies the same validity test that code adding a link can
 * call, so both go by one rule.
 */
#include "providers/local_library_portal.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>

namespace {

// No control characters or blanks, parses as a URI, scheme https.
bool isSafeHttpsTemplate(const QString& urlTemplate) {
    // Checked before parsing, on the raw text: a space is code 32 and is refused, wherever it
    // stands.
    for (QChar c : urlTemplate) {
        if (c.unicode() <= 32) return false;
    }
    const QUrl url(urlTemplate);
    return url.isValid() && url.scheme() == QLatin1String("https");
}

}  // namespace

std::optional<LocalLibraryPortal> LocalLibraryPortal::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    if (!object.value(QStringLiteral("name")).isString() || !object.value(QStringLiteral("url_template")).isString()) {
        return std::nullopt;
    }
    LocalLibraryPortal portal{object.value(QStringLiteral("name")).toString(),
                              object.value(QStringLiteral("url_template")).toString()};
    if (!portal.isValid()) return std::nullopt;
    return portal;
}

QJsonObject LocalLibraryPortal::toJson() const {
    return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("url_template"), urlTemplate}};
}

bool LocalLibraryPortal::isValid() const {
    if (name.trimmed().isEmpty()) return false;
    // One placeholder is enough; without either, the link could not carry a search.
    if (!urlTemplate.contains(QLatin1String("{ean13}")) && !urlTemplate.contains(QLatin1String("{title}"))) return false;
    return isSafeHttpsTemplate(urlTemplate);
}
