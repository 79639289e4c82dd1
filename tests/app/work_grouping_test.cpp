// The rules behind the external search's results: grouping editions into works (keys, merges,
// edition scores, duplicates, work order), the labels of the result and work cards, and the
// edition picker's order and first page. Pure functions, as tables.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include "backends/http_catalogue_replies.h"
#include "models/external_search_result.h"
#include "screens/external_search/external_search_rules.h"
#include "utils/edition_labels.h"
#include "utils/work_grouping.h"

namespace {

// An edition as the search route sends it.
BookMetadata edition(const char* json) {
    // Text that does not parse gives an empty object, so a typo in a test's JSON shows up as an
    // edition without fields and not as a parse error.
    return http_catalogue_replies::searchResult(QJsonDocument::fromJson(QByteArray(json)).object());
}

// Keeps the order of the works, so a comparison with its result checks ranking as well as content.
QStringList titlesOf(const QList<SearchWork>& works) {
    QStringList out;
    for (const SearchWork& w : works) out << w.title;
    return out;
}

// A work's id is its normalised title, a bar and an author key. "Doe, Jane" and "Jane Doe" both
// give "doe": the part before a comma, or else the last word. By the same rule "Brian Herbert,
// Kevin Anderson" gives "brian herbert", which keeps that Dune apart from Frank Herbert's.
TEST(WorkGrouping, KeysJoinSpellingsOfOneWorkAndKeepOthersApart) {
    struct Case {
        const char* name;
        QList<BookMetadata> results;
        QStringList workIds;
    };
    // An accented letter is removed, not replaced: "Rivière" becomes "rivire" and "Café" becomes
    // "caf". Whether two such titles then merge depends on how alike their words are, so the Café
    // pair joins and the Rivière pair does not. With no relevance given, the merged work keeps the
    // id of the first edition, "caf stories|lee".
    const Case cases[] = {
        {"empty", {}, {}},
        {"punctuation, blanks and author order",
         {edition(R"({"title":"The Silent Harbour!","author":"Doe, Jane"})"),
          edition(R"({"title":"the silent  harbour","author":"Jane Doe"})")},
         {QStringLiteral("the silent harbour|doe")}},
        {"no author keeps its own work",
         {edition(R"({"title":"Untold"})"), edition(R"({"title":"Untold Tales","author":"A. Writer"})")},
         {QStringLiteral("untold|"), QStringLiteral("untold tales|writer")}},
        {"accents dropped, not folded: no merge",
         {edition(R"({"title":"La Rivière","author":"Ann Lee"})"), edition(R"({"title":"La Riviere","author":"Ann Lee"})")},
         {QStringLiteral("la rivire|lee"), QStringLiteral("la riviere|lee")}},
        {"near-identical titles of one author merge",
         {edition(R"({"title":"Café Stories","author":"Ann Lee"})"), edition(R"({"title":"Cafe Stories","author":"Ann Lee"})")},
         {QStringLiteral("caf stories|lee")}},
        {"short words never merge",
         {edition(R"({"title":"On y va","author":"Ann Lee"})"), edition(R"({"title":"On y vo","author":"Ann Lee"})")},
         {QStringLiteral("on y va|lee"), QStringLiteral("on y vo|lee")}},
        {"same title, other author",
         {edition(R"({"title":"Dune","author":"Frank Herbert"})"), edition(R"({"title":"Dune","author":"Brian Herbert, Kevin Anderson"})")},
         {QStringLiteral("dune|herbert"), QStringLiteral("dune|brian herbert")}},
    };
    for (const Case& c : cases) {
        // No reading languages are passed, so language plays no part in these groups.
        const QList<SearchWork> works = work_grouping::groupResultsByWork(c.results, {});
        QStringList ids;
        for (const SearchWork& w : works) ids << w.workId;
        // The ids are compared as a list, so their order counts too. A failing row is reported by
        // name and the remaining rows still run.
        EXPECT_EQ(ids, c.workIds) << c.name;
    }
}

// The more relevant work comes second in the input, with 40 against 5. The merged work must take
// its id, title and first edition from there, which shows that relevance decides and not arrival
// order.
TEST(WorkGrouping, AMergeKeepsTheMoreRelevantWorkAndAppendsTheOther) {
    const QList<BookMetadata> results{
        edition(R"({"title":"Cafe Stories","author":"Ann Lee","isbn":"1111111111","relevance_score":5})"),
        edition(R"({"title":"Café Stories","author":"Ann Lee","isbn":"2222222222","relevance_score":40})"),
    };
    const QList<SearchWork> works = work_grouping::groupResultsByWork(results, {});
    ASSERT_EQ(works.size(), 1);
    EXPECT_EQ(works[0].workId, QStringLiteral("caf stories|lee"));
    EXPECT_EQ(works[0].title, QStringLiteral("Café Stories"));
    EXPECT_EQ(works[0].author, QStringLiteral("Ann Lee"));
    // Stops the test here if an edition is missing, because the next line indexes the list.
    ASSERT_EQ(works[0].editions.size(), 2);
    EXPECT_EQ(works[0].editions[0].isbn, QStringLiteral("2222222222"));
}

// The rows fit a count of the letters that agree from the start, divided by the longer length.
// "harbour" and "harbor" share 5 of 7, about 0.71, and pass; "colour" and "color" share 4 of 6,
// about 0.67, and fail. An edit distance would accept the second pair, since they are one letter
// apart, so swapping the measure changes which works merge.
TEST(WorkGrouping, WordsAreSimilarAboveSevenTenthsOfTheLongerWord) {
    struct Case {
        const char* a;
        const char* b;
        bool similar;
    };
    const Case cases[] = {{"caf", "cafe", true}, {"colour", "color", false}, {"rivire", "riviere", false},
                          {"stories", "stories", true}, {"harbour", "harbor", true}, {"colours", "colors", false}, {"tales", "tale", true}};
    for (const Case& c : cases) {
        EXPECT_EQ(work_grouping::similarWords(QLatin1String(c.a), QLatin1String(c.b)), c.similar) << c.a << " " << c.b;
    }
}

// The totals show the parts. A language match adds 100, a known language outside the list takes
// off 50, and cover, ISBN and an ordinary publisher together add 110. So the first row is 100 +
// 110 = 210 and the second is -50 + 110 = 60. A missing language, or an empty list of reading
// languages, leaves the language part at 0.
TEST(WorkGrouping, EditionScoresFollowLanguageCoverIsbnPublisherAndSource) {
    const QStringList fr{QStringLiteral("fr")};
    struct Case {
        const char* edition;
        QStringList languages;
        int score;
    };
    // The later rows isolate the penalties: a CreateSpace publisher costs 150 and a Google source
    // 25. A blank publisher or an empty ISBN counts as absent and earns nothing.
    const Case cases[] = {
        {R"({"language":"fre","cover_url":"http://c/1.jpg","isbn":"123","publisher":"Gallimard"})", fr, 210},
        {R"({"language":"eng","cover_url":"http://c/1.jpg","isbn":"123","publisher":"Gallimard"})", fr, 60},
        {R"({"cover_url":"http://c/1.jpg","isbn":"123","publisher":"Gallimard"})", fr, 110},
        {R"({"language":"fre","cover_url":"http://c/1.jpg","isbn":"123","publisher":"Gallimard"})", {}, 110},
        {R"({"publisher":"CreateSpace Independent Publishing"})", {}, -150},
        {R"({"publisher":"   "})", {}, 0},
        {R"({"source":"Google","isbn":""})", {}, -25},
        {R"({"language":"pt_BR"})", {QStringLiteral("pt")}, 100},
        {R"({"language":"français"})", fr, 100},
        {R"({"language":"francais"})", fr, -50},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(work_grouping::editionScore(edition(c.edition), c.languages), c.score) << c.edition;
    }
}

// Region suffixes are cut at a hyphen or an underscore and case is ignored, so "FR-ca" matches
// "fr". Codes and names of one language form a group, which holds "français" with its cedilla but
// not "francais". An empty code does not match "fr".
TEST(WorkGrouping, LanguagesMatchByCodeStemOrAliasGroup) {
    struct Case {
        const char* a;
        const char* b;
        bool match;
    };
    const Case cases[] = {{"pt_BR", "pt", true}, {"FR-ca", "fr", true}, {"fre", "fr", true}, {"french", "fra", true},
                          {"français", "fr", true}, {"francais", "fr", false}, {"", "fr", false}, {"de", "nl", false}};
    for (const Case& c : cases) {
        // The rows are read as UTF-8, because Latin-1 would garble the "ç" in "français".
        EXPECT_EQ(work_grouping::langMatches(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.match) << c.a << " " << c.b;
    }
}

// Editions are compared by a key taken from the ISBN, the cover address, or the visible fields:
// title, author, publisher and year. An ISBN-10 is brought to its 978 form: 2070408507 keeps
// 207040850, gains the prefix and a new check digit, and becomes 9782070408504. Hyphens are
// ignored, and so are blanks around a cover address. A 979 number has no ten-digit form, so it
// stays apart.
TEST(WorkGrouping, DuplicateEditionsCollapseToTheBestScoredOne) {
    struct Case {
        const char* name;
        QList<BookMetadata> editions;
        // Number of editions left in the single work, not the number removed.
        int kept;
    };
    const Case cases[] = {
        {"ISBN-10 and its 978 ISBN-13",
         {edition(R"({"title":"A","author":"X Y","isbn":"2070408507"})"),
          edition(R"({"title":"A","author":"X Y","isbn":"978-2070408504","cover_url":"http://c/a.jpg"})")},
         1},
        {"a 979 ISBN-13 stays apart",
         {edition(R"({"title":"A","author":"X Y","isbn":"2070408507"})"), edition(R"({"title":"A","author":"X Y","isbn":"9792070408504"})")},
         2},
        {"same cover", {edition(R"({"title":"A","author":"X Y","cover_url":"http://c/a.jpg"})"),
                        edition(R"({"title":"A","author":"X Y","cover_url":" http://c/a.jpg "})")},
         1},
        {"visual keys agree",
         {edition(R"({"title":"A","author":"X Y","publisher":"P","publication_year":2001})"),
          edition(R"({"title":"a ","author":"X Y","publisher":"p","publication_year":2001})")},
         1},
        {"visual keys differ by year",
         {edition(R"({"title":"A","author":"X Y","publisher":"P","publication_year":2001})"),
          edition(R"({"title":"A","author":"X Y","publisher":"P","publication_year":2002})")},
         2},
        {"a visual key never meets an ISBN key",
         {edition(R"({"title":"A","author":"X Y","publisher":"P"})"), edition(R"({"title":"A","author":"X Y","publisher":"P","isbn":"2070408507"})")},
         2},
    };
    for (const Case& c : cases) {
        const QList<SearchWork> works = work_grouping::groupResultsByWork(c.editions, {});
        // Every row uses one title and author apart from case and blanks, so there must be one
        // work. The check also guards the `works[0]` below.
        ASSERT_EQ(works.size(), 1) << c.name;
        EXPECT_EQ(works[0].editions.size(), c.kept) << c.name;
    }
    // The kept one is the better scored: the cover wins.
    const QList<SearchWork> isbn = work_grouping::groupResultsByWork(cases[0].editions, {});
    // The edition with the cover is second in the input, so simply keeping the first one seen
    // would fail here.
    EXPECT_TRUE(isbn[0].editions[0].coverUrl.has_value());
}

// Relevance ranks the works and edition score ranks the editions inside each. The 1990 edition
// carries Old's whole relevance, 87.9, and still ends up last in its work.
TEST(WorkGrouping, EditionsRankByScoreThenLaterYearAndWorksByBoostedRelevance) {
    const QList<BookMetadata> results{
        edition(R"({"title":"Old","author":"A B","publication_year":1990,"relevance_score":87.9})"),
        edition(R"({"title":"Old","author":"A B","publication_year":2005,"publisher":"P1"})"),
        edition(R"({"title":"Old","author":"A B","publisher":"P2"})"),
        edition(R"({"title":"Old","author":"A B","publication_year":2010,"publisher":"P3"})"),
        edition(R"({"title":"Local","author":"C D","language":"fr","relevance_score":10})"),
        edition(R"({"title":"Negative","author":"E F","relevance_score":-3})"),
    };
    const QList<SearchWork> works = work_grouping::groupResultsByWork(results, {QStringLiteral("fr")});
    // Local: 10 + 80 (first edition in a reading language) beats Old's 87.
    EXPECT_EQ(titlesOf(works), (QStringList{QStringLiteral("Local"), QStringLiteral("Old"), QStringLiteral("Negative")}));
    // Missing years are kept as empty values, so the place of the undated edition is checked too.
    QList<std::optional<QString>> years;
    for (const BookMetadata& e : works[1].editions) years << e.publicationYear;
    // The three editions with a publisher score alike, so the later year goes first and the
    // undated one closes that group. The 1990 edition has no publisher, scores lower, and follows
    // them even though it has a year.
    EXPECT_EQ(years, (QList<std::optional<QString>>{QStringLiteral("2010"), QStringLiteral("2005"), std::nullopt, QStringLiteral("1990")}));
    // 87.9 is cut down to 87; rounding would give 88.
    EXPECT_EQ(work_grouping::bestRelevanceScore(works[1].editions), 87);
    // The only score in this work is -3, and the best score does not go below 0.
    EXPECT_EQ(work_grouping::bestRelevanceScore(works[2].editions), 0);
    // With every language allowed nothing is boosted: Old first.
    EXPECT_EQ(titlesOf(work_grouping::groupResultsByWork(results, work_grouping::scoringLanguages(QStringLiteral("*"), {QStringLiteral("fr")}))).first(),
              QStringLiteral("Old"));
}

// The filter has three states. Unset means the user's reading languages, "*" means all languages,
// and a code means that language alone, even when it is not among the reading languages. Scoring
// and the request parameter are checked side by side because they must read the filter alike.
TEST(WorkGrouping, ScoringLanguagesFollowTheFilter) {
    const QStringList reading{QStringLiteral("fr"), QStringLiteral("en")};
    EXPECT_EQ(work_grouping::scoringLanguages(std::nullopt, reading), reading);
    EXPECT_TRUE(work_grouping::scoringLanguages(QStringLiteral("*"), reading).isEmpty());
    EXPECT_EQ(work_grouping::scoringLanguages(QStringLiteral("de"), reading), QStringList{QStringLiteral("de")});
    EXPECT_EQ(external_search_rules::languageParameter(std::nullopt, reading), QStringLiteral("fr,en"));
    // For "*" the parameter is absent, not an empty string.
    EXPECT_EQ(external_search_rules::languageParameter(QStringLiteral("*"), reading), std::nullopt);
    EXPECT_EQ(external_search_rules::languageParameter(QStringLiteral("de"), reading), QStringLiteral("de"));
}

TEST(EditionLabels, BadgesLanguageLabelsAndSummaries) {
    using edition_labels::sourceBadgeText;
    using edition_labels::sourceBadge;
    // Sources are recognised whatever their case and with extra words, as in "BnF Catalogue". An
    // empty source falls back to the Open Library badge.
    const std::pair<const char*, const char*> badges[] = {{"Inventaire", "INV"}, {"inventaire", "INV"}, {"BnF Catalogue", "BNF"},
                                                         {"bnf", "BNF"}, {"Google", "GB"}, {"google_books", "GB"},
                                                         {"Open Library", "OL"}, {"", "OL"}};
    for (const auto& [source, text] : badges) EXPECT_EQ(sourceBadgeText(sourceBadge(QLatin1String(source))), QLatin1String(text)) << source;
    // The columns are the value, the label on the work card and the label in the sheet.
    // "portuguese" is the row that tells them apart: the work card knows the language and shows
    // PT, while the sheet shows the first two letters, PO.
    const std::tuple<const char*, const char*, const char*> labels[] = {
        {"x", "X", "X"}, {"fra", "FR", "FR"}, {"portuguese", "PT", "PO"}, {"pt-BR", "PT", "PT"}, {"french", "FR", "FR"},
        {"", "", ""}, {"ZHO", "ZH", "ZH"}};
    for (const auto& [value, work, sheet] : labels) {
        EXPECT_EQ(edition_labels::workLanguageLabel(QLatin1String(value)), QLatin1String(work)) << value;
        EXPECT_EQ(edition_labels::sheetLanguageLabel(QLatin1String(value)), QLatin1String(sheet)) << value;
    }
    const QString late = QString(90, u'a') + u' ' + QString(30, u'b');  // 121 characters, last space at 90
    // The text is cut at 120 characters and then drawn back to the last space, so the cut "b" word
    // disappears completely and 90 letters remain.
    EXPECT_EQ(edition_labels::truncateSummary(late), QString(90, u'a') + QStringLiteral("..."));
    const QString early = QString(80, u'a') + u' ' + QString(40, u'b');
    // Here the last space is at 80, too early to cut back to without losing much of the text, so
    // the cut stays at 120 in the middle of a word.
    EXPECT_EQ(edition_labels::truncateSummary(early), early.left(120) + QStringLiteral("..."));
    // A summary of exactly 120 characters fits and gets no dots.
    EXPECT_EQ(edition_labels::truncateSummary(QString(120, u'c')), QString(120, u'c'));
}

// A sibling that shares both language and publisher comes first, then one sharing the language,
// then one sharing the publisher. Languages match across codes ("fr", "fre", "fra") and publishers
// whatever their case.
TEST(EditionLabels, ACoverlessEditionBorrowsTheClosestSiblingsCover) {
    const QList<BookMetadata> editions{
        edition(R"({"language":"fr","publisher":"Folio"})"),
        edition(R"({"language":"en","publisher":"Folio","cover_url":"http://c/publisher.jpg"})"),
        edition(R"({"language":"fre","publisher":"Other","cover_url":"http://c/language.jpg"})"),
        edition(R"({"language":"fra","publisher":"FOLIO","cover_url":"http://c/both.jpg"})"),
        edition(R"({"language":"de"})"),
    };
    EXPECT_EQ(edition_labels::fallbackCover(editions, 0), QStringLiteral("http://c/both.jpg"));
    // The first three editions leave out the one matching on both counts, so language has to win
    // over publisher.
    EXPECT_EQ(edition_labels::fallbackCover(editions.mid(0, 3), 0), QStringLiteral("http://c/language.jpg"));
    // The German edition shares nothing with the others, so it takes the first cover in the list.
    EXPECT_EQ(edition_labels::fallbackCover(editions, 4), QStringLiteral("http://c/publisher.jpg"));
    // No sibling has a cover to lend, so the result is empty.
    EXPECT_EQ(edition_labels::fallbackCover({editions[0], editions[4]}, 0), std::nullopt);
}

TEST(EditionLabels, PickerOrderAndFirstPage) {
    const BookMetadata both = edition(R"({"cover_url":"http://c/1","publisher":"P","isbn":"1"})");
    const BookMetadata cover = edition(R"({"cover_url":"http://c/2"})");
    const BookMetadata publisher = edition(R"({"publisher":"Q"})");
    const BookMetadata isbn = edition(R"({"isbn":"978-2-07-040850-X"})");
    const BookMetadata nothing = edition(R"({"title":"bare"})");
    // The input is the exact reverse of the expected order, so returning it unsorted would fail. A
    // cover outranks a publisher, which outranks an ISBN.
    const QList<BookMetadata> ordered = edition_labels::pickerOrder({nothing, isbn, publisher, cover, both});
    EXPECT_EQ(ordered, (QList<BookMetadata>{both, cover, publisher, isbn, nothing}));
    EXPECT_EQ(edition_labels::initialIndexFor(ordered, isbn), 3);
    // The edition is found by its ISBN without hyphens and whatever the case of the final X,
    // although its source differs.
    EXPECT_EQ(edition_labels::initialIndexFor(ordered, edition(R"({"isbn":"978207040850x","source":"elsewhere"})")), 3);
    // The ten-character number is not matched to the 978 one here, and an edition that is not
    // found opens the first page.
    EXPECT_EQ(edition_labels::initialIndexFor(ordered, edition(R"({"isbn":"207040850X"})")), 0);
    EXPECT_EQ(edition_labels::initialIndexFor(ordered, edition(R"({"title":"missing"})")), 0);
}

TEST(ExternalSearchRules, SourceOptionsAndRouteInputs) {
    using external_search_rules::SourceOption;
    SearchSourceSettings none;
    const QString all = QStringLiteral("All");
    // The option for all sources has no value, so it is written as "-" to keep its place in the
    // list visible.
    auto values = [](const QList<SourceOption>& options) {
        QStringList out;
        for (const SourceOption& o : options) out << o.value.value_or(QStringLiteral("-"));
        return out;
    };
    // With nothing configured, Inventaire and Open Library are offered; BnF joins them for a
    // French interface, as the next check shows.
    EXPECT_EQ(values(external_search_rules::sourceOptions(none, QStringLiteral("en"), all)),
              (QStringList{"-", "inventaire", "openlibrary"}));
    EXPECT_EQ(values(external_search_rules::sourceOptions(none, QStringLiteral("fr"), all)),
              (QStringList{"-", "inventaire", "openlibrary", "bnf"}));
    SearchSourceSettings set;
    // An explicit false removes a default source and an explicit true adds Google Books. Open
    // Library is not mentioned and keeps its default.
    set.enabled = {{QStringLiteral("inventaire"), false}, {QStringLiteral("google_books"), true}};
    EXPECT_EQ(values(external_search_rules::sourceOptions(set, QStringLiteral("en"), all)),
              (QStringList{"-", "openlibrary", "google_books"}));

    const auto inputs = [](const char* query) { return external_search_rules::routeInputs(QUrlQuery(QString::fromUtf8(query))); };
    EXPECT_EQ(inputs("q=dune").query, QStringLiteral("dune"));
    // Attach mode is asked for with "1"; the word "true" does not switch it on, even with a title
    // present.
    EXPECT_FALSE(inputs("attach=true&title=Dune").attach);
    // The encoded blanks around the title are decoded and then trimmed.
    const auto attach = inputs("attach=1&title=%20Dune%20&author=Frank%20Herbert");
    EXPECT_TRUE(attach.attach);
    EXPECT_EQ(attach.attachTitle, QStringLiteral("Dune"));
    EXPECT_EQ(attach.attachAuthor, QStringLiteral("Frank Herbert"));
}

}  // namespace
