#pragma once

// How a collection is named on screen: the built-in favourites always under its translated name.

#include <optional>

#include <QString>

#include "utils/translation_lookup.h"

namespace collection_display {

// The translated "favorites_collection_name" for the favourites collection (source "favorites",
// or the reserved name "__favorites__" of collections stored before sources existed), else `name`.
QString collectionDisplayName(const TranslateFn& translate, const std::optional<QString>& source,
                              const QString& name);

// "1 book" or "N books" in the interface's language.
QString bookCountText(const TranslateFn& translate, qsizetype count);

}  // namespace collection_display
