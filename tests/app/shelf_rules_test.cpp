// The shelf screens' rules over a flat shelf list, case by case.

#include <gtest/gtest.h>

#include <QUrlQuery>

#include "models/tag.h"
#include "screens/shelves/shelf_rules.h"

namespace {

using shelf_rules::BrowserLevel;

// A missing total stays unset, which the rules treat differently from a total of 0. Passing {} as
// the parent makes a root shelf.
Tag shelf(const char* id, const char* name, std::optional<const char*> parent = std::nullopt, int count = 0,
          std::optional<int> total = std::nullopt) {
    Tag::Fields f;
    f.id = QString::fromUtf8(id);
    f.name = QString::fromUtf8(name);
    if (parent) f.parentId = QString::fromUtf8(*parent);
    f.count = count;
    f.totalCount = total;
    return Tag(std::move(f));
}

QStringList idsOf(const QList<Tag>& tags) {
    QStringList out;
    for (const Tag& t : tags) out << t.id();
    return out;
}

// Writes a level as its crumbs, " @ " and the current shelf. With A and B as crumbs and C open it
// is "a/b @ c"; the current shelf is not among the crumbs, so a shelf opened from the root reads "
// @ a".
QString levelText(const BrowserLevel& level) {
    return idsOf(level.breadcrumb).join(QLatin1Char('/')) + QStringLiteral(" @ ") +
           (level.current ? level.current->id() : QStringLiteral("root"));
}

// A (B (C), D), E, an orphan F under a missing parent, and G under C.
QList<Tag> sampleTree() {
    // The tests pick shelves by their position in this list, so its order matters: 0 is A, 3 is
    // the leaf D and 6 is G. D has a total of 2 below its count of 4 on purpose, to exercise the
    // lower limit of zero.
    return {shelf("a", "A", {}, 2, 4), shelf("b", "B", "a", 3, 3), shelf("c", "C", "b", 1, 6), shelf("d", "D", "a", 4, 2),
            shelf("e", "E", {}, 5, 5), shelf("f", "F", "missing", 9, 9), shelf("g", "G", "c", 0, 1)};
}

TEST(ShelfRules, CountsFollowTheOwnershipScope) {
    struct Case {
        int count;
        std::optional<int> total;
        std::optional<QString> scope;
        int shown;
    };
    // not_owned is the total less the count: 7 - 2 = 5, while 3 - 5 = -2 becomes 0. Without a
    // total the count stands in for it, so 4 - 4 leaves 0. No scope reads like the library and
    // shows the count.
    const Case cases[] = {
        {5, 3, QStringLiteral("not_owned"), 0},  // never below zero
        {5, 3, QStringLiteral("all"), 3},
        {5, 3, std::nullopt, 5},
        {2, 7, QStringLiteral("not_owned"), 5},
        {2, 7, QStringLiteral("library"), 2},
        {2, 7, QStringLiteral("everything"), 2},  // an unknown scope counts as the library
        {4, std::nullopt, QStringLiteral("all"), 4},  // no total: the count
        {4, std::nullopt, QStringLiteral("not_owned"), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shelf_rules::shelfCount(shelf("x", "X", {}, c.count, c.total), c.scope), c.shown)
            << c.count << "/" << c.total.value_or(-1) << " " << c.scope.value_or(QStringLiteral("-")).toStdString();
    }
}

// The limit of zero applies to each shelf before adding. For A under not_owned that gives 8;
// taking the summed counts from the summed totals would give 16 - 10 = 6, because D's -2 would eat
// into the others.
TEST(ShelfRules, AggregatedCountsAddEveryDescendantUnderTheScope) {
    const QList<Tag> tags = sampleTree();
    struct Case {
        const char* id;
        std::optional<QString> scope;
        int shown;
    };
    const Case cases[] = {
        // A + B + C + D + G
        {"a", std::nullopt, 2 + 3 + 1 + 4 + 0},
        {"a", QStringLiteral("all"), 4 + 3 + 6 + 2 + 1},
        // Each term on its own: A 2, B 0, C 5, D 0 (not -2), G 1.
        {"a", QStringLiteral("not_owned"), 2 + 0 + 5 + 0 + 1},
        {"b", std::nullopt, 3 + 1 + 0},
        {"g", QStringLiteral("all"), 1},
        {"e", std::nullopt, 5},
    };
    for (const Case& c : cases) {
        // Dereferenced without a check, so each case has to name a shelf of the sample tree.
        const Tag& t = *std::find_if(tags.begin(), tags.end(), [&](const Tag& x) { return x.id() == QLatin1String(c.id); });
        EXPECT_EQ(shelf_rules::aggregatedCount(t, tags, c.scope), c.shown) << c.id;
    }
}

// ShelfCounts is built once for a list and a scope and then asked per shelf, while childrenOf and
// aggregatedCount go through the list on each call. This test only proves that the two agree; the
// numbers themselves are pinned by the tests above. When a counting rule changes, both ways have
// to change together.
TEST(ShelfRules, CountsReadOnceAgreeWithCountingEachShelf) {
    QList<Tag> tags = sampleTree();
    // A loop (H under I under H) and a shelf known by name only, under A.
    tags << shelf("h", "H", "i", 1, 2) << shelf("i", "I", "h", 3, 3) << shelf("", "Loose", "a", 7, 7);
    for (const std::optional<QString>& scope : {std::optional<QString>(), std::optional<QString>(QStringLiteral("all")),
                                                std::optional<QString>(QStringLiteral("not_owned"))}) {
        // The scope is fixed when the counts are built, so each scope needs its own object.
        const shelf_rules::ShelfCounts counts(tags, scope);
        for (const Tag& t : tags) {
            EXPECT_EQ(counts.children(t), shelf_rules::childrenOf(t, tags).size()) << t.name().toStdString();
            EXPECT_EQ(counts.aggregated(t), shelf_rules::aggregatedCount(t, tags, scope))
                << t.name().toStdString() << " " << scope.value_or(QStringLiteral("-")).toStdString();
        }
    }
}

TEST(ShelfRules, TheRootShowsTheRootShelvesAndALevelItsChildren) {
    const QList<Tag> tags = sampleTree();
    EXPECT_EQ(idsOf(shelf_rules::visibleTags(shelf_rules::root(), tags)), QStringList({"a", "e"}));  // F is an orphan
    BrowserLevel atA{tags.at(0), {}};
    // Only the direct children: C and G lie deeper and are not shown at A's level.
    EXPECT_EQ(idsOf(shelf_rules::visibleTags(atA, tags)), QStringList({"b", "d"}));
    EXPECT_TRUE(shelf_rules::hasChildren(tags.at(1), tags));
    EXPECT_FALSE(shelf_rules::hasChildren(tags.at(3), tags));
}

TEST(ShelfRules, LevelMovesKeepTheBreadcrumb) {
    const QList<Tag> tags = sampleTree();
    const Tag& a = tags.at(0);
    const Tag& b = tags.at(1);
    const Tag& c = tags.at(2);
    const Tag& d = tags.at(3);

    BrowserLevel level = shelf_rules::root();
    // opened() gives no level for a shelf without children. The calls below dereference its result
    // unchecked, which holds because A, B and C each have a child in the sample tree.
    EXPECT_FALSE(shelf_rules::opened(level, d, tags)) << "a leaf opens its books, not a level";
    level = *shelf_rules::opened(level, a, tags);
    EXPECT_EQ(levelText(level), " @ a");
    // The shelf that was open becomes the last crumb. Opening A from the root added none, since
    // the root is no shelf; opening B now adds A.
    level = *shelf_rules::opened(level, b, tags);
    EXPECT_EQ(levelText(level), "a @ b");
    level = *shelf_rules::opened(level, c, tags);
    EXPECT_EQ(levelText(level), "a/b @ c");

    struct Case {
        const char* name;
        std::function<BrowserLevel(const BrowserLevel&)> move;
        const char* after;
    };
    // All moves start from "a/b @ c". Jumping to a crumb makes it the current shelf and keeps just
    // the crumbs before it, so entry 1 gives "a @ b". An index past the end leaves the level as it
    // is.
    const Case cases[] = {
        {"back", [](const BrowserLevel& l) { return shelf_rules::back(l); }, "a @ b"},
        {"jump to the first entry", [](const BrowserLevel& l) { return shelf_rules::jumpTo(l, 0); }, " @ a"},
        {"jump to the second entry", [](const BrowserLevel& l) { return shelf_rules::jumpTo(l, 1); }, "a @ b"},
        {"jump out of range", [](const BrowserLevel& l) { return shelf_rules::jumpTo(l, 5); }, "a/b @ c"},
        {"root", [](const BrowserLevel&) { return shelf_rules::root(); }, " @ root"},
    };
    // The moves return a new level and leave the one they get alone, so each case starts from the
    // same place.
    for (const Case& move : cases) EXPECT_EQ(levelText(move.move(level)), move.after) << move.name;
    // From "a/b @ c" the steps are "a @ b", " @ a" and the root.
    EXPECT_EQ(levelText(shelf_rules::back(shelf_rules::back(shelf_rules::back(level)))), " @ root");
}

TEST(ShelfRules, TheLevelIsFoundAgainAfterAReload) {
    const Tag a = shelf("a", "A");
    const Tag b = shelf("b", "B", "a");
    const Tag c = shelf("c", "C", "b");
    struct Case {
        const char* name;
        BrowserLevel before;
        QList<Tag> reloaded;
        const char* after;
    };
    // Crumbs are looked up again in the new list up to the first one missing. The level then stays
    // if it still exists and has children; otherwise the last crumb found takes its place, or the
    // root if there is none. The fallback crumb needs no children of its own: with just A left,
    // the level is A.
    const Case cases[] = {
        {"nothing changed", {b, {a}}, {a, b, c}, "a @ b"},
        {"the level's only sub-shelf was deleted", {b, {a}}, {a, b}, " @ a"},
        {"a root level lost its sub-shelves", {a, {}}, {a}, " @ root"},
        {"the level itself was deleted", {b, {a}}, {a}, " @ a"},
        {"the first crumb is gone, the level still has children", {b, {shelf("z", "Z")}}, {b, c}, " @ b"},
        {"the crumbs stop at the first missing one", {c, {a, shelf("y", "Y")}}, {a, shelf("b", "B", "a"), c, shelf("d", "D", "c")}, "a @ c"},
        {"a renamed level stays, fresh", {b, {a}}, {a, shelf("b", "Bee", "a"), c}, "a @ b"},
        {"the root stays the root", {}, {a, b}, " @ root"},
    };
    for (const Case& c : cases) {
        const BrowserLevel after = shelf_rules::resolved(c.before, c.reloaded);
        EXPECT_EQ(levelText(after), c.after) << c.name;
    }
    // levelText() shows ids alone, so the fresh name is checked here. It proves that the level
    // holds the reloaded shelf and not the old copy.
    const BrowserLevel renamed = shelf_rules::resolved({b, {a}}, {a, shelf("b", "Bee", "a"), c});
    EXPECT_EQ(renamed.current->name(), "Bee");
}

TEST(ShelfRules, AShelfCannotMoveUnderItselfOrItsDescendants) {
    const QList<Tag> tags = sampleTree();
    struct Case {
        std::optional<int> moving;
        QStringList offered;
    };
    // moving is a position in the sample tree. For A at 0, the shelves A, B, C, D and G drop out,
    // which leaves E and the orphan F. For C at 2, just C and G drop out. Offering a descendant
    // would let a move close a loop in the parent links.
    const Case cases[] = {
        {std::nullopt, {"a", "b", "c", "d", "e", "f", "g"}},  // a new shelf may go anywhere
        {0, {"e", "f"}},
        {1, {"a", "d", "e", "f"}},  // its own parent is offered
        {2, {"a", "b", "d", "e", "f"}},
        {6, {"a", "b", "c", "d", "e", "f"}},
    };
    for (const Case& c : cases) {
        const std::optional<Tag> moving = c.moving ? std::optional<Tag>(tags.at(*c.moving)) : std::nullopt;
        EXPECT_EQ(idsOf(shelf_rules::parentChoices(tags, moving)), c.offered) << c.moving.value_or(-1);
    }
}

TEST(ShelfRules, CountedTextsPickTheSingularForOneOnly) {
    // Stands in for the translations: two known texts, and any other key is returned as it is.
    const TranslateFn texts = [](const QString& key) {
        if (key == QLatin1String("sub_shelves_count")) return QStringLiteral("%d sub-shelf");
        if (key == QLatin1String("sub_shelves_count_plural")) return QStringLiteral("%d sub-shelves");
        return key;
    };
    struct Case {
        int n;
        const char* text;
    };
    // Every number but 1 takes the key with _plural added, 0 and 21 included.
    for (const Case& c : {Case{0, "0 sub-shelves"}, Case{1, "1 sub-shelf"}, Case{2, "2 sub-shelves"}, Case{21, "21 sub-shelves"}}) {
        EXPECT_EQ(shelf_rules::plural(texts, QStringLiteral("sub_shelves_count"), c.n), c.text) << c.n;
    }
    // The key has no translation and so no %d to fill in; it comes back unchanged, without the 3.
    EXPECT_EQ(shelf_rules::plural(texts, QStringLiteral("displayed_books_count"), 3), "displayed_books_count_plural");
}

TEST(ShelfRules, ASubtreeIsDeletedChildrenFirst) {
    // A with children B and D (in this order), C under B.
    const QList<Tag> tags = {shelf("a", "A"), shelf("b", "B", "a"), shelf("d", "D", "a"), shelf("c", "C", "b"), shelf("e", "E")};
    // B's whole branch comes before its sibling D, and A comes last: a shelf is listed only after
    // everything below it, so deleting in this order leaves no child without its parent.
    EXPECT_EQ(idsOf(shelf_rules::deletionOrder(tags.at(0), tags)), QStringList({"c", "b", "d", "a"}));
    EXPECT_EQ(idsOf(shelf_rules::deletionOrder(tags.at(1), tags)), QStringList({"c", "b"}));
    EXPECT_EQ(idsOf(shelf_rules::deletionOrder(tags.at(4), tags)), QStringList({"e"}));
    // A loop in the parent links is walked once.
    const QList<Tag> loop = {shelf("x", "X", "y"), shelf("y", "Y", "x")};
    // Y is X's child and X is Y's, but X is already being visited, so the walk stops there and
    // lists each shelf once.
    EXPECT_EQ(idsOf(shelf_rules::deletionOrder(loop.at(0), loop)), QStringList({"y", "x"}));
}

TEST(ShelfRules, AShelfIsHandedOnByItsName) {
    // Left as they are, "&" would end the value, "#" would start a fragment and "%" would start an
    // escape. The names therefore have to survive the way into the location and back out.
    for (const char* name : {"Science Fiction", "Tom & Jerry", "a+b", "50% off", "Déjà vu", "x#y?z"}) {
        const QString location = shelf_rules::booksLocation(QString::fromUtf8(name));
        ASSERT_TRUE(location.startsWith("/shelves?tag=")) << location.toStdString();
        // The first "?" in the location is the one before the query, so everything after it is
        // parsed as the query, including an encoded "?" of the name.
        const QUrlQuery query(location.mid(location.indexOf('?') + 1));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("tag"), QUrl::FullyDecoded), QString::fromUtf8(name)) << name;
    }
    Tag::Fields f;
    f.id = QStringLiteral("id-1");
    f.name = QStringLiteral("Poems");
    f.path = QStringLiteral("Books > Verse");
    const QVariantMap args = shelf_rules::scanIntoShelfArgs(Tag(f));
    // shelfId carries the shelf's name and not its id "id-1"; shelfName carries the full path,
    // with the name at its end.
    EXPECT_EQ(args.value("shelfId").toString(), "Poems");
    EXPECT_EQ(args.value("shelfName").toString(), "Books > Verse > Poems");
    // toBool() also converts texts and numbers, so the type is checked separately.
    EXPECT_EQ(args.value("batch").metaType(), QMetaType::fromType<bool>());
    EXPECT_TRUE(args.value("batch").toBool());
}

}  // namespace
