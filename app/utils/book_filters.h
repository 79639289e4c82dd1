#pragma once

// Which books of the own library the book list shows: the search, ownership, status, wisher and
// shelf predicates, and the filter pass that combines them into the visible list and the count
// of shelf books that the ownership scope alone hides.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "utils/book_sort.h"

class Book;
class Tag;

namespace book_filters {

// What the scope, status and wisher predicates read of one book.
struct BookFilterFlags {
    std::optional<QString> readingStatus;
    std::optional<QStringList> wishedBy;
    bool owned = true;
    bool borrowed = false;
    bool lent = false;
    bool wished = false;
};

// What the predicates read of one book, computed once per load (texts lower-cased).
struct BookFilterKey : BookFilterFlags {
    QString title;
    std::optional<QString> author;
    QStringList subjects;
};

BookFilterKey filterKeyOf(const Book& book);

bool matchesSearchQuery(const Book& book, const QString& query);
bool matchesDefaultView(const Book& book, bool showBorrowed);
bool matchesOwnershipFilter(const Book& book, const QString& scope, bool showBorrowed);
bool matchesStatusFilter(const Book& book, const QString& status);
bool matchesWisherFilter(const Book& book, const std::optional<QString>& wisher);

// The same rules over precomputed keys; the search takes the query already lower-cased.
namespace keyed {
bool matchesSearchQuery(const BookFilterKey& key, const QString& loweredQuery);
bool matchesDefaultView(const BookFilterFlags& key, bool showBorrowed);
bool matchesOwnershipFilter(const BookFilterFlags& key, const QString& scope, bool showBorrowed);
bool matchesStatusFilter(const BookFilterFlags& key, const QString& status);
bool matchesWisherFilter(const BookFilterFlags& key, const std::optional<QString>& wisher);
}  // namespace keyed

// Whether a book is on the shelf that the tag filter names: the shelf found by name in the tree
// with every shelf below it, else an exact (case-insensitive) subject match of the filter.
class ShelfPredicate final {
public:
    // Nothing when no tag filter is set.
    static std::optional<ShelfPredicate> build(const std::optional<QString>& tagFilter, const QList<Tag>& tags);

    bool operator()(const Book& book) const;
    bool matches(const BookFilterKey& key) const;
    const QSet<QString>& names() const { return _names; }

private:
    explicit ShelfPredicate(QSet<QString> names) : _names(std::move(names)) {}
    QSet<QString> _names;
};

// 0 for scope "all"; else the books on the shelf that the ownership filter rejects.
int shelfBooksHiddenByOwnership(const QList<Book>& books, const ShelfPredicate& onShelf, const QString& scope,
                                bool showBorrowed);

// The distinct wisher names in order of first appearance.
QStringList wishersIn(const QList<Book>& books);

// The book list's filter state.
struct FilterState {
    QString searchText;
    std::optional<QString> ownershipScope;
    std::optional<QString> statusFilter;
    std::optional<QString> wisherFilter;
    std::optional<QString> tagFilter;
    bool showBorrowed = true;
};

// The set scope; when absent, "library" without a status filter and "all" with one.
QString effectiveScope(const FilterState& state);

// A number per text, in a flat table hashed over the code units: the list's ids and subjects
// are looked up once per book on every load, where a node per entry and Qt's seeded string
// hash cost more than the rest of the index.
class TextNumbers final {
public:
    void reserve(size_t count);
    // Gives `text` the number `value`, replacing the one it had.
    void set(const QString& text, int value);
    // Its number, or inserts it with `ifNew` and returns that.
    int findOrAdd(const QString& text, int ifNew);
    std::optional<int> find(QStringView text) const;
    size_t size() const { return _texts.size(); }
    // The text given the e-th distinct number (when numbers are given in order of insertion).
    const QString& textAt(size_t e) const { return _texts[e]; }

private:
    size_t slotOf(QStringView text, size_t hash) const;
    void grow();

    std::vector<QString> _texts;
    std::vector<int> _values;
    std::vector<int> _table;  // an entry of _texts, -1 when free
};

// All books of one load with their keys and, per order, their display order (computed once per
// order on first use), so a filter pass is one walk over the library without sorting.
class BookListIndex final {
public:
    BookListIndex();
    // `previous`, the load before this one, lends the keys of every book whose id and keyed
    // texts and flags did not change, and its orders when no book changed at all, so a reload
    // does not compute again what it already knows.
    explicit BookListIndex(QList<Book> books, std::shared_ptr<const BookListIndex> previous = nullptr);
    ~BookListIndex();

    const QList<Book>& books() const { return _books; }
    qsizetype size() const;
    // The flags, status and wishers; the lower-cased texts are kept once, in the search text.
    const BookFilterFlags& filterKey(qsizetype i) const { return _filterKeys[size_t(i)]; }
    // The lower-cased title and author (empty without one) of book i.
    QStringView loweredTitle(qsizetype i) const;
    QStringView loweredAuthor(qsizetype i) const;
    const std::vector<int>& order(SortBy field, SortDir direction) const;
    // The position of the book with this id, for carrying rows across loads.
    std::optional<int> indexOfId(const QString& id) const;
    // Where the book at `position` of `from` is in this index (as indexOfId of its id finds it).
    std::optional<int> positionOf(const BookListIndex& from, int position) const;
    // How many books took their keys from the previous load.
    qsizetype reusedKeys() const { return _reusedKeys; }

    // One flag per book: the search matches it (the query lower-cased, not empty).
    std::vector<char> searchHits(const QString& loweredQuery) const;
    // One flag per book: the book is on the shelf.
    std::vector<char> shelfHits(const ShelfPredicate& shelf) const;

private:
    QList<Book> _books;
    std::vector<BookFilterFlags> _filterKeys;
    book_sort::SortRanks _ranks;
    // Who this index is, and the index it was built after with, for each of that one's books,
    // the position here (-1: gone or found by id only).
    uint64_t _serial = 0;
    uint64_t _previousSerial = 0;
    std::vector<int> _fromPrevious;
    qsizetype _reusedKeys = 0;
    TextNumbers _byId;
    // Every book's lower-cased title and author, each followed by a separator, in one text so that
    // a search is one scan; _textStart[i] is where book i begins, _titleSize[i] its title's size.
    QString _searchText;
    std::vector<qsizetype> _textStart;
    std::vector<int> _titleSize;
    // The distinct lower-cased subjects, and each book's as numbers (_subjectStart[i] onwards).
    TextNumbers _subjectIds;
    std::vector<int> _subjects;
    std::vector<int> _subjectStart;
    mutable std::array<std::optional<std::vector<int>>, 4> _orders;
};

struct FilterResult {
    std::vector<int> visible;  // positions in the index, in display order
    int hiddenCount = 0;
};

// The filter pass. A non-empty search ignores every other filter. Clears the state's wisher
// filter when the status filter is not "wanting".
FilterResult filterPass(const BookListIndex& index, FilterState& state, const QList<Tag>& tags, SortBy field,
                        SortDir direction);

}  // namespace book_filters
