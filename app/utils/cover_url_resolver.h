#pragma once

// The public cover image by ISBN for a book without a cover of its own.

#include <optional>

#include <QString>

class CoverUrlResolver final {
public:
    CoverUrlResolver() = delete;

    // `coverUrl` when it is non-empty; else the public cover for `isbn`; else nothing.
    static std::optional<QString> resolveForLocal(const std::optional<QString>& coverUrl,
                                                  const std::optional<QString>& isbn, bool large = false);
    // "https://<host>/b/isbn/<isbn>-M.jpg?default=false" (L when large); nothing without an ISBN.
    static std::optional<QString> _openLibraryFallback(const std::optional<QString>& isbn, bool large);

    // The host of the public cover image service.
    static QString coverServiceHost();
    static void setCoverServiceHost(const QString& host);
};
