#pragma once

// Reading the list files of both origins, the curated lists that ship with the application and
// the shared lists that other people send: the same caps on the text (size, number of values,
// nesting, no aliases; strict_yaml.h) and on the number of books, and the same strict reading
// of each book entry. A book entry is a text (its ISBN) or a map; an unquoted number is no text,
// so a bare ISBN fails the read with "Invalid book format: " and the number.
//
// The curated forms (listFromYaml, categoryFromYaml) are stricter than the shared list's own
// reading (shared_list_reader.cpp): "id", "title", "description" and "books" are required.

#include <QString>

#include "models/curated_list.h"
#include "shared_lists/collection_import_service.h"
#include "shared_lists/strict_yaml.h"

namespace curated_yaml {

constexpr qsizetype kMaxFileBytes = 1024 * 1024;
constexpr int kMaxBooks = 10000;

// The document of `text` within the caps. Throws SharedListError: Parse for a YAML error
// ("YAML parsing error: ..."), Format when the text or its book list is too large.
strict_yaml::Value parseDocument(const QString& text);
// Throws SharedListError (Format) when `books` holds more than kMaxBooks entries.
void checkBookCount(const strict_yaml::Value& books);

// One book entry; `position` (from 0) names it in messages. Throws SharedListError.
CuratedBook bookFromYaml(const strict_yaml::Value& entry, int position);
// A curated list file's root map. Throws SharedListError.
CuratedList listFromYaml(const strict_yaml::Value& map);
// One category of the curated index. Throws SharedListError.
CuratedCategory categoryFromYaml(const strict_yaml::Value& map);

}  // namespace curated_yaml
