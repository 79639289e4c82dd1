#pragma once

// The catalogue replies of the core's HTTP API that become typed records, read in one place:
// an ISBN lookup's answer and one outside search result. A field of another type than the
// API's is left out.

#include <QJsonObject>

#include "models/book_metadata.h"

namespace http_catalogue_replies {

// The answer of /api/lookup/:isbn: `author` is the known names joined by ", ", the year the
// one a publication date names; `authors` stays unset.
BookMetadata lookedUpEdition(const QJsonObject& reply);
// One row of /api/integrations/search_unified.
BookMetadata searchResult(const QJsonObject& row);

}  // namespace http_catalogue_replies
