#include "utils/book_sort.h"

#include <algorithm>
#include <numeric>

#include <QHash>

#include "models/book.h"

namespace book_sort {

namespace {

int sign(int value) { return (value > 0) - (value < 0); }

// Code-unit order; QString::compare with the default case sensitivity does exactly that. Prefixes
// that differ order the texts the same way (a shorter text is padded with 0, below every unit).
int compareText(quint64 prefixA, const QString& a, quint64 prefixB, const QString& b) {
    if (prefixA != prefixB) return prefixA < prefixB ? -1 : 1;
    return sign(QString::compare(a, b));
}

quint64 prefixOf(const QString& text) {
    quint64 prefix = 0;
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
    if (const int bySurname = compareText(a.surnamePrefix, a.surname, b.surnamePrefix, b.surname)) return bySurname;
    return compareText(a.authorPrefix, a.author, b.authorPrefix, b.author);
}

}  // namespace

bool _isAuthorEmpty(const std::optional<QString>& author) { return !author || author->trimmed().isEmpty(); }

QString _surname(const QString& author) {
    const QString trimmed = author.trimmed();
    qsizetype start = trimmed.size();
    while (start > 0 && !trimmed[start - 1].isSpace()) --start;
    return trimmed.mid(start).toLower();
}

BookSortKey sortKeyFromLowered(QString title, const std::optional<QString>& author,
                               const std::optional<QString>& loweredAuthor) {
    BookSortKey key;
    key.title = std::move(title);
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
        if (a.authorEmpty && !b.authorEmpty) return 1;
        if (b.authorEmpty && !a.authorEmpty) return -1;
    }
    int primary = field == SortBy::title ? compareByTitle(a, b) : compareByAuthor(a, b);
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
    std::sort(order.begin(), order.end(), [&keys, field, direction](int a, int b) {
        return compareSortKeys(keys[size_t(a)], keys[size_t(b)], field, direction) < 0;
    });
    return order;
}

namespace {

// Ranks of one text field: equal texts share a rank, and ranks follow the texts' order.
template <typename TextOf, typename PrefixOf>
std::vector<int> rankField(const std::vector<BookSortKey>& keys, TextOf textOf, PrefixOf prefixOfKey) {
    QHash<QString, int> distinct;
    distinct.reserve(qsizetype(keys.size()));
    std::vector<int> valueOf(keys.size());
    std::vector<const BookSortKey*> values;
    for (size_t i = 0; i < keys.size(); ++i) {
        auto it = distinct.constFind(textOf(keys[i]));
        if (it == distinct.constEnd()) {
            it = distinct.insert(textOf(keys[i]), int(values.size()));
            values.push_back(&keys[i]);
        }
        valueOf[i] = *it;
    }
    std::vector<int> byText(values.size());
    std::iota(byText.begin(), byText.end(), 0);
    std::sort(byText.begin(), byText.end(), [&](int a, int b) {
        const BookSortKey& ka = *values[size_t(a)];
        const BookSortKey& kb = *values[size_t(b)];
        return compareText(prefixOfKey(ka), textOf(ka), prefixOfKey(kb), textOf(kb)) < 0;
    });
    std::vector<int> rankOfValue(values.size());
    for (size_t k = 0; k < byText.size(); ++k) rankOfValue[size_t(byText[k])] = int(k);
    std::vector<int> ranks(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) ranks[i] = rankOfValue[size_t(valueOf[i])];
    return ranks;
}

int compareInt(int a, int b) { return (a > b) - (a < b); }

}  // namespace

SortRanks ranksOf(const std::vector<BookSortKey>& keys) {
    SortRanks ranks;
    ranks.title = rankField(
        keys, [](const BookSortKey& k) -> const QString& { return k.title; },
        [](const BookSortKey& k) { return k.titlePrefix; });
    ranks.author = rankField(
        keys, [](const BookSortKey& k) -> const QString& { return k.author; },
        [](const BookSortKey& k) { return k.authorPrefix; });
    ranks.surname = rankField(
        keys, [](const BookSortKey& k) -> const QString& { return k.surname; },
        [](const BookSortKey& k) { return k.surnamePrefix; });
    ranks.authorEmpty.reserve(keys.size());
    for (const BookSortKey& k : keys) ranks.authorEmpty.push_back(k.authorEmpty);
    return ranks;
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
    for (int i : sortedOrder(keys, field, direction)) sorted.append(std::move(books[i]));
    books = std::move(sorted);
}

}  // namespace book_sort
