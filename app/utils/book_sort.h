#pragma once

// The order of the own book list: by author or title, ascending or descending. Texts compare
// lower-cased, by plain code units (no collation), so the order is the same on every machine.

#include <functional>
#include <optional>
#include <vector>

#include <QList>
#include <QString>

#include "utils/sort_order.h"

class Book;

namespace book_sort {

// What the comparison reads of one book, computed once so that sorting a large library does not
// lower-case or split texts on every comparison.
struct BookSortKey {
    QString title;    // lower-cased
    QString author;   // lower-cased, not trimmed
    QString surname;  // last white-space separated word of the trimmed author text, lower-cased
    bool authorEmpty = true;
    // The first four code units of each text as one number, so most comparisons end without
    // touching the texts.
    quint64 titlePrefix = 0;
    quint64 authorPrefix = 0;
    quint64 surnamePrefix = 0;
};

// Builds the key from texts already lower-cased (the book list lower-cases them once per load).
BookSortKey sortKeyFromLowered(QString title, const std::optional<QString>& author,
                               const std::optional<QString>& loweredAuthor);

BookSortKey sortKeyOf(const Book& book);

// Negative when `a` comes first, positive when `b` does, zero when equal in this order. Books
// without an author come last in both directions; only the primary key follows the direction.
int compareSortKeys(const BookSortKey& a, const BookSortKey& b, SortBy field, SortDir direction);
int compareBooks(const Book& a, const Book& b, SortBy field, SortDir direction);

// The positions 0..keys.size()-1 in display order.
std::vector<int> sortedOrder(const std::vector<BookSortKey>& keys, SortBy field, SortDir direction);

// The place of each key's title, author and surname among all the keys' distinct values, so that
// every order of a large list is a sort of numbers. Computed once per list.
struct SortRanks {
    std::vector<int> title;
    std::vector<int> author;
    std::vector<int> surname;
    std::vector<char> authorEmpty;
};
SortRanks ranksOf(const std::vector<BookSortKey>& keys);
// The same from texts kept elsewhere, as a key holds them: the lower-cased title, author (empty
// without one) and surname, and whether the author is empty.
struct SortTexts {
    QStringView title;
    QStringView author;
    QStringView surname;
    bool authorEmpty = true;
};
// `textsOf(i)` gives book i's texts, so that no table of them is held beside the ranks.
SortRanks ranksOf(size_t count, const std::function<SortTexts(size_t)>& textsOf);
// The surname within a lower-cased author text: its last white-space separated word, as
// _surname finds it in the author before lower-casing.
QStringView _surnameIn(QStringView loweredAuthor);
// The same order as sortedOrder over the keys the ranks were made of.
std::vector<int> sortedOrder(const SortRanks& ranks, SortBy field, SortDir direction);

// Sorts the list in place (not stable).
void sortWith(QList<Book>& books, SortBy field, SortDir direction);

// The pieces of the rule, exposed for their tables.
bool _isAuthorEmpty(const std::optional<QString>& author);
QString _surname(const QString& author);

}  // namespace book_sort
