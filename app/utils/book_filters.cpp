/*
 * Decides which books a list shows and in what order. The matches functions test one book against
 * one filter, while BookListIndex prepares a whole library once: flags, one joined lower-cased
 * search text, numbered subjects, ids and sort ranks. A new index can borrow these from the
 * previous load for books whose relevant fields are equal. filterPass then takes a sorted order
 * from the index and either searches it or applies scope, shelf, status and wisher. Single-book
 * tests and the index share the same flag rules, so both give the same answer for a book.
 */
#include "utils/book_filters.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include <QStringMatcher>

#include "models/book.h"
#include "models/tag.h"

namespace book_filters {

namespace {

const QString kLibrary = QStringLiteral("library");
const QString kNotOwned = QStringLiteral("not_owned");
const QString kAll = QStringLiteral("all");

// True when at least one subject is in the set. The comparison is exact, so both sides have to be
// lower-cased beforehand.
bool onShelf(const QSet<QString>& names, const QStringList& loweredSubjects) {
    for (const QString& subject : loweredSubjects) {
        if (names.contains(subject)) return true;
    }
    return false;
}

// The scope and status texts read once per pass instead of once per book.
enum class Scope { library, notOwned, all };
enum class StatusKind { borrowed, lent, uncategorized, wanting, exact };

// A text that is neither "library" nor "not_owned" means no restriction, just as "all" does.
Scope scopeOf(const QString& scope) {
    if (scope == kLibrary) return Scope::library;
    if (scope == kNotOwned) return Scope::notOwned;
    return Scope::all;
}

// These four words are answered from flags or from a missing reading status. Other texts are
// compared with the reading status itself, so a status stored as "lent" would not be found by that
// word.
StatusKind statusKindOf(const QString& status) {
    if (status == QLatin1String("borrowed")) return StatusKind::borrowed;
    if (status == QLatin1String("lent")) return StatusKind::lent;
    if (status == QLatin1String("uncategorized")) return StatusKind::uncategorized;
    if (status == QLatin1String("wanting")) return StatusKind::wanting;
    return StatusKind::exact;
}

bool inScope(const BookFilterFlags& key, Scope scope, bool showBorrowed) {
    switch (scope) {
        case Scope::library:
            return keyed::matchesDefaultView(key, showBorrowed);
        case Scope::notOwned:
            // A borrowed or lent book is no mere wish or suggestion, so it is left out here even
            // when its owned flag is off.
            return !key.owned && !key.borrowed && !key.lent;
        case Scope::all:
            break;
    }
    return true;
}

bool hasStatus(const BookFilterFlags& key, StatusKind kind, const QString& status) {
    switch (kind) {
        case StatusKind::borrowed:
            return key.borrowed;
        case StatusKind::lent:
            return key.lent;
        case StatusKind::uncategorized:
            // A missing status and an empty one both count as uncategorized.
            return !key.readingStatus || key.readingStatus->isEmpty();
        case StatusKind::wanting:
            return key.wished;
        case StatusKind::exact:
            break;
    }
    // A book without a reading status equals no text, not even an empty one.
    return key.readingStatus == status;
}

}  // namespace

namespace {

// The index keeps the texts once, in its search text.
BookFilterFlags flagsOf(const Book& book) {
    // Missing borrowed and lent flags become false here. sameKeys must compare each field read in
    // this function, or a reused key would keep an outdated value.
    BookFilterFlags key;
    key.readingStatus = book.readingStatus();
    key.wishedBy = book.wishedBy();
    key.owned = book.owned();
    key.borrowed = book.isBorrowed().value_or(false);
    key.lent = book.isLent().value_or(false);
    key.wished = book.isWished();
    return key;
}

}  // namespace

BookFilterKey filterKeyOf(const Book& book) {
    BookFilterKey key;
    // Fills just the base part of the key; the texts that the index stores elsewhere are added
    // below for single-book tests.
    static_cast<BookFilterFlags&>(key) = flagsOf(book);
    key.title = book.title().toLower();
    // A missing author stays missing, so the search skips it.
    if (book.author()) key.author = book.author()->toLower();
    if (book.subjects()) {
        key.subjects.reserve(book.subjects()->size());
        for (const QString& subject : *book.subjects()) key.subjects.append(subject.toLower());
    }
    return key;
}

namespace keyed {

// Expects a query already lower-cased, since the key's texts are. Title and author are searched
// separately, so a query cannot match across the two.
bool matchesSearchQuery(const BookFilterKey& key, const QString& loweredQuery) {
    return key.title.contains(loweredQuery) || (key.author && key.author->contains(loweredQuery));
}

bool matchesDefaultView(const BookFilterFlags& key, bool showBorrowed) {
    // With showBorrowed off, a lent book is hidden even though it is owned; with it on, owned,
    // borrowed or lent is enough.
    if (!showBorrowed && (key.borrowed || key.lent)) return false;
    return key.owned || key.borrowed || key.lent;
}

bool matchesOwnershipFilter(const BookFilterFlags& key, const QString& scope, bool showBorrowed) {
    return inScope(key, scopeOf(scope), showBorrowed);
}

bool matchesStatusFilter(const BookFilterFlags& key, const QString& status) {
    return hasStatus(key, statusKindOf(status), status);
}

bool matchesWisherFilter(const BookFilterFlags& key, const std::optional<QString>& wisher) {
    // No wisher chosen lets each book pass; a chosen one must be in the book's list with exactly
    // the same spelling.
    if (!wisher) return true;
    return key.wishedBy && key.wishedBy->contains(*wisher);
}

}  // namespace keyed

// The overloads taking a Book build a complete key for each call, lower-casing title, author and
// subjects. For several tests on one book, build the key once and use the keyed functions.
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

// Without a tag filter there is no predicate, which callers read as "no shelf restriction". A
// known tag also brings in the names of its descendants. A name that matches no tag still works as
// a shelf of its own, lower-cased because the subjects it is compared with are.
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

// Counts the books that are on the shelf but that the ownership scope keeps out. filterPass
// computes the same count during its own loop as hiddenCount.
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
    // The set answers whether a name was seen, while the list keeps the order of first appearance.
    // Names differing in case count as different wishers.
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
    // An explicit scope wins. Otherwise a status filter widens the view to the whole collection,
    // because a status such as "wanting" can apply to books outside the default library view.
    if (state.ownershipScope) return *state.ownershipScope;
    return state.statusFilter ? kAll : kLibrary;
}

namespace {

size_t hashOf(QStringView text) {
    // Views the UTF-16 units in place without copying them. The hash depends on the units alone,
    // so a QString and a QStringView of equal text reach the same slot.
    return std::hash<std::u16string_view>()(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), size_t(text.size())));
}

}  // namespace

// Makes room for `count` texts. The table is an open-addressing hash whose cells hold positions in
// _texts and _values, or -1 when free. Its size is a power of two, at least twice the count: 20
// texts need 40 cells and get 64.
void TextNumbers::reserve(size_t count) {
    _texts.reserve(count);
    _values.reserve(count);
    size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    if (capacity > _table.size()) {
        _table.assign(capacity, -1);
        // A slot depends on the table's size, so the texts already held are placed anew after a
        // resize. Their positions in _texts do not change.
        for (size_t e = 0; e < _texts.size(); ++e) _table[slotOf(_texts[e], hashOf(_texts[e]))] = int(e);
    }
}

void TextNumbers::grow() { reserve(std::max<size_t>(16, _texts.size() * 2)); }

// Returns the cell holding the text, or the free cell where it belongs. The mask replaces a modulo
// and works because the size is a power of two: hash 37 in 32 cells starts at cell 5, then tries
// 6, 7 and onwards, wrapping round. It needs a non-empty table with a free cell, or the probing
// would not end.
size_t TextNumbers::slotOf(QStringView text, size_t hash) const {
    const size_t mask = _table.size() - 1;
    size_t slot = hash & mask;
    while (_table[slot] >= 0 && QStringView(_texts[size_t(_table[slot])]) != text) slot = (slot + 1) & mask;
    return slot;
}

int TextNumbers::findOrAdd(const QString& text, int ifNew) {
    // Grows before looking for a slot, since growing moves the slots. At most half the cells are
    // used: 32 cells take 16 texts, and the 17th finds 34 > 32 and grows the table.
    if ((_texts.size() + 1) * 2 > _table.size()) grow();
    const size_t slot = slotOf(text, hashOf(text));
    if (_table[slot] >= 0) return _values[size_t(_table[slot])];
    _table[slot] = int(_texts.size());
    _texts.push_back(text);
    _values.push_back(ifNew);
    return ifNew;
}

// Unlike findOrAdd, this replaces the value of a text already present; for ids that makes the last
// book with an id the one found.
void TextNumbers::set(const QString& text, int value) {
    if ((_texts.size() + 1) * 2 > _table.size()) grow();
    const size_t slot = slotOf(text, hashOf(text));
    if (_table[slot] >= 0) {
        _values[size_t(_table[slot])] = value;
        return;
    }
    _table[slot] = int(_texts.size());
    _texts.push_back(text);
    _values.push_back(value);
}

std::optional<int> TextNumbers::find(QStringView text) const {
    // slotOf cannot run on an empty table, where the mask would wrap round to the largest size_t.
    if (_table.empty()) return std::nullopt;
    const size_t slot = slotOf(text, hashOf(text));
    if (_table[slot] < 0) return std::nullopt;
    return _values[size_t(_table[slot])];
}

BookListIndex::BookListIndex() = default;
BookListIndex::~BookListIndex() = default;

qsizetype BookListIndex::size() const { return _books.size(); }

namespace {

// Cannot come from a search field; a query holding it is searched book by book.
constexpr char16_t kSeparator = u'\0';

}  // namespace

namespace {

// Atomic, so that indexes built on different threads still get distinct serials.
std::atomic<uint64_t> g_nextSerial{1};

// Whether the keys of `before` serve `now`: every text and flag they are made of is equal.
bool sameKeys(const Book& now, const Book& before) {
    // Missing and false are equal for borrowed and lent, as flagsOf turns both into false. A field
    // that starts to feed the keys, search text, subjects or ranks has to be compared here too.
    return now.title() == before.title() && now.author() == before.author() && now.subjects() == before.subjects() &&
           now.readingStatus() == before.readingStatus() && now.wishedBy() == before.wishedBy() &&
           now.owned() == before.owned() && now.isBorrowed().value_or(false) == before.isBorrowed().value_or(false) &&
           now.isLent().value_or(false) == before.isLent().value_or(false) && now.isWished() == before.isWished();
}

// From this many books, work is split over threads.
constexpr size_t kAsideFrom = 8192;

// Runs work(from, to) over 0..n, in a few threads for a large library.
template <typename Work>
void inChunks(size_t n, Work&& work) {
    // hardware_concurrency() may return 0 when the count is unknown; the clamp turns that into one
    // thread.
    const size_t threads = n < kAsideFrom ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
    if (threads == 1) {
        work(size_t(0), n);
        return;
    }
    // Rounded up so that no book is left over: 8193 books in 4 threads give steps of 2049, and
    // min() cuts the last range to 6147..8193. The calling thread does the first range itself. The
    // work must write only to places belonging to its own range.
    const size_t step = (n + threads - 1) / threads;
    std::vector<std::thread> others;
    for (size_t t = 1; t < threads; ++t) others.emplace_back([&work, t, step, n] { work(std::min(n, t * step), std::min(n, (t + 1) * step)); });
    work(size_t(0), std::min(n, step));
    for (std::thread& other : others) other.join();
}

bool isAscii(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// Writes `text` lower-cased as QString::toLower does it at `at`: plain ASCII, the common case,
// lowered on the way; any other text is `lowered`, made beforehand. Returns the end.
char16_t* putLowered(char16_t* at, const QString& text, const QString& lowered) {
    // Uses the same ASCII test as the pass that measured the texts, so the units written here
    // equal the size reserved for them.
    if (!isAscii(text)) return std::copy(lowered.utf16(), lowered.utf16() + lowered.size(), at);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        *at++ = u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u;
    }
    return at;
}

// Moves values from previous positions to new ones: values 5, 7, 9 with previousOf 2, 0, 1 become
// 9, 5, 7. Each entry of previousOf must be a real position, not -1.
std::vector<int> remapped(const std::vector<int>& values, const std::vector<int>& previousOf) {
    std::vector<int> out(previousOf.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = values[size_t(previousOf[i])];
    return out;
}

}  // namespace

// Builds in dependent stages: ids and lent keys, flags and text sizes, the search text, subjects,
// then ranks. A later stage reads previousOf to choose between copying from the previous load and
// computing anew.
BookListIndex::BookListIndex(QList<Book> books, std::shared_ptr<const BookListIndex> previous)
    : _books(std::move(books)), _serial(g_nextSerial.fetch_add(1)) {
    const size_t n = size_t(_books.size());
    _filterKeys.reserve(n);
    _textStart.reserve(n + 1);
    _titleSize.reserve(n);
    _subjectStart.reserve(n + 1);
    _byId.reserve(n);
    // previousOf[i]: the previous position of book i when it lent its keys, else -1.
    std::vector<int> previousOf(n, -1);
    if (previous) {
        _previousSerial = previous->_serial;
        // The reverse of previousOf: the new position of each previous book, -1 while none is
        // known. It is also set for a book whose texts changed, so that positionOf can still
        // follow it.
        _fromPrevious.assign(size_t(previous->size()), -1);
    }
    // A large first load numbers its ids beside the keys' work below; with a previous load the
    // ids decide which keys are lent, so they come first.
    struct Joined {
        std::thread thread;
        // Joins on each way out of the constructor, including the early return after ranking;
        // destroying a thread that is still joinable would end the program.
        ~Joined() {
            if (thread.joinable()) thread.join();
        }
    } ids;
    // Goes upwards through the positions, so a repeated id ends up at its last book. Uses at(),
    // which unlike the non-const [] does not detach the list while other threads read it.
    auto numberIds = [this, n] {
        for (size_t i = 0; i < n; ++i) {
            if (const std::optional<QString>& id = _books.at(qsizetype(i)).id()) _byId.set(*id, int(i));
        }
    };
    if (!previous && n >= kAsideFrom) {
        // This thread alone touches _byId until the join; without a previous load, the stages
        // below do not read it.
        ids.thread = std::thread(numberIds);
    } else if (!previous) {
        numberIds();
    }
    for (size_t i = 0; previous && i < n; ++i) {
        const Book& book = _books.at(qsizetype(i));
        if (book.id()) {
            _byId.set(*book.id(), int(i));
            if (const std::optional<int> before = previous->indexOfId(*book.id())) {
                // Only the last book with an id is found by it, as indexOfId finds it.
                _fromPrevious[size_t(*before)] = int(i);
                if (sameKeys(book, previous->_books[*before])) previousOf[i] = *before;
            }
        }
        if (previousOf[i] >= 0) ++_reusedKeys;
    }
    // The keys hold no texts: the lower-cased texts go once into the search text, so that the
    // texts of all books are never held twice at once. It is written in two passes over the
    // books, both split over threads: the keys and the size of each book's lower-cased texts,
    // then, each book at its place in the text sized once, the texts themselves. A text that
    // lower-cases to another length (outside ASCII) is lowered in the first pass and kept until
    // the second.
    _filterKeys.resize(n);
    std::vector<qsizetype> titleSizes(n, 0);
    std::vector<qsizetype> authorSizes(n, -1);  // -1: no author
    std::vector<std::pair<QString, QString>> loweredAside(n);  // the non-ASCII ones only
    inChunks(n, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            if (previousOf[i] >= 0) {
                _filterKeys[i] = previous->_filterKeys[size_t(previousOf[i])];
                continue;
            }
            const Book& book = _books.at(qsizetype(i));
            _filterKeys[i] = flagsOf(book);
            auto sizeOf = [](const QString& text, QString& aside) {
                if (isAscii(text)) return text.size();
                aside = text.toLower();
                return aside.size();
            };
            titleSizes[i] = sizeOf(book.title(), loweredAside[i].first);
            if (book.author()) authorSizes[i] = sizeOf(*book.author(), loweredAside[i].second);
        }
    });
    _textStart.resize(n + 1);
    _titleSize.resize(n);
    qsizetype textSize = 0;
    // Running sums give each book its own stretch of the search text, which lets the second pass
    // write from several threads. A book takes its title and a separator, then, if it has an
    // author, that text and another separator: "Emma" by "Austen" takes 4 + 1 + 6 + 1 = 12 units.
    for (size_t i = 0; i < n; ++i) {
        _textStart[i] = textSize;
        if (previousOf[i] >= 0) {
            const size_t p = size_t(previousOf[i]);
            _titleSize[i] = previous->_titleSize[p];
            textSize += previous->_textStart[p + 1] - previous->_textStart[p];
        } else {
            _titleSize[i] = int(titleSizes[i]);
            textSize += titleSizes[i] + 1 + (authorSizes[i] >= 0 ? authorSizes[i] + 1 : 0);
        }
    }
    _textStart[n] = textSize;
    _searchText.resize(textSize);
    // Taken once before the threads start, because the non-const data() may detach the string.
    char16_t* const text = reinterpret_cast<char16_t*>(_searchText.data());
    inChunks(n, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            char16_t* at = text + _textStart[i];
            if (previousOf[i] >= 0) {
                const size_t p = size_t(previousOf[i]);
                // A lent stretch is copied whole, separators included, so its layout needs no
                // rebuilding.
                const QStringView lent = QStringView(previous->_searchText)
                                             .sliced(previous->_textStart[p], previous->_textStart[p + 1] - previous->_textStart[p]);
                std::copy(lent.utf16(), lent.utf16() + lent.size(), at);
                continue;
            }
            const Book& book = _books.at(qsizetype(i));
            at = putLowered(at, book.title(), loweredAside[i].first);
            *at++ = kSeparator;
            if (book.author()) {
                at = putLowered(at, *book.author(), loweredAside[i].second);
                *at++ = kSeparator;
            }
        }
    });
    loweredAside = {};
    // The subjects' numbers, in the order of the books. The books of one load share their lists
    // of subjects (the decoding keeps one of each): each list is lower-cased and numbered once.
    _subjectStart.reserve(n + 1);
    // Keyed by the address of the list's data, which stays valid because _books holds the lists
    // throughout. Empty lists are skipped before the lookup.
    std::unordered_map<const void*, std::pair<int, int>> numberedLists;  // list -> its numbers in _subjects
    for (size_t i = 0; i < n; ++i) {
        _subjectStart.push_back(int(_subjects.size()));
        if (previousOf[i] >= 0) {
            const size_t p = size_t(previousOf[i]);
            for (int s = previous->_subjectStart[p]; s < previous->_subjectStart[p + 1]; ++s) {
                const QString& subject = previous->_subjectIds.textAt(size_t(previous->_subjects[size_t(s)]));
                // Numbers belong to one index, so lent subjects are looked up by text and numbered
                // again. A new subject gets the current count, so numbers run 0, 1, 2 in order of
                // first sight.
                _subjects.push_back(_subjectIds.findOrAdd(subject, int(_subjectIds.size())));
            }
            continue;
        }
        const std::optional<QStringList>& subjects = _books.at(qsizetype(i)).subjects();
        if (!subjects || subjects->isEmpty()) continue;
        const void* list = subjects->constData();
        if (const auto known = numberedLists.find(list); known != numberedLists.end()) {
            const auto [first, count] = known->second;
            for (int s = 0; s < count; ++s) {
                const int number = _subjects[size_t(first + s)];
                _subjects.push_back(number);
            }
            continue;
        }
        const int first = int(_subjects.size());
        for (const QString& subject : *subjects) {
            _subjects.push_back(_subjectIds.findOrAdd(subject.toLower(), int(_subjectIds.size())));
        }
        numberedLists.emplace(list, std::pair{first, int(_subjects.size()) - first});
    }
    // The closing entry lets the last book's subjects end at _subjectStart[i + 1] like the others.
    _subjectStart.push_back(int(_subjects.size()));

    // The same books with the same keys, in any order: the ranks and known orders carry over.
    const bool unchanged = previous && previous->size() == qsizetype(n) && _reusedKeys == qsizetype(n) &&
                           std::count(_fromPrevious.begin(), _fromPrevious.end(), -1) == 0;
    // Ranks compare books with one another, so a single added, removed or altered book means
    // ranking them all again. With equal sizes, each key lent and no previous book left at -1, the
    // two loads match one to one, even when ids repeat.
    if (!unchanged) {
        _ranks = book_sort::ranksOf(n, [this](size_t i) {
            const QStringView author = loweredAuthor(qsizetype(i));
            return book_sort::SortTexts{.title = loweredTitle(qsizetype(i)),
                                        .author = author,
                                        .surname = book_sort::_surnameIn(author),
                                        .authorEmpty = book_sort::_isAuthorEmpty(_books.at(qsizetype(i)).author())};
        });
        return;
    }
    _ranks.title = remapped(previous->_ranks.title, previousOf);
    _ranks.author = remapped(previous->_ranks.author, previousOf);
    _ranks.surname = remapped(previous->_ranks.surname, previousOf);
    _ranks.authorEmpty.resize(n);
    for (size_t i = 0; i < n; ++i) _ranks.authorEmpty[i] = previous->_ranks.authorEmpty[size_t(previousOf[i])];
    for (size_t k = 0; k < _orders.size(); ++k) {
        if (!previous->_orders[k]) continue;
        std::vector<int> order;
        order.reserve(n);
        // Each known order lists previous positions; translating them keeps the sorting. Order 2,
        // 0, 1 with _fromPrevious 1, 2, 0 becomes 0, 1, 2.
        for (int before : *previous->_orders[k]) order.push_back(_fromPrevious[size_t(before)]);
        _orders[k] = std::move(order);
    }
}

QStringView BookListIndex::loweredTitle(qsizetype i) const {
    // The title opens the book's stretch of the search text; the returned view is valid as long as
    // this index is.
    return QStringView(_searchText).sliced(_textStart[size_t(i)], _titleSize[size_t(i)]);
}

QStringView BookListIndex::loweredAuthor(qsizetype i) const {
    const qsizetype from = _textStart[size_t(i)] + _titleSize[size_t(i)] + 1;
    const qsizetype to = _textStart[size_t(i) + 1];
    // Without an author nothing follows the title's separator; with one, its text and a separator.
    return to > from ? QStringView(_searchText).sliced(from, to - from - 1) : QStringView();
}

// Finds where a book of another index stands in this one. If that index is the one this was built
// from, the recorded move answers directly, otherwise the id does; a book without an id is then
// not found. Out-of-range positions give none.
std::optional<int> BookListIndex::positionOf(const BookListIndex& from, int position) const {
    if (position < 0 || position >= from.size()) return std::nullopt;
    if (from._serial == _previousSerial && _fromPrevious[size_t(position)] >= 0) return _fromPrevious[size_t(position)];
    const Book& book = from._books[position];
    if (!book.id()) return std::nullopt;
    return indexOfId(*book.id());
}

const std::vector<int>& BookListIndex::order(SortBy field, SortDir direction) const {
    // Two slots per field, one for each direction: field 2 with direction 1 uses slot 5. An order
    // is sorted on first request and kept for later calls.
    std::optional<std::vector<int>>& slot = _orders[size_t(int(field) * 2 + int(direction))];
    if (!slot) slot = book_sort::sortedOrder(_ranks, field, direction);
    return *slot;
}

std::optional<int> BookListIndex::indexOfId(const QString& id) const {
    return _byId.find(id);
}

std::vector<char> BookListIndex::searchHits(const QString& loweredQuery) const {
    std::vector<char> hits(_filterKeys.size(), 0);
    // A query with a separator could match across the border between title and author or between
    // two books, so each text is searched alone.
    if (loweredQuery.contains(QChar(kSeparator))) {
        for (size_t i = 0; i < hits.size(); ++i) {
            const qsizetype from = _textStart[i] + _titleSize[i] + 1;
            const bool hasAuthor = _textStart[i + 1] > from;
            hits[i] = loweredTitle(qsizetype(i)).contains(loweredQuery) ||
                      (hasAuthor && loweredAuthor(qsizetype(i)).contains(loweredQuery));
        }
        return hits;
    }
    // Expects a non-empty, lower-cased query, as filterPass passes. One scan covers the joined
    // text of the library; since the query holds no separator, a match lies inside a single title
    // or author.
    const QStringMatcher matcher(loweredQuery);
    qsizetype from = 0;
    while (true) {
        const qsizetype at = matcher.indexIn(_searchText, from);
        if (at < 0) break;
        // The last start not beyond the match is its book: with starts 0, 12, 20 a match at 14
        // gives book 1. Each book has at least one separator, so no two starts are equal.
        const size_t book = size_t(std::upper_bound(_textStart.begin(), _textStart.end(), at) - _textStart.begin()) - 1;
        hits[book] = 1;
        // One match is enough, so the scan goes on at the next book.
        from = _textStart[book + 1];
    }
    return hits;
}

std::vector<char> BookListIndex::shelfHits(const ShelfPredicate& shelf) const {
    // Turns the shelf's names into marks per subject number, so the loop over the books compares
    // no texts. Names that no book of this index carries have no number and are skipped.
    std::vector<char> wanted(size_t(_subjectIds.size()), 0);
    for (const QString& name : shelf.names()) {
        if (const std::optional<int> id = _subjectIds.find(name)) wanted[size_t(*id)] = 1;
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

    // A search covers the whole collection: scope, shelf, status and wisher are ignored, and the
    // state is left as it was.
    if (!state.searchText.isEmpty()) {
        const std::vector<char> hits = index.searchHits(state.searchText.toLower());
        for (int i : order) {
            if (hits[size_t(i)]) result.visible.push_back(i);
        }
        return result;
    }

    const QString scope = effectiveScope(state);
    // Changes the caller's state: a wisher makes sense only under "wanting", so another status, or
    // none, clears the choice.
    if (state.statusFilter != QStringLiteral("wanting")) state.wisherFilter.reset();
    const std::optional<ShelfPredicate> shelf = ShelfPredicate::build(state.tagFilter, tags);
    const std::vector<char> onShelf = shelf ? index.shelfHits(*shelf) : std::vector<char>();
    // Without a shelf, or with the scope "all", there is nothing to report as hidden.
    const bool countHidden = shelf && scope != kAll;
    const Scope scopeKind = scopeOf(scope);
    const QString status = state.statusFilter.value_or(QString());
    const StatusKind statusKind = statusKindOf(status);

    // Walking the sorted order leaves the visible positions sorted without another pass.
    for (int i : order) {
        const BookFilterFlags& key = index.filterKey(i);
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
