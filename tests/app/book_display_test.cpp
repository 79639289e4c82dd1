// How books and collections are named on screen.

#include <gtest/gtest.h>

#include <optional>

#include "models/book.h"
#include "support/key_translations.h"
#include "utils/book_display.h"
#include "utils/collection_display.h"

namespace {

using test_support::taggedKey;

// Leaves the other fields at their defaults, so a change in the shown text can come only from the
// title, ISBN or author.
Book bookWith(const QString& title, std::optional<QString> isbn, std::optional<QString> author) {
    Book::Fields fields;
    fields.title = title;
    fields.isbn = std::move(isbn);
    fields.author = std::move(author);
    return Book(std::move(fields));
}

// Runs each row through both titleFor, which takes loose values, and titleOf, which takes a Book,
// so the two must agree. Spaces count only when deciding whether a text is blank; the chosen text
// comes back untouched, as " 978 " shows. The T: values are what taggedKey gives for a key, which
// keeps the test free of any language.
TEST(BookDisplayTitle, TitleElseIsbnElseUntitledNeverTrimmed) {
    const struct {
        const char* name;
        QString title;
        std::optional<QString> isbn;
        QString shown;
    } cases[] = {
        {"Titled", "Dune", QStringLiteral("9780441013593"), "Dune"},
        {"SpacesKept", "  Dune ", std::nullopt, "  Dune "},
        {"BlankTitleShowsIsbn", "   ", QStringLiteral("9780441013593"), "9780441013593"},
        {"IsbnUntrimmed", "", QStringLiteral(" 978 "), " 978 "},
        {"NoIsbn", "", std::nullopt, "T:book_untitled"},
        {"BlankIsbn", "\t", QStringLiteral("   "), "T:book_untitled"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BookDisplay::titleFor(taggedKey, c.title, c.isbn), c.shown) << c.name;
        EXPECT_EQ(BookDisplay::titleOf(taggedKey, bookWith(c.title, c.isbn, std::nullopt)), c.shown) << c.name;
    }
}

TEST(BookDisplayTitle, FallbackRunsOnlyWhenTitleAndIsbnAreBlank) {
    int calls = 0;
    const auto fallback = [&calls] {
        ++calls;
        return QStringLiteral("untitled");
    };
    // The ISBN comes before the title here, the reverse of titleFor, though the title still wins
    // when both are usable.
    EXPECT_EQ(BookDisplay::resolveTitle(std::nullopt, "Dune", fallback), "Dune");
    EXPECT_EQ(BookDisplay::resolveTitle(QStringLiteral("123"), " ", fallback), "123");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(BookDisplay::resolveTitle(std::nullopt, " ", fallback), "untitled");
    EXPECT_EQ(calls, 1);
}

// A blank author adds neither text nor comma. A usable one is joined untrimmed, so " Frank
// Herbert" leaves two spaces after the comma.
TEST(BookDisplayCoverLabel, TitleThenNonBlankAuthor) {
    const struct {
        std::optional<QString> author;
        QString title;
        QString label;
    } cases[] = {
        {std::nullopt, "Dune", "Dune"},
        {QStringLiteral("   "), "Dune", "Dune"},
        {QStringLiteral("Frank Herbert"), "Dune", "Dune, Frank Herbert"},
        {QStringLiteral(" Frank Herbert"), "Dune", "Dune,  Frank Herbert"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BookDisplay::resolveCoverLabel(c.author, c.title), c.label);
        // The ISBN is set in every row to show that it stays out of the label while there is a
        // title.
        EXPECT_EQ(BookDisplay::coverLabelOf(taggedKey, bookWith(c.title, QStringLiteral("9780441013593"), c.author)), c.label);
    }
    // The title is resolved before the author is joined, so the untitled text takes the title's
    // place in the label.
    EXPECT_EQ(BookDisplay::coverLabelOf(taggedKey, bookWith("", std::nullopt, QStringLiteral("Frank Herbert"))),
              "T:book_untitled, Frank Herbert");
}

// Either sign is enough: the source "favorites" overrides a custom name, and the reserved name
// wins even with the source "manual". The plain name "Favorites" is not reserved and is shown as
// it stands.
TEST(CollectionDisplayName, FavouritesBySourceOrReservedName) {
    const struct {
        std::optional<QString> source;
        QString name;
        QString shown;
    } cases[] = {
        {QStringLiteral("manual"), "__favorites__", "T:favorites_collection_name"},
        {QStringLiteral("favorites"), "My picks", "T:favorites_collection_name"},
        {std::nullopt, "__favorites__", "T:favorites_collection_name"},
        {QStringLiteral("manual"), "Favorites", "Favorites"},
        {QStringLiteral("curated:classics"), "Classics", "Classics"},
        {std::nullopt, "Holiday reads", "Holiday reads"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(collection_display::collectionDisplayName(taggedKey, c.source, c.name), c.shown)
            << c.name.toStdString();
    }
}

}  // namespace
