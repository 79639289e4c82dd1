// Which curated lists fit the library: the thresholds, the score and its order, the matching of
// entries by ISBN and by title and author, the genre vocabulary, and a ranking of the shipped
// lists over a small library in the real core (both modes).

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "backends/book_changes.h"
#include "backends/catalogue_backend.h"
#include "catalog_backends.h"
#include "platform/preferences_store.h"
#include "services/suggestion_dismissal_stores.h"
#include "state/book_refresh_notifier.h"
#include "models/book.h"
#include "models/discovery_lookup_inputs.h"
#include "services/curated_affinity_service.h"
#include "shared_lists/curated_lists_service.h"
#include "support/async_test.h"
#include "support/english_texts.h"

namespace {

using test_support::CatalogBackend;
using test_support::CatalogMode;

// Already in ISBN identity form (upper case, no hyphen).
QString bookIsbn(const char* list, int i) { return QStringLiteral("%1_%2").arg(QString::fromLatin1(list).toUpper()).arg(i); }

// `n` books known by ISBN "<ID>_<i>".
CuratedList sized(const char* id, int n, QStringList tags = {}, QString status = QStringLiteral("reviewed"),
                  QStringList languages = {QStringLiteral("en")}) {
    // The entries get neither title nor author, which leaves the ISBN as the one way to match
    // them. The ISBNs come from bookIsbn, as in hold, so a list and its holdings fit together when
    // both use the same id.
    CuratedList::Fields f;
    f.id = QString::fromLatin1(id);
    f.title = {{QStringLiteral("en"), f.id}};
    for (int i = 0; i < n; ++i) f.books.append(CuratedBook({.isbn = bookIsbn(id, i)}));
    f.tags = std::move(tags);
    f.curationStatus = std::move(status);
    f.contentLanguages = std::move(languages);
    return CuratedList(std::move(f));
}

// The first `owned` books of the list held, the first `liked` of those read.
void hold(DiscoveryLookupInputs& inputs, const char* id, int owned, int liked = 0) {
    // Adds to what the inputs already hold, so several lists can share one library. For example
    // hold(inputs, "genred", 4, 1) owns GENRED_0 to GENRED_3 and has read GENRED_0. Keep `liked`
    // at or below `owned`, as the read books are meant to be among the owned ones.
    for (int i = 0; i < owned; ++i) inputs.ownedIsbns << bookIsbn(id, i);
    for (int i = 0; i < liked; ++i) inputs.readIsbns << bookIsbn(id, i);
}

TEST(CuratedAffinityRank, Thresholds) {
    struct Case {
        int books, owned;
        bool qualifies;
    };
    // Two matches are enough in lists of 4 and 5 books but not of 6, while three still pass at 15
    // and fail at 16, so the required share falls as matches rise. Share is not the whole rule: 2
    // of 3 is refused although it is higher than 2 of 5. A list owned completely, 6 of 6, is
    // refused too, as is an empty one.
    const Case cases[] = {{4, 2, true},  {3, 2, false}, {5, 2, true},   {6, 2, false}, {15, 3, true},
                          {16, 3, false}, {6, 6, false}, {10, 3, true}, {0, 0, false}, {7, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.owned << " of " << c.books);
        DiscoveryLookupInputs inputs;
        hold(inputs, "l", c.owned);
        // Belongs to no entry, so it must not raise the count. It also keeps the inputs from being
        // empty in the case with no owned book.
        inputs.ownedTitleAuthorKeys << QStringLiteral("something|else");
        const QList<CuratedAffinity> ranked = CuratedAffinityService::rank(inputs, {sized("l", c.books)}, {}, {}, {QStringLiteral("en")});
        // Must be an ASSERT, since the next line reads the first element.
        ASSERT_EQ(ranked.size(), c.qualifies ? 1 : 0);
        if (c.qualifies) EXPECT_EQ(ranked[0].matchedCount, c.owned);
    }
}

TEST(CuratedAffinityRank, ScoreOrderAndFilters) {
    DiscoveryLookupInputs inputs;
    hold(inputs, "genred", 4, 1);
    hold(inputs, "b_equal", 2);
    hold(inputs, "a_equal", 2);
    // This list and the next two hold 3 of 5, a larger share than the lists that are kept. If one
    // is absent from the result, its status or its languages removed it, not the threshold.
    hold(inputs, "draft", 3);
    hold(inputs, "french", 3);
    hold(inputs, "nolang", 3);
    const QSet<QString> favourites{QStringLiteral("genre_scifi"), QStringLiteral("genre_fantasy"), QStringLiteral("genre_horror"),
                                   QStringLiteral("genre_romance")};
    const QStringList fourGenres{QStringLiteral("SF"), QStringLiteral("Fantasy"), QStringLiteral("Horreur"), QStringLiteral("Romance")};
    // Three lists are dropped: one for its "draft" status, one because French is not among the
    // reader's languages, and one because it declares no language at all. "b_equal" is passed
    // before "a_equal" so that the order of the result cannot simply be that of the input.
    const QList<CuratedAffinity> ranked = CuratedAffinityService::rank(
        inputs,
        {sized("b_equal", 5), sized("genred", 10, fourGenres), sized("a_equal", 5), sized("draft", 5, {}, QStringLiteral("draft")),
         sized("french", 5, {}, QStringLiteral("reviewed"), {QStringLiteral("fr")}), sized("nolang", 5, {}, QStringLiteral("reviewed"), {})},
        {}, favourites, {QStringLiteral("en"), QStringLiteral("de")});
    ASSERT_EQ(ranked.size(), 3);
    EXPECT_EQ(ranked[0].listId(), QStringLiteral("genred"));
    // The one read match counts two and the three others one each, which makes 5 over 10 books.
    // Each shared genre adds 0.05 up to three, so the fourth changes nothing.
    EXPECT_NEAR(ranked[0].score, 0.65, 1e-9);  // (2 + 3) / 10 + 0.15 (four shared genres, three count)
    EXPECT_EQ(ranked[0].likedCount, 1);
    EXPECT_EQ(ranked[0].dismissalKey(), QStringLiteral("list:genred"));
    // Equal scores and counts: by id.
    EXPECT_EQ(ranked[1].listId(), QStringLiteral("a_equal"));
    // Both have 2 of 5, a score of 0.4, with no read book and no genre to separate them.
    EXPECT_EQ(ranked[2].listId(), QStringLiteral("b_equal"));

    DiscoveryLookupInputs liked;
    // Reading without owning does not count as a match: the four "genred" books are all read here,
    // yet the list does not qualify.
    liked.readIsbns = inputs.ownedIsbns;
    liked.readTitleAuthorKeys << QStringLiteral("x|y");
    EXPECT_TRUE(CuratedAffinityService::rank(liked, {sized("genred", 10)}, {}, {}, {QStringLiteral("en")}).isEmpty());
}

TEST(CuratedAffinityRank, EntriesMatchByIsbnThenByTitleAndAuthor) {
    CuratedList::Fields f;
    f.id = QStringLiteral("mixed");
    f.contentLanguages = {QStringLiteral("en")};
    f.curationStatus = QStringLiteral("reviewed");
    // Each entry takes a different route to a match. Entry 0 is trimmed, loses its hyphens and is
    // upper-cased to 080442957X. Entry 1 is not owned as 111 but through its edition 222. Entry 2
    // gets title and author from its note, with the year left out. Entry 3 matches whatever the
    // order of the words in the name. Entry 7 has no author part, so the owned key "just a note|x"
    // does not fit it, and 999 is not owned.
    f.books = {
        CuratedBook({.isbn = QStringLiteral(" 0-8044-2957-x ")}),                                   // 0: owned ISBN spelt otherwise
        CuratedBook({.isbn = QStringLiteral("111"),
                     .altEditions = QList<std::pair<QString, QString>>{{QStringLiteral("fr"), QStringLiteral("222")}}}),  // 1: alt edition
        CuratedBook({.isbn = QString(), .note = QStringLiteral("Stone Garden - Mara Voss (1999)")}),  // 2: key as written
        CuratedBook({.isbn = QString(), .authors = QStringList{QStringLiteral("Ines Roa")}, .title = QStringLiteral("Tide Line")}),  // 3: other order
        CuratedBook({.isbn = QStringLiteral("333")}),                                                // 4: same cover as 0
        CuratedBook({.isbn = QStringLiteral("444")}),                                                // 5
        CuratedBook({.isbn = QStringLiteral("555")}),                                                // 6
        CuratedBook({.isbn = QString(), .note = QStringLiteral("Just a note")}),                     // 7: no identity
        CuratedBook({.isbn = QStringLiteral("999")}),                                                // 8
    };
    const CuratedList list(std::move(f));
    DiscoveryLookupInputs inputs;
    inputs.ownedIsbns = {QStringLiteral("080442957X"), QStringLiteral("222"), QStringLiteral("333"), QStringLiteral("444"), QStringLiteral("555")};
    inputs.ownedTitleAuthorKeys = {QStringLiteral("stone garden|mara voss"), QStringLiteral("tide line|roa ines"), QStringLiteral("just a note|x")};
    // Read books are looked up by the same routes: 222 makes entry 1 liked and the key makes entry
    // 3 liked, hence the count of 2 below.
    inputs.readIsbns = {QStringLiteral("222")};
    inputs.readTitleAuthorKeys = {QStringLiteral("tide line|roa ines")};
    // Covers are looked up under the key as the list writes it, without trying other word orders.
    // Entry 3 would ask for "tide line|ines roa" and so finds nothing, although it matches as
    // owned.
    const QHash<QString, QString> covers{{QStringLiteral("080442957X"), QStringLiteral("c0")},
                                         {QStringLiteral("222"), QStringLiteral("c1")},
                                         {QStringLiteral("stone garden|mara voss"), QStringLiteral("c2")},
                                         {QStringLiteral("tide line|roa ines"), QStringLiteral("never: the list writes it otherwise")},
                                         {QStringLiteral("333"), QStringLiteral("c0")},
                                         {QStringLiteral("444"), QStringLiteral("c4")},
                                         {QStringLiteral("555"), QStringLiteral("c5")}};
    // The numbers are positions in the list's books, so they are valid for this list and this
    // order only.
    EXPECT_EQ(CuratedAffinityService::ownedEntryIndexes(inputs, list), (QSet<int>{0, 1, 2, 3, 4, 5, 6}));
    const QList<CuratedAffinity> ranked = CuratedAffinityService::rank(inputs, {list}, covers, {}, {QStringLiteral("en")});
    ASSERT_EQ(ranked.size(), 1);
    EXPECT_EQ(ranked[0].matchedCount, 7);
    EXPECT_EQ(ranked[0].likedCount, 2);
    // Covers follow the order of the entries, without repeats and at most four. Entry 3 has none,
    // entry 4 repeats c0, and c5 would be the fifth.
    EXPECT_EQ(ranked[0].sampleCovers, (QStringList{QStringLiteral("c0"), QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c4")}));
    // Matches a single entry against indexes built once from the inputs. It shows that matched and
    // liked can both be true while the cover is missing.
    const CuratedAffinityService::EntryMatch other = CuratedAffinityService::matchOne(
        list.books()[3], CuratedAffinityService::ownedIndex(inputs), CuratedAffinityService::likedIndex(inputs), covers);
    EXPECT_TRUE(other.matched);
    EXPECT_TRUE(other.liked);
    EXPECT_FALSE(other.coverUrl);

    DiscoveryLookupInputs none;
    // The same ISBNs, now read but not owned, must give no index.
    none.readIsbns = inputs.ownedIsbns;
    EXPECT_TRUE(CuratedAffinityService::ownedEntryIndexes(none, list).isEmpty());
}

TEST(CuratedGenres, TokensAndTagKeys) {
    test_support::english();
    // Tokens end up in lower case, without accents, with ligatures and ß written out, and with
    // each run of punctuation and spaces as a single space. Text made of punctuation alone becomes
    // an empty token.
    EXPECT_EQ(curated_genres::normalizeGenreToken(QStringLiteral("Science-Fiction")), QStringLiteral("science fiction"));
    EXPECT_EQ(curated_genres::normalizeGenreToken(QStringLiteral("XXe siècle")), QStringLiteral("xxe siecle"));
    EXPECT_EQ(curated_genres::normalizeGenreToken(QStringLiteral("Bien-être")), QStringLiteral("bien etre"));
    EXPECT_EQ(curated_genres::normalizeGenreToken(QStringLiteral("Œuvre, Straße")), QStringLiteral("oeuvre strasse"));
    EXPECT_EQ(curated_genres::normalizeGenreToken(QStringLiteral("--")), QString());
    // Pins the size of the alias table, so adding or removing an alias means changing this number
    // as well.
    EXPECT_EQ(curated_genres::genreTagAliases().size(), 54);
    // The first three tags lead to one key, which is listed once. "?!" normalizes to nothing and
    // is skipped, and an unknown tag is dropped without an error. The keys follow the order in
    // which the tags first produce them.
    EXPECT_EQ(curated_genres::genreKeysForTags({QStringLiteral("Science-Fiction"), QStringLiteral("SF"), QStringLiteral("sf"),
                                                QStringLiteral("?!"), QStringLiteral("Bien-être"), QStringLiteral("nothing known")}),
              (QStringList{QStringLiteral("genre_scifi"), QStringLiteral("genre_wellbeing")}));
    // The genre names of the eight languages come first: an unknown alias word still meets its name.
    const TranslateByLocaleFn names = [](const QString& language, const QString& key) {
        // Translates a single name and returns the key itself for everything else. "grusel" can
        // then be resolved only through the German name, while "polar" shows that the aliases
        // still apply beside the translated names.
        if (key == QLatin1String("genre_horror") && language == QLatin1String("de")) return QStringLiteral("Grusel");
        return key;
    };
    EXPECT_EQ(curated_genres::genreKeysForTags({QStringLiteral("grusel"), QStringLiteral("polar")}, names),
              (QStringList{QStringLiteral("genre_horror"), QStringLiteral("genre_detective")}));
}

class CuratedAffinityLibraryTest : public ::testing::TestWithParam<CatalogMode> {
protected:
    // Waits until the book is stored, so the lookup inputs read later include every book added
    // before. The JSON takes the form map's path to a book, with missing fields left out.
    void add(const char* json) {
        test_support::waitFor(_backend.catalogue().createBook(
            BookChanges::fromFormMap(QJsonDocument::fromJson(QByteArray(json)).object())));
    }
    // Each test gets its own fixture object and with it a new backend, started in the mode given
    // by the parameter.
    CatalogBackend _backend{GetParam()};
};

// A small library against the lists that ship: held by ISBN (with hyphens), by title and author
// (another apostrophe, the name's words in another order), and a wished-for book that counts not.
TEST_P(CuratedAffinityLibraryTest, RanksTheShippedListsOverTheLibrary) {
    test_support::english();
    // The only book with a reading status, which makes it the one liked match. Its hyphenated ISBN
    // has to meet the plain 9780441172719 that keys the cover below.
    add(R"({"title":"Dune","author":"Frank Herbert","isbn":"978-0-441-17271-9","owned":true,"reading_status":"read"})");
    add(R"({"title":"Foundation","author":"Isaac Asimov","isbn":"9780553293357","owned":true})");
    add(R"({"title":"Neuromancer","author":"William Gibson","owned":true})");
    add(R"({"title":"Hyperion","author":"Dan Simmons","isbn":"9780553283686","owned":true})");
    add(R"({"title":"Snow Crash","author":"Neal Stephenson","isbn":"9780553380958","owned":false})");
    add(R"({"title":"L'Étranger","author":"Albert Camus","owned":true})");
    add(R"({"title":"La Peste","author":"Albert Camus","isbn":"9782070360420","owned":true})");
    add(R"({"title":"Voyage au bout de la nuit","author":"Céline Louis-Ferdinand","owned":true})");

    // The result is optional and is dereferenced further down, so it has to be checked before the
    // ranking.
    const std::optional<DiscoveryLookupInputs> inputs = test_support::waitFor(_backend.catalogue().getDiscoveryLookupInputs());
    // A core server gives the same lookup inputs as the core in process.
    ASSERT_TRUE(inputs);
    // Reads the lists that ship, so the ids, counts and scores expected below depend on their
    // content and may need updating when a list is edited.
    const QList<CuratedList> lists = CuratedListsService::instance().loadAllLists();
    const QHash<QString, QString> covers{{QStringLiteral("9780441172719"), QStringLiteral("https://covers.example/dune.jpg")}};
    const QList<CuratedAffinity> ranked = CuratedAffinityService::rank(*inputs, lists, covers, {QStringLiteral("genre_scifi")},
                                                                       {QStringLiteral("fr"), QStringLiteral("en")});
    ASSERT_EQ(ranked.size(), 2);
    EXPECT_EQ(ranked[0].listId(), QStringLiteral("science_fiction_essentials"));
    EXPECT_EQ(ranked[0].matchedCount, 4);
    EXPECT_EQ(ranked[0].likedCount, 1);
    // Three unread matches count one each and the read one counts two, giving 5 over the list's 12
    // books. The one favourite genre adds 0.05.
    EXPECT_NEAR(ranked[0].score, 5.0 / 12 + 0.05, 1e-9);
    EXPECT_EQ(ranked[0].sampleCovers, QStringList{QStringLiteral("https://covers.example/dune.jpg")});
    EXPECT_EQ(ranked[1].listId(), QStringLiteral("classiques_du_xxe_siecle"));
    EXPECT_EQ(ranked[1].matchedCount, 3);
    // Three unread matches in 12 books give 0.25. The favourite genre adds nothing here.
    EXPECT_NEAR(ranked[1].score, 0.25, 1e-9);

    // Only the reader's languages count.
    const QList<CuratedAffinity> english = CuratedAffinityService::rank(*inputs, lists, covers, {}, {QStringLiteral("en")});
    ASSERT_EQ(english.size(), 1);
    EXPECT_EQ(english[0].listId(), QStringLiteral("science_fiction_essentials"));

    // A reference into `ranked`, which must stay alive and unchanged while it is used.
    const CuratedList& french = ranked[1].list;
    QSet<int> expected;
    for (int i = 0; i < int(french.books().size()); ++i) {
        const QString title = french.books()[i].identityTitle().value_or(QString());
        // Finds the entries by title, so reordering the list does not break the test. "tranger"
        // leaves out the apostrophe and the accented letter, whose spelling may differ between
        // list and library.
        if (title.contains(QStringLiteral("Voyage")) || title.contains(QStringLiteral("tranger")) || title == QLatin1String("La Peste")) {
            expected.insert(i);
        }
    }
    // Checks the expectation itself: if a title in the list changed and was no longer found, the
    // comparison below would otherwise use too small a set.
    EXPECT_EQ(expected.size(), 3);
    EXPECT_EQ(CuratedAffinityService::ownedEntryIndexes(*inputs, french), expected);
}

// Runs the same expectations in both modes, so a difference between them fails under the name of
// the mode.
INSTANTIATE_TEST_SUITE_P(BothModes, CuratedAffinityLibraryTest, ::testing::Values(CatalogMode::Native, CatalogMode::Http),
                         [](const auto& info) { return info.param == CatalogMode::Native ? "Native" : "Http"; });

}  // namespace
