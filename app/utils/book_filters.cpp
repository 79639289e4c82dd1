#include "utils/book_filters.h"

#include <algorithm>

#include <QStringMatcher>

#include "models/book.h"
#include "models/tag.h"

namespace book_filters {

namespace {

const QString kLibrary = QStringLiteral("library");
const QString kNotOwned = QStringLiteral("not_owned");
const QString kAll = QStringLiteral("all");

bool onShelf(const QSet<QString>& names, const QStringList& loweredSubjects) {
    for (const QString& subject : loweredSubjects) {
        if (names.contains(subject)) return true;
    }
    return false;
}

// The scope and status texts read once per pass instead of once per book.
enum class Scope { library, notOwned, all };
enum class StatusKind { borrowed, lent, uncategorized, wanting, exact };

Scope scopeOf(const QString& scope) {
    if (scope == kLibrary) return Scope::library;
    if (scope == kNotOwned) return Scope::notOwned;
    return Scope::all;
}

StatusKind statusKindOf(const QString& status) {
    if (status == QLatin1String("borrowed")) return StatusKind::borrowed;
    if (status == QLatin1String("lent")) return StatusKind::lent;
    if (status == QLatin1String("uncategorized")) return StatusKind::uncategorized;
    if (status == QLatin1String("wanting")) return StatusKind::wanting;
    return StatusKind::exact;
}

bool inScope(const BookFilterKey& key, Scope scope, bool showBorrowed) {
    switch (scope) {
        case Scope::library:
            return keyed::matchesDefaultView(key, showBorrowed);
        case Scope::notOwned:
            return !key.owned && !key.borrowed && !key.lent;
        case Scope::all:
            break;
    }
    return true;
}

bool hasStatus(const BookFilterKey& key, StatusKind kind, const QString& status) {
    switch (kind) {
        case StatusKind::borrowed:
            return key.borrowed;
        case StatusKind::lent:
            return key.lent;
        case StatusKind::uncategorized:
            return !key.readingStatus || key.readingStatus->isEmpty();
        case StatusKind::wanting:
            return key.wished;
        case StatusKind::exact:
            break;
    }
    return key.readingStatus == status;
}

}  // namespace

BookFilterKey filterKeyOf(const Book& book) {
    BookFilterKey key;
    key.title = book.title().toLower();
    if (book.author()) key.author = book.author()->toLower();
    if (book.subjects()) {
        key.subjects.reserve(book.subjects()->size());
        for (const QString& subject : *book.subjects()) key.subjects.append(subject.toLower());
    }
    key.readingStatus = book.readingStatus();
    key.wishedBy = book.wishedBy();
    key.owned = book.owned();
    key.borrowed = book.isBorrowed().value_or(false);
    key.lent = book.isLent().value_or(false);
    key.wished = book.isWished();
    return key;
}

namespace keyed {

bool matchesSearchQuery(const BookFilterKey& key, const QString& loweredQuery) {
    return key.title.contains(loweredQuery) || (key.author && key.author->contains(loweredQuery));
}

bool matchesDefaultView(const BookFilterKey& key, bool showBorrowed) {
    if (!showBorrowed && (key.borrowed || key.lent)) return false;
    return key.owned || key.borrowed || key.lent;
}

bool matchesOwnershipFilter(const BookFilterKey& key, const QString& scope, bool showBorrowed) {
    return inScope(key, scopeOf(scope), showBorrowed);
}

bool matchesStatusFilter(const BookFilterKey& key, const QString& status) {
    return hasStatus(key, statusKindOf(status), status);
}

bool matchesWisherFilter(const BookFilterKey& key, const std::optional<QString>& wisher) {
    if (!wisher) return true;
    return key.wishedBy && key.wishedBy->contains(*wisher);
}

}  // namespace keyed

bool matchesSearchQuery(const Book& book, const QString& query) {
    return keyed::matchesSearchQuery(filterKeyOf(book), query.toLower());
}

bool matchesDefaultView(const Book& book, bool showBorrowed) {
    return keyed::matchesDefaultView(filterKeyOf(book), showBorrowed);
}

bool matchesOwnershipFilter(const Book& book, const QString& scope, bool showBorrowed) {
    return keyed::matchesOwnershipFilter(filterKeyOf(book), scope, showBorrowed);
}

bool matchesStatusFilter(const Book& book, const QString& status) {
    return keyed::matchesStatusFilter(filterKeyOf(book), status);
}

bool matchesWisherFilter(const Book& book, const std::optional<QString>& wisher) {
    return keyed::matchesWisherFilter(filterKeyOf(book), wisher);
}

std::optional<ShelfPredicate> ShelfPredicate::build(const std::optional<QString>& tagFilter, const QList<Tag>& tags) {
    if (!tagFilter) return std::nullopt;
    if (const std::optional<Tag> shelf = Tag::byName(tags, tagFilter)) {
        const QStringList names = Tag::getTagNamesWithDescendants(*shelf, tags);
        return ShelfPredicate(QSet<QString>(names.begin(), names.end()));
    }
    return ShelfPredicate(QSet<QString>{tagFilter->toLower()});
}

bool ShelfPredicate::operator()(const Book& book) const { return matches(filterKeyOf(book)); }

bool ShelfPredicate::matches(const BookFilterKey& key) const { return onShelf(_names, key.subjects); }

int shelfBooksHiddenByOwnership(const QList<Book>& books, const ShelfPredicate& shelf, const QString& scope,
                                bool showBorrowed) {
    if (scope == kAll) return 0;
    int hidden = 0;
    for (const Book& book : books) {
        const BookFilterKey key = filterKeyOf(book);
        if (shelf.matches(key) && !keyed::matchesOwnershipFilter(key, scope, showBorrowed)) ++hidden;
    }
    return hidden;
}

QStringList wishersIn(const QList<Book>& books) {
    QStringList names;
    QSet<QString> seen;
    for (const Book& book : books) {
        if (!book.wishedBy()) continue;
        for (const QString& name : *book.wishedBy()) {
            if (seen.contains(name)) continue;
            seen.insert(name);
            names.append(name);
        }
    }
    return names;
}

QString effectiveScope(const FilterState& state) {
    if (state.ownershipScope) return *state.ownershipScope;
    return state.statusFilter ? kAll : kLibrary;
}

BookListIndex::BookListIndex() = default;
BookListIndex::~BookListIndex() = default;

qsizetype BookListIndex::size() const { return _books.size(); }

namespace {

// Cannot come from a search field; a query holding it is searched book by book.
constexpr char16_t kSeparator = u'\0';

}  // namespace

BookListIndex::BookListIndex(QList<Book> books) : _books(std::move(books)) {
    const size_t n = size_t(_books.size());
    std::vector<book_sort::BookSortKey> sortKeys;
    _filterKeys.reserve(n);
    sortKeys.reserve(n);
    _textStart.reserve(n + 1);
    _subjectStart.reserve(n + 1);
    _byId.reserve(qsizetype(n));
    for (size_t i = 0; i < n; ++i) {
        const Book& book = _books[qsizetype(i)];
        BookFilterKey key = filterKeyOf(book);
        sortKeys.push_back(book_sort::sortKeyFromLowered(key.title, book.author(), key.author));
        _textStart.push_back(_searchText.size());
        _searchText += key.title;
        _searchText += QChar(kSeparator);
        if (key.author) {
            _searchText += *key.author;
            _searchText += QChar(kSeparator);
        }
        _subjectStart.push_back(int(_subjects.size()));
        for (const QString& subject : key.subjects) {
            auto it = _subjectIds.constFind(subject);
            if (it == _subjectIds.constEnd()) it = _subjectIds.insert(subject, int(_subjectIds.size()));
            _subjects.push_back(*it);
        }
        if (book.id()) _byId.insert(*book.id(), int(i));
        _filterKeys.push_back(std::move(key));
    }
    _textStart.push_back(_searchText.size());
    _subjectStart.push_back(int(_subjects.size()));
    _ranks = book_sort::ranksOf(sortKeys);
}

const std::vector<int>& BookListIndex::order(SortBy field, SortDir direction) const {
    std::optional<std::vector<int>>& slot = _orders[size_t(int(field) * 2 + int(direction))];
    if (!slot) slot = book_sort::sortedOrder(_ranks, field, direction);
    return *slot;
}

std::optional<int> BookListIndex::indexOfId(const QString& id) const {
    const auto it = _byId.constFind(id);
    if (it == _byId.constEnd()) return std::nullopt;
    return *it;
}

std::vector<char> BookListIndex::searchHits(const QString& loweredQuery) const {
    std::vector<char> hits(_filterKeys.size(), 0);
    if (loweredQuery.contains(QChar(kSeparator))) {
        for (size_t i = 0; i < hits.size(); ++i) hits[i] = keyed::matchesSearchQuery(_filterKeys[i], loweredQuery);
        return hits;
    }
    const QStringMatcher matcher(loweredQuery);
    qsizetype from = 0;
    while (true) {
        const qsizetype at = matcher.indexIn(_searchText, from);
        if (at < 0) break;
        const size_t book = size_t(std::upper_bound(_textStart.begin(), _textStart.end(), at) - _textStart.begin()) - 1;
        hits[book] = 1;
        from = _textStart[book + 1];
    }
    return hits;
}

std::vector<char> BookListIndex::shelfHits(const ShelfPredicate& shelf) const {
    std::vector<char> wanted(size_t(_subjectIds.size()), 0);
    for (const QString& name : shelf.names()) {
        const auto it = _subjectIds.constFind(name);
        if (it != _subjectIds.constEnd()) wanted[size_t(*it)] = 1;
    }
    std::vector<char> hits(_filterKeys.size(), 0);
    for (size_t i = 0; i < hits.size(); ++i) {
        for (int s = _subjectStart[i]; s < _subjectStart[i + 1]; ++s) {
            if (wanted[size_t(_subjects[size_t(s)])]) {
                hits[i] = 1;
                break;
            }
        }
    }
    return hits;
}

FilterResult filterPass(const BookListIndex& index, FilterState& state, const QList<Tag>& tags, SortBy field,
                        SortDir direction) {
    FilterResult result;
    const std::vector<int>& order = index.order(field, direction);
    result.visible.reserve(order.size());

    if (!state.searchText.isEmpty()) {
        const std::vector<char> hits = index.searchHits(state.searchText.toLower());
        for (int i : order) {
            if (hits[size_t(i)]) result.visible.push_back(i);
        }
        return result;
    }

    const QString scope = effectiveScope(state);
    if (state.statusFilter != QStringLiteral("wanting")) state.wisherFilter.reset();
    const std::optional<ShelfPredicate> shelf = ShelfPredicate::build(state.tagFilter, tags);
    const std::vector<char> onShelf = shelf ? index.shelfHits(*shelf) : std::vector<char>();
    const bool countHidden = shelf && scope != kAll;
    const Scope scopeKind = scopeOf(scope);
    const QString status = state.statusFilter.value_or(QString());
    const StatusKind statusKind = statusKindOf(status);

    for (int i : order) {
        const BookFilterKey& key = index.filterKey(i);
        const bool onTheShelf = !shelf || onShelf[size_t(i)];
        const bool scoped = inScope(key, scopeKind, state.showBorrowed);
        // Counted over the whole library, before the status and wisher filters.
        if (countHidden && onTheShelf && !scoped) ++result.hiddenCount;
        if (!scoped || !onTheShelf) continue;
        if (state.statusFilter && !hasStatus(key, statusKind, status)) continue;
        if (state.wisherFilter && !keyed::matchesWisherFilter(key, state.wisherFilter)) continue;
        result.visible.push_back(i);
    }
    return result;
}

}  // namespace book_filters
