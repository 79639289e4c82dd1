/*
 * Chooses the translation key for a collection's name or book count and lets the caller's function
 * supply the text.
 */
#include "utils/collection_display.h"

namespace collection_display {

QString collectionDisplayName(const TranslateFn& translate, const std::optional<QString>& source,
                              const QString& name) {
    // An absent source never equals the literal, so the reserved name alone decides then.
    if (source == QStringLiteral("favorites") || name == QStringLiteral("__favorites__")) {
        return translate(QStringLiteral("favorites_collection_name"));
    }
    return name;
}

QString bookCountText(const TranslateFn& translate, qsizetype count) {
    // Zero takes the plural key too.
    QString text = translate(count == 1 ? QStringLiteral("displayed_books_count")
                                        : QStringLiteral("displayed_books_count_plural"));
    return text.replace(QStringLiteral("%d"), QString::number(count));
}

}  // namespace collection_display
