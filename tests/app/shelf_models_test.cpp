// The shelf tree rules of Tag and the small collection, note and quote models.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "corewire/records/core_tag.h"
#include "models/book_note.h"
#include "models/collection.h"
#include "models/collection_book.h"
#include "models/json_type_error.h"
#include "models/quote.h"
#include "models/recommendation.h"
#include "models/tag.h"
#include "support/json_text.h"

namespace {

using test_support::jsonObject;

// totalCount is left unset here, so tests that need one build their Tag directly.
Tag tag(const char* id, const char* name, std::optional<QString> parent, int count = 0, const char* path = "") {
    return Tag({.id = id, .name = name, .parentId = std::move(parent), .path = path, .count = count});
}

// Keeps the list's order, so the comparisons check the order of the results as well as their
// members.
QStringList ids(const QList<Tag>& tags) {
    QStringList out;
    for (const Tag& t : tags) out.append(t.id());
    return out;
}

TEST(TagTree, GettersOverAFlatList) {
    // The tree is A with B, Unstored and E below it, C below B, and D as a second root. The counts
    // differ from each other, so a wrong sum shows which shelf was missed or added.
    const QList<Tag> tags{tag("A", "A", std::nullopt, 1), tag("B", "B", "A", 2), tag("C", "C", "B", 3),
                          tag("D", "D", std::nullopt, 5), tag("", "Unstored", "A", 7), tag("E", "E", "A", 4)};
    struct Case {
        const char* id;
        QStringList descendants;
        int aggregated;
    };
    // A is 1 + 2 + 3 + 4 = 10: the 7 of Unstored is left out, and so is its entry among the
    // descendants. B is 2 + 3 = 5.
    const Case cases[] = {
        {"A", {"B", "C", "E"}, 10},
        {"B", {"C"}, 5},
        {"D", {}, 5},
    };
    for (const Case& c : cases) {
        // The iterator is dereferenced unchecked, so every id in the cases has to be in the list.
        const Tag& t = *std::find_if(tags.begin(), tags.end(), [&](const Tag& x) { return x.id() == c.id; });
        EXPECT_EQ(Tag::getDescendantIds(c.id, tags), c.descendants) << c.id;
        EXPECT_EQ(Tag::getAggregatedCount(t, tags), c.aggregated) << c.id;
    }
    EXPECT_EQ(ids(Tag::getRootTags(tags)), (QStringList{"A", "D"}));
    // Unlike the descendants, the direct children do include Unstored. The parentheses keep the
    // commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(ids(Tag::getDirectChildren("A", tags)), (QStringList{"B", "", "E"}));
}

// X and Y are each other's parent and Z is its own. The walk leaves out the shelf it started from,
// so X yields Y alone and Z yields nothing.
TEST(TagTree, CyclicParentLinksStillTerminate) {
    const QList<Tag> loop{tag("X", "X", "Y", 1), tag("Y", "Y", "X", 2), tag("Z", "Z", "Z", 3)};
    struct Case {
        const char* id;
        QStringList descendants;
    };
    const Case cases[] = {{"X", {"Y"}}, {"Y", {"X"}}, {"Z", {}}};
    for (const Case& c : cases) EXPECT_EQ(Tag::getDescendantIds(c.id, loop), c.descendants) << c.id;
    // X and Y are counted once each: 1 + 2 = 3.
    EXPECT_EQ(Tag::getAggregatedCount(loop[0], loop), 3);
}

TEST(TagTree, NamesWithDescendantsAndLookupByName) {
    const QList<Tag> tags{tag("F", "Fiction", std::nullopt), tag("P", "Poetry", "F", 0, "Fiction"),
                          tag("H", " Haiku ", "P", 0, "Fiction > Poetry")};
    // Each shelf gives its full path and then its bare name, in lower case, parents before
    // children. Fiction has no path, so both are the same and it appears once. The spaces in "
    // Haiku " are kept, hence the two spaces after the last separator.
    EXPECT_EQ(Tag::getTagNamesWithDescendants(tags[0], tags),
              (QStringList{"fiction", "fiction > poetry", "poetry", "fiction > poetry >  haiku ", " haiku "}));
    EXPECT_EQ(Tag::getTagNamesWithDescendants(tags[2], tags), (QStringList{"fiction > poetry >  haiku ", " haiku "}));

    struct Case {
        std::optional<QString> name;
        std::optional<QString> found;
    };
    // The lookup ignores case and outer spaces on both sides: "haiku" finds " Haiku " and "
    // POETRY" finds "Poetry". No name finds nothing.
    const Case cases[] = {{"haiku", "H"}, {"  POETRY", "P"}, {"Drama", std::nullopt}, {std::nullopt, std::nullopt}};
    for (const Case& c : cases) {
        const auto t = Tag::byName(tags, c.name);
        EXPECT_EQ(t ? std::optional<QString>(t->id()) : std::nullopt, c.found) << c.name.value_or("null").toStdString();
    }
}

TEST(TagModel, JsonPathsPersistenceAndCopies) {
    // A numeric id is read as text, and a missing count leaves the total at 0.
    const Tag five = Tag::fromJson(jsonObject(R"({"id": 5, "name": "N"})"));
    EXPECT_EQ(five.id(), "5");
    EXPECT_EQ(five.path(), "");
    EXPECT_EQ(five.totalCount(), 0);
    EXPECT_TRUE(five.children().empty());
    // With both a uuid and an id the uuid wins. No total is given, so totalCount() falls back to
    // the count of 3.
    const Tag counted = Tag::fromJson(jsonObject(R"({"uuid": "u", "id": 1, "name": "Poetry", "path": "Fiction", "count": 3,
        "children": [{"name": "Haiku"}]})"));
    EXPECT_EQ(counted.id(), "u");
    EXPECT_EQ(counted.totalCount(), 3);
    EXPECT_EQ(counted.fullPath(), "Fiction > Poetry");
    ASSERT_EQ(counted.children().size(), 1u);
    // The child's path comes from its own JSON; nothing is put in front of it from the parent it
    // is nested in.
    EXPECT_EQ(counted.children()[0].fullPath(), "Haiku");
    // In turn: the name is missing, children is not a list, and an entry of children is not an
    // object.
    for (const char* bad : {R"({"id": "x"})", R"({"name": "N", "children": 3})", R"({"name": "N", "children": [1]})"})
        EXPECT_THROW(Tag::fromJson(jsonObject(bad)), ModelJsonTypeError) << bad;

    // The copy does not carry the total of 9 over, so totalCount() falls back to the count of 2.
    const Tag copy = Tag({.id = "t", .name = "T", .count = 2, .totalCount = 9}).copyWithChildren({five});
    EXPECT_EQ(copy.totalCount(), 2);
    EXPECT_EQ(copy.children().size(), 1u);

    struct Case {
        const char* id;
        bool persisted;
    };
    // The legacy: prefix marks a shelf as not persisted, even with nothing after it. The match is
    // case-sensitive, so "Legacy:x" is an ordinary id.
    const Case cases[] = {{"", false}, {"legacy:Poetry", false}, {"legacy:", false}, {"uuid-1", true}, {"Legacy:x", true}};
    for (const Case& c : cases) EXPECT_EQ(tag(c.id, "n", std::nullopt).isPersisted(), c.persisted) << c.id;
}

TEST(CollectionModel, SourcesAndJson) {
    struct Case {
        const char* source;
        bool favorites, series;
        std::optional<QString> curated;
    };
    // Sources are matched whole, so "favorite" is not the favorites collection. "curated:" with no
    // id behind it gives no list id rather than an empty one.
    const Case cases[] = {
        {"favorites", true, false, std::nullopt}, {"favorite", false, false, std::nullopt},
        {"series", false, true, std::nullopt},    {"curated:", false, false, std::nullopt},
        {"curated:abc", false, false, "abc"},     {"manual", false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const Collection col({.id = "i", .name = "n", .source = c.source});
        EXPECT_EQ(col.isFavorites(), c.favorites) << c.source;
        EXPECT_EQ(col.isSeries(), c.series) << c.source;
        EXPECT_EQ(col.curatedListId(), c.curated) << c.source;
    }
    const Collection read = Collection::fromJson(
        jsonObject(R"({"id": "c", "name": "N", "source": "manual", "created_at": "t1", "updated_at": "t2", "owned_books": null})"));
    EXPECT_EQ(read.totalBooks(), 0);
    EXPECT_EQ(read.description(), std::nullopt);
    EXPECT_EQ(Collection::fromJson(read.toJson()).updatedAt(), "t2");
    // created_at is missing here and that is an error, while the null owned_books above is read as
    // 0.
    EXPECT_THROW(Collection::fromJson(jsonObject(R"({"id": "c", "name": "N", "source": "manual", "updated_at": "t2"})")),
                 ModelJsonTypeError);
}

TEST(SmallModels, ReadStatusNoteDatesAndQuoteExpiry) {
    EXPECT_TRUE(CollectionBook({.readingStatus = "read"}).isRead());
    EXPECT_FALSE(CollectionBook({.readingStatus = "reading"}).isRead());
    EXPECT_FALSE(CollectionBook({}).isRead());

    const BookNote note = BookNote::fromCore({7, "b", "text", 3, "2024-05-01T10:00:00Z", "ignored"});
    EXPECT_EQ(note.id(), 7);
    EXPECT_EQ(note.page(), 3);
    EXPECT_TRUE(note.createdDateTime().has_value());
    // A date that cannot be read comes back as no value, so callers test has_value() and not
    // isValid().
    EXPECT_FALSE(BookNote({.createdAt = ""}).createdDateTime().has_value());
    EXPECT_FALSE(BookNote({.createdAt = "yesterday"}).createdDateTime().has_value());

    // A fixed time is handed to isExpired(), so the result does not depend on the clock.
    const QDateTime now = QDateTime::fromString("2024-05-02T12:00:00Z", Qt::ISODate);
    struct Case {
        const char* what;
        std::optional<QDateTime> cachedAt;
        bool expired;
    };
    // The limit is inclusive: an age of 86340 seconds is still fresh, 86400 is expired. A time in
    // the future gives a negative age and stays fresh.
    const Case cases[] = {
        {"never cached", std::nullopt, true},
        {"23 h 59 min ago", now.addSecs(-(24 * 3600 - 60)), false},
        {"exactly 24 h ago", now.addSecs(-24 * 3600), true},
        {"in the future", now.addSecs(48 * 3600), false},
    };
    for (const Case& c : cases) EXPECT_EQ(Quote({.text = "q", .cachedAt = c.cachedAt}).isExpired(now), c.expired) << c.what;

    const Quote empty = Quote::fromJson(QJsonObject());
    EXPECT_EQ(empty.text(), "");
    EXPECT_EQ(empty.source(), "");
    EXPECT_EQ(empty.author(), "Unknown");
    EXPECT_TRUE(empty.isExpired(now));
    const Quote full({"t", "a", "s", "c", "fr", now});
    const Quote back = Quote::fromJson(full.toJson());
    // std::tie binds references, so this compiles only while the getters return references and not
    // temporaries.
    EXPECT_EQ(std::tie(back.text(), back.author(), back.source(), back.coverUrl(), back.locale(), back.cachedAt()),
              std::tie(full.text(), full.author(), full.source(), full.coverUrl(), full.locale(), full.cachedAt()));
    // A cachedAt of the wrong type is an error and is not taken for a quote that was never cached.
    EXPECT_THROW(Quote::fromJson(jsonObject(R"({"cachedAt": 5})")), ModelJsonTypeError);
}

TEST(SmallModels, RecommendationDefaultsToTheLibrarySource) {
    const Recommendation r({.book = Book({.title = "T"}), .reasons = {{"same_author", "A", std::nullopt}}});
    EXPECT_EQ(r.source(), "library");
    EXPECT_EQ(r.key(), std::nullopt);
    EXPECT_EQ(r.reasons().size(), 1);
}

}  // namespace
