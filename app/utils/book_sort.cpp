/*
 * Orders books by first turning their texts into comparable values and then sorting positions
 * rather than books. Two routes lead to the same order: sort keys, which compare prefixes and then
 * texts, and ranks, which replace the texts by integers before sorting. A change to the rule in
 * compareSortKeys therefore has to be made in the rank version of sortedOrder as well. Ranking
 * uses extra threads for large inputs and joins them before it returns.
 */
#include "utils/book_sort.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <string_view>
#include <thread>

#include <QHash>

#include "models/book.h"

namespace book_sort {

namespace {

// Compared with the number of books when the fields are ranked, but with the number of distinct
// values when one field is sorted, so a field with many repeats may still be sorted on one thread.
constexpr size_t kParallelFrom = 8192;

// QString::compare promises a sign, not a size. Reduced to -1, 0 or 1, the result can be negated
// for a descending order without overflow.
int sign(int value) { return (value > 0) - (value < 0); }

// Code-unit order; QString::compare with the default case sensitivity does exactly that. Prefixes
// that differ order the texts the same way (a shorter text is padded with 0, below every unit).
int compareText(quint64 prefixA, const QString& a, quint64 prefixB, const QString& b) {
    if (prefixA != prefixB) return prefixA < prefixB ? -1 : 1;
    return sign(QString::compare(a, b));
}

quint64 prefixOf(const QString& text) {
    quint64 prefix = 0;
    // "ab" gives 0x0061006200000000 and "abc" gives 0x0061006200630000, so the shorter text comes
    // first. Equal prefixes decide nothing: compareText then reads the whole texts.
    for (qsizetype i = 0; i < 4; ++i) prefix = (prefix << 16) | (i < text.size() ? text[i].unicode() : 0u);
    return prefix;
}

int compareByTitle(const BookSortKey& a, const BookSortKey& b) {
    return compareText(a.titlePrefix, a.title, b.titlePrefix, b.title);
}

int compareByAuthor(const BookSortKey& a, const BookSortKey& b) {
    if (a.authorEmpty && b.authorEmpty) return 0;
    if (a.authorEmpty) return 1;
    if (b.authorEmpty) return -1;
    // The full author settles equal surnames: "iris murdoch" comes before "jean murdoch".
    if (const int bySurname = compareText(a.surnamePrefix, a.surname, b.surnamePrefix, b.surname)) return bySurname;
    return compareText(a.authorPrefix, a.author, b.authorPrefix, b.author);
}

}  // namespace

// Both read the text in place: trimming first would copy every author of the list.
bool _isAuthorEmpty(const std::optional<QString>& author) {
    // all_of is true for an empty range, so an empty text counts as no author, just like one of
    // spaces only.
    return !author || std::all_of(author->cbegin(), author->cend(), [](QChar c) { return c.isSpace(); });
}

// "ursula le guin " gives "guin"; a text of white space only gives an empty view. The result
// points into the caller's text and is valid only as long as that text is.
QStringView _surnameIn(QStringView author) {
    qsizetype end = author.size();
    while (end > 0 && author[end - 1].isSpace()) --end;
    qsizetype start = end;
    while (start > 0 && !author[start - 1].isSpace()) --start;
    return author.sliced(start, end - start);
}

QString _surname(const QString& author) {
    qsizetype end = author.size();
    while (end > 0 && author[end - 1].isSpace()) --end;
    qsizetype start = end;
    while (start > 0 && !author[start - 1].isSpace()) --start;
    return QStringView(author).sliced(start, end - start).toString().toLower();
}

BookSortKey sortKeyFromLowered(QString title, const std::optional<QString>& author,
                               const std::optional<QString>& loweredAuthor) {
    BookSortKey key;
    key.title = std::move(title);
    // Emptiness and surname come from the original author and only the sort text from
    // `loweredAuthor`, so the two must belong to the same author. Without an author both texts
    // stay empty and their prefixes are 0.
    key.authorEmpty = _isAuthorEmpty(author);
    if (author) {
        key.author = loweredAuthor ? *loweredAuthor : author->toLower();
        key.surname = _surname(*author);
    }
    key.titlePrefix = prefixOf(key.title);
    key.authorPrefix = prefixOf(key.author);
    key.surnamePrefix = prefixOf(key.surname);
    return key;
}

BookSortKey sortKeyOf(const Book& book) {
    return sortKeyFromLowered(book.title().toLower(), book.author(), std::nullopt);
}

int compareSortKeys(const BookSortKey& a, const BookSortKey& b, SortBy field, SortDir direction) {
    if (field == SortBy::author) {
        // Settled before the direction is applied: compareByAuthor also puts authorless books
        // last, but its answer is negated below, which would bring them to the front in a
        // descending list.
        if (a.authorEmpty && !b.authorEmpty) return 1;
        if (b.authorEmpty && !a.authorEmpty) return -1;
    }
    int primary = field == SortBy::title ? compareByTitle(a, b) : compareByAuthor(a, b);
    // The tie-break further down is not reversed: with authors descending, the books of one author
    // still run by ascending title.
    if (direction == SortDir::desc) primary = -primary;
    if (primary != 0) return primary;
    return field == SortBy::title ? compareByAuthor(a, b) : compareByTitle(a, b);
}

int compareBooks(const Book& a, const Book& b, SortBy field, SortDir direction) {
    return compareSortKeys(sortKeyOf(a), sortKeyOf(b), field, direction);
}

std::vector<int> sortedOrder(const std::vector<BookSortKey>& keys, SortBy field, SortDir direction) {
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    // Books with the same title and author compare as zero and may land in either order, as
    // std::sort keeps no order among equals.
    std::sort(order.begin(), order.end(), [&keys, field, direction](int a, int b) {
        return compareSortKeys(keys[size_t(a)], keys[size_t(b)], field, direction) < 0;
    });
    return order;
}

namespace {

std::u16string_view viewOf(QStringView text) {
    return std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), size_t(text.size()));
}

// Sorts `v`; many values (a large library's distinct titles) in four parts side by side, then
// merged.
template <typename Less>
void sortInParts(std::vector<int>& v, Less less) {
    if (v.size() < kParallelFrom) {
        std::sort(v.begin(), v.end(), less);
        return;
    }
    // Multiplying before dividing makes at(4) the exact end: 10001 values are split at 0, 2500,
    // 5000, 7500 and 10001.
    const auto at = [&v](size_t quarter) { return v.begin() + std::ptrdiff_t(v.size() * quarter / 4); };
    {
        std::thread second([&] { std::sort(at(1), at(2), less); });
        std::thread third([&] { std::sort(at(2), at(3), less); });
        std::thread fourth([&] { std::sort(at(3), at(4), less); });
        std::sort(at(0), at(1), less);
        // The four ranges do not overlap, so sorting them needs no lock. The merges reach across
        // their borders and must wait for these joins.
        second.join();
        third.join();
        fourth.join();
    }
    std::thread upper([&] { std::inplace_merge(at(2), at(3), at(4), less); });
    std::inplace_merge(at(0), at(1), at(2), less);
    upper.join();
    std::inplace_merge(at(0), at(2), at(4), less);
}

// Ranks of one text field: equal texts share a rank, and ranks follow the texts' order (code
// units, as compareText orders them). The distinct texts are found with a flat table of
// positions (no node per text, a plain hash of the code units), then only they are sorted.
template <typename TextOf>
std::vector<int> rankField(size_t count, TextOf textOf) {
    // A power of two lets the mask stand in for a modulo, and at least twice the count leaves free
    // slots, so the probing below ends. 10 texts get 32 slots.
    size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    const size_t mask = capacity - 1;
    std::vector<int> table(capacity, -1);  // a distinct value's number
    std::vector<std::u16string_view> values;
    std::vector<int> valueOf(count);
    const std::hash<std::u16string_view> hash;
    for (size_t i = 0; i < count; ++i) {
        const std::u16string_view text = textOf(i);
        size_t slot = hash(text) & mask;
        while (table[slot] >= 0 && values[size_t(table[slot])] != text) slot = (slot + 1) & mask;
        if (table[slot] < 0) {
            table[slot] = int(values.size());
            values.push_back(text);
        }
        valueOf[i] = table[slot];
    }
    std::vector<int> byText(values.size());
    std::iota(byText.begin(), byText.end(), 0);
    // Qt's comparison of code units, much faster than the standard one on long shared prefixes.
    sortInParts(byText, [&](int a, int b) {
        const std::u16string_view& x = values[size_t(a)];
        const std::u16string_view& y = values[size_t(b)];
        return QStringView(x.data(), qsizetype(x.size())).compare(QStringView(y.data(), qsizetype(y.size()))) < 0;
    });
    // Distinct values cannot tie, so the place in `byText` is the rank. For "b", "a", "b" the
    // values are b = 0 and a = 1, `byText` is {1, 0}, and the ranks come out as {1, 0, 1}.
    std::vector<int> rankOfValue(values.size());
    for (size_t k = 0; k < byText.size(); ++k) rankOfValue[size_t(byText[k])] = int(k);
    std::vector<int> ranks(count);
    for (size_t i = 0; i < count; ++i) ranks[i] = rankOfValue[size_t(valueOf[i])];
    return ranks;
}

template <typename Title, typename Author, typename Surname, typename AuthorEmpty>
SortRanks ranksWith(size_t count, Title title, Author author, Surname surname, AuthorEmpty empty) {
    SortRanks ranks;
    auto titles = [&] { ranks.title = rankField(count, title); };
    auto authors = [&] { ranks.author = rankField(count, author); };
    auto surnames = [&] { ranks.surname = rankField(count, surname); };
    // A large library ranks its three texts side by side.
    if (count >= kParallelFrom) {
        // Each task fills its own vector of `ranks` and only reads the texts, so the accessors
        // must allow calls from several threads at once.
        std::thread second(titles);
        std::thread third(surnames);
        authors();
        second.join();
        third.join();
    } else {
        titles();
        authors();
        surnames();
    }
    ranks.authorEmpty.reserve(count);
    for (size_t i = 0; i < count; ++i) ranks.authorEmpty.push_back(empty(i));
    return ranks;
}

int compareInt(int a, int b) { return (a > b) - (a < b); }

}  // namespace

SortRanks ranksOf(const std::vector<BookSortKey>& keys) {
    return ranksWith(
        keys.size(), [&](size_t i) { return viewOf(keys[i].title); }, [&](size_t i) { return viewOf(keys[i].author); },
        [&](size_t i) { return viewOf(keys[i].surname); }, [&](size_t i) { return keys[i].authorEmpty; });
}

SortRanks ranksOf(size_t count, const std::function<SortTexts(size_t)>& textsOf) {
    // Each book's texts once, not once for each of the fields ranked side by side.
    std::vector<SortTexts> texts(count);
    // `textsOf` runs on the calling thread, one book at a time, so it needs no locking. Only views
    // are kept here, so the texts behind them must stay alive until the ranks are done.
    for (size_t i = 0; i < count; ++i) texts[i] = textsOf(i);
    return ranksWith(
        count, [&](size_t i) { return viewOf(texts[i].title); }, [&](size_t i) { return viewOf(texts[i].author); },
        [&](size_t i) { return viewOf(texts[i].surname); }, [&](size_t i) { return texts[i].authorEmpty; });
}

std::vector<int> sortedOrder(const SortRanks& r, SortBy field, SortDir direction) {
    // The rules of compareSortKeys, on ranks.
    auto byAuthor = [&r](size_t a, size_t b) {
        if (r.authorEmpty[a] && r.authorEmpty[b]) return 0;
        if (r.authorEmpty[a]) return 1;
        if (r.authorEmpty[b]) return -1;
        if (const int c = compareInt(r.surname[a], r.surname[b])) return c;
        return compareInt(r.author[a], r.author[b]);
    };
    auto compare = [&](size_t a, size_t b) {
        if (field == SortBy::author) {
            if (r.authorEmpty[a] && !r.authorEmpty[b]) return 1;
            if (r.authorEmpty[b] && !r.authorEmpty[a]) return -1;
        }
        int primary = field == SortBy::title ? compareInt(r.title[a], r.title[b]) : byAuthor(a, b);
        if (direction == SortDir::desc) primary = -primary;
        if (primary != 0) return primary;
        return field == SortBy::title ? byAuthor(a, b) : compareInt(r.title[a], r.title[b]);
    };
    // The size is read from the titles alone, so the four vectors of `r` must have the same
    // length.
    std::vector<int> order(r.title.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&compare](int a, int b) { return compare(size_t(a), size_t(b)) < 0; });
    return order;
}

void sortWith(QList<Book>& books, SortBy field, SortDir direction) {
    std::vector<BookSortKey> keys;
    keys.reserve(size_t(books.size()));
    for (const Book& book : books) keys.push_back(sortKeyOf(book));
    QList<Book> sorted;
    sorted.reserve(books.size());
    // The keys own their texts and the order is complete before the first move, so emptied books
    // are not read again. Each position occurs once, so no book is moved twice.
    for (int i : sortedOrder(keys, field, direction)) sorted.append(std::move(books[i]));
    books = std::move(sorted);
}

}  // namespace book_sort
