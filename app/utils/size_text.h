#pragma once

// Sizes of files and caches in the units the interface's language writes ("1.5 MB", "1.5 Mo"),
// so one screen never mixes two unit systems.

#include <cstdint>

#include <QString>

#include "utils/translation_lookup.h"

namespace size_text {

// `number` followed by the language's megabyte unit ("size_megabytes").
QString megabytes(const TranslateFn& translate, const QString& number);
// Under 1,024: bytes; from 1,048,576: megabytes with one decimal; else kilobytes with one decimal.
QString bytes(const TranslateFn& translate, int64_t size);

}  // namespace size_text
