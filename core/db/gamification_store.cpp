/*
 * Derives reading statistics, levels, streaks and achievements from the library database each time
 * they are asked for. Counts over books and, where the table exists, loans become track levels
 * through one shared threshold list, and the sum of those levels picks the overall rung. status()
 * does this work; checkAchievements() and leaderboard() both build on its result. Only unlocked
 * achievements and a few meta values (goal, style, refresh time) are written here, so the levels
 * follow the data down as well as up.
 */
#include "gamification_store.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "database.h"
#include "meta_values.h"
#include "corewire/bounded_json.h"

namespace core {

using corewire::CoreGamificationStatus;
using corewire::CoreLeaderboardEntry;
using corewire::CoreTrackProgress;

namespace {

// Must stay ascending, because trackAt() searches it with upper_bound. A track's level is the
// number of entries it has reached, so levels run from 0 to 10.
constexpr std::array<int32_t, 10> kThresholds = {1, 5, 10, 25, 50, 100, 250, 500, 1000, 2500};

// The overall level's name by the sum of the four track levels.
struct OverallRung {
    int32_t minLevels;
    const char* name;
};
// Ascending, with the first rung at 0 so that every sum finds a name. Four tracks of at most 10
// levels give sums up to 40; the last rung begins at 30.
constexpr std::array<OverallRung, 5> kOverall = {{
    {0, "Member"}, {4, "Reader"}, {10, "Bibliophile"}, {20, "Librarian"}, {30, "Archivist"}}};

constexpr int32_t kDefaultGoal = 12;
constexpr const char* kDefaultStyle = "minimal";
constexpr int kRecentDays = 30;

constexpr const char* kMetaGoal = "reading_goal_yearly";
constexpr const char* kMetaStyle = "achievements_style";
constexpr const char* kMetaRefreshed = "leaderboard_refreshed_at";

bool hasTable(DbSession& s, const char* name) {
    Statement st(s, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    st.bindText(1, name);
    return st.step();
}

// For queries that always yield a row, such as count(*), since the result of step() is not
// checked.
int64_t count(DbSession& s, const char* sql) {
    Statement st(s, sql);
    st.step();
    return st.columnInt64(0);
}

// A count of rows of a table another domain owns; 0 while that table does not exist.
int64_t countIn(DbSession& s, const char* table, const char* sql) { return hasTable(s, table) ? count(s, sql) : 0; }

// Day numbers (Julian) of every day with library activity up to `today`, ascending.
std::vector<int64_t> activityDays(DbSession& s, int64_t today) {
    // UNION drops equal texts only; two times on the same day are merged later by the DISTINCT on
    // the day number.
    std::string sources =
        "SELECT added_at AS d FROM books UNION SELECT started_reading_at FROM books "
        "UNION SELECT finished_reading_at FROM books UNION SELECT created_at FROM book_notes";
    // Added only when the table exists, as SQLite refuses to prepare a statement that names a
    // missing table.
    if (hasTable(s, "loans")) sources += " UNION SELECT loan_date FROM loans";
    // A date without a time is midnight, which is a Julian number ending in .5; the cast cuts that
    // off, so consecutive dates give consecutive integers. The GLOB drops nulls and texts that
    // don't start like a date. Days after today are left out, so a date in the future can't keep a
    // streak alive.
    Statement st(s, "SELECT DISTINCT CAST(julianday(substr(d, 1, 10)) AS INTEGER) AS day FROM (" + sources +
                        ") WHERE d GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*' AND day IS NOT NULL"
                        " AND day <= ?1 ORDER BY day");
    st.bindInt64(1, today);
    std::vector<int64_t> days;
    while (st.step()) days.push_back(st.columnInt64(0));
    return days;
}

// Needs distinct days in ascending order, as activityDays() returns them. Days 10, 11, 12, 15 give
// runs 1, 2, 3, 1, so the longest is 3. With today 16 the current streak is 1; with today 17 day
// 15 is too far back and current keeps its initial value.
corewire::CoreStreakInfo streakOf(const std::vector<int64_t>& days, int64_t today) {
    corewire::CoreStreakInfo out;
    int32_t run = 0;
    for (size_t i = 0; i < days.size(); ++i) {
        run = (i > 0 && days[i] == days[i - 1] + 1) ? run + 1 : 1;
        out.longest = std::max(out.longest, run);
    }
    // A streak stays alive through the day after its last active day.
    if (!days.empty() && days.back() >= today - 1) out.current = run;
    return out;
}

// Uses the same cast as activityDays(), so that both sides of the streak comparison count days
// alike. SQLite returns null for text that is no date, and that becomes an exception.
int64_t julianDay(DbSession& s, const std::string& utcText) {
    Statement st(s, "SELECT CAST(julianday(substr(?1, 1, 10)) AS INTEGER)");
    st.bindText(1, utcText);
    st.step();
    if (st.isNull(0)) throw std::runtime_error("the clock gave no date: " + utcText);
    return st.columnInt64(0);
}

struct Counts {
    int64_t owned = 0;
    int64_t read = 0;
    int64_t loans = 0;
    int64_t catalogued = 0;
    int64_t edited = 0;
    int64_t readThisYear = 0;
};

Counts countsOf(DbSession& s, const std::string& year) {
    Counts c;
    c.owned = count(s, "SELECT count(*) FROM books WHERE owned = 1");
    c.read = count(s, "SELECT count(*) FROM books WHERE reading_status = 'read'");
    c.loans = countIn(s, "loans", "SELECT count(*) FROM loans");
    // Catalogued: every descriptive field filled in.
    c.catalogued = count(s,
                         "SELECT count(*) FROM books WHERE COALESCE(author, '') <> '' AND COALESCE(isbn, '') <> ''"
                         " AND COALESCE(publisher, '') <> '' AND publication_year IS NOT NULL"
                         " AND COALESCE(cover_url, '') <> '' AND COALESCE(summary, '') <> ''");
    c.edited = count(s, "SELECT count(*) FROM books WHERE updated_at > created_at");
    // Compares the year as text. A book marked read without a finishing date counts in `read` but
    // not here.
    Statement st(s, "SELECT count(*) FROM books WHERE reading_status = 'read' AND substr(finished_reading_at, 1, 4) = ?1");
    st.bindText(1, year);
    st.step();
    c.readThisYear = st.columnInt64(0);
    return c;
}

// Caps large counts instead of letting them wrap: 3000000000 becomes 2147483647. There is no lower
// bound, as row counts are never negative.
int32_t clampI32(int64_t v) { return static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX)); }

// A goal that is missing, not a number or too large for an int gives the default, so status()
// doesn't fail on a bad stored value.
int32_t storedGoal(DbSession& s) {
    const auto text = meta::read(s, kMetaGoal);
    if (!text) return kDefaultGoal;
    try {
        return std::stoi(*text);
    } catch (const std::exception&) {
        return kDefaultGoal;
    }
}

// `id` is the key stored in the achievements table: changing one would make the achievement unlock
// again under the new id. `holds` is a plain function pointer, so the lambdas in the table can't
// capture anything.
struct AchievementRule {
    const char* id;
    bool (*holds)(const CoreGamificationStatus&);
};

constexpr AchievementRule kRules[] = {
    {"first_book", [](const CoreGamificationStatus& s) { return s.collector.current >= 1; }},
    {"books_10", [](const CoreGamificationStatus& s) { return s.collector.current >= 10; }},
    {"books_100", [](const CoreGamificationStatus& s) { return s.collector.current >= 100; }},
    {"first_loan", [](const CoreGamificationStatus& s) { return s.lender.current >= 1; }},
    {"streak_7", [](const CoreGamificationStatus& s) { return s.streak.longest >= 7; }},
    {"reading_goal_reached",
     [](const CoreGamificationStatus& s) {
         // A goal of 0 would be met by any progress, so it is excluded.
         return s.config.readingGoalYearly > 0 && s.config.readingGoalProgress >= s.config.readingGoalYearly;
     }},
};

}  // namespace

std::span<const int32_t> GamificationStore::thresholds() { return kThresholds; }

// upper_bound finds the first threshold above `current`, so reaching a threshold exactly already
// earns its level. For 7 that is 10 at index 2: level 2, and progress (7 - 5) / (10 - 5) = 0.4.
// For 5 the level is also 2, with progress 0.
CoreTrackProgress GamificationStore::trackAt(int64_t current) {
    CoreTrackProgress t;
    t.current = current;
    const auto reached = std::upper_bound(kThresholds.begin(), kThresholds.end(), current) - kThresholds.begin();
    t.level = static_cast<int32_t>(reached);
    // At the top level there is no next threshold to index, so the last one is reported with full
    // progress.
    if (t.level == static_cast<int32_t>(kThresholds.size())) {
        t.nextThreshold = kThresholds.back();
        t.progress = 1.0f;
        return t;
    }
    const int64_t previous = t.level == 0 ? 0 : kThresholds[t.level - 1];
    t.nextThreshold = kThresholds[t.level];
    t.progress = static_cast<float>(static_cast<double>(current - previous) /
                                    static_cast<double>(t.nextThreshold - previous));
    return t;
}

GamificationStore::GamificationStore(DbSession& session, Clock now) : _session(session), _now(std::move(now)) {}

// Counts as enabled when no module list is stored or the stored value isn't an array. Once there
// is an array, even an empty one, it must contain "gamification".
bool GamificationStore::enabled() {
    const auto text = meta::read(_session, meta::kEnabledModules);
    if (!text) return true;
    const auto modules = corewire::parseBoundedJson(*text);
    if (!modules.is_array()) return true;
    return std::any_of(modules.begin(), modules.end(),
                       [](const nlohmann::json& m) { return m.is_string() && m.get<std::string>() == "gamification"; });
}

void GamificationStore::requireEnabled() {
    if (!enabled()) throw std::runtime_error(kGamificationDisabled);
}

CoreGamificationStatus GamificationStore::status() {
    // Read once, so that the streak's day, the goal's year and the window of recent achievements
    // all come from the same moment.
    const std::string now = _now();
    const int64_t today = julianDay(_session, now);
    const Counts c = countsOf(_session, now.substr(0, 4));

    CoreGamificationStatus s;
    s.collector = trackAt(c.owned);
    s.reader = trackAt(c.read);
    s.lender = trackAt(c.loans);
    s.cataloguer = trackAt(c.catalogued);
    s.streak = streakOf(activityDays(_session, today), today);

    // The id breaks ties, since achievements unlocked in one checkAchievements() call share the
    // same time.
    Statement recent(_session,
                     "SELECT id FROM achievements WHERE julianday(unlocked_at) >= julianday(?1) - ?2"
                     " ORDER BY unlocked_at DESC, id");
    recent.bindText(1, now).bindInt(2, kRecentDays);
    while (recent.step()) s.recentAchievements.push_back(recent.columnText(0));

    s.config.achievementsStyle = meta::read(_session, kMetaStyle).value_or(kDefaultStyle);
    s.config.readingGoalYearly = storedGoal(_session);
    s.config.readingGoalProgress = clampI32(c.readThisYear);
    s.config.totalBooksRead = clampI32(c.read);

    // Climbs while the next rung is reached, then measures the way to the one after. A sum of 12
    // stops at the rung starting at 10, and progress is (12 - 10) / (20 - 10) = 0.2. The last rung
    // has no successor and reports 1.
    const int32_t levels = s.collector.level + s.reader.level + s.lender.level + s.cataloguer.level;
    size_t rung = 0;
    while (rung + 1 < kOverall.size() && levels >= kOverall[rung + 1].minLevels) ++rung;
    s.level = kOverall[rung].name;
    s.nextLevelProgress =
        rung + 1 == kOverall.size()
            ? 1.0f
            : static_cast<float>(levels - kOverall[rung].minLevels) /
                  static_cast<float>(kOverall[rung + 1].minLevels - kOverall[rung].minLevels);
    s.loansCount = c.loans;
    s.editsCount = c.edited;
    return s;
}

// Returns only the ids unlocked by this call. The rules are tested against a status taken before
// the inserts, so its recent achievements don't include the new ones.
std::vector<std::string> GamificationStore::checkAchievements() {
    const CoreGamificationStatus s = status();
    const std::string now = _now();
    std::vector<std::string> unlocked;
    for (const AchievementRule& rule : kRules) {
        if (!rule.holds(s)) continue;
        // An existing row keeps its first unlock time, and changes() is then 0, so repeated calls
        // don't report it again. Nothing is removed when a rule stops holding.
        Statement st(_session, "INSERT INTO achievements (id, unlocked_at) VALUES (?1, ?2) ON CONFLICT(id) DO NOTHING");
        st.bindText(1, rule.id).bindText(2, now);
        st.run();
        if (_session.changes() > 0) unlocked.emplace_back(rule.id);
    }
    return unlocked;
}

// An absent argument leaves its setting as it is. The goal is checked before anything is written,
// so a negative one leaves the style unchanged too.
void GamificationStore::updateConfig(std::optional<int32_t> readingGoalYearly,
                                     const std::optional<std::string>& achievementsStyle) {
    if (readingGoalYearly) {
        if (*readingGoalYearly < 0) throw std::runtime_error("the yearly reading goal must not be negative");
        meta::write(_session, kMetaGoal, std::to_string(*readingGoalYearly));
    }
    if (achievementsStyle) meta::write(_session, kMetaStyle, *achievementsStyle);
}

// Each track holds a single entry, this library's own. A missing or empty stored name is replaced
// by the default one, and lastRefreshed stays empty until markRefreshed() has stored a time.
corewire::CoreLeaderboardResponse GamificationStore::leaderboard() {
    const CoreGamificationStatus s = status();
    const std::string name = [&] {
        const auto stored = meta::read(_session, meta::kLibraryName);
        return stored && !stored->empty() ? *stored : std::string(meta::kDefaultLibraryName);
    }();
    const auto self = [&](const CoreTrackProgress& t) {
        return std::vector<CoreLeaderboardEntry>{
            CoreLeaderboardEntry{.libraryName = name, .level = t.level, .current = t.current, .isSelf = true}};
    };
    corewire::CoreLeaderboardResponse out;
    out.collector = self(s.collector);
    out.reader = self(s.reader);
    out.lender = self(s.lender);
    out.cataloguer = self(s.cataloguer);
    out.lastRefreshed = meta::read(_session, kMetaRefreshed);
    return out;
}

void GamificationStore::markRefreshed() { meta::write(_session, kMetaRefreshed, _now()); }

}  // namespace core
