#pragma once

// Reading a publication year out of whatever a source gives (a date, "c1999", "[1987?]").

#include <optional>

#include <QString>

namespace publication_year {

// The first run of exactly four ASCII digits whose value lies in 1000..2999; runs of other
// lengths are passed over, not cut.
std::optional<int> parsePublicationYear(const std::optional<QString>& text);
// The same year as a decimal text.
std::optional<QString> normalizePublicationYear(const std::optional<QString>& text);

}  // namespace publication_year
