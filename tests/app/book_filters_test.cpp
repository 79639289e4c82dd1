// Which books the own book list shows: the predicates, the shelf rule and the filter pass with
// its hidden count.

#include <gtest/gtest.h>

#include "models/book.h"
#include "models/tag.h"
#include "utils/book_filters.h"

namespace {

using namespace book_filters;
using S = std::optional<QString>;

// Rows are positions in the index's own book list, so they mean something only together with the
// index that produced them.
QStringList titlesOf(const BookListIndex& index, const std::vector<int>& rows) {
    QStringList out;
    for (int i : rows) out.append(index.books()[i].title());
    return out;
}

// The path names the ancestors and leaves out the shelf itself: Crime below Fiction has the path
// "Fiction", and a top shelf has an empty one.
Tag shelf(const QString& id, const QString& name, const S& parent, const QString& path) {
    return Tag({.id = id, .name = name, .parentId = parent, .path = path});
}

TEST(BookFilters, Predicates) {
    // Designated initializers must follow the order in which the fields are declared, so a new
    // field has to be written in its proper place.
    const Book dune({.title = "Dune Messiah", .author = "Frank Herbert"});
    const Book byDune({.title = "Sand", .author = "Anne Dune"});
    const Book noAuthor({.title = "Sand"});
    const Book lentOwned({.title = "L", .owned = true, .isLent = true});
    const Book borrowed({.title = "B", .readingStatus = "borrowed", .owned = false, .isBorrowed = true});
    const Book wished({.title = "W", .owned = false, .wanted = true, .wishedBy = QStringList{"Ann", "Bob"}});
    const Book wantingStatus({.title = "W2", .readingStatus = "wanting", .owned = false});
    // Status set but empty, unlike noAuthor, where it was never set. Both must count as
    // uncategorized below.
    const Book emptyStatus({.title = "E", .readingStatus = ""});
    const Book read({.title = "R", .readingStatus = "read"});

    // The query is looked for anywhere in the title or the author, ignoring case. A missing author
    // is simply no match.
    EXPECT_TRUE(matchesSearchQuery(dune, "dune"));
    EXPECT_TRUE(matchesSearchQuery(byDune, "DUNE"));
    EXPECT_FALSE(matchesSearchQuery(noAuthor, "dune"));
    EXPECT_FALSE(matchesSearchQuery(dune, " messiah "));  // the query is not trimmed
    // A lone space is an ordinary query: it matches here because "Dune Messiah" contains one.
    EXPECT_TRUE(matchesSearchQuery(dune, " "));
    EXPECT_TRUE(matchesSearchQuery(noAuthor, ""));

    struct Scope {
        const Book* book;
        QString scope;
        bool showBorrowed;
        bool matches;
    };
    // The library scope takes owned and borrowed books, and switching showBorrowed off also
    // removes owned books that are lent out. Scope "all" ignores that switch, "not_owned" leaves
    // out borrowed books, and an unknown scope such as "anything" lets the wished book through.
    // The book read never sets owned yet is in the library, so books count as owned by default.
    const Scope scopes[] = {
        {&read, "library", true, true},    {&lentOwned, "library", true, true}, {&lentOwned, "library", false, false},
        {&lentOwned, "all", false, true},  {&borrowed, "library", true, true},  {&borrowed, "not_owned", true, false},
        {&wished, "library", true, false}, {&wished, "not_owned", true, true},  {&wished, "anything", true, true},
    };
    for (const Scope& c : scopes) {
        EXPECT_EQ(matchesOwnershipFilter(*c.book, c.scope, c.showBorrowed), c.matches)
            << c.book->title().toStdString() << " " << c.scope.toStdString() << " " << c.showBorrowed;
    }
    // The default view agrees with the library scope: a wished book stays out even with borrowed
    // books shown, and a borrowed one leaves when they are hidden.
    EXPECT_FALSE(matchesDefaultView(wished, true));
    EXPECT_FALSE(matchesDefaultView(borrowed, false));

    struct Status {
        const Book* book;
        QString status;
        bool matches;
    };
    // Some filters look at flags as well as the status text: lentOwned has no status and matches
    // "lent" through isLent, and wished matches "wanting" through its flag, while wantingStatus
    // matches through its text. Other values are compared exactly, so "Read" does not find "read".
    const Status statuses[] = {
        {&noAuthor, "uncategorized", true},
        {&emptyStatus, "uncategorized", true},
        {&borrowed, "uncategorized", false},
        {&borrowed, "borrowed", true},
        {&lentOwned, "lent", true},
        {&read, "lent", false},
        {&wished, "wanting", true},
        {&wantingStatus, "wanting", true},
        {&read, "wanting", false},
        {&read, "read", true},
        {&read, "Read", false},
        {&emptyStatus, "", true},
    };
    for (const Status& c : statuses) {
        EXPECT_EQ(matchesStatusFilter(*c.book, c.status), c.matches)
            << c.book->title().toStdString() << " " << c.status.toStdString();
    }

    // No wisher chosen lets every book pass. A chosen name must equal one of the book's wishers,
    // including case, so a book without wishers fails.
    EXPECT_TRUE(matchesWisherFilter(read, std::nullopt));
    EXPECT_TRUE(matchesWisherFilter(wished, QString("Bob")));
    EXPECT_FALSE(matchesWisherFilter(wished, QString("bob")));
    EXPECT_FALSE(matchesWisherFilter(read, QString("Bob")));
}

// B appears in two books but is listed once, at its first place, and the book without wishers adds
// nothing.
TEST(BookFilters, WishersInOrderOfFirstAppearance) {
    const QList<Book> books{Book({.title = "1", .wishedBy = QStringList{"A", "B"}}), Book({.title = "2"}),
                            Book({.title = "3", .wishedBy = QStringList{"B", "C"}})};
    EXPECT_EQ(wishersIn(books), (QStringList{"A", "B", "C"}));
}

// The predicate gathers lower-cased names and accepts a book if one of its subjects is among them.
// For Fiction these include "fiction", the child's plain name "crime" and its full path "fiction >
// crime". A filter that names no shelf in the tree contributes just its own text, so nothing below
// it can match.
TEST(BookFilters, ShelfPredicate) {
    // Two shelves share the name Crime under different parents, so a filter by that name has to
    // pick one: the first in the list.
    const QList<Tag> tree{shelf("1", "Fiction", std::nullopt, ""), shelf("2", "Crime", "1", "Fiction"),
                          shelf("3", "History", std::nullopt, ""), shelf("4", "Crime", "3", "History")};
    struct Case {
        S tagFilter;
        QStringList subjects;
        bool onShelf;
        const char* why;
    };
    const Case cases[] = {
        {"Fiction", {"FICTION > crime"}, true, "a child's full path, any case"},
        {"Fiction", {"Crime"}, true, "a child's plain name"},
        {" fiction ", {"Fiction"}, true, "the shelf is found trimmed, ignoring case"},
        {"Fiction", {"History"}, false, "another shelf"},
        {"Fiction", {}, false, "no subjects"},
        {"Crime", {"Crime"}, true, "first Crime shelf"},
        {"Crime", {"History > Crime"}, false, "the second Crime's path is not below the first"},
        {"Poetry", {"poetry"}, true, "unknown shelf: exact subject, any case"},
        {"Poetry", {"Poetry > Haiku"}, false, "unknown shelf: no descendants"},
    };
    for (const Case& c : cases) {
        const std::optional<ShelfPredicate> onShelf = ShelfPredicate::build(c.tagFilter, tree);
        // Guards the dereference on the next line.
        ASSERT_TRUE(onShelf);
        EXPECT_EQ((*onShelf)(Book({.title = "b", .subjects = c.subjects})), c.onShelf) << c.why;
    }
    // Without a shelf filter there is no predicate at all, which differs from a predicate that
    // matches no book.
    EXPECT_FALSE(ShelfPredicate::build(std::nullopt, tree));
    const std::optional<ShelfPredicate> none = ShelfPredicate::build(QString("Poetry"), {});
    EXPECT_EQ(none->names(), (QSet<QString>{"poetry"}));
}

// Counts books that are on the shelf but dropped by the ownership scope. Here a counts, b is owned
// and therefore visible, and c is unowned but on another shelf. Scope "all" drops nothing, so the
// count falls to 0.
TEST(BookFilters, HiddenByOwnershipCountsTheShelfOnly) {
    const QList<Book> books{Book({.title = "a", .subjects = QStringList{"S"}, .owned = false}),
                            Book({.title = "b", .subjects = QStringList{"S"}}),
                            Book({.title = "c", .subjects = QStringList{"T"}, .owned = false})};
    const ShelfPredicate onS = *ShelfPredicate::build(QString("S"), {});
    EXPECT_EQ(shelfBooksHiddenByOwnership(books, onS, "library", true), 1);
    EXPECT_EQ(shelfBooksHiddenByOwnership(books, onS, "all", true), 0);
}

// One library for every pass below; titles are unique and sorting is by title.
QList<Book> library() {
    // The shelf books cover each spelling of a subject: the shelf itself, the child's path in
    // lower case (Shelf 2) and the child's plain name (Shelf 3). Shelves 3 and 4 are not owned and
    // make up the hidden count, while Shelf 5 is borrowed and so depends on showBorrowed.
    return {
        Book({.title = "Arrakis", .readingStatus = "to_read", .author = "Dune Author"}),
        Book({.title = "Dune", .readingStatus = "read", .author = "Frank Herbert"}),
        Book({.title = "Wished", .owned = false, .wanted = true, .wishedBy = QStringList{"Ann"}}),
        Book({.title = "Wished too", .readingStatus = "wanting", .owned = false, .wishedBy = QStringList{"Bob"}}),
        Book({.title = "Lent", .readingStatus = "read", .owned = true, .isLent = true}),
        Book({.title = "Borrowed", .owned = false, .isBorrowed = true}),
        Book({.title = "Shelf 1", .subjects = QStringList{"Fiction"}}),
        Book({.title = "Shelf 2", .subjects = QStringList{"fiction > crime"}}),
        Book({.title = "Shelf 3", .subjects = QStringList{"Crime"}, .owned = false}),
        Book({.title = "Shelf 4", .subjects = QStringList{"Fiction"}, .owned = false}),
        Book({.title = "Shelf 5", .subjects = QStringList{"Fiction"}, .isBorrowed = true}),
    };
}

// The filters have an order of precedence. A non-empty search replaces all the others, ownership
// included, which is why unowned Shelf 3 turns up for " ". Otherwise a status filter widens an
// unset scope to all, while a scope set explicitly is kept. The hidden count compares shelf and
// ownership only, so it can be 2 while the visible list is empty.
TEST(BookFilters, FilterPass) {
    const BookListIndex index(library());
    const QList<Tag> tree{shelf("1", "Fiction", std::nullopt, ""), shelf("2", "Crime", "1", "Fiction")};
    struct Case {
        FilterState state;
        QStringList visible;
        int hidden;
        const char* why;
    };
    // Wished, Wished too, Shelf 3 and Shelf 4 are missing because they are neither owned nor
    // borrowed.
    const QStringList defaultView{"Arrakis", "Borrowed", "Dune", "Lent", "Shelf 1", "Shelf 2", "Shelf 5"};
    const Case cases[] = {
        {{.searchText = "dune", .statusFilter = "read"}, {"Arrakis", "Dune"}, 0, "a search ignores the status filter"},
        {{.searchText = "dune", .tagFilter = "Fiction"}, {"Arrakis", "Dune"}, 0, "a search ignores the shelf"},
        {{.searchText = " "},
         {"Arrakis", "Dune", "Shelf 1", "Shelf 2", "Shelf 3", "Shelf 4", "Shelf 5", "Wished too"},
         0,
         "a space is a search"},
        {{}, defaultView, 0, "no scope, no status: the physical library"},
        {{.statusFilter = "wanting"}, {"Wished", "Wished too"}, 0, "a status filter widens the scope to all"},
        {{.ownershipScope = "library", .statusFilter = "wanting"}, {}, 0, "a set scope stays"},
        {{.showBorrowed = false}, {"Arrakis", "Dune", "Shelf 1", "Shelf 2"}, 0, "borrowed and lent hidden"},
        {{.ownershipScope = "all", .showBorrowed = false},
         {"Arrakis", "Borrowed", "Dune", "Lent", "Shelf 1", "Shelf 2", "Shelf 3", "Shelf 4", "Shelf 5", "Wished",
          "Wished too"},
         0,
         "scope all shows everything"},
        {{.ownershipScope = "not_owned"}, {"Shelf 3", "Shelf 4", "Wished", "Wished too"}, 0, "not owned, not borrowed"},
        {{.statusFilter = "uncategorized"},
         {"Borrowed", "Shelf 1", "Shelf 2", "Shelf 3", "Shelf 4", "Shelf 5", "Wished"},
         0,
         "no status at all"},
        {{.statusFilter = "wanting", .wisherFilter = "Bob"}, {"Wished too"}, 0, "a wisher among the wished"},
        {{.statusFilter = "read", .wisherFilter = "Bob"}, {"Dune", "Lent"}, 0, "a leftover wisher is not applied"},
        {{.tagFilter = "Fiction"}, {"Shelf 1", "Shelf 2", "Shelf 5"}, 2, "the shelf and the books it hides"},
        {{.ownershipScope = "all", .tagFilter = "Fiction"},
         {"Shelf 1", "Shelf 2", "Shelf 3", "Shelf 4", "Shelf 5"},
         0,
         "nothing hidden with scope all"},
        {{.statusFilter = "read", .tagFilter = "Fiction"}, {}, 0, "status widens the scope: nothing hidden"},
        {{.ownershipScope = "library", .statusFilter = "read", .tagFilter = "Fiction"},
         {},
         2,
         "the count ignores the status filter"},
        {{.tagFilter = "crime"}, {"Shelf 2"}, 1, "a shelf below another"},
    };
    for (const Case& c : cases) {
        // filterPass may change the state it is given, and the case is const, so each row works on
        // a copy.
        FilterState state = c.state;
        const FilterResult result = filterPass(index, state, tree, SortBy::title, SortDir::asc);
        EXPECT_EQ(titlesOf(index, result.visible), c.visible) << c.why;
        EXPECT_EQ(result.hiddenCount, c.hidden) << c.why;
    }
}

// The pass writes back into the caller's state. Under the status "read" the wisher has no meaning
// and is reset to null; under "wanting" it is in use and must survive.
TEST(BookFilters, ThePassClearsAWisherOutsideTheWishedBooks) {
    const BookListIndex index(library());
    FilterState state{.statusFilter = "read", .wisherFilter = "Bob"};
    // The result is dropped on purpose, since only the change to state matters here.
    filterPass(index, state, {}, SortBy::title, SortDir::asc);
    EXPECT_EQ(state.wisherFilter, std::nullopt);
    state = {.statusFilter = "wanting", .wisherFilter = "Bob"};
    filterPass(index, state, {}, SortBy::title, SortDir::asc);
    EXPECT_EQ(state.wisherFilter, QString("Bob"));
    state = {.searchText = "x", .wisherFilter = "Bob"};
    filterPass(index, state, {}, SortBy::title, SortDir::asc);
    EXPECT_EQ(state.wisherFilter, QString("Bob")) << "a search skips the other filters entirely";
}

// One index serves several orders, so the order belongs to each pass and not to the index. A book
// without an author goes last in both directions: by author the list is c, b, a ascending and b,
// c, a descending, so descending is not simply the ascending list reversed.
TEST(BookFilters, ThePassFollowsTheOrderInForce) {
    const BookListIndex index(
        {Book({.title = "b", .author = "Z Z"}), Book({.title = "a"}), Book({.title = "c", .author = "A A"})});
    FilterState state{.ownershipScope = "all"};
    EXPECT_EQ(titlesOf(index, filterPass(index, state, {}, SortBy::author, SortDir::asc).visible),
              (QStringList{"c", "b", "a"}));
    EXPECT_EQ(titlesOf(index, filterPass(index, state, {}, SortBy::title, SortDir::desc).visible),
              (QStringList{"c", "b", "a"}));
    EXPECT_EQ(titlesOf(index, filterPass(index, state, {}, SortBy::author, SortDir::desc).visible),
              (QStringList{"b", "c", "a"}));
}

}  // namespace

namespace {

// The index's lower-cased texts, searches and shelves over texts that lower-case to other
// lengths (outside ASCII) and over subject lists shared between books, in a short list and in
// one long enough to be indexed over several threads.
TEST(BookFilters, TheIndexLowersEveryTextAndSharedSubjectLists) {
    // Both lists contain Travel, but only this one has the second subject, which lets the shelf
    // checks below tell the two lists apart.
    const QStringList shared{QStringLiteral("Travel"), QStringLiteral("İzmir Guides")};
    const QString grows = QStringLiteral("İZMİR Nights");  // lower-cased, each İ is two code units
    for (const int count : {6, 9000}) {
        // Adds the list size to each failure message, because the same row numbers occur in both
        // runs.
        SCOPED_TRACE(count);
        QList<Book> books;
        for (int i = 0; i < count; ++i) {
            Book::Fields f{.id = QString::number(i), .title = QStringLiteral("Plain Title %1").arg(i)};
            // Rows with i % 3 == 2 get no author, which covers the missing text as well.
            if (i % 3 == 0) f.author = QStringLiteral("ÉMILE Zola");
            if (i % 3 == 1) f.author = QStringLiteral("Jane AUSTEN");
            if (i % 5 == 0) f.title = grows;
            if (i % 2 == 0) f.subjects = shared;
            // Comes after the shared list and replaces it: book 14 is even but ends up with Travel
            // alone.
            if (i % 7 == 0) f.subjects = QStringList{QStringLiteral("Travel")};
            books.append(Book(f));
        }
        const BookListIndex index(books);
        for (int i = 0; i < count; ++i) {
            const Book& b = index.books()[i];
            // Stops at the first mismatch, so that a broken index does not report thousands of
            // rows. The checks by row number also need the index to keep the books in the order
            // given.
            ASSERT_EQ(index.loweredTitle(i).toString(), b.title().toLower()) << i;
            // A missing author must read as empty text, which equals a null QString in Qt's
            // comparison.
            ASSERT_EQ(index.loweredAuthor(i).toString(), b.author() ? b.author()->toLower() : QString()) << i;
        }
        // The query is already in lower case, with the dot of each İ as a separate code unit, just
        // as the lowered title holds it. The result has one entry per book position.
        const std::vector<char> izmir = index.searchHits(QStringLiteral("i̇zmi̇r"));
        const std::vector<char> emile = index.searchHits(QStringLiteral("émile"));
        // Built with an empty tree, so the filter text itself, once lower-cased, is the only name
        // to match.
        const std::vector<char> guides = index.shelfHits(*ShelfPredicate::build(QStringLiteral("İzmir Guides"), {}));
        const std::vector<char> travel = index.shelfHits(*ShelfPredicate::build(QStringLiteral("travel"), {}));
        for (int i = 0; i < count; ++i) {
            // Search does not look at subjects: book 2 carries "İzmir Guides" but its title is
            // plain, so it must not be a hit.
            EXPECT_EQ(bool(izmir[size_t(i)]), i % 5 == 0) << i;
            EXPECT_EQ(bool(emile[size_t(i)]), i % 3 == 0) << i;
            // Multiples of 7 are excluded because their subject list was replaced: book 2 is a
            // hit, book 14 is not.
            EXPECT_EQ(bool(guides[size_t(i)]), i % 2 == 0 && i % 7 != 0) << i;
            // Travel is in both lists, so a book misses only if it received neither, such as book
            // 1.
            EXPECT_EQ(bool(travel[size_t(i)]), i % 2 == 0 || i % 7 == 0) << i;
        }
    }
}

}  // namespace
