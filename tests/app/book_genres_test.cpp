// The genre tree and how shelf names select genres through their translated names.

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>
#include <QStringList>

#include "utils/book_genres.h"

namespace {

// Keeps the order of the genres, so a comparison with a key list checks the sequence as well as
// the content.
QStringList keysOf(const std::vector<BookGenre>& genres) {
    QStringList keys;
    for (const BookGenre& genre : genres) keys.append(genre.key());
    return keys;
}

// Stands in for the translation service: the language's table, else English, else the key.
class FakeTranslations {
public:
    explicit FakeTranslations(QHash<QString, QHash<QString, QString>> tables) : _tables(std::move(tables)) {}

    // The returned function captures this, so it must not outlive the object. The tests get it
    // from the static object in translations(), which meets that rule.
    TranslateByLocaleFn fn() const {
        return [this](const QString& language, const QString& key) {
            // For de, genre_arts is not in the language's own table, so English gives "Arts";
            // genre_spy is in neither table, so the key itself comes back.
            if (auto it = _tables.constFind(language); it != _tables.cend() && it->contains(key)) return it->value(key);
            if (auto en = _tables.constFind("en"); en != _tables.cend() && en->contains(key)) return en->value(key);
            return key;
        };
    }

private:
    QHash<QString, QHash<QString, QString>> _tables;
};

// Built on the first call and kept until the program ends, so functions made by fn() stay valid
// across tests.
const FakeTranslations& translations() {
    static const FakeTranslations fake({
        {"en", {{"genre_novel", "Novel"}, {"genre_arts", "Arts"}, {"genre_cinema", "Cinema"}}},
        {"fr", {{"genre_novel", "Roman"}, {"genre_crime", " Polar "}, {"genre_arts", "Arts"}}},
        {"de", {{"genre_novel", "Roman"}}},
        {"tr", {{"genre_novel", "genre_novel"}}},
    });
    return fake;
}

TEST(BookGenresTree, FiftySevenGenresTopThenItsSubGenres) {
    const std::vector<BookGenre> all = book_genres::allBookGenres();
    const QStringList keys = keysOf(all);
    ASSERT_EQ(all.size(), 57u);
    EXPECT_EQ(keys.mid(0, 6), (QStringList{"genre_novel", "genre_contemporary_fiction", "genre_classic_fiction",
                                           "genre_historical_fiction", "genre_romance", "genre_short_stories"}));
    // If genre_biography were missing, indexOf would give -1 and the next line would read position
    // 0, genre_novel, so the check would still fail.
    const qsizetype biography = keys.indexOf("genre_biography");
    EXPECT_EQ(keys.value(biography + 1), "genre_poetry_theatre");
    // A set drops duplicates, so a size of 57 shows that no key occurs twice.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), 57);

    QSet<QString> topIcons;
    for (const BookGenre& top : book_genres::bookGenres()) {
        // Must be an ASSERT, because the next line dereferences the icon.
        ASSERT_TRUE(top.icon().has_value()) << top.key().toStdString();
        topIcons.insert(*top.icon());
        for (const BookGenre& sub : top.subGenres()) EXPECT_FALSE(sub.icon().has_value()) << sub.key().toStdString();
    }
    EXPECT_EQ(book_genres::bookGenres().size(), 12u);
    // Twelve distinct icons for twelve top genres means that no two share one.
    EXPECT_EQ(topIcons.size(), 12);
}

// A top genre and an unknown key both give no parent, so the result alone cannot tell them apart.
TEST(BookGenresParent, TopGenreOfASubGenreOnly) {
    const struct {
        const char* key;
        std::optional<QString> parent;
    } cases[] = {
        {"genre_cinema", QStringLiteral("genre_arts")},
        {"genre_horror", QStringLiteral("genre_fantasy")},
        {"genre_novel", std::nullopt},
        {"genre_biography", std::nullopt},
        {"genre_unknown", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<BookGenre> parent = book_genres::parentOfGenre(BookGenre(c.key));
        // Compares keys, not genres. The explicit optional gives both branches of the conditional
        // a common type.
        EXPECT_EQ(parent ? std::optional<QString>(parent->key()) : std::nullopt, c.parent) << c.key;
    }
}

// Names from several languages merge into one set: genre_novel gets "novel" from English and a
// single "roman" from French and German. genre_spy has no translation, only its key, so its set is
// empty.
TEST(BookGenresAliases, TrimmedLowerCasedNamesWithoutTheKey) {
    const struct {
        const char* key;
        QSet<QString> aliases;
    } cases[] = {
        {"genre_novel", {"novel", "roman"}},  // tr holds the key itself: not a name
        {"genre_crime", {"polar"}},
        {"genre_arts", {"arts"}},
        {"genre_spy", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(book_genres::genreAliases(c.key, translations().fn()), c.aliases) << c.key;
    }
}

// The result follows the tree and not the shelves: "Cinema" before "arts" still gives genre_arts
// first. Two names of the same genre select it once.
TEST(BookGenresSelected, ShelfNamesSelectGenresInTreeOrder) {
    const struct {
        const char* name;
        QStringList shelves;
        QStringList genres;
    } cases[] = {
        {"empty", {}, {}},
        {"FrenchNameOtherCaseAndSpaces", {"  ROMAN "}, {"genre_novel"}},
        {"TopAndSubGenreInTreeOrder", {"Cinema", "arts"}, {"genre_arts", "genre_cinema"}},
        {"KeyItselfSelectsNothing", {"genre_novel", "genre_spy"}, {}},
        {"UnrelatedShelf", {"To sort"}, {}},
        {"EachGenreOnce", {"Novel", "roman"}, {"genre_novel"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keysOf(book_genres::selectedGenres(c.shelves, translations().fn())), c.genres) << c.name;
    }
}

}  // namespace
