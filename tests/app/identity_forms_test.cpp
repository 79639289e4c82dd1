// The identity forms shared by the core and the application, and the identity index that tells
// whether a book from outside is one the library holds.

#include <gtest/gtest.h>

#include <QChar>

#include "corewire/identity_forms.h"
#include "utils/discovery_identity_index.h"
#include "utils/discovery_service.h"

namespace {

// Each item is decoded as UTF-8, and a repeated one is stored once.
QSet<QString> texts(std::initializer_list<const char*> items) {
    QSet<QString> out;
    for (const char* i : items) out.insert(QString::fromUtf8(i));
    return out;
}

// Every row runs through both implementations, the core's on UTF-8 bytes and the service's on a
// QString, so a change to one side that the other lacks fails here. Malformed bytes reach the
// service as replacement characters, since fromUtf8 has already decoded them, and must still fold
// to the same text.
TEST(IdentityForms, TextFoldTable) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"L'Été Rouge", "l ete rouge"},
        {"  Voyage à l'école ", "voyage a l ecole"},
        {"Voss, M.A.", "voss m a"},
        {"1999", "1999"},
        {"Straße", "straße"},
        {"Łódź", "łodz"},
        {"Ёлка в саду", "елка в саду"},
        {"e\xCC\x81te\xCC\x81", "ete"},  // decomposed accents
        {"Œuvres d’Æsop, Søren", "œuvres d æsop søren"},
        {"ÀÁÂÃÄÅĀĂĄ çćĉċč ÈÉÊËĒĔĖĘĚ ñńņň ÒÓÔÕÖŌŎŐ ÙÚÛÜŨŪŬŮŰŲ ÝŸŶ ŹŻŽ", "aaaaaaaaa ccccc eeeeeeeee nnnn oooooooo uuuuuuuuuu yyy zzz"},
        {"ďĝğġģĥìíîïĩīĭįĵķĺļľŕŗřśŝşšţťŵй", "dgggghiiiiiiiijklllrrrssssttwи"},
        {"Science-Fiction & Fantasy!", "science fiction fantasy"},
        {"x²", "x²"},                 // a digit outside 0-9 is kept (category N)
        {"a\xD2\x83" "b", "a b"},     // a combining mark outside U+0300..U+036F separates
        {"İstanbul", "istanbul"},
        {"---", ""},
        {"", ""},
        {"   ", ""},
        {"\xFF" "abc\xC3", "abc"},  // malformed bytes separate like symbols
    };
    for (const Case& c : cases) {
        // Both checks share this trace, so a failure names the input that caused it.
        SCOPED_TRACE(c.in);
        EXPECT_EQ(corewire::normalizeIdentityText(c.in), c.out);
        EXPECT_EQ(DiscoveryService::normalizeIdentityText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
}

// The tables the core classifies by are Qt's own (scripts/identity_tables_gen.cpp): they must
// agree with QChar on every code point, or the two sides would write different keys.
TEST(IdentityForms, TablesAgreeWithQtOnEveryCodePoint) {
    // Mismatches are counted and checked once at the end; a check inside the loop could print over
    // two million failures for one bad table.
    int mismatches = 0;
    // The loop covers 0 to 0x10FFFF, the whole Unicode range, surrogates included.
    for (char32_t cp = 0; cp < 0x110000; ++cp) {
        if (corewire::isIdentityLetterOrDigit(cp) != QChar::isLetterOrNumber(cp)) ++mismatches;
        if (corewire::identityLower(cp) != QChar::toLower(cp)) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(IdentityForms, IsbnKeyAndSortedKey) {
    EXPECT_EQ(corewire::isbnIdentityForm(" 978-2-07-036002-4 "), "9782070360024");
    // The hyphens go and the check character x becomes a capital, so both spellings give one key.
    EXPECT_EQ(corewire::isbnIdentityForm("0-8044-2957-x"), "080442957X");
    // A tab and a no-break space (C2 A0) are dropped like hyphens. The literal is split because
    // "\xA0" followed directly by "07" would be read as one longer hex escape.
    EXPECT_EQ(corewire::isbnIdentityForm("978\t2\xC2\xA0" "07"), "978207");
    EXPECT_EQ(corewire::isbnIdentityForm("--"), "");
    EXPECT_EQ(corewire::titleAuthorKey("Stone Garden", "Voss, Mara"), "stone garden|voss mara");
    // An author that folds to nothing empties the whole key; "stone garden|" would otherwise be
    // shared by every such book of that title.
    EXPECT_EQ(corewire::titleAuthorKey("Stone Garden", "--"), "");
    EXPECT_EQ(corewire::sortAuthorWords("stone garden|voss mara"), "stone garden|mara voss");
    // Only the words after the last bar are sorted. Splitting at the first bar would sort "b|voss"
    // and "mara" and leave the text as it was.
    EXPECT_EQ(corewire::sortAuthorWords("a|b|voss mara"), "a|b|mara voss");
    EXPECT_EQ(corewire::sortAuthorWords("no bar here"), "no bar here");
    EXPECT_EQ(DiscoveryIdentityIndex::sortAuthorWords(QStringLiteral("stone garden|voss mara")), QStringLiteral("stone garden|mara voss"));
    EXPECT_EQ(DiscoveryIdentityIndex::sortAuthorWords(QStringLiteral("no bar")), QStringLiteral("no bar"));
}

TEST(DiscoveryIdentityIndexTest, KeysMeetInAnyWordOrder) {
    // The key goes in as "voss mara", and the index also offers it with the author's words sorted,
    // which is what lets both orders below be found.
    const DiscoveryIdentityIndex index = DiscoveryIdentityIndex::of(texts({"9782070360024"}), texts({"stone garden|voss mara"}));
    EXPECT_TRUE(index.sortedKeys().contains(QStringLiteral("stone garden|mara voss")));
    EXPECT_TRUE(index.hasKey(QStringLiteral("stone garden"), QStringLiteral("voss mara")));
    EXPECT_TRUE(index.hasKey(QStringLiteral("stone garden"), QStringLiteral("mara voss")));
    // All the author's words have to agree; a part of the name is not a match.
    EXPECT_FALSE(index.hasKey(QStringLiteral("stone garden"), QStringLiteral("mara")));
    EXPECT_TRUE(index.hasIsbn(QStringLiteral("9782070360024")));
    // The lookup takes the folded form only, so a caller with a printed ISBN must fold it first.
    EXPECT_FALSE(index.hasIsbn(QStringLiteral("978-2-07-036002-4")));
}

// Candidates arrive as raw text and are folded on the way: "Stone Garden" with "Mara Voss" becomes
// "stone garden|mara voss", the sorted form of the owned key. A matching ISBN is enough by itself,
// whatever the title and author say, while a title needs an author beside it.
TEST(DiscoveryIdentityIndexTest, CandidateHeldByIsbnFirstThenTitleAndAuthor) {
    const DiscoveryIdentityIndex owned = DiscoveryIdentityIndex::of(texts({"9782070360024", "080442957X"}), texts({"stone garden|voss mara"}));
    const DiscoveryIdentityIndex members = DiscoveryIdentityIndex::of(texts({"9780000000002"}), texts({"tide line|ines roa"}));
    struct Case {
        const char* name;
        QStringList titles, authors, isbns;
        bool withMembers;
        bool held;
    };
    const Case cases[] = {
        {"owned edition, title spelt otherwise", {"L'Etranger (poche)"}, {"Someone"}, {" 978-2-07-036002-4 "}, false, true},
        {"lower-case check character", {"X"}, {}, {"0-8044-2957-x"}, false, true},
        {"title and author in other order", {"Stone Garden"}, {"Mara Voss"}, {}, false, true},
        {"title and a partial name", {"Stone Garden"}, {"Mara"}, {}, false, false},
        {"no editions, no authors", {"Stone Garden"}, {}, {}, false, false},
        {"only empty titles", {"---", ""}, {"Mara Voss"}, {}, false, false},
        {"empty author skipped, next one counts", {"Stone Garden"}, {"--", "Voss, Mara"}, {}, false, true},
        {"only the series collection has it", {"Tide Line"}, {"Ines Roa"}, {}, true, true},
        {"series member ISBN", {"?"}, {"?"}, {"978-0-00-000000-2"}, true, true},
        {"series member without the members index", {"Tide Line"}, {"Ines Roa"}, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null members index means only the owned books are consulted, which is why "Tide Line"
        // is held in one row and not in another.
        EXPECT_EQ(matchesLibraryIdentity(c.titles, c.authors, c.isbns, owned, c.withMembers ? &members : nullptr), c.held);
    }
}

}  // namespace
