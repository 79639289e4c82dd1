// The application's suggestions over HTTP, the same scoring as the op table:
//   GET /api/recommendations[?limit=N]            → {"recommendations": [...], "top_subjects",
//                                                   "top_authors", "basis_book_count"}
//   GET /api/books/{id}/recommendations[?limit=N] → {"recommendations": [...]}; 404 for an unknown book
//   GET /api/discovery/lookup-inputs              → {"series_lookups": [{"collection_id", "name",
//       "isbns", "member_isbns", "member_keys"}], "author_lookups": [{"name", "anchor_isbns"}],
//       "owned_isbns", "owned_keys", "read_isbns", "read_keys"}
// A recommendation is {"book": the book map, "score": number, "reasons": [{"code", "value"}]}.

#include <charconv>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "book_json.h"
#include "core/db/database.h"
#include "core/ops/recommendation_scoring.h"
#include "core/runtime/runtime.h"
#include "json_util.h"
#include "route_table.h"

namespace core::http {

namespace recommendation_routes {

using nlohmann::json;
namespace scoring = recommendation_scoring;

// At most this many suggestions per answer, whatever the caller asks.
constexpr size_t kMaxLimit = 500;

// Without the parameter the fallback is returned as it is; a given number is capped, so 9999
// becomes 500, and 0 is accepted as 0.
size_t limitParam(const Request& req, size_t fallback) {
    const auto text = req.param("limit");
    if (!text) return fallback;
    size_t v = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    // Both checks are needed: the error code catches empty text, a sign such as in "-5" and a
    // number too large for size_t, while the end pointer catches trailing characters, as in
    // "12abc", where parsing stops after 12 without an error.
    if (ec != std::errc() || end != text->data() + text->size()) {
        throw badRequest("invalid query value \"limit\": expected a non-negative integer");
    }
    return std::min(v, kMaxLimit);
}

// Turns the scored list into the answer's form, in the order it was given. Both lists start as
// explicit arrays, because a default json value is null and an empty result would then be sent as
// null instead of []. A reason's kind is answered as "code" and its detail as "value".
json recommendationsJson(const std::vector<corewire::CoreRecommendation>& list) {
    json out = json::array();
    for (const auto& r : list) {
        json reasons = json::array();
        for (const auto& reason : r.reasons) reasons.push_back({{"code", reason.kind}, {"value", reason.detail}});
        out.push_back({{"book", bookToJson(r.book)}, {"score", r.score}, {"reasons", std::move(reasons)}});
    }
    return out;
}

void personal(Runtime& rt, const Request& req, Response& res) {
    // Read before the database is opened, so a bad limit is refused without a session.
    const size_t limit = limitParam(req, scoring::kDefaultPersonalLimit);
    auto db = rt.database();
    DbSession session = db->readSession();
    const auto response = scoring::personal(session, limit);
    sendJson(res, 200,
             json{{"recommendations", recommendationsJson(response.recommendations)},
                  {"top_subjects", response.topSubjects},
                  {"top_authors", response.topAuthors},
                  {"basis_book_count", response.basisBookCount}});
}

void similar(Runtime& rt, const Request& req, Response& res) {
    // The first capture group of the pattern this handler is registered with: "abc" for
    // /api/books/abc/recommendations. A group added in front of it in the pattern would shift this
    // index.
    const std::string& id = req.matches.at(1);
    const size_t limit = limitParam(req, scoring::kDefaultSimilarLimit);
    auto db = rt.database();
    DbSession session = db->readSession();
    sendJson(res, 200, json{{"recommendations", recommendationsJson(scoring::similar(session, id, limit))}});
}

// Only renames and reshapes what the scoring gathers; no limit applies here. The answer's names
// differ from the record's fields: a series' key goes out as "collection_id", and the title and
// author keys as "member_keys", "owned_keys" and "read_keys". Callers depend on the names sent, so
// a field renamed in the record must not change them.
void lookupInputs(Runtime& rt, const Request&, Response& res) {
    auto db = rt.database();
    DbSession session = db->readSession();
    const auto in = scoring::lookupInputs(session);
    json series = json::array();
    for (const auto& s : in.seriesLookups) {
        series.push_back({{"collection_id", s.key},
                          {"name", s.name},
                          {"isbns", s.isbns},
                          {"member_isbns", s.memberIsbns},
                          {"member_keys", s.memberTitleAuthorKeys}});
    }
    json authors = json::array();
    for (const auto& a : in.authorLookups) authors.push_back({{"name", a.name}, {"anchor_isbns", a.anchorIsbns}});
    sendJson(res, 200,
             json{{"series_lookups", std::move(series)},
                  {"author_lookups", std::move(authors)},
                  {"owned_isbns", in.ownedIsbns},
                  {"owned_keys", in.ownedTitleAuthorKeys},
                  {"read_isbns", in.readIsbns},
                  {"read_keys", in.readTitleAuthorKeys}});
}

}  // namespace recommendation_routes

void registerRecommendationRoutes(RouteTable& table) {
    table.add(Method::Get, "/api/recommendations", Exposure::LoopbackOnly, guarded<recommendation_routes::personal>);
    // The id is one path segment: [^/]+ needs at least one character and stops at a slash.
    table.add(Method::Get, "/api/books/([^/]+)/recommendations", Exposure::LoopbackOnly,
              guarded<recommendation_routes::similar>);
    table.add(Method::Get, "/api/discovery/lookup-inputs", Exposure::LoopbackOnly,
              guarded<recommendation_routes::lookupInputs>);
}

}  // namespace core::http
