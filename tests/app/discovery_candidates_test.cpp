// External suggestions from the discovery caches: missing series volumes and other works of an
// author, the edition and cover chosen for the reader, the keys that dismissals hold on to, and
// answers of the wrong shape read without failing.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "services/discovery_candidates.h"
#include "services/discovery_payload.h"

namespace {

// A text that does not parse gives an empty object, so a slip in a literal shows up later as
// missing fields and not as a failure here.
QJsonObject object(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Items keep their positions: one that is not an object becomes an empty object and is not
// skipped, so list[3] below is the fourth item of the JSON text.
QList<QJsonObject> editions(const char* json) {
    QList<QJsonObject> out;
    for (const QJsonValue& v : QJsonDocument::fromJson(QByteArray(json)).array()) out.append(v.toObject());
    return out;
}

// A card without an ISBN gives "-", so the result has one entry per card.
QStringList isbnsOf(const QList<Recommendation>& cards) {
    QStringList out;
    for (const Recommendation& r : cards) out.append(r.book().isbn().value_or(QStringLiteral("-")));
    return out;
}

QStringList titlesOf(const QList<Recommendation>& cards) {
    QStringList out;
    for (const Recommendation& r : cards) out.append(r.book().title());
    return out;
}

// The reader's languages are tried in order, and for each the first edition whose tag equals it or
// its base wins, in any letter case. If no language finds one, the first edition serves, so of
// these rows the empty list alone has no result.
TEST(DiscoveryCandidates, EditionChoiceFollowsTheReaderLanguages) {
    // The plain "fr" edition stands before the Canadian one. For fr-CA the base match on fr-1 is
    // met first, which shows that an exact tag further down does not outrank it.
    const char* three = R"([{"isbn": "en-1", "lang": "en"}, {"isbn": "fr-1", "lang": "fr"}, {"isbn": "ca-1", "lang": "FR-ca"}])";
    struct Case {
        const char* name;
        const char* editions;
        QStringList languages;
        std::optional<QString> isbn;
    };
    // French comes tenth and the other nine match nothing. If the choice stopped after eight
    // languages, it would fall back to the first edition, en-1, and not reach fr-1.
    QStringList ten{QStringLiteral("de"), QStringLiteral("it"), QStringLiteral("es"), QStringLiteral("pt"), QStringLiteral("nl"),
                    QStringLiteral("sv"), QStringLiteral("pl"), QStringLiteral("tr"), QStringLiteral("bg"), QStringLiteral("fr")};
    const Case cases[] = {
        {"exact tag in any case",
         R"([{"isbn": "en-1", "lang": "en"}, {"isbn": "ca-1", "lang": "FR-ca"}])",
         {QStringLiteral("fr-CA"), QStringLiteral("en")},
         QStringLiteral("ca-1")},
        {"the first edition that fits, by base or exactly", three, {QStringLiteral("fr-CA")}, QStringLiteral("fr-1")},
        {"through the base of the tag",
         R"([{"isbn": "en-1", "lang": "en"}, {"isbn": "fr-1", "lang": "fr"}])",
         {QStringLiteral("fr-CA"), QStringLiteral("en")},
         QStringLiteral("fr-1")},
        {"the first language that finds one", three, {QStringLiteral("en"), QStringLiteral("fr")}, QStringLiteral("en-1")},
        {"none matches: the first edition", three, {QStringLiteral("ja")}, QStringLiteral("en-1")},
        {"a dash at the start is no base", three, {QStringLiteral("-fr")}, QStringLiteral("en-1")},
        {"a language past the eighth still counts", three, ten, QStringLiteral("fr-1")},
        {"a lang of the wrong type is skipped",
         R"([{"isbn": "x", "lang": 5}, {"isbn": "fr-1", "lang": "fr"}])",
         {QStringLiteral("fr")},
         QStringLiteral("fr-1")},
        {"no editions", "[]", {QStringLiteral("fr")}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto chosen = DiscoveryCandidates::pickEdition(editions(c.editions), c.languages);
        ASSERT_EQ(chosen.has_value(), c.isbn.has_value()) << c.name;
        if (chosen) EXPECT_EQ(chosen->value(QStringLiteral("isbn")).toString(), *c.isbn) << c.name;
    }
}

TEST(DiscoveryCandidates, CoversComeOnlyFromWebAddresses) {
    struct Case {
        const char* url;
        bool accepted;
    };
    const Case cases[] = {
        {"https://covers.example/1.jpg", true}, {"http://covers.example/1.jpg", true},  {"HTTPS://covers.example/1.jpg", true},
        {"file:///etc/passwd", false},          {"qrc:/images/cover.png", false},       {"data:image/png;base64,AAAA", false},
        {"javascript:alert(1)", false},         {"/home/user/cover.jpg", false},        {"https:///no-host.jpg", false},
        {"http://localhost/c.jpg", false},      {"http://127.0.0.1:8000/c.jpg", false}, {"http://[::1]/c.jpg", false},
        {"http://192.168.1.20/c.jpg", false},   {"http://10.0.0.5/c.jpg", false},       {"http://172.20.1.1/c.jpg", false},
        {"http://169.254.1.1/c.jpg", false},    {"http://172.32.0.1/c.jpg", true},      {"ftp://covers.example/1.jpg", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(discovery_payload::isAcceptedCoverUrl(QString::fromLatin1(c.url)), c.accepted) << c.url;
    }
    const QList<QJsonObject> list = editions(
        R"([{"isbn": "a", "cover_url": "file:///etc/passwd"}, {"isbn": "b", "cover_url": ""},
            {"isbn": "c", "cover_url": "https://covers.example/c.jpg"}, {"isbn": "d", "cover_url": "https://covers.example/d.jpg"}])");
    // Edition d has a usable cover of its own, so that one is returned although c comes earlier.
    EXPECT_EQ(DiscoveryCandidates::pickCoverUrl(list[3], list), QStringLiteral("https://covers.example/d.jpg"));
    EXPECT_EQ(DiscoveryCandidates::pickCoverUrl(list[0], list), QStringLiteral("https://covers.example/c.jpg"))
        << "a refused cover of the chosen edition falls back to the others";
    // Editions a and b alone have no usable cover, so the result is empty. The chosen edition may
    // be absent too.
    EXPECT_EQ(DiscoveryCandidates::pickCoverUrl(std::nullopt, list.mid(0, 2)), std::nullopt);
}

// Fractions are cut towards zero: 3.9 becomes 3 and -3.9 becomes -3. Text may have blanks around
// the digits but no letters after them. 1e300 does not fit in 64 bits and gives nothing, like the
// values of other types.
TEST(DiscoveryCandidates, NumbersAreReadLeniently) {
    struct Case {
        const char* json;  // a one-item list
        std::optional<qint64> value;
    };
    const Case cases[] = {{"[3]", 3},     {"[3.9]", 3},   {"[-3.9]", -3}, {"[\" 3 \"]", 3}, {"[\"3a\"]", {}}, {"[\"\"]", {}},
                          {"[null]", {}}, {"[true]", {}}, {"[[3]]", {}},  {"[{}]", {}},     {"[1e300]", {}}};
    for (const Case& c : cases) {
        // Each value sits in a list because a Qt JSON document has to be an array or an object at
        // the top.
        const QJsonValue v = QJsonDocument::fromJson(QByteArray(c.json)).array().at(0);
        EXPECT_EQ(discovery_payload::asInt(v), c.value) << c.json;
    }
    // isInteger is stricter than asInt: 30.0 passes because its value is whole, while 30.5 is
    // refused and not cut to 30.
    EXPECT_TRUE(discovery_payload::isInteger(QJsonDocument::fromJson("[30]").array().at(0)));
    EXPECT_TRUE(discovery_payload::isInteger(QJsonDocument::fromJson("[30.0]").array().at(0)));
    EXPECT_FALSE(discovery_payload::isInteger(QJsonDocument::fromJson("[30.5]").array().at(0)));
}

TEST(DiscoveryCandidates, IdentityTestTriesIsbnsThenTitlesAndNames) {
    // The two indexes share no entry, so a hit tells which one was consulted. They store the
    // author's words in opposite orders, and both are found from other spellings below, since word
    // order does not count.
    const DiscoveryIdentityIndex owned = DiscoveryIdentityIndex::of(QStringList{QStringLiteral("978000000001X")}, QStringList{QStringLiteral("stone garden|voss mara")});
    const DiscoveryIdentityIndex members = DiscoveryIdentityIndex::of(QStringList{QStringLiteral("9780000000028")}, QStringList{QStringLiteral("glass orchard|mara voss")});
    struct Case {
        const char* name;
        QStringList titles;
        QStringList authors;
        const char* editions;
        bool withMembers;
        bool held;
    };
    // Apart from word order, title and names must agree in full: "The Stone Garden!" is not held
    // through the key for "stone garden", and "Mara" does not stand for "Mara Voss". Without an
    // author the title alone never decides.
    const Case cases[] = {
        {"owned ISBN written with hyphens, blanks and a small x",
         {QStringLiteral("Other title")},
         {},
         R"([{"isbn": " 978-0-00-000001-x "}])",
         false,
         true},
        {"owned key, name words in another order",
         {QStringLiteral("The Stone Garden!")},
         {QStringLiteral("Mara Voss")},
         "[]",
         false,
         false},
        {"owned key through word-sorting", {QStringLiteral("Stone  Garden")}, {QStringLiteral("Mara Voss")}, "[]", false, true},
        {"a name alone does not match", {QStringLiteral("Stone Garden")}, {QStringLiteral("Mara")}, "[]", false, false},
        {"filed in the series collection", {QStringLiteral("Glass Orchard")}, {QStringLiteral("Voss, Mara")}, "[]", true, true},
        {"members ISBN", {QStringLiteral("x")}, {}, R"([{"isbn": "9780000000028"}])", true, true},
        {"members not consulted for works",
         {QStringLiteral("Glass Orchard")},
         {QStringLiteral("Mara Voss")},
         R"([{"isbn": "9780000000028"}])",
         false,
         false},
        {"no authors: never held by title", {QStringLiteral("Stone Garden")}, {}, "[]", false, false},
        {"punctuation-only texts take no part",
         {QStringLiteral("---")},
         {QStringLiteral("...")},
         R"([{"isbn": 97800}])",
         false,
         false},
    };
    for (const Case& c : cases) {
        // A null pointer leaves the members out, and the owned books alone are consulted. "Glass
        // Orchard" is therefore held with the members and not held without them.
        EXPECT_EQ(DiscoveryCandidates::matchesLibraryIdentity(c.titles, c.authors, editions(c.editions), owned,
                                                              c.withMembers ? &members : nullptr),
                  c.held)
            << c.name;
    }
}

// The fields are filled by position: id, name, anchor ISBNs, then the ISBNs and the title keys of
// books already filed in the series. The four lookups stand for a named series, a blank name, an
// answer without a payload and a malformed one.
DiscoveryLookupInputs seriesInputs() {
    DiscoveryLookupInputs in;
    in.seriesLookups.append({QStringLiteral("col-garden"),
                             QStringLiteral("  Stone Garden "),
                             {},
                             {QStringLiteral("9780000000035")},
                             {QStringLiteral("glass orchard|voss mara")}});
    in.seriesLookups.append({QStringLiteral("col-unnamed"), QStringLiteral("  "), {}, {}, {}});
    in.seriesLookups.append({QStringLiteral("col-ambiguous"), QStringLiteral("A"), {}, {}, {}});
    in.seriesLookups.append({QStringLiteral("col-broken"), QStringLiteral("B"), {}, {}, {}});
    in.ownedIsbns = {QStringLiteral("9780000000011")};
    return in;
}

// Of ten entries in the long list three remain. Volume 1 is owned, 2 and 3 are filed by title key
// and by ISBN, and the last four lack a usable ordinal or title or are no object. The rest, 5, "4"
// and 9, are sorted by number.
TEST(DiscoveryCandidates, SeriesGapsInOrdinalOrderWithoutWhatTheLibraryHolds) {
    // The status of col-garden is "unavailable", yet its volumes are used: candidates depend on
    // the stored payload and not on how the latest request ended. No lookup asks for col-gone, so
    // it gives nothing.
    const QJsonObject cache = object(R"({
      "col-garden": {"at": 1, "status": "unavailable", "series": {"source_id": 77, "label": "Hub label", "volumes": [
        {"ordinal": 5, "title": "Fifth", "authors": ["Mara Voss", "Ann Kell"], "year": "2009",
         "editions": [{"isbn": "9780000000059", "lang": "en", "cover_url": "file:///etc/passwd"},
                      {"isbn": "9782000000059", "lang": "fr", "cover_url": "https://covers.example/5fr.jpg"}]},
        {"ordinal": 1, "title": "Owned by ISBN", "editions": [{"isbn": "978-0-00-000001-1"}]},
        {"ordinal": 2, "title": "Glass Orchard", "authors": ["Mara Voss"]},
        {"ordinal": 3, "title": "Filed by ISBN", "editions": [{"isbn": "9780000000035"}]},
        {"ordinal": "4", "title": "No editions"},
        {"ordinal": 9, "title": "  Ninth  ", "year": 2015.7, "editions": [{"lang": "en"}]},
        {"ordinal": "x", "title": "No usable ordinal"},
        {"ordinal": 6, "title": "   "},
        {"ordinal": 7, "title": 7},
        "not an object"]}},
      "col-unnamed": {"at": 1, "status": "resolved", "series": {"label": "From the hub", "volumes": [
        {"ordinal": 1, "title": "One", "editions": [{"isbn": "9781111111111"}]}]}},
      "col-ambiguous": {"at": 1, "status": "ambiguous"},
      "col-broken": {"at": 1, "status": "resolved", "series": {"volumes": {"0": {"ordinal": 1, "title": "x"}}}},
      "col-gone": {"at": 1, "status": "resolved", "series": {"volumes": [{"ordinal": 1, "title": "x"}]}}
    })");
    // The base of fr-CA leads volume 5 to its French edition, although the English one is listed
    // first.
    const DiscoveryCandidateMap built = DiscoveryCandidates::buildSeries(cache, seriesInputs(), {QStringLiteral("fr-CA")});
    ASSERT_EQ(built.size(), 2) << "only lookups with candidates; a list field of the wrong type gives none, no failure";
    EXPECT_EQ(built[0].first, QStringLiteral("col-garden"));
    EXPECT_EQ(built[1].first, QStringLiteral("col-unnamed"));

    const QList<Recommendation>& garden = built[0].second;
    // Blanks around a title are kept as they came, while a title made of blanks alone rules the
    // volume out.
    EXPECT_EQ(titlesOf(garden),
              (QStringList{QStringLiteral("No editions"), QStringLiteral("Fifth"), QStringLiteral("  Ninth  ")}));
    const Recommendation& fifth = garden[1];
    EXPECT_EQ(fifth.book().isbn(), QStringLiteral("9782000000059"));
    EXPECT_EQ(fifth.book().coverUrl(), QStringLiteral("https://covers.example/5fr.jpg"));
    EXPECT_EQ(fifth.book().author(), QStringLiteral("Mara Voss, Ann Kell"));
    EXPECT_EQ(fifth.book().publicationYear(), 2009);
    EXPECT_FALSE(fifth.book().owned());
    EXPECT_FALSE(fifth.book().isPrivate());
    EXPECT_FALSE(fifth.book().id().has_value());
    EXPECT_EQ(fifth.source(), QStringLiteral("external"));
    // The key follows the chosen edition and so the reader's languages: with English as the
    // language it would be isbn:9780000000059.
    EXPECT_EQ(fifth.key(), QStringLiteral("isbn:9782000000059"));
    EXPECT_EQ(fifth.seriesKey(), QStringLiteral("col-garden"));
    ASSERT_EQ(fifth.reasons().size(), 1);
    EXPECT_EQ(fifth.reasons()[0].kind, QStringLiteral("series_missing_volume"));
    EXPECT_EQ(fifth.reasons()[0].detail, QStringLiteral("5"));
    // The series name is the lookup's own, trimmed. "Hub label" would be used only if that name
    // were blank, as for col-unnamed.
    const QMap<QString, QString> params{{QStringLiteral("ordinal"), QStringLiteral("5")},
                                        {QStringLiteral("series"), QStringLiteral("Stone Garden")}};
    EXPECT_EQ(fifth.reasons()[0].params, params);

    const Recommendation& fourth = garden[0];
    EXPECT_EQ(fourth.book().isbn(), std::nullopt);
    EXPECT_EQ(fourth.book().coverUrl(), std::nullopt);
    EXPECT_EQ(fourth.book().author(), std::nullopt);
    // Without an ISBN the key joins the source_id of the series and the ordinal: 77 and "4" give
    // series:77:4.
    EXPECT_EQ(fourth.key(), QStringLiteral("series:77:4"));
    EXPECT_EQ(garden[2].key(), QStringLiteral("series:77:9")) << "an edition without an ISBN keys by the ordinal";
    EXPECT_EQ(garden[2].book().publicationYear(), 2015);

    const Recommendation& unnamed = built[1].second.at(0);
    EXPECT_EQ(unnamed.reasons()[0].params->value(QStringLiteral("series")), QStringLiteral("From the hub"));
}

// The cached answers for "Mara Voss" and "Voss, Mara" carry the same source_id, so the order of
// these two lookups decides which one receives the cards.
DiscoveryLookupInputs authorInputs() {
    DiscoveryLookupInputs in;
    in.authorLookups.append({QStringLiteral("Mara Voss"), {}});
    in.authorLookups.append({QStringLiteral("Voss, Mara"), {}});
    in.authorLookups.append({QStringLiteral("Ann Kell"), {}});
    in.authorLookups.append({QStringLiteral("Broken"), {}});
    in.ownedIsbns = {QStringLiteral("9780000000011")};
    // This key fits only the alternative title of "Salt Letters", so that work is left out only if
    // its other titles are compared as well.
    in.ownedTitleAuthorKeys = {QStringLiteral("lettres de sel|voss mara")};
    return in;
}

// The twelve generated works are stored with rising edition counts, the reverse of the order
// expected from the build.
QJsonObject authorCache() {
    QJsonArray works;
    for (int i = 1; i <= 12; ++i) {
        works.append(QJsonObject{{QStringLiteral("title"), QStringLiteral("Work %1").arg(i)},
                                 {QStringLiteral("editions_count"), i},
                                 {QStringLiteral("editions"),
                                  QJsonArray{QJsonObject{{QStringLiteral("isbn"),
                                                          QStringLiteral("97800000010%1").arg(i, 2, 10, QLatin1Char('0'))}}}}});
    }
    // "Winter Hours" has its count as text and "Quiet Rooms" has none. The last three entries,
    // with a blank title, no title and no object, are passed over.
    QJsonObject cache = object(R"({
      "Mara Voss": {"at": 1, "status": "resolved", "author": {"source_id": "a-voss", "works": [
        {"title": "Salt Letters", "titles": ["Lettres de sel"], "editions_count": 9},
        {"title": "The Stone Garden", "editions": [{"isbn": "9780000000011"}]},
        {"title": "Winter Hours", "editions_count": "12", "authors": ["Mara Voss", "Ann Kell"], "year": 2020},
        {"title": "Quiet Rooms", "editions": [{"lang": "fr"}]},
        {"title": "  "}, {"editions_count": 50}, 12]}},
      "Voss, Mara": {"at": 1, "status": "resolved", "author": {"source_id": "a-voss", "works": [{"title": "Again"}]}},
      "Broken": {"at": 1, "status": "resolved", "author": {"source_id": "x", "works": "not a list"}}
    })");
    cache.insert(QStringLiteral("Ann Kell"),
                 QJsonObject{{QStringLiteral("at"), 1},
                             {QStringLiteral("status"), QStringLiteral("resolved")},
                             {QStringLiteral("author"), QJsonObject{{QStringLiteral("works"), works}}}});
    return cache;
}

// Sorting by edition count has to come before the cut to the limit; the other way round, Work 12,
// stored last, could be lost.
TEST(DiscoveryCandidates, AuthorWorksByEditionCountOncePerAuthorWithinTheLimit) {
    const DiscoveryCandidateMap built = DiscoveryCandidates::buildAuthors(authorCache(), authorInputs(), {});
    ASSERT_EQ(built.size(), 2) << "the second name of one author and a malformed answer give nothing";
    // Groups follow the order of the lookups; by name, Ann Kell would come first.
    EXPECT_EQ(built[0].first, QStringLiteral("Mara Voss"));
    const QList<Recommendation>& voss = built[0].second;
    EXPECT_EQ(titlesOf(voss), (QStringList{QStringLiteral("Winter Hours"), QStringLiteral("Quiet Rooms")}))
        << "held by an alternative title and by ISBN: left out; most editions first";
    EXPECT_EQ(voss[0].book().author(), QStringLiteral("Mara Voss, Ann Kell"));
    EXPECT_EQ(voss[0].book().publicationYear(), 2020);
    // With no ISBN, the key joins the author's source_id and the title in lower case.
    EXPECT_EQ(voss[0].key(), QStringLiteral("author:a-voss:winter hours"));
    EXPECT_EQ(voss[1].book().author(), QStringLiteral("Mara Voss")) << "the lookup's name when the work names nobody";
    EXPECT_EQ(voss[0].reasons()[0].kind, QStringLiteral("author_completion"));
    EXPECT_EQ(voss[0].reasons()[0].detail, QStringLiteral("Mara Voss"));
    EXPECT_EQ(voss[0].reasons()[0].params, (QMap<QString, QString>{{QStringLiteral("author"), QStringLiteral("Mara Voss")}}));
    EXPECT_FALSE(voss[0].seriesKey().has_value());

    const QList<Recommendation>& kell = built[1].second;
    ASSERT_EQ(kell.size(), DiscoveryCandidates::kAuthorLimit);
    EXPECT_EQ(kell[0].book().title(), QStringLiteral("Work 12"));
    EXPECT_EQ(kell[0].key(), QStringLiteral("isbn:9780000001012"));

    // The explicit list takes the place of the author lookups in the inputs, so Ann Kell alone is
    // built although the inputs name four.
    const DiscoveryCandidateMap visit =
        DiscoveryCandidates::buildAuthors(authorCache(), authorInputs(), {}, DiscoveryCandidates::kVisitLimit,
                                          QList<DiscoveryAuthorLookup>{{QStringLiteral("Ann Kell"), {}}});
    ASSERT_EQ(visit.size(), 1);
    EXPECT_EQ(visit[0].second.size(), DiscoveryCandidates::kVisitLimit);
    // Ten cards of twelve works, from Work 12 down, end with Work 3.
    EXPECT_EQ(isbnsOf(visit[0].second).last(), QStringLiteral("9780000001003"));
}

// Unknown fields, nulls, empty inner lists and values of the wrong type are dropped one by one,
// and the fields beside them stay.
TEST(DiscoveryPayload, StoredFormKeepsOnlyWhatIsReadAndRefusesWrongTypesFieldByField) {
    const QJsonObject author = discovery_payload::projectAuthor(object(R"({
      "source": "reference", "source_id": 12, "label": null, "extra": "dropped",
      "works": [
        {"title": "T", "titles": ["T", "U", 3], "authors": [], "editions_count": 4, "year": null, "junk": 1,
         "editions": [{"isbn": "1", "lang": null, "cover_url": "file:///x", "price": 3}, {"lang": null}, "x"]},
        {"title": "V", "titles": "not a list", "authors": {"a": 1}, "editions": "not a list"},
        "not an object"]})"));
    // The titles lose "T", which repeats the main title, and the number 3. An edition left with no
    // field goes altogether, and the local cover address is refused here, before a card is ever
    // built.
    const QJsonObject expected = object(R"({
      "source": "reference", "source_id": 12,
      "works": [{"title": "T", "titles": ["U"], "editions_count": 4, "editions": [{"isbn": "1"}]}, {"title": "V"}]})");
    EXPECT_EQ(author, expected) << QJsonDocument(author).toJson().constData();

    // The main list is treated differently from the inner ones: a wrong type gives an empty list,
    // not a missing field.
    EXPECT_EQ(discovery_payload::projectSeries(object(R"({"source_id": "s", "volumes": "oops"})")),
              object(R"({"source_id": "s", "volumes": []})"));

    // Bounded: counts, then the size of the stored text.
    QJsonArray many;
    // The cover addresses alone make 300 x 30 x 223 = 2,007,000 characters, all of which count
    // towards the size before any cut.
    for (int i = 0; i < 300; ++i) {
        QJsonArray eds;
        for (int e = 0; e < 30; ++e) {
            eds.append(QJsonObject{
                {QStringLiteral("isbn"), QStringLiteral("97800000%1").arg(e)},
                {QStringLiteral("cover_url"), QStringLiteral("https://covers.example/") + QString(200, QLatin1Char('c'))}});
        }
        many.append(QJsonObject{{QStringLiteral("ordinal"), i},
                                {QStringLiteral("title"), QString(100, QLatin1Char('t'))},
                                {QStringLiteral("editions"), eds}});
    }
    const QJsonObject big = discovery_payload::projectSeries(QJsonObject{{QStringLiteral("volumes"), many}});
    const QJsonArray kept = big.value(QStringLiteral("volumes")).toArray();
    // An empty result would meet all the upper bounds below, so it is ruled out first.
    EXPECT_GT(kept.size(), 0);
    EXPECT_LE(kept.size(), discovery_payload::kMaxVolumes);
    EXPECT_LE(kept.at(0).toObject().value(QStringLiteral("editions")).toArray().size(), discovery_payload::kMaxEditions);
    EXPECT_LE(QJsonDocument(big).toJson(QJsonDocument::Compact).size(), discovery_payload::kMaxPayloadBytes);
    EXPECT_EQ(kept.at(0).toObject().value(QStringLiteral("ordinal")).toInt(), 0) << "the first volumes are kept";
}

}  // namespace
