#include "cover_url_resolver.h"

#include <QUrl>

namespace {

QString& hostSetting() {
    static QString host = QString::fromLatin1(CoverUrlResolver::kShippedCoverServiceHost);
    return host;
}

CoverUrlResolver::ImmutableHosts& immutableSetting() {
    static CoverUrlResolver::ImmutableHosts hosts;
    return hosts;
}

// A query value with space as "+" and every reserved character as %XX.
QString queryComponent(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value)).replace(QLatin1String("%20"), QLatin1String("+"));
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

std::optional<QString> CoverUrlResolver::resolveForPeer(const std::optional<QString>& bookId,
                                                        const std::optional<QString>& coverUrl,
                                                        const QString& peerUrl) {
    if (!coverUrl || coverUrl->isEmpty()) return std::nullopt;
    if (isServableRemotely(*coverUrl)) return coverUrl;
    if (coverUrl->startsWith(QLatin1String("/api")) && bookId) {
        // The book id comes from the peer: encoded too, so it cannot add keys to the query.
        return QStringLiteral("/api/peers/cover-proxy?peer_url=") + queryComponent(peerUrl) +
               QStringLiteral("&book_id=") + queryComponent(*bookId);
    }
    return std::nullopt;
}

bool CoverUrlResolver::isServableRemotely(const QString& url) {
    return url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://"));
}

QString CoverUrlResolver::coverServiceHost() { return hostSetting(); }

void CoverUrlResolver::setCoverServiceHost(const QString& host) { hostSetting() = host; }

CoverUrlResolver::ImmutableHosts CoverUrlResolver::immutableHosts() { return immutableSetting(); }

void CoverUrlResolver::setImmutableHosts(const ImmutableHosts& hosts) { immutableSetting() = hosts; }

QStringList CoverUrlResolver::immutableHostList() {
    const ImmutableHosts& h = immutableSetting();
    return {hostSetting().toLower(), h.inventaire.toLower(), h.googleBooks.toLower(), h.bnf.toLower()};
}
