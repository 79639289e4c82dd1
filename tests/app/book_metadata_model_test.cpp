// The looked-up metadata of an edition: its seven keys in order, absent ones included.

#include <gtest/gtest.h>

#include "models/book_metadata.h"

namespace {

TEST(BookMetadataModelTest, TheSevenKeysInOrderAndBack) {
    // The eighth pair is a key the model does not know; reading must skip it without an error.
    const BookMetadata::Fields fields{{"title", QStringLiteral("L'Étranger")}, {"author", std::nullopt},
                                      {"publisher", std::nullopt},            {"publication_year", QStringLiteral("1942")},
                                      {"cover_url", std::nullopt},            {"summary", std::nullopt},
                                      {"page_count", QStringLiteral("186")},  {"other", QStringLiteral("ignored")}};
    const BookMetadata m = BookMetadata::fromFields(fields);
    EXPECT_EQ(m.title, QStringLiteral("L'Étranger"));
    EXPECT_EQ(m.publicationYear, QStringLiteral("1942"));
    EXPECT_EQ(m.pageCount, QStringLiteral("186"));
    EXPECT_FALSE(m.author.has_value());
    // first(7) drops the unknown pair. Comparing the whole list checks the order, and that an
    // absent author comes back as a pair holding nullopt rather than being left out.
    EXPECT_EQ(m.fields(), fields.first(7));
    EXPECT_EQ(BookMetadata::fromFields(m.fields()), m);
}

}  // namespace
