/*
 * Scores the library's books against a taste profile and collects the ISBNs, keys and names that
 * discovery lookups start from. For suggestions, load() reads the books into a Library, tasteOf()
 * sums weighted affinities over a basis of books, and rank() scores the candidates and fetches
 * full records for the best. personal() takes its basis from what was read or rated, similar()
 * from a single book. Entries point into the caches of their Library, and the basis, candidates
 * and scores point to the entries, so the Library must stay alive and unchanged until ranking is
 * done. lookupInputs() goes its own way through the book and collection stores.
 */
#include "recommendation_scoring.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/db/books_store.h"
#include "core/db/collections_store.h"
#include "core/db/database.h"
#include "corewire/bounded_json.h"
#include "corewire/identity_forms.h"

namespace core::recommendation_scoring {

namespace {

using corewire::CoreBook;
using corewire::CoreRecommendation;
using corewire::CoreRecommendationReason;

constexpr size_t kTopAuthorsAndSubjects = 5;
constexpr size_t kAuthorLookups = 10;
// Must not exceed kSubjectsScored to have its full effect: of the three subjects that add to a
// score, the two strongest are also given as reasons.
constexpr size_t kSubjectReasons = 2;
constexpr size_t kSubjectsScored = 3;
// How far apart two publication years may be and still be of one period.
constexpr int kPeriodYears = 5;
// A rating from which a book counts as loved (four stars of five).
constexpr int kLovedRating = 8;

constexpr double kAuthorWeight = 3.0;
constexpr double kSeriesWeight = 2.5;
constexpr double kSubjectWeight = 1.0;
constexpr double kPublisherWeight = 0.5;
constexpr double kPeriodBonus = 0.4;
constexpr double kLovedBonus = 1.0;
constexpr double kPileBonus = 0.75;

// Text that is empty or all blanks gives an empty string, which the callers test for and drop.
std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

// The names in an author text: split at "," and ";".
std::vector<std::string> authorNames(std::string_view author) {
    std::vector<std::string> out;
    size_t start = 0;
    // The index runs one past the end so that the last name is flushed without a separator behind
    // it. The size test comes first and keeps author[i] in range. "Ann Lee; Bo Ek," gives two
    // names: the piece after the final comma is empty and dropped.
    for (size_t i = 0; i <= author.size(); ++i) {
        if (i == author.size() || author[i] == ',' || author[i] == ';') {
            if (auto t = trimmed(author.substr(start, i - start)); !t.empty()) out.push_back(std::move(t));
            start = i + 1;
        }
    }
    return out;
}

// Takes a JSON array of strings and gives the trimmed subjects in their stored order. Empty text
// or another JSON type gives no subjects, and elements that are not strings are skipped.
std::vector<std::string> parseSubjects(std::string_view text) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    const auto parsed = corewire::parseBoundedJson(std::string(text));
    if (!parsed.is_array()) return out;
    std::set<std::string> seen;
    for (const auto& e : parsed) {
        if (!e.is_string()) continue;
        // Duplicates are found after trimming but with case kept, so one book cannot count the
        // same subject twice. The set takes its copy before the text is moved out.
        if (auto t = trimmed(e.get<std::string>()); !t.empty() && seen.insert(t).second) out.push_back(std::move(t));
    }
    return out;
}

// Matching goes by key, while name is what reasons and top lists show.
struct Author {
    std::string name;  // as first written
    std::string key;   // identity form
};

// One book as the scoring sees it. Texts shared by many books (author, subjects) are parsed once.
struct Entry {
    std::string id;
    std::string title;
    // Both pointers lead into the caches of the Library and are set by load() for each entry. Null
    // is only the state before that, and the scoring dereferences them unchecked.
    const std::vector<Author>* authors = nullptr;
    const std::vector<std::string>* subjects = nullptr;
    std::string publisherKey;
    std::string publisher;
    std::optional<int> year;
    std::string status;
    int rating = 0;
    bool owned = false;
    bool wanted = false;
    // Set by personal() to keep a book that shaped the taste from being suggested; similar()
    // leaves it false.
    bool inBasis = false;
    std::vector<std::pair<std::string, std::string>> series;  // collection id, name
};

// Owns the entries and the parsed texts they point to. The caches are node-based maps, so growing
// them does not move their values and the pointers held by entries stay good. A copy of a Library
// would still point into the original.
struct Library {
    std::vector<Entry> entries;
    std::unordered_map<std::string, std::vector<Author>> authorCache;
    std::unordered_map<std::string, std::vector<std::string>> subjectCache;
    std::unordered_map<std::string, std::string> publisherCache;  // trimmed → identity form
    std::vector<Author> noAuthors;
    std::vector<std::string> noSubjects;
};

void load(DbSession& session, Library& lib) {
    // The series first: few books are in one, so the scan below looks up a small table.
    std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> seriesOf;
    // A book can belong to several series; the sort by name and id gives them a fixed order in its
    // entry.
    Statement series(session,
                     "SELECT cb.book_id, c.id, c.name FROM collection_books cb JOIN collections c ON c.id = cb.collection_id "
                     "WHERE c.source = 'series' ORDER BY c.name, c.id");
    while (series.step()) seriesOf[series.columnText(0)].emplace_back(series.columnText(1), series.columnText(2));
    Statement books(session,
                    "SELECT id, title, author, publisher, publication_year, reading_status, user_rating, subjects, owned, "
                    "wanted FROM books");
    while (books.step()) {
        Entry e;
        e.id = books.columnText(0);
        e.title = books.columnText(1);
        const std::string_view author = books.columnView(2);
        auto a = lib.authorCache.find(std::string(author));
        if (a == lib.authorCache.end()) {
            std::vector<Author> names;
            for (auto& n : authorNames(author)) {
                // Names with nothing left in identity form are dropped here, so a cached author
                // has a key that can be matched.
                std::string key = corewire::normalizeIdentityText(n);
                if (!key.empty()) names.push_back({std::move(n), std::move(key)});
            }
            a = lib.authorCache.emplace(std::string(author), std::move(names)).first;
        }
        e.authors = &a->second;
        const std::string_view subjects = books.columnView(7);
        auto s = lib.subjectCache.find(std::string(subjects));
        if (s == lib.subjectCache.end()) s = lib.subjectCache.emplace(std::string(subjects), parseSubjects(subjects)).first;
        e.subjects = &s->second;
        e.publisher = trimmed(books.columnView(3));
        // Without a publisher the key stays empty, and both add() and score() skip an empty key.
        // Otherwise all books lacking a publisher would look related.
        if (!e.publisher.empty()) {
            auto p = lib.publisherCache.find(e.publisher);
            if (p == lib.publisherCache.end()) {
                p = lib.publisherCache.emplace(e.publisher, corewire::normalizeIdentityText(e.publisher)).first;
            }
            e.publisherKey = p->second;
        }
        // A year of zero or below counts as unknown, so it cannot pull the mean year down.
        if (const auto y = books.columnOptInt(4); y && *y > 0) e.year = *y;
        e.status = books.columnText(5);
        // Zero stands for "not rated" from here on. The clamp to 0..10 also bounds the taste
        // weight, from -1.6 for a rating of 1 to 2.0 for a 10.
        e.rating = std::clamp(books.columnOptInt(6).value_or(0), 0, 10);
        e.owned = books.columnBool(8);
        e.wanted = books.columnBool(9);
        if (!seriesOf.empty()) {
            // The list is moved out of the table, which relies on a book id coming up only once in
            // the scan.
            if (const auto it = seriesOf.find(e.id); it != seriesOf.end()) e.series = std::move(it->second);
        }
        lib.entries.push_back(std::move(e));
    }
}

// What one book of the basis says of the user's taste: a loved book much, an unrated read book
// some, a disliked or abandoned one against.
double tasteWeight(const Entry& e) {
    // A rating outranks the status. 10 gives 2.0, 8 gives 1.2, 5 gives 0 and 3 gives -0.8, so an
    // abandoned book rated 8 still speaks for its author.
    if (e.rating > 0) return (e.rating - 5) / 2.5;
    if (e.status == "read") return 1.0;
    if (e.status == "abandoned") return -0.5;
    return 0.0;
}

// Any rating rules a book out, even one still marked to_read. Ownership is not asked, so books
// that are neither owned nor wanted can be suggested.
bool isCandidate(const Entry& e) {
    return !e.wanted && e.status != "read" && e.status != "reading" && e.status != "abandoned" && e.rating == 0;
}

// What the basis says of one author, series, subject or publisher. The weight can be negative.
// bestRating starts at 0, so unrated books never supply a bestTitle.
struct Affinity {
    double weight = 0;
    int bestRating = 0;
    std::string bestTitle;  // the best-rated book of the basis behind it
    std::string name;       // as first seen
    size_t firstSeen = 0;
};

using AffinityMap = std::unordered_map<std::string, Affinity>;

// Adds one book's weight to the affinity under the key. The name and place are fixed by the first
// book seen; firstSeen is the map's size after the insert, hence 1, 2, 3. The strict comparison
// lets the earlier of two equally rated books keep the title.
void add(AffinityMap& map, const std::string& key, const std::string& name, double w, const Entry& from) {
    if (key.empty()) return;
    auto [it, added] = map.try_emplace(key);
    Affinity& a = it->second;
    if (added) {
        a.name = name;
        a.firstSeen = map.size();
    }
    a.weight += w;
    if (from.rating > a.bestRating) {
        a.bestRating = from.rating;
        a.bestTitle = from.title;
    }
}

struct Taste {
    // Authors and publishers are keyed by identity form, series by collection id and subjects by
    // their trimmed text. score() must look them up by the same keys.
    AffinityMap authors, series, subjects, publishers;
    std::optional<double> meanYear;
    uint32_t basisCount = 0;
};

// The two vectors run in parallel: weights[i] belongs to basis[i], so they must have the same
// length.
Taste tasteOf(const std::vector<const Entry*>& basis, const std::vector<double>& weights) {
    Taste t;
    double yearSum = 0, yearWeight = 0;
    for (size_t i = 0; i < basis.size(); ++i) {
        const Entry& e = *basis[i];
        const double w = weights[i];
        for (const Author& a : *e.authors) add(t.authors, a.key, a.name, w, e);
        for (const auto& [id, name] : e.series) add(t.series, id, name, w, e);
        for (const std::string& s : *e.subjects) add(t.subjects, s, s, w, e);
        add(t.publishers, e.publisherKey, e.publisher, w, e);
        // Only books that speak for the taste shape the mean; negative weights could bring the
        // divisor to zero or push the mean outside the years. 2000 at weight 2 and 2012 at weight
        // 1 give 6012 / 3 = 2004.
        if (e.year && w > 0) {
            yearSum += w * *e.year;
            yearWeight += w;
        }
    }
    if (yearWeight > 0) t.meanYear = yearSum / yearWeight;
    t.basisCount = static_cast<uint32_t>(basis.size());
    return t;
}

// Names of the n highest positive affinities. The map has no fixed iteration order, so ties are
// settled by firstSeen to keep the result repeatable.
std::vector<std::string> strongest(const AffinityMap& map, size_t n) {
    std::vector<const Affinity*> items;
    for (const auto& [key, a] : map) {
        if (a.weight > 0) items.push_back(&a);
    }
    std::sort(items.begin(), items.end(), [](const Affinity* a, const Affinity* b) {
        if (a->weight != b->weight) return a->weight > b->weight;
        return a->firstSeen < b->firstSeen;
    });
    std::vector<std::string> out;
    for (size_t i = 0; i < items.size() && i < n; ++i) out.push_back(items[i]->name);
    return out;
}

struct Scored {
    const Entry* entry = nullptr;
    double score = 0;
    // Each reason is paired with the points it brought; rank() drops the points once they have set
    // the order.
    std::vector<std::pair<double, CoreRecommendationReason>> reasons;
};

Scored score(const Entry& e, const Taste& t, bool personal) {
    Scored s;
    s.entry = &e;
    int loved = 0;
    std::string lovedTitle;
    // Keeps the best-rated basis book behind a shared author or series, for the highly_rated
    // reason. Subjects and publishers do not feed it.
    auto noteLoved = [&](const Affinity& a) {
        if (a.bestRating > loved) {
            loved = a.bestRating;
            lovedTitle = a.bestTitle;
        }
    };
    for (const Author& a : *e.authors) {
        const auto it = t.authors.find(a.key);
        if (it == t.authors.end()) continue;
        // May be negative: an author known only from a book rated 3 has affinity -0.8 and costs
        // 2.4 points. Such a part lowers the score but gives no reason to show.
        const double part = kAuthorWeight * it->second.weight;
        s.score += part;
        if (part > 0) {
            s.reasons.push_back({part, {"same_author", a.name}});
            noteLoved(it->second);
        }
    }
    for (const auto& [id, name] : e.series) {
        const auto it = t.series.find(id);
        if (it == t.series.end()) continue;
        const double part = kSeriesWeight * it->second.weight;
        s.score += part;
        if (part > 0) {
            s.reasons.push_back({part, {"same_series", name}});
            noteLoved(it->second);
        }
    }
    std::vector<std::pair<double, const std::string*>> subjects;
    for (const std::string& subject : *e.subjects) {
        const auto it = t.subjects.find(subject);
        // Unlike authors and series, subjects with a negative affinity are passed over and take
        // nothing away.
        if (it != t.subjects.end() && it->second.weight > 0) subjects.emplace_back(it->second.weight, &subject);
    }
    std::stable_sort(subjects.begin(), subjects.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // The cap keeps a book with a long subject list from winning by sheer number.
    for (size_t i = 0; i < subjects.size() && i < kSubjectsScored; ++i) {
        const double part = kSubjectWeight * subjects[i].first;
        s.score += part;
        if (i < kSubjectReasons) s.reasons.push_back({part, {"shared_subject", *subjects[i].second}});
    }
    // Taken before the publisher and the bonuses, so that only a shared author, series or subject
    // opens the way to the period and highly_rated bonuses.
    const bool related = s.score > 0;
    if (!e.publisherKey.empty()) {
        const auto it = t.publishers.find(e.publisherKey);
        // One book of a publisher says little; two or more make a habit.
        if (it != t.publishers.end() && it->second.weight >= 2.0) {
            // At least 1.0, as the sum has reached 2.0. A taste from similar() holds one book of
            // weight 1.0, so this part does not arise there.
            const double part = kPublisherWeight * it->second.weight;
            s.score += part;
            s.reasons.push_back({part, {"same_publisher", e.publisher}});
        }
    }
    // Both ends are included: a mean of 2004 accepts 1999 to 2009.
    if (related && e.year && t.meanYear && std::abs(*e.year - *t.meanYear) <= kPeriodYears) {
        s.score += kPeriodBonus;
        s.reasons.push_back({kPeriodBonus, {"close_period", std::to_string(*e.year)}});
    }
    if (personal && related && loved >= kLovedRating) {
        s.score += kLovedBonus;
        s.reasons.push_back({kLovedBonus, {"highly_rated", lovedTitle}});
    }
    // Does not ask for related, so a to_read book with nothing in common still scores 0.75 and can
    // fill the end of a list.
    if (personal && e.status == "to_read") {
        s.score += kPileBonus;
        s.reasons.push_back({kPileBonus, {"in_reading_pile", e.title}});
    }
    // The strongest reason comes first; equal ones stay in the order they were added.
    std::stable_sort(s.reasons.begin(), s.reasons.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    return s;
}

std::vector<CoreRecommendation> rank(DbSession& session, const std::vector<const Entry*>& candidates, const Taste& taste,
                                     bool personal, size_t limit) {
    std::vector<Scored> scored;
    for (const Entry* e : candidates) {
        Scored s = score(*e, taste, personal);
        // A book whose dislikes outweigh its merits ends at zero or below and is left out.
        if (s.score > 0 && !s.reasons.empty()) scored.push_back(std::move(s));
    }
    // Title and then id break ties, because partial_sort does not keep the order of equal
    // elements.
    auto better = [](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.entry->title != b.entry->title) return a.entry->title < b.entry->title;
        return a.entry->id < b.entry->id;
    };
    // The limit may be 0 or larger than the list. Only the n books kept have their full record
    // read below.
    const size_t n = std::min(limit, scored.size());
    std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(n), scored.end(), better);
    scored.resize(n);
    std::vector<CoreRecommendation> out;
    BooksStore store(session);
    for (Scored& s : scored) {
        auto book = store.find(s.entry->id);
        // A record that is not found is skipped without a replacement, so the result can be
        // shorter than n.
        if (!book) continue;
        CoreRecommendation r;
        r.book = std::move(*book);
        r.score = s.score;
        for (auto& [part, reason] : s.reasons) r.reasons.push_back(std::move(reason));
        out.push_back(std::move(r));
    }
    return out;
}

// Lookup inputs.

std::string discoveryIsbn(const std::optional<std::string>& isbn) {
    // A missing ISBN becomes an empty string, which addUnique() ignores.
    return isbn ? corewire::isbnIdentityForm(*isbn) : std::string();
}

// Keeps first-appearance order, with seen answering the duplicate check. A list and its set must
// be used together throughout.
void addUnique(std::vector<std::string>& list, std::set<std::string>& seen, const std::string& v) {
    if (!v.empty() && seen.insert(v).second) list.push_back(v);
}

// One key per author, so a book with two authors can be matched under either. Without an author
// there is no key.
std::vector<std::string> titleAuthorKeys(const CoreBook& b) {
    std::vector<std::string> out;
    for (const auto& a : authorNames(b.author.value_or(""))) {
        if (auto k = corewire::titleAuthorKey(b.title, a); !k.empty()) out.push_back(k);
    }
    return out;
}

// Most frequent first; ties in order of first appearance.
std::vector<std::string> mostFrequent(const std::vector<std::string>& items, size_t n) {
    std::vector<std::pair<std::string, size_t>> counts;
    std::map<std::string, size_t> index;
    for (const auto& i : items) {
        // The index holds each item's slot in counts, and the size before the append is the slot a
        // new item gets. B, A, B ends as B with 2 and A with 1.
        const auto [it, added] = index.emplace(i, counts.size());
        if (added) counts.emplace_back(i, 0);
        ++counts[it->second].second;
    }
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> out;
    for (size_t k = 0; k < counts.size() && k < n; ++k) out.push_back(counts[k].first);
    return out;
}

}  // namespace

corewire::CoreRecommendationResponse personal(DbSession& session, size_t limit) {
    Library lib;
    load(session, lib);
    std::vector<const Entry*> basis;
    std::vector<double> weights;
    for (Entry& e : lib.entries) {
        const double w = tasteWeight(e);
        // A rating of 5 weighs 0 but still belongs to the basis: the book counts in basisBookCount
        // and is not suggested.
        if (w != 0 || e.rating > 0 || e.status == "read") {
            e.inBasis = true;
            basis.push_back(&e);
            weights.push_back(w);
        }
    }
    // Nothing read or rated yet: the books the user chose to own stand in, lightly.
    if (basis.empty()) {
        for (Entry& e : lib.entries) {
            // At 0.5 each, a shared author brings 1.5 points per book, and four books of one
            // publisher are needed to reach its threshold of 2.0. These books leave the candidates
            // too, so suggestions then come from books not owned.
            if (e.owned && !e.wanted) {
                e.inBasis = true;
                basis.push_back(&e);
                weights.push_back(0.5);
            }
        }
    }
    const Taste taste = tasteOf(basis, weights);
    std::vector<const Entry*> candidates;
    for (const Entry& e : lib.entries) {
        if (isCandidate(e) && !e.inBasis) candidates.push_back(&e);
    }
    corewire::CoreRecommendationResponse response;
    response.topAuthors = strongest(taste.authors, kTopAuthorsAndSubjects);
    response.topSubjects = strongest(taste.subjects, kTopAuthorsAndSubjects);
    response.basisBookCount = taste.basisCount;
    response.recommendations = rank(session, candidates, taste, true, limit);
    return response;
}

std::vector<CoreRecommendation> similar(DbSession& session, const std::string& bookId, size_t limit) {
    Library lib;
    load(session, lib);
    const auto source = std::find_if(lib.entries.begin(), lib.entries.end(), [&](const Entry& e) { return e.id == bookId; });
    // Thrown before any scoring; the text reaches the caller as the error reply.
    if (source == lib.entries.end()) throw std::runtime_error("Book not found: " + bookId);
    // The weight is fixed at 1.0 whatever the book's own rating, so books like a disliked one can
    // still be found.
    const Taste taste = tasteOf({&*source}, {1.0});
    std::vector<const Entry*> candidates;
    for (const Entry& e : lib.entries) {
        // Looser than isCandidate(): books being read, abandoned or rated stay in, as long as they
        // are not marked read.
        if (e.id != bookId && !e.wanted && e.status != "read") candidates.push_back(&e);
    }
    return rank(session, candidates, taste, false, limit);
}

corewire::CoreDiscoveryLookupInputs lookupInputs(DbSession& session) {
    const auto books = BooksStore(session).list(std::nullopt, std::nullopt);
    CollectionsStore collections(session, utcNowText);

    corewire::CoreDiscoveryLookupInputs out;
    // Each set guards the list of the same name in out against duplicates.
    std::set<std::string> ownedIsbns, ownedKeys, readIsbns, readKeys;
    std::vector<std::string> authorList;
    std::map<std::string, std::vector<std::string>> anchors;  // author → ISBNs
    for (const auto& b : books) {
        const std::string isbn = discoveryIsbn(b.isbn);
        // An absent wanted flag counts as not wanted.
        if (b.owned && !b.wanted.value_or(false)) {
            addUnique(out.ownedIsbns, ownedIsbns, isbn);
            for (const auto& k : titleAuthorKeys(b)) addUnique(out.ownedTitleAuthorKeys, ownedKeys, k);
            for (const auto& a : authorNames(b.author.value_or(""))) {
                // Repeats are kept on purpose: one entry per owned book is what mostFrequent()
                // counts. Names are compared as written here, not by identity form.
                authorList.push_back(a);
                if (!isbn.empty()) anchors[a].push_back(isbn);
            }
        }
        // Independent of ownership: an owned book that was read goes into both groups, a read book
        // not owned only into this one.
        if (b.readingStatus == "read") {
            addUnique(out.readIsbns, readIsbns, isbn);
            for (const auto& k : titleAuthorKeys(b)) addUnique(out.readTitleAuthorKeys, readKeys, k);
        }
    }
    for (const auto& c : collections.list()) {
        // Other collections are skipped. A series is listed even when no member has a usable ISBN,
        // and then its ISBN lists are empty.
        if (c.source != "series") continue;
        corewire::CoreDiscoverySeriesLookup lookup;
        lookup.key = c.id;
        lookup.name = c.name;
        std::set<std::string> isbns, keys;
        for (const auto& member : collections.books(c.id)) {
            const std::string isbn = discoveryIsbn(member.isbn);
            if (!isbn.empty() && isbns.insert(isbn).second) {
                lookup.isbns.push_back(isbn);
                lookup.memberIsbns.push_back(isbn);
            }
            for (const auto& a : authorNames(member.author.value_or(""))) {
                addUnique(lookup.memberTitleAuthorKeys, keys, corewire::titleAuthorKey(member.title, a));
            }
        }
        out.seriesLookups.push_back(std::move(lookup));
    }
    for (const auto& name : mostFrequent(authorList, kAuthorLookups)) {
        corewire::CoreDiscoveryAuthorLookup lookup;
        lookup.name = name;
        std::set<std::string> seen;
        // An author whose owned books have no ISBN has no anchors yet; the subscript then creates
        // an empty list, and the lookup goes out with the name alone.
        for (const auto& isbn : anchors[name]) addUnique(lookup.anchorIsbns, seen, isbn);
        out.authorLookups.push_back(std::move(lookup));
    }
    return out;
}

}  // namespace core::recommendation_scoring
