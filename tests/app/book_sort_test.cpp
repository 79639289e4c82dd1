// The order of the own book list: the comparison, its keys and the in-place sort.

#include <gtest/gtest.h>

#include <random>

#include "models/book.h"
#include "utils/book_sort.h"

namespace {

using book_sort::compareBooks;
using S = std::optional<QString>;

// Only title and author are set; every other field of the Book keeps its default. Passing
// std::nullopt as author means no author at all, which is a different input from a blank string.
Book book(const QString& title, const S& author) { return Book({.title = title, .author = author}); }

QStringList titles(const QList<Book>& books) {
    QStringList out;
    for (const Book& b : books) out.append(b.title());
    return out;
}

// Reduces a comparison result to -1, 0 or 1, so the tests pin only its sign and not its size: 7
// gives 1 - 0 = 1, and -3 gives 0 - 1 = -1.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(BookSort, CompareBooks) {
    struct Case {
        Book a;
        Book b;
        SortBy field;
        SortDir dir;
        int expected;
        const char* why;
    };
    // A positive result places a after b. Descending order negates only the chosen field: the
    // place of missing authors and the tie-break keep their ascending sense. In the last case the
    // surnames "zed" and "anne" give 1, where comparing the whole texts would give -1.
    const Case cases[] = {
        {book("x", "Ka Ab"), book("x", "Ko Zu"), SortBy::author, SortDir::asc, -1, "surname ab before zu"},
        {book("x", "Ka Ab"), book("x", "Ko Zu"), SortBy::author, SortDir::desc, 1, "direction negates"},
        {book("x", "Ka Ab"), book("x", "Ko Ab"), SortBy::author, SortDir::asc, -1, "equal surnames: whole text"},
        {book("x", std::nullopt), book("x", "Ko Zu"), SortBy::author, SortDir::asc, 1, "no author last"},
        {book("x", std::nullopt), book("x", "Ko Zu"), SortBy::author, SortDir::desc, 1, "no author last, desc too"},
        {book("b", "   "), book("a", std::nullopt), SortBy::author, SortDir::asc, 1, "blank ties absent: title"},
        {book("b", "   "), book("a", std::nullopt), SortBy::author, SortDir::desc, 1, "tie-break stays ascending"},
        {book("apple", "A"), book("Apple", "A"), SortBy::title, SortDir::asc, 0, "case is ignored"},
        {book("Éclair", "A"), book("zebra", "A"), SortBy::title, SortDir::asc, 1, "no collation: É after z"},
        {book("9 lives", "A"), book("alpha", "A"), SortBy::title, SortDir::asc, -1, "digits before letters"},
        {book("Same", "Ko Zu"), book("Same", "Ka Ab"), SortBy::title, SortDir::desc, 1, "title tie: author asc"},
        {book("Same", std::nullopt), book("Same", "Ka Ab"), SortBy::title, SortDir::desc, 1,
         "title tie: no author last"},
        {book("a", "Anne Zed"), book("b", "zed anne"), SortBy::author, SortDir::asc, 1, "the surname decides"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(compareBooks(c.a, c.b, c.field, c.dir)), c.expected) << c.why;
    }
}

TEST(BookSort, SurnameIsTheLastWordOfTheWholeText) {
    struct Case {
        QString author;
        QString surname;
    };
    // The text is not split at commas, so "X Y, Z W" yields "w", the last word of all. Tabs and
    // newlines separate words as spaces do, and the result is in lower case.
    const Case cases[] = {
        {"X Y, Z W", "w"}, {"  Ursula K. Le Guin  ", "guin"}, {"Homer", "homer"}, {"A\t\nB", "b"}, {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(book_sort::_surname(c.author), c.surname) << c.author.toStdString();
    EXPECT_TRUE(book_sort::_isAuthorEmpty(std::nullopt));
    EXPECT_TRUE(book_sort::_isAuthorEmpty(QString(" \t")));
    EXPECT_FALSE(book_sort::_isAuthorEmpty(QString(" a ")));
}

TEST(BookSort, SortWithOrdersTheWholeList) {
    // "Ab" and "Ab2" share the surname "ab", so the whole author text orders them and they swap
    // when descending. "Blank" and "None" both lack a usable author, so they stay last and in
    // title order in either direction.
    const QList<Book> library{book("Blank", "  "), book("Zu", "Ko Zu"), book("None", std::nullopt), book("Ab", "Ka Ab"),
                              book("Ab2", "Ko Ab")};
    struct Case {
        SortBy field;
        SortDir dir;
        QStringList order;
    };
    const Case cases[] = {
        {SortBy::author, SortDir::asc, {"Ab", "Ab2", "Zu", "Blank", "None"}},
        {SortBy::author, SortDir::desc, {"Zu", "Ab2", "Ab", "Blank", "None"}},
        {SortBy::title, SortDir::asc, {"Ab", "Ab2", "Blank", "None", "Zu"}},
        {SortBy::title, SortDir::desc, {"Zu", "None", "Blank", "Ab2", "Ab"}},
    };
    for (const Case& c : cases) {
        // sortWith reorders its argument, so each case sorts a fresh copy and starts from the same
        // unsorted library.
        QList<Book> books = library;
        book_sort::sortWith(books, c.field, c.dir);
        EXPECT_EQ(titles(books), c.order) << int(c.field) << int(c.dir);
    }
}

TEST(BookSort, RankedOrderAgreesWithTheComparison) {
    // Few distinct texts, so that ties of every kind occur.
    const QStringList titles{"Emma", "emma", "Éclair", "zebra", "", "9 lives"};
    const QList<S> authors{S(), S("  "), S("Ka Ab"), S("Ko Ab"), S("ko ab"), S("X Y, Z W"), S("Ann Zed")};
    // The fixed seed repeats the same books on every run, so a failure can be reproduced.
    std::mt19937 rng(7);
    QList<Book> books;
    std::vector<book_sort::BookSortKey> keys;
    for (int i = 0; i < 300; ++i) {
        // Six titles and seven authors allow only 42 pairs, so 300 books must contain full
        // duplicates. The local titles list hides the titles() helper within this test.
        books.append(book(titles[int(rng() % titles.size())], authors[int(rng() % authors.size())]));
        // keys[i] must describe books[i], because the sorted order holds indices that are used
        // below to look up books.
        keys.push_back(book_sort::sortKeyOf(books.last()));
    }
    const book_sort::SortRanks ranks = book_sort::ranksOf(keys);
    for (SortBy field : {SortBy::author, SortBy::title}) {
        for (SortDir dir : {SortDir::asc, SortDir::desc}) {
            const std::vector<int> order = book_sort::sortedOrder(ranks, field, dir);
            // Sorting a copy keeps order intact for the neighbour check. A lost or repeated index
            // would leave some position i holding a value other than i.
            std::vector<int> seen = order;
            std::sort(seen.begin(), seen.end());
            for (int i = 0; i < 300; ++i) ASSERT_EQ(seen[size_t(i)], i) << "a permutation";
            for (size_t i = 1; i < order.size(); ++i) {
                // Zero is accepted because equal books may stand in either order.
                ASSERT_LE(compareBooks(books[order[i - 1]], books[order[i]], field, dir), 0)
                    << int(field) << int(dir) << " at " << i;
            }
        }
    }
}

}  // namespace
