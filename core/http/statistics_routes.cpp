// The figures of the statistics views over HTTP: the record the core's operation gives, under
// snake_case keys.

#include <charconv>
#include <regex>

#include <nlohmann/json.hpp>

#include "account_route_parts.h"
#include "core/db/statistics_store.h"
#include "json_util.h"
#include "route_db.h"
#include "route_table.h"

namespace core::http {

using ordered = nlohmann::ordered_json;

namespace statistics_routes {

// Keeps the key in the reply with null for a missing text, so clients find the same keys whether
// or not there is a value.
ordered optText(const std::optional<std::string>& v) { return v ? ordered(*v) : ordered(nullptr); }

// Keeps the order the store gave, which matters for the "top" lists. An empty list gives [], not
// null.
ordered countsJson(const std::vector<corewire::CoreStatCount>& list) {
    ordered out = ordered::array();
    for (const auto& c : list) out.push_back({{"key", c.key}, {"count", c.count}});
    return out;
}

ordered bookJson(const corewire::CoreStatBook& b) {
    return {{"id", b.id}, {"title", b.title}, {"author", optText(b.author)}};
}

// Sends the sum and the number of ratings instead of an average, so a group without ratings needs
// no special value here: a sum of 9 over 2 rated books leaves the 4.5 to the client.
ordered talliesJson(const std::vector<corewire::CoreRatingTally>& list) {
    ordered out = ordered::array();
    for (const auto& t : list)
        out.push_back({{"id", t.id}, {"name", t.name}, {"source", t.source}, {"size", t.size},
                       {"rated_count", t.ratedCount}, {"rating_sum", t.ratingSum}});
    return out;
}

// Turns the whole record into one object. The nested lists are built first, then placed in the
// literal below, whose order is the order of the keys in the reply because the type is
// ordered_json.
ordered statisticsJson(const corewire::CoreLibraryStatistics& s) {
    ordered borrowed = ordered::array();
    for (const auto& b : s.firstBorrowed) borrowed.push_back(bookJson(b));
    ordered years = ordered::array();
    for (const auto& y : s.years) years.push_back({{"year", y.year}, {"count", y.count}, {"physical_count", y.physicalCount}});
    ordered spans = ordered::array();
    // A span without an end day is still listed, with null as its "end_day".
    for (const auto& r : s.readingSpans) spans.push_back({{"start_day", r.startDay}, {"end_day", optText(r.endDay)}});
    ordered collections = ordered::array();
    for (const auto& c : s.collections)
        collections.push_back({{"id", c.id}, {"name", c.name}, {"description", optText(c.description)},
                               {"source", c.source}, {"total_books", c.totalBooks}, {"owned_books", c.ownedBooks},
                               {"read_books", c.readBooks}});
    // Three sales with a revenue of 45 give 15. Without sales the average is 0.0, since dividing
    // by zero would give a value that JSON has no number for.
    const double average = s.salesCount > 0 ? s.salesRevenue / static_cast<double>(s.salesCount) : 0.0;
    // In these brace lists a group becomes an object only while each of its entries is a pair that
    // begins with a string; one entry of another shape would turn the whole group into an array.
    // "fastest" can be null while "fastest_days" is sent all the same, so clients should look at
    // "fastest" first.
    return {{"book_count", s.bookCount},
            {"physical_count", s.physicalCount},
            {"physical_read_count", s.physicalReadCount},
            {"physical_author_count", s.physicalAuthorCount},
            {"borrowed_count", s.borrowedCount},
            {"first_borrowed", borrowed},
            {"status_counts", countsJson(s.statusCounts)},
            {"top_authors", countsJson(s.topAuthors)},
            {"years", years},
            {"finished_by_month", countsJson(s.finishedByMonth)},
            {"pages_read", s.pagesRead},
            {"timed_count", s.timedCount},
            {"timed_days_sum", s.timedDaysSum},
            {"fastest", s.fastest ? bookJson(*s.fastest) : ordered(nullptr)},
            {"fastest_days", s.fastestDays},
            {"latest_finish", optText(s.latestFinish)},
            {"reading_spans", spans},
            {"loans",
             {{"total", s.loanCount},
              {"active", s.activeLoanCount},
              {"returned", s.returnedLoanCount},
              {"timed", s.timedLoanCount},
              {"timed_minutes", s.timedLoanMinutes},
              {"top_borrowers", countsJson(s.topBorrowers)},
              {"top_titles", countsJson(s.topLentTitles)}}},
            {"shelves",
             {{"count", s.shelfCount}, {"placements", s.shelfPlacements}, {"top", countsJson(s.topShelves)},
              {"ratings", talliesJson(s.shelfRatings)}}},
            {"collection_ratings", talliesJson(s.collectionRatings)},
            {"collections", collections},
            // The sales route's shape, both names of the count included.
            {"sales",
             {{"total_sales", s.salesCount},
              {"sales_count", s.salesCount},
              {"total_revenue", s.salesRevenue},
              {"average_price", average}}},
            {"operation_log",
             {{"total", s.operationLog.total},
              {"today", s.operationLog.today},
              {"pending", s.operationLog.pending},
              {"failed", s.operationLog.failed},
              {"entity_types", s.operationLogEntityTypes}}}};
}

// Returns the first value when a name is repeated. A parameter sent empty comes back as an empty
// text, not as missing, and is therefore refused by limitParam and by the check of the day.
std::optional<std::string> param(const Request& req, const char* name) {
    for (const auto& [k, v] : req.params)
        if (k == name) return v;
    return std::nullopt;
}

// Gives the fallback only when the parameter is missing. Anything sent must be a whole number from
// 0 to 100; a bad value is refused, not replaced or clipped.
int limitParam(const Request& req, const char* name, int fallback) {
    const auto text = param(req, name);
    if (!text) return fallback;
    int value = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    // Each part catches another case: ec an empty text, letters or a number too large for int; end
    // a rest that was not read, as in "12abc"; the range "-1" and "101". A leading space or plus
    // sign is refused too, because from_chars accepts neither.
    if (ec != std::errc() || end != text->data() + text->size() || value < 0 || value > 100)
        throw badRequest(std::string(name) + " must be a number from 0 to 100");
    return value;
}

void libraryStatistics(Runtime& rt, const Request& req, Response& res) {
    StatisticsQuery query;
    // The day comes from the caller, not from the server's clock, and has no fallback: without it
    // the request is refused.
    const auto today = param(req, "today");
    // Static, so the pattern is compiled once and not on each request. It asks for the leading
    // zeros: "2024-03-05" matches, "2024-3-5" does not.
    static const std::regex kDay("^[0-9]{4}-[0-9]{2}-[0-9]{2}$");
    if (!today || !std::regex_match(*today, kDay)) throw badRequest("today must be a day YYYY-MM-DD");
    query.today = *today;
    // "authors" sets the length of the author list, with 10 when missing; "top" sets the query's
    // other list limit, with 5.
    query.authorLimit = limitParam(req, "authors", 10);
    query.listLimit = limitParam(req, "top", 5);
    // The figures are copied out as a record, and the JSON is made after the store call has
    // returned.
    const auto stats = readingStore<StatisticsStore>(rt, [&](StatisticsStore& store) { return store.compute(query); });
    sendOrderedJson(res, 200, statisticsJson(stats));
}

}  // namespace statistics_routes

void registerStatisticsRoutes(RouteTable& table) {
    table.add(Method::Get, "/api/statistics/library", Exposure::LoopbackOnly, guarded<statistics_routes::libraryStatistics>);
}

}  // namespace core::http
