#include "utils/collection_display.h"

namespace collection_display {

QString collectionDisplayName(const TranslateFn& translate, const std::optional<QString>& source,
                              const QString& name) {
    if (source == QStringLiteral("favorites") || name == QStringLiteral("__favorites__")) {
        return translate(QStringLiteral("favorites_collection_name"));
    }
    return name;
}

}  // namespace collection_display
