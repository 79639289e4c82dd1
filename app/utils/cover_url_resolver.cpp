#include "cover_url_resolver.h"

namespace {

QString& hostSetting() {
    static QString host = QStringLiteral("covers.openlibrary.org");
    return host;
}

}  // namespace

std::optional<QString> CoverUrlResolver::resolveForLocal(const std::optional<QString>& coverUrl,
                                                         const std::optional<QString>& isbn, bool large) {
    if (coverUrl && !coverUrl->isEmpty()) return coverUrl;
    return _openLibraryFallback(isbn, large);
}

std::optional<QString> CoverUrlResolver::_openLibraryFallback(const std::optional<QString>& isbn, bool large) {
    if (!isbn || isbn->isEmpty()) return std::nullopt;
    // The ISBN goes in exactly as stored; with default=false the service answers an error when
    // it has no cover, and the cover view shows its fallback.
    return QStringLiteral("https://%1/b/isbn/%2-%3.jpg?default=false")
        .arg(hostSetting(), *isbn, large ? QStringLiteral("L") : QStringLiteral("M"));
}

QString CoverUrlResolver::coverServiceHost() { return hostSetting(); }

void CoverUrlResolver::setCoverServiceHost(const QString& host) { hostSetting() = host; }
