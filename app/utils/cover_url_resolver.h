#pragma once

// The public cover image by ISBN for a book without a cover of its own, a peer's cover value made
// loadable, and the hosts of the public cover services (settings).

#include <optional>

#include <QString>
#include <QStringList>

class CoverUrlResolver final {
public:
    CoverUrlResolver() = delete;

    // `coverUrl` when it is non-empty; else the public cover for `isbn`; else nothing.
    static std::optional<QString> resolveForLocal(const std::optional<QString>& coverUrl,
                                                  const std::optional<QString>& isbn, bool large = false);
    // "https://<host>/b/isbn/<isbn>-M.jpg?default=false" (L when large); nothing without an ISBN.
    static std::optional<QString> _openLibraryFallback(const std::optional<QString>& isbn, bool large);
    // A web address unchanged; an "/api" value (with a book id) as the local core's cover-proxy
    // path; anything else (the peer's own files) nothing.
    static std::optional<QString> resolveForPeer(const std::optional<QString>& bookId,
                                                 const std::optional<QString>& coverUrl, const QString& peerUrl);
    static bool isServableRemotely(const QString& url);

    // The host of the public cover image service.
    static constexpr const char* kShippedCoverServiceHost = "covers.openlibrary.org";
    static QString coverServiceHost();
    static void setCoverServiceHost(const QString& host);

    // The hosts whose covers never change: the public cover image service, Inventaire, Google
    // Books and the national library's catalogue. Lower case.
    struct ImmutableHosts {
        QString inventaire = QStringLiteral("inventaire.io");
        QString googleBooks = QStringLiteral("books.google.com");
        QString bnf = QStringLiteral("catalogue.bnf.fr");
    };
    static ImmutableHosts immutableHosts();
    static void setImmutableHosts(const ImmutableHosts& hosts);
    // The four hosts, the public cover service's first.
    static QStringList immutableHostList();
};
