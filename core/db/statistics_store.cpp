#include "statistics_store.h"

#include <algorithm>
#include <map>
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

// Borrowed and lent as the book list derives them; each subquery is materialised once.
constexpr const char* kBorrowed =
    "(b.id IN (SELECT c.book_id FROM copies c WHERE c.status = 'borrowed' OR c.is_temporary = 1))";
constexpr const char* kLent =
    "(b.id IN (SELECT c.book_id FROM copies c JOIN loans l ON l.copy_id = c.id WHERE l.status = 'active'))";
// The book list's order.
constexpr const char* kListOrder = "b.shelf_position IS NULL, b.shelf_position, b.added_at DESC";

std::string physical() { return std::string("(b.owned <> 0 OR ") + kBorrowed + " OR " + kLent + ")"; }

// The loans of the loan list: a loan counts with its contact and its copy.
constexpr const char* kLoanRows =
    " FROM loans l JOIN contacts c ON c.id = l.contact_id JOIN copies cp ON cp.id = l.copy_id"
    " LEFT JOIN books b ON b.id = cp.book_id";

std::vector<corewire::CoreStatCount> counts(Statement& st) {
    std::vector<corewire::CoreStatCount> out;
    while (st.step()) out.push_back({st.columnText(0), st.columnInt64(1)});
    return out;
}

// The shelf names a subjects text places a book on: each entry's last part.
std::set<std::string> leafNames(const std::string& text) {
    std::set<std::string> out;
    const nlohmann::json j = corewire::parseBoundedJson(text);
    if (!j.is_array()) return out;
    for (const auto& e : j) {
        if (!e.is_string()) continue;
        const std::string entry = e.get<std::string>();
        const auto cut = entry.rfind(" > ");
        out.insert(cut == std::string::npos ? entry : entry.substr(cut + 3));
    }
    return out;
}

}  // namespace statistics_store

CoreLibraryStatistics StatisticsStore::compute(const StatisticsQuery& asked) {
    // Bounded lists whatever the caller asks.
    StatisticsQuery query = asked;
    query.authorLimit = std::clamp(query.authorLimit, 0, 100);
    query.listLimit = std::clamp(query.listLimit, 0, 100);
    CoreLibraryStatistics out;
    _books(out, query);
    _reading(out, query);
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

void StatisticsStore::_books(CoreLibraryStatistics& out, const StatisticsQuery& query) {
    using namespace statistics_store;
    const std::string phys = physical();
    {
        Statement st(_session, "SELECT count(*), coalesce(sum(phys), 0), coalesce(sum(phys AND st = 'read'), 0),"
                               " coalesce(sum(borrowed), 0) FROM (SELECT " + phys + " AS phys, " + kBorrowed +
                                   " AS borrowed, b.reading_status AS st FROM books b)");
        st.step();
        out.bookCount = st.columnInt64(0);
        out.physicalCount = st.columnInt64(1);
        out.physicalReadCount = st.columnInt64(2);
        out.borrowedCount = st.columnInt64(3);
    }
    {
        Statement st(_session, "SELECT count(DISTINCT b.author) FROM books b WHERE b.author IS NOT NULL"
                               " AND b.author <> '' AND " + phys);
        st.step();
        out.physicalAuthorCount = st.columnInt64(0);
    }
    {
        Statement st(_session, std::string("SELECT b.id, b.title, b.author FROM books b WHERE ") + kBorrowed +
                                   " ORDER BY " + kListOrder + " LIMIT ?1");
        st.bindInt(1, query.listLimit);
        while (st.step()) out.firstBorrowed.push_back({st.columnText(0), st.columnText(1), st.columnOptText(2)});
    }
    {
        Statement st(_session, std::string("SELECT s, count(*) FROM (SELECT coalesce(b.reading_status, '') AS s,"
                                           " row_number() OVER (ORDER BY ") + kListOrder +
                                   ") AS pos FROM books b) GROUP BY s ORDER BY min(pos)");
        out.statusCounts = counts(st);
    }
    {
        Statement st(_session, "SELECT author, count(*) AS n FROM books WHERE author IS NOT NULL AND author <> ''"
                               " GROUP BY author ORDER BY n DESC LIMIT ?1");
        st.bindInt(1, query.authorLimit);
        out.topAuthors = counts(st);
    }
    {
        Statement st(_session, "SELECT b.publication_year, count(*), coalesce(sum(" + phys + "), 0) FROM books b"
                               " WHERE typeof(b.publication_year) = 'integer' GROUP BY b.publication_year"
                               " ORDER BY b.publication_year");
        while (st.step())
            out.years.push_back({static_cast<int32_t>(std::clamp<int64_t>(st.columnInt64(0), INT32_MIN, INT32_MAX)),
                                 st.columnInt64(1), st.columnInt64(2)});
    }
}

void StatisticsStore::_reading(CoreLibraryStatistics& out, const StatisticsQuery& query) {
    using namespace statistics_store;
    {
        Statement st(_session, "SELECT substr(finished_reading_at, 1, 7) AS m, count(*) FROM books"
                               " WHERE coalesce(finished_reading_at, '') <> '' GROUP BY m ORDER BY m");
        out.finishedByMonth = counts(st);
    }
    {
        Statement st(_session, "SELECT coalesce(sum(page_count), 0) FROM books WHERE page_count > 0"
                               " AND (reading_status = 'read' OR finished_reading_at IS NOT NULL)");
        st.step();
        out.pagesRead = st.columnInt64(0);
    }
    // Reading days: whole 24-hour periods from start to finish, for the books finished strictly
    // after they were started; milliseconds are rounded first so that an exact day is one day.
    const std::string timed = std::string(
        "SELECT b.id, b.title, b.author, CAST(round((julianday(b.finished_reading_at) -"
        " julianday(b.started_reading_at)) * 86400000) AS INTEGER) / 86400000 AS days,"
        " row_number() OVER (ORDER BY ") + kListOrder + ") AS pos FROM books b"
        " WHERE julianday(b.finished_reading_at) > julianday(b.started_reading_at)";
    {
        Statement st(_session, "SELECT count(*), coalesce(sum(days), 0) FROM (" + timed + ")");
        st.step();
        out.timedCount = st.columnInt64(0);
        out.timedDaysSum = st.columnInt64(1);
    }
    {
        Statement st(_session, "SELECT id, title, author, days FROM (" + timed + ") ORDER BY days, pos LIMIT 1");
        if (st.step()) {
            out.fastest = corewire::CoreStatBook{st.columnText(0), st.columnText(1), st.columnOptText(2)};
            out.fastestDays = st.columnInt64(3);
        }
    }
    {
        Statement st(_session, "SELECT finished_reading_at FROM books WHERE julianday(finished_reading_at) IS NOT NULL"
                               " ORDER BY julianday(finished_reading_at) DESC LIMIT 1");
        if (st.step()) out.latestFinish = st.columnText(0);
    }
    {
        // A span can cover one of the 365 days up to today only when it ends on or after the
        // first of them (or runs on); the caller keeps its own calendar.
        Statement st(_session,
                     "SELECT DISTINCT substr(started_reading_at, 1, 10),"
                     " CASE WHEN coalesce(finished_reading_at, '') <> '' THEN substr(finished_reading_at, 1, 10) END"
                     " FROM books WHERE coalesce(started_reading_at, '') <> '' AND"
                     " ((coalesce(finished_reading_at, '') <> '' AND substr(finished_reading_at, 1, 10) >= date(?1, '-365 days'))"
                     "  OR (coalesce(finished_reading_at, '') = '' AND reading_status = 'reading'))");
        st.bindText(1, query.today);
        while (st.step()) out.readingSpans.push_back({st.columnText(0), st.columnOptText(1)});
    }
}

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
        st.step();
        out.loanCount = st.columnInt64(0);
        out.activeLoanCount = st.columnInt64(1);
        out.returnedLoanCount = st.columnInt64(2);
        out.timedLoanCount = st.columnInt64(3);
        out.timedLoanMinutes = st.columnInt64(4);
    }
    {
        Statement st(_session, std::string("SELECT CASE WHEN coalesce(c.first_name, '') <> '' AND c.name <> ''"
                                           " THEN c.first_name || ' ' || c.name ELSE c.name END AS who, count(*) AS n") +
                                   kLoanRows + " GROUP BY who ORDER BY n DESC LIMIT ?1");
        st.bindInt(1, query.listLimit);
        out.topBorrowers = counts(st);
    }
    {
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
    std::vector<const corewire::CoreTag*> fullest;
    for (const auto& t : tags) fullest.push_back(&t);
    std::stable_sort(fullest.begin(), fullest.end(), [](auto* a, auto* b) { return a->count > b->count; });
    for (size_t i = 0; i < fullest.size() && static_cast<int>(i) < query.listLimit; ++i)
        out.topShelves.push_back({fullest[i]->name, fullest[i]->count});

    // Ratings by shelf name, as a list of the shelf's books by name finds them; each subjects
    // text is read once.
    struct Tally {
        int64_t rated = 0;
        int64_t sum = 0;
    };
    std::unordered_map<std::string, Tally> byName;
    std::unordered_map<std::string, std::set<std::string>> namesOfText;
    Statement st(_session, "SELECT subjects, user_rating FROM books WHERE user_rating >= 1 AND subjects IS NOT NULL");
    while (st.step()) {
        std::string text(st.columnView(0));
        auto known = namesOfText.find(text);
        if (known == namesOfText.end()) known = namesOfText.emplace(text, leafNames(text)).first;
        const int64_t rating = st.columnInt64(1);
        for (const auto& name : known->second) {
            Tally& t = byName[name];
            ++t.rated;
            t.sum += rating;
        }
    }
    for (const auto& t : tags) {
        const auto it = byName.find(t.name);
        if (it == byName.end()) continue;
        out.shelfRatings.push_back({t.id, t.name, "", t.count, it->second.rated, it->second.sum});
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
    Statement st(_session,
                 "SELECT m.collection_id, coalesce(sum(b.reading_status = 'read'), 0), coalesce(sum(b.user_rating > 0), 0),"
                 " coalesce(sum(CASE WHEN b.user_rating > 0 THEN b.user_rating END), 0)"
                 " FROM collection_books m JOIN books b ON b.id = m.book_id GROUP BY m.collection_id");
    while (st.step()) byId[st.columnText(0)] = {st.columnInt64(1), st.columnInt64(2), st.columnInt64(3)};
    for (const auto& c : all) {
        const Figures f = byId.count(c.id) ? byId.at(c.id) : Figures{};
        out.collections.push_back({c.id, c.name, c.description, c.source, c.totalBooks, c.ownedBooks, f.read});
        if (f.rated > 0) out.collectionRatings.push_back({c.id, c.name, c.source, c.totalBooks, f.rated, f.sum});
    }
}

}  // namespace core
