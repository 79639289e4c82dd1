/*
 * Reduces raw ISBNs and texts to the forms in which discovery compares them.
 */
#include "utils/discovery_service.h"

#include "corewire/identity_forms.h"
#include "utils/isbn_validator.h"

QStringList DiscoveryService::anchorIsbnsFrom(const QList<std::optional<QString>>& isbns) {
    QStringList out;
    for (const std::optional<QString>& isbn : isbns) {
        // The limit counts kept anchors, not entries read, so skipped ones do not use it up.
        if (out.size() >= 3) break;
        if (!isbn) continue;
        const std::optional<QString> isbn13 = IsbnValidator::toIsbn13(*isbn);
        // Duplicates are tested after conversion, so an ISBN-10 and its ISBN-13 yield one anchor.
        if (!isbn13 || out.contains(*isbn13)) continue;
        out.append(*isbn13);
    }
    return out;
}

QString DiscoveryService::normalizeIdentityText(const QString& text) {
    return QString::fromStdString(corewire::normalizeIdentityText(text.toStdString()));
}
