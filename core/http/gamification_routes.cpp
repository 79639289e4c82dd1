// The user's gamification status and yearly goal, and the per-track leaderboard: the same
// shapes the application builds from the core's records in native mode.

#include <nlohmann/json.hpp>

#include "account_route_parts.h"
#include "core/db/gamification_store.h"
#include "json_util.h"
#include "route_db.h"
#include "route_table.h"

namespace core::http {

using nlohmann::json;
// The application reads these maps in a fixed key order.
using ordered = nlohmann::ordered_json;

namespace {

// Shared by the four tracks of statusJson. A braced list of pairs that each start with a string
// becomes a JSON object, and the ordered type keeps the pairs as written, so moving a line here
// changes the output.
ordered trackJson(const corewire::CoreTrackProgress& t) {
    return {{"level", t.level}, {"progress", static_cast<double>(t.progress)}, {"current", t.current},
            {"next_threshold", t.nextThreshold}};
}

// Builds the whole status answer in one nested list. The order of the lines is the order of the
// keys sent, at each level, because every nested list becomes an ordered object too.
ordered statusJson(const corewire::CoreGamificationStatus& s) {
    return {{"tracks",
             {{"collector", trackJson(s.collector)},
              {"reader", trackJson(s.reader)},
              {"lender", trackJson(s.lender)},
              {"cataloguer", trackJson(s.cataloguer)}}},
            {"streak", {{"current", s.streak.current}, {"longest", s.streak.longest}}},
            {"recent_achievements", s.recentAchievements},
            {"config",
             {{"achievements_style", s.config.achievementsStyle},
              {"reading_goal_yearly", s.config.readingGoalYearly},
              {"reading_goal_progress", s.config.readingGoalProgress},
              {"total_books_read", s.config.totalBooksRead}}},
            {"level", s.level},
            {"loans_count", s.loansCount},
            {"edits_count", s.editsCount},
            {"next_level_progress", static_cast<double>(s.nextLevelProgress)},
            {"badge_url", s.badgeUrl}};
}

ordered entriesJson(const std::vector<corewire::CoreLeaderboardEntry>& entries) {
    // Starts as an explicit array so that a track without entries is sent as [] and not as null.
    ordered out = ordered::array();
    for (const auto& e : entries) {
        // Entries keep the order in which the store gave them, and no rank is written, so the
        // position in the array is the only ranking a reader gets. The peer_id key is always
        // there, with null for an entry that has none.
        out.push_back({{"library_name", e.libraryName},
                       {"level", e.level},
                       {"current", e.current},
                       {"is_self", e.isSelf},
                       {"peer_id", e.peerId ? ordered(*e.peerId) : ordered(nullptr)}});
    }
    return out;
}

ordered leaderboardJson(const corewire::CoreLeaderboardResponse& l) {
    ordered out = {{"collector", entriesJson(l.collector)},
                {"reader", entriesJson(l.reader)},
                {"lender", entriesJson(l.lender)},
                {"cataloguer", entriesJson(l.cataloguer)}};
    // Unlike peer_id, this key is left out altogether when there is no refresh time. Being added
    // after the four tracks, it comes last.
    if (l.lastRefreshed) out["last_refreshed"] = *l.lastRefreshed;
    return out;
}

// 403 while the module is off: the application treats a refused refresh quietly.
void requireEnabled(GamificationStore& store) {
    // The throw leaves the calling store callback at once, so handlers call this before they read
    // or change anything.
    if (!store.enabled()) throw HttpError(403, kGamificationDisabled);
}

void userStatus(Runtime& rt, const Request&, Response& res) {
    readingStore<GamificationStore>(rt, [&](GamificationStore& store) {
        requireEnabled(store);
        sendOrderedJson(res, 200, statusJson(store.status()));
    });
}

void userConfig(Runtime& rt, const Request& req, Response& res) {
    const json body = parseObjectBody(req.body);
    const auto goal = int32Field(body, "reading_goal_yearly");
    const auto style = textField(body, "achievements_style");
    // Checked before the store is opened, so a refused goal changes nothing. A goal of 0 passes,
    // -1 is refused, and an absent or null one skips the test.
    if (goal.value && *goal.value < 0) throw badRequest("reading_goal_yearly must not be negative");
    // Both values go on as optionals, so updateConfig sees an absent key and a null one alike, as
    // no value.
    writingStore<GamificationStore>(rt, [&](GamificationStore& store) { store.updateConfig(goal.value, style.value); });
    sendJson(res, 200, {{"message", "Config updated successfully"}});
}

void leaderboard(Runtime& rt, const Request&, Response& res) {
    readingStore<GamificationStore>(rt, [&](GamificationStore& store) {
        requireEnabled(store);
        sendOrderedJson(res, 200, leaderboardJson(store.leaderboard()));
    });
}

void refreshLeaderboard(Runtime& rt, const Request&, Response& res) {
    // Uses the writing store, unlike the plain leaderboard, because the refresh is recorded. The
    // mark comes after the enabled check, so a refused request leaves none, and before the board
    // is read, so the answer is built from the state after it.
    writingStore<GamificationStore>(rt, [&](GamificationStore& store) {
        requireEnabled(store);
        store.markRefreshed();
        sendOrderedJson(res, 200, leaderboardJson(store.leaderboard()));
    });
}

}  // namespace

// The handlers are template arguments of guarded, so a new one needs the same Runtime, Request and
// Response parameters. The two Get routes only open a reading store; the Put and Post routes open
// a writing one.
void registerGamificationRoutes(RouteTable& table) {
    table.add(Method::Get, "/api/user/status", Exposure::LoopbackOnly, guarded<userStatus>);
    table.add(Method::Put, "/api/user/config", Exposure::LoopbackOnly, guarded<userConfig>);
    table.add(Method::Get, "/api/gamification/leaderboard", Exposure::LoopbackOnly, guarded<leaderboard>);
    table.add(Method::Post, "/api/gamification/refresh-leaderboard", Exposure::LoopbackOnly,
              guarded<refreshLeaderboard>);
}

}  // namespace core::http
