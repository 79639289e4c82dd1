/*
 * Computes the library's statistics as one record, filled in turn by passes over books, loans,
 * shelves and collections, then by sales and operation log totals. Most book figures are tallied
 * in C++ during a single ordered scan, while loan and collection figures are aggregated in SQL.
 * The book pass also leaves rating counts and sums per shelf name in _shelfRatings, which the
 * shelf pass reads, so the books must come first. Dates are turned into milliseconds by the
 * helpers here, so that reading times can be compared and subtracted.
 */
#include "statistics_store.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <set>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "corewire/bounded_json.h"
#include "database.h"
#include "collections_store.h"
#include "operation_log.h"
#include "sales_store.h"
#include "tags_store.h"

namespace core {

using corewire::CoreLibraryStatistics;

namespace statistics_store {

// The book list's order.
constexpr const char* kListOrder = "b.shelf_position IS NULL, b.shelf_position, b.added_at DESC";

// The loans of the loan list: a loan counts with its contact and its copy.
constexpr const char* kLoanRows =
    " FROM loans l JOIN contacts c ON c.id = l.contact_id JOIN copies cp ON cp.id = l.copy_id"
    " LEFT JOIN books b ON b.id = cp.book_id";

// Expects a label in column 0 and a count in column 1, and keeps the statement's row order.
std::vector<corewire::CoreStatCount> counts(Statement& st) {
    std::vector<corewire::CoreStatCount> out;
    while (st.step()) out.push_back({st.columnText(0), st.columnInt64(1)});
    return out;
}

// The shelf names a subjects text places a book on: each entry's last part.
std::set<std::string> leafNames(const std::string& text) {
    // A set, so two paths ending in the same name place the book on that shelf once.
    std::set<std::string> out;
    const nlohmann::json j = corewire::parseBoundedJson(text);
    if (!j.is_array()) return out;
    for (const auto& e : j) {
        if (!e.is_string()) continue;
        const std::string entry = e.get<std::string>();
        // The separator is three characters long: in "Arts > Music > Jazz" the last one starts at
        // 12, and the text from 15 is "Jazz". An entry without a separator is itself the name.
        const auto cut = entry.rfind(" > ");
        out.insert(cut == std::string::npos ? entry : entry.substr(cut + 3));
    }
    return out;
}

}  // namespace statistics_store

CoreLibraryStatistics StatisticsStore::compute(const StatisticsQuery& asked) {
    // Bounded lists whatever the caller asks.
    StatisticsQuery query = asked;
    // A negative limit becomes 0, which matters beyond the size of the lists: _books casts
    // authorLimit to size_t, where -1 would turn into a huge number.
    query.authorLimit = std::clamp(query.authorLimit, 0, 100);
    query.listLimit = std::clamp(query.listLimit, 0, 100);
    CoreLibraryStatistics out;
    // _books adds to these tallies, so a second compute() on the same store would count the
    // ratings twice without this.
    _shelfRatings.clear();
    _books(out, query);
    _loans(out, query);
    _shelves(out, query);
    _collections(out);
    const SalesTotals sales = SalesStore(_session, _now).totals();
    out.salesCount = sales.count;
    out.salesRevenue = sales.revenue;
    OperationLogStore log(_session);
    out.operationLog = log.stats();
    out.operationLogEntityTypes = log.entityTypes();
    return out;
}

namespace statistics_store {

// Days from 1970-01-01 to a Gregorian date, negative before it. Years are counted from March,
// which puts the leap day at the end, and grouped in eras of 400 years, or 146097 days. For
// 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468
// gives 0.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Integer division truncates toward zero, so negative years are shifted by 399 to round down:
    // y = -1 gives era -1 and yoe 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Reads exactly n ASCII digits, with no sign or space. The length is checked first, so a caller
// may pass a position near or past the end. On failure `out` may hold a partial value and must not
// be used.
bool digits(std::string_view t, size_t at, size_t n, int& out) {
    if (t.size() < at + n) return false;
    out = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        out = out * 10 + (t[i] - '0');
    }
    return true;
}

// Milliseconds since 1970 of a stored date or date-time ("YYYY-MM-DD", optionally "THH:MM",
// ":SS", a fraction, and "Z" or an offset; no zone reads as UTC), as SQLite's julianday reads
// them; none for anything else.
std::optional<int64_t> instantOf(std::string_view t) {
    int y, mo, d, h = 0, mi = 0, sec = 0;
    // The order of the tests matters: the size is checked before t[4] and t[7] are read.
    if (!digits(t, 0, 4, y) || t.size() < 10 || t[4] != '-' || !digits(t, 5, 2, mo) || t[7] != '-' || !digits(t, 8, 2, d))
        return std::nullopt;
    // Days up to 31 pass in any month and run on into the next one: 2023-02-31 counts as
    // 2023-03-03.
    if (mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
    size_t at = 10;
    int64_t ms = 0;
    if (at < t.size() && (t[at] == 'T' || t[at] == ' ')) {
        if (!digits(t, at + 1, 2, h) || t.size() < at + 6 || t[at + 3] != ':' || !digits(t, at + 4, 2, mi))
            return std::nullopt;
        at += 6;
        if (at < t.size() && t[at] == ':') {
            if (!digits(t, at + 1, 2, sec)) return std::nullopt;
            at += 3;
            if (at < t.size() && t[at] == '.') {
                ++at;
                // The first three fraction digits weigh 100, 10 and 1, and further ones 0, so ".5"
                // adds 500 ms and ".1239" adds 123.
                int64_t scale = 100;
                while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
                    ms += (t[at] - '0') * scale;
                    scale /= 10;
                    ++at;
                }
            }
        }
    }
    int64_t offsetMinutes = 0;
    if (at < t.size()) {
        if (t[at] == 'Z' || t[at] == 'z') {
            ++at;
        } else if (t[at] == '+' || t[at] == '-') {
            int oh, om;
            if (!digits(t, at + 1, 2, oh) || t.size() < at + 6 || t[at + 3] != ':' || !digits(t, at + 4, 2, om))
                return std::nullopt;
            // The sign covers hours and minutes together: "-03:30" is -210. The offset is
            // subtracted below, since 12:00+02:00 is 10:00 UTC.
            offsetMinutes = (t[at] == '-' ? -1 : 1) * (oh * 60 + om);
            at += 6;
        }
    }
    // Leftover characters make the whole text unreadable, so "2024-05-01x" gives none rather than
    // the date before the x.
    if (at != t.size()) return std::nullopt;
    const int64_t days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    // For 1970-01-02T01:00+01:00 this is ((1 * 24 + 1) * 60 + 0 - 60) * 60000 = 86400000, exactly
    // one day.
    return ((days * 24 + h) * 60 + mi - offsetMinutes) * 60000 + sec * 1000 + ms;
}

std::set<std::string> idSet(DbSession& s, const char* sql) {
    std::set<std::string> out;
    Statement st(s, sql);
    while (st.step()) out.insert(st.columnText(0));
    return out;
}

}  // namespace statistics_store

// One pass over the books in the book list's order gives every figure of the books; each
// subjects text is read once.
void StatisticsStore::_books(CoreLibraryStatistics& out, const StatisticsQuery& query) {
    using namespace statistics_store;
    // Both id sets are loaded before the scan, so each book needs a lookup instead of a query of
    // its own.
    const std::set<std::string> borrowed =
        idSet(_session, "SELECT DISTINCT book_id FROM copies WHERE status = 'borrowed' OR is_temporary = 1");
    const std::set<std::string> lent = idSet(
        _session, "SELECT DISTINCT c.book_id FROM copies c JOIN loans l ON l.copy_id = c.id WHERE l.status = 'active'");
    std::string sinceDay;
    {
        // SQLite does the calendar arithmetic: for 2024-06-30 the result is 2023-07-01, as a leap
        // day lies between. The YYYY-MM-DD text can then be compared as a string, because its
        // order is date order.
        Statement st(_session, "SELECT date(?1, '-365 days')");
        st.bindText(1, query.today);
        if (st.step()) sinceDay = st.columnText(0);
    }
    std::vector<std::pair<std::string, int64_t>> statuses;
    // Maps a status to its place in `statuses`, which keeps the statuses in the order the book
    // list first shows them.
    std::unordered_map<std::string, size_t> statusIndex;
    std::unordered_map<std::string, int64_t> authors;
    std::set<std::string> physicalAuthors;
    std::map<int64_t, std::pair<int64_t, int64_t>> years;
    std::map<std::string, int64_t> months;
    std::set<std::pair<std::string, std::optional<std::string>>> spans;
    std::unordered_map<std::string, std::set<std::string>> namesOfText;
    std::optional<int64_t> latest;
    std::optional<int64_t> fastestDays;
    Statement st(_session,
                 std::string("SELECT b.id, b.title, b.author, b.reading_status, b.publication_year, b.user_rating,"
                             " b.owned, b.started_reading_at, b.finished_reading_at, b.page_count, b.subjects,"
                             " typeof(b.publication_year) = 'integer' FROM books b ORDER BY ") + kListOrder);
    while (st.step()) {
        ++out.bookCount;
        const std::string id = st.columnText(0);
        const bool isBorrowed = borrowed.count(id) > 0;
        // A book counts as physical when it is owned, has a borrowed or temporary copy, or has a
        // copy out on an active loan.
        const bool isPhysical = st.columnBool(6) || isBorrowed || lent.count(id) > 0;
        const std::string status = st.columnText(3);
        const auto author = st.columnOptText(2);
        if (isPhysical) {
            ++out.physicalCount;
            if (status == "read") ++out.physicalReadCount;
            if (author && !author->empty()) physicalAuthors.insert(*author);
        }
        if (isBorrowed) {
            ++out.borrowedCount;
            // The limit stops the list but not borrowedCount, and the scan order makes these the
            // first borrowed books of the book list.
            if (static_cast<int>(out.firstBorrowed.size()) < query.listLimit)
                out.firstBorrowed.push_back({id, st.columnText(1), author});
        }
        const auto known = statusIndex.find(status);
        if (known == statusIndex.end()) {
            statusIndex.emplace(status, statuses.size());
            statuses.push_back({status, 1});
        } else {
            ++statuses[known->second].second;
        }
        if (author && !author->empty()) ++authors[*author];
        // Column 11 is the typeof test, so a missing year or one stored as text is left out
        // instead of being read as a number.
        if (st.columnBool(11)) {
            auto& y = years[st.columnInt64(4)];
            ++y.first;
            // The first number counts all books of the year, the second the physical ones; the
            // bool adds 0 or 1.
            y.second += isPhysical;
        }
        const auto started = st.columnOptText(7);
        const auto finished = st.columnOptText(8);
        const bool hasFinish = finished && !finished->empty();
        // The month is the first seven characters, "2024-03" for "2024-03-17", taken without
        // parsing the date.
        if (hasFinish) ++months[finished->substr(0, 7)];
        const int64_t pages = st.isNull(9) ? 0 : st.columnInt64(9);
        if (pages > 0 && (status == "read" || finished)) out.pagesRead += pages;
        const auto finishAt = finished ? instantOf(*finished) : std::nullopt;
        const auto startAt = started ? instantOf(*started) : std::nullopt;
        // Instants are compared rather than texts, so dates with different offsets order
        // correctly. The text is what gets stored, and on a tie the book met first stays.
        if (finishAt && (!latest || *finishAt > *latest)) {
            latest = finishAt;
            out.latestFinish = finished;
        }
        // Reading days: whole 24-hour periods from start to finish, for books finished after
        // they were started.
        if (startAt && finishAt && *finishAt > *startAt) {
            // The division truncates: 47 hours make 1 day, and under 24 hours make 0. Such a 0
            // still counts in timedCount and can be the fastest.
            const int64_t days = (*finishAt - *startAt) / 86400000;
            ++out.timedCount;
            out.timedDaysSum += days;
            // The strict comparison keeps the book listed first among equally fast ones.
            if (!fastestDays || days < *fastestDays) {
                fastestDays = days;
                out.fastest = corewire::CoreStatBook{id, st.columnText(1), author};
            }
        }
        // A span can cover one of the 365 days up to today only when it ends on or after the
        // first of them, or runs on; the caller keeps its own calendar.
        if (started && !started->empty()) {
            // Cutting both ends to ten characters drops the time of day, so books read over the
            // same dates share one entry in the set.
            if (hasFinish && finished->substr(0, 10) >= sinceDay) spans.insert({started->substr(0, 10), finished->substr(0, 10)});
            else if (!hasFinish && status == "reading") spans.insert({started->substr(0, 10), std::nullopt});
        }
        // A missing rating reads as 0 and, like any rating below 1, stays out of the shelf
        // figures.
        const int64_t rating = st.isNull(5) ? 0 : st.columnInt64(5);
        if (rating >= 1 && !st.isNull(10)) {
            std::string text(st.columnView(10));
            auto names = namesOfText.find(text);
            // Parsed names are cached by the full subjects text, so books with identical subjects
            // cost one JSON parse.
            if (names == namesOfText.end()) names = namesOfText.emplace(text, leafNames(text)).first;
            for (const auto& name : names->second) {
                // First the number of rated books, then the sum of their ratings. A book on
                // several shelves adds its rating to each.
                auto& t = _shelfRatings[name];
                ++t.first;
                t.second += rating;
            }
        }
    }
    // 0 stands both for no timed book and for one finished within a day; timedCount tells them
    // apart.
    out.fastestDays = fastestDays.value_or(0);
    out.physicalAuthorCount = static_cast<int64_t>(physicalAuthors.size());
    for (auto& [k, n] : statuses) out.statusCounts.push_back({k, n});
    std::vector<std::pair<std::string, int64_t>> byCount(authors.begin(), authors.end());
    // Keeps the middle iterator of partial_sort inside the vector when there are fewer authors
    // than asked for.
    const size_t keep = std::min(byCount.size(), static_cast<size_t>(query.authorLimit));
    std::partial_sort(byCount.begin(), byCount.begin() + static_cast<std::ptrdiff_t>(keep), byCount.end(),
                      [](const auto& a, const auto& b) { return a.second > b.second; });
    for (size_t i = 0; i < keep; ++i) out.topAuthors.push_back({byCount[i].first, byCount[i].second});
    // The map yields the years in ascending order. The stored 64-bit value is clamped before the
    // cast, so a year out of the 32-bit range lands on its limit instead of wrapping.
    for (const auto& [year, c] : years)
        out.years.push_back({static_cast<int32_t>(std::clamp<int64_t>(year, INT32_MIN, INT32_MAX)), c.first, c.second});
    for (const auto& [m, n] : months) out.finishedByMonth.push_back({m, n});
    // Spans come out by start day; an open one precedes closed ones with the same start, because
    // an empty optional sorts lowest.
    for (const auto& [start, end] : spans) out.readingSpans.push_back({start, end});
}

// The queries share kLoanRows, so totals and top lists cover the same loans; its left join keeps
// loans whose copy has no book row. A null or empty return date means the loan is still out. A
// duration is rounded to milliseconds, because julianday gives fractional days, then cut to
// minutes before summing: two loans of 90 seconds add 1 minute each, 2 in total and not 3. With
// abs, dates in reverse order also give a positive duration.
void StatisticsStore::_loans(CoreLibraryStatistics& out, const StatisticsQuery& query) {
    using namespace statistics_store;
    {
        // Durations in whole minutes, truncated, over the returned loans whose two dates read.
        Statement st(_session,
                     std::string("SELECT count(*), coalesce(sum(coalesce(l.return_date, '') = ''), 0),"
                                 " coalesce(sum(coalesce(l.return_date, '') <> ''), 0),"
                                 " coalesce(sum(coalesce(l.return_date, '') <> '' AND julianday(l.loan_date) IS NOT NULL"
                                 "   AND julianday(l.return_date) IS NOT NULL), 0),"
                                 " coalesce(sum(CASE WHEN coalesce(l.return_date, '') <> '' AND julianday(l.loan_date)"
                                 "   IS NOT NULL AND julianday(l.return_date) IS NOT NULL THEN CAST(round(abs("
                                 "   julianday(l.return_date) - julianday(l.loan_date)) * 86400000) AS INTEGER) / 60000"
                                 "   END), 0)") + kLoanRows);
        // An aggregate without GROUP BY yields one row even for no loans, and coalesce turns the
        // null sums of that case into 0.
        st.step();
        out.loanCount = st.columnInt64(0);
        out.activeLoanCount = st.columnInt64(1);
        out.returnedLoanCount = st.columnInt64(2);
        out.timedLoanCount = st.columnInt64(3);
        out.timedLoanMinutes = st.columnInt64(4);
    }
    {
        // Groups by the name as shown, so contacts with the same full name share one entry. The
        // first name is joined on only when both parts are filled.
        Statement st(_session, std::string("SELECT CASE WHEN coalesce(c.first_name, '') <> '' AND c.name <> ''"
                                           " THEN c.first_name || ' ' || c.name ELSE c.name END AS who, count(*) AS n") +
                                   kLoanRows + " GROUP BY who ORDER BY n DESC LIMIT ?1");
        st.bindInt(1, query.listLimit);
        out.topBorrowers = counts(st);
    }
    {
        // Groups by title text: different books with the same title count together, and loans
        // without a book fall under the empty title.
        Statement st(_session, std::string("SELECT coalesce(b.title, '') AS t, count(*) AS n") + kLoanRows +
                                   " GROUP BY t ORDER BY n DESC LIMIT ?1");
        st.bindInt(1, query.listLimit);
        out.topLentTitles = counts(st);
    }
}

void StatisticsStore::_shelves(CoreLibraryStatistics& out, const StatisticsQuery& query) {
    using namespace statistics_store;
    const std::vector<corewire::CoreTag> tags = TagsStore(_session, _now).list();
    out.shelfCount = static_cast<int64_t>(tags.size());
    for (const auto& t : tags) out.shelfPlacements += t.count;
    // Pointers into `tags`, which must stay unchanged while they are in use; sorting them leaves
    // the tag order intact for the ratings loop.
    std::vector<const corewire::CoreTag*> fullest;
    for (const auto& t : tags) fullest.push_back(&t);
    // A stable sort keeps the order of the tag list among shelves with equal counts.
    std::stable_sort(fullest.begin(), fullest.end(), [](auto* a, auto* b) { return a->count > b->count; });
    for (size_t i = 0; i < fullest.size() && static_cast<int>(i) < query.listLimit; ++i)
        out.topShelves.push_back({fullest[i]->name, fullest[i]->count});

    for (const auto& t : tags) {
        // Subjects hold names and not ids, so the tallies are matched by tag name. Shelves without
        // a rated book get no entry, and tallied names without a tag are dropped.
        const auto it = _shelfRatings.find(t.name);
        if (it == _shelfRatings.end()) continue;
        out.shelfRatings.push_back({t.id, t.name, "", t.count, it->second.first, it->second.second});
    }
}

void StatisticsStore::_collections(CoreLibraryStatistics& out) {
    const std::vector<corewire::CoreCollection> all = CollectionsStore(_session, _now).list();
    struct Figures {
        int64_t read = 0;
        int64_t rated = 0;
        int64_t sum = 0;
    };
    std::unordered_map<std::string, Figures> byId;
    // The comparisons are 1 or 0, so their sums count the matching books. The inner join leaves
    // out collections with no existing book, which therefore have no row here.
    Statement st(_session,
                 "SELECT m.collection_id, coalesce(sum(b.reading_status = 'read'), 0), coalesce(sum(b.user_rating > 0), 0),"
                 " coalesce(sum(CASE WHEN b.user_rating > 0 THEN b.user_rating END), 0)"
                 " FROM collection_books m JOIN books b ON b.id = m.book_id GROUP BY m.collection_id");
    while (st.step()) byId[st.columnText(0)] = {st.columnInt64(1), st.columnInt64(2), st.columnInt64(3)};
    for (const auto& c : all) {
        // A collection missing from the query still appears in the output, with zero figures.
        const Figures f = byId.count(c.id) ? byId.at(c.id) : Figures{};
        out.collections.push_back({c.id, c.name, c.description, c.source, c.totalBooks, c.ownedBooks, f.read});
        // Collections without a rated book are skipped, so an average taken as sum over rated
        // never divides by zero.
        if (f.rated > 0) out.collectionRatings.push_back({c.id, c.name, c.source, c.totalBooks, f.rated, f.sum});
    }
}

}  // namespace core
