// Gamification computed from a real temporary library: tracks, streak, goal, achievements,
// leaderboard, and the operations over the wire.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/db/books_store.h"
#include "core/db/contacts_store.h"
#include "core/db/copies_store.h"
#include "core/db/database.h"
#include "core/db/gamification_store.h"
#include "core/db/loans_store.h"
#include "core/db/meta_values.h"
#include "core/db/schema.h"
#include "core/ops/ops.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_gamification.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"

namespace {

using namespace core_test;
using core::GamificationStore;
using corewire::CoreBook;

// The clock's default and the day that day(0) returns must be the same date, or every streak case
// would shift.
constexpr const char* kNow = "2026-06-15T10:00:00.000Z";

// "2026-06-15" shifted by `days`.
std::string day(int days) {
    std::tm t{};
    // struct tm counts years from 1900 and months from 0, so 5 is June.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 5;
    t.tm_mday = 15 + days;
    t.tm_hour = 12;
    // Called for its effect on t, not for its result: it carries a day outside the month into the
    // right month. day(16) sets 31 June, which becomes 2026-07-01. timegm works in UTC, so the
    // machine's time zone cannot move the date.
    timegm(&t);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &t);
    return buf;
}

// Runs the store directly on a migrated temporary database, without a runtime. The clock is a
// field, so a test moves time by assigning to _now.
class GamificationStoreTest : public ::testing::Test {
protected:
    void SetUp() override { core::applyMigrations(_s, core::schemaSteps()); }

    GamificationStore store() {
        // The lambda reads _now through this at each call, so a store that already exists follows
        // a later change too.
        return GamificationStore(_s, [this] { return _now; });
    }

    void addBook(CoreBook book) {
        // Books without a date are placed far in the past, where they cannot count as activity of
        // today and lengthen the current streak.
        if (!book.addedAt) book.addedAt = "2020-01-01T00:00:00.000Z";
        core::BooksStore(_s, [] { return std::string("2020-01-01T00:00:00.000Z"); }).create(book);
    }

    TempDir _dir;
    core::Database _db{_dir.path() / "library.db"};
    core::DbSession _s = _db.session();
    std::string _now = kNow;
};

TEST(GamificationTracks, LevelsFollowTheLadderOfThresholds) {
    struct Case {
        int64_t current;
        int32_t level;
        float progress;
        int32_t next;
    };
    // Progress is the share of the way from the reached threshold to the next. At 3, between 1 and
    // 5, it is 2/4 = 0.5; at 49, between 25 and 50, it is 24/25. A value equal to a threshold has
    // already reached that level. At 2500 the ladder ends: the level stays 10, progress 1 and the
    // next threshold 2500.
    const Case cases[] = {{0, 0, 0.0f, 1},  {1, 1, 0.0f, 5},   {3, 1, 0.5f, 5},          {5, 2, 0.0f, 10},
                          {49, 4, 24.0f / 25.0f, 50}, {2500, 10, 1.0f, 2500}, {9000, 10, 1.0f, 2500}};
    for (const Case& c : cases) {
        const auto t = GamificationStore::trackAt(c.current);
        EXPECT_EQ(t.level, c.level) << c.current;
        EXPECT_FLOAT_EQ(t.progress, c.progress) << c.current;
        EXPECT_EQ(t.nextThreshold, c.next) << c.current;
        EXPECT_EQ(t.current, c.current);
    }
}

TEST_F(GamificationStoreTest, TracksAndGoalCountTheLibrary) {
    // Each book differs in what it should count for, so a track that counts the wrong thing gives
    // another number.
    addBook({.title = "Owned, unread", .owned = true});
    addBook({.title = "Read this year", .readingStatus = "read", .finishedReadingAt = "2026-02-01", .owned = true});
    addBook({.title = "Read long ago", .readingStatus = "read", .finishedReadingAt = "2019-05-01"});
    addBook({.title = "Complete",
             .author = "A. Author",
             .isbn = "9780306406157",
             .summary = "About it",
             .publisher = "House",
             .publicationYear = 2001,
             .coverUrl = "c.jpg"});
    const auto books = core::BooksStore(_s).list(std::nullopt, std::nullopt);
    const auto contact = core::ContactsStore(_s).create({.contactType = "borrower", .name = "Ann"});
    // A loan refers to a copy and a contact by id, so both have to be created first. Which book is
    // lent makes no difference.
    const auto copy = core::CopiesStore(_s).create({.bookId = *books.front().id});
    core::LoansStore(_s).create({.copyId = copy.id, .contactId = *contact.id, .loanDate = "2026-06-01", .dueDate = "2026-06-20"});

    const auto s = store().status();
    // Only the first two books are marked owned, only the second and third are read, and only the
    // last has its details filled in.
    EXPECT_EQ(s.collector.current, 2);
    EXPECT_EQ(s.reader.current, 2);
    EXPECT_EQ(s.lender.current, 1);
    EXPECT_EQ(s.cataloguer.current, 1);
    EXPECT_EQ(s.loansCount, 1);
    // No goal was stored, so the default of 12 applies. Of the two books read, only the one
    // finished in 2026 counts towards it, while totalBooksRead has both.
    EXPECT_EQ(s.config.readingGoalYearly, 12);
    EXPECT_EQ(s.config.readingGoalProgress, 1);
    EXPECT_EQ(s.config.totalBooksRead, 2);
    EXPECT_EQ(s.config.achievementsStyle, "minimal");
    // Four tracks at level 1 reach the second overall rung.
    EXPECT_EQ(s.level, "Reader");
    // The rung has only just been reached, so nothing counts towards the next one yet.
    EXPECT_FLOAT_EQ(s.nextLevelProgress, 0.0f);
    // Reading the status unlocks nothing; that takes a call to checkAchievements.
    EXPECT_TRUE(s.recentAchievements.empty());

    auto st = store();
    // Zero is a goal of its own and must not be read as unset, which would give 12 again.
    st.updateConfig(0, std::nullopt);
    EXPECT_EQ(st.status().config.readingGoalYearly, 0);
    EXPECT_THROW(st.updateConfig(-1, std::nullopt), std::runtime_error);
    // The refused update left the earlier value in place.
    EXPECT_EQ(st.status().config.readingGoalYearly, 0);
}

TEST_F(GamificationStoreTest, TheStreakCountsConsecutiveActiveDays) {
    struct Case {
        const char* name;
        std::vector<int> days;  // relative to today
        int32_t current;
        int32_t longest;
    };
    // A streak that ends yesterday is still current, since today is not over; one that ends two
    // days ago is not. In the week case, days -10 to -4 make seven, then a gap leaves today alone
    // with 1. If days ahead counted, the last case would have a longest streak of 3.
    const Case cases[] = {
        {"nothing", {}, 0, 0},
        {"today", {0}, 1, 1},
        {"ends yesterday", {-2, -1}, 2, 2},
        {"broken", {-3, -2}, 0, 2},
        {"week then today", {-10, -9, -8, -7, -6, -5, -4, 0}, 1, 7},
        {"future ignored", {0, 1, 2}, 1, 1},
    };
    for (const Case& c : cases) {
        // All cases share one database, so the activity of the case before has to go.
        _s.exec("DELETE FROM books");
        // Eight o'clock lies before the ten o'clock of the clock, so a book added today is not in
        // the future.
        for (const int d : c.days) addBook({.title = "t", .addedAt = day(d) + "T08:00:00.000Z"});
        const auto streak = store().status().streak;
        EXPECT_EQ(streak.current, c.current) << c.name;
        EXPECT_EQ(streak.longest, c.longest) << c.name;
    }
}

TEST_F(GamificationStoreTest, AchievementsUnlockOnceAndStayRecentForThirtyDays) {
    addBook({.title = "First", .owned = true});
    EXPECT_EQ(store().checkAchievements(), std::vector<std::string>{"first_book"});
    // Each call makes a new store, so what has been unlocked must be remembered in the database.
    EXPECT_TRUE(store().checkAchievements().empty());
    EXPECT_EQ(store().status().recentAchievements, std::vector<std::string>{"first_book"});
    // 31 days after 15 June, one more than the thirty an achievement stays recent.
    _now = "2026-07-16T10:00:00.000Z";
    EXPECT_TRUE(store().status().recentAchievements.empty());
}

TEST_F(GamificationStoreTest, TheLeaderboardHoldsTheOwnLibraryOnEveryTrack) {
    addBook({.title = "One", .owned = true});
    core::meta::write(_s, "library_name", "Home shelves");
    auto board = store().leaderboard();
    // The lender track has no loans behind it, yet the library still has its row there.
    for (const auto* track : {&board.collector, &board.reader, &board.lender, &board.cataloguer}) {
        ASSERT_EQ(track->size(), 1u);
        EXPECT_EQ(track->front().libraryName, "Home shelves");
        EXPECT_TRUE(track->front().isSelf);
        EXPECT_FALSE(track->front().peerId);
    }
    EXPECT_EQ(board.collector.front().current, 1);
    EXPECT_EQ(board.collector.front().level, 1);
    EXPECT_FALSE(board.lastRefreshed);
    // The time is written by one store and read by another, so it has to be kept in the database.
    store().markRefreshed();
    EXPECT_EQ(store().leaderboard().lastRefreshed, std::optional<std::string>(kNow));
}

TEST_F(GamificationStoreTest, TheModuleSwitchDecides) {
    struct Case {
        const char* modules;  // nullptr: never stored
        bool enabled;
    };
    // A missing key means the module is on, but a stored list has to name it. An empty list
    // therefore turns it off, unlike no list at all.
    const Case cases[] = {{nullptr, true}, {R"(["loans","gamification"])", true}, {R"(["loans"])", false}, {"[]", false}};
    for (const Case& c : cases) {
        // Each case starts without the key, so nullptr really tests its absence.
        _s.exec("DELETE FROM meta WHERE key = 'enabled_modules'");
        if (c.modules) core::meta::write(_s, "enabled_modules", c.modules);
        EXPECT_EQ(store().enabled(), c.enabled) << (c.modules ? c.modules : "absent");
    }
}

// Sends the operations through a runtime of its own, so arguments and replies pass through the
// wire format, which the store tests above skip.
class GamificationOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        _rt.setPostFn(&MessageLog::post);
        _rt.openDatabase(_dir.path() / "library.db");
    }
    void TearDown() override { _rt.shutdown(); }

    Message call(int32_t funcId, const std::vector<uint8_t>& args = {}) {
        return callOp(_rt, funcId, args);
    }

    // Declared before the runtime and so destroyed after it, which keeps the folder in place while
    // the database is open.
    TempDir _dir;
    core::Runtime _rt{allOps(), 2};
};

TEST_F(GamificationOpsTest, StatusGoalAndLeaderboardTravelOverTheWire) {
    corewire::WireWriter goal;
    // The goal comes first, then the style, as in updateConfig. The goal is present with value 0,
    // while the style is a lone absent flag with no value after it.
    corewire::writeOptI32(goal, 0);
    goal.writePresence(false);
    ASSERT_EQ(call(corewire::fn::gamificationUpdateConfig, goal.bytes()).action, CORE_ACTION_SUCCESS);

    const Message status = call(corewire::fn::gamificationGetStatus);
    ASSERT_EQ(status.action, CORE_ACTION_SUCCESS);
    corewire::WireReader r(status.payload);
    const auto s = corewire::sse_decode_core_gamification_status(r);
    EXPECT_EQ(s.config.readingGoalYearly, 0);
    EXPECT_EQ(s.collector, GamificationStore::trackAt(0));
    // No bytes may be left over; a remainder would mean that the two sides disagree on the layout.
    EXPECT_EQ(r.remaining(), 0u);

    corewire::WireWriter metered;
    metered.writeBool(true);
    ASSERT_EQ(call(corewire::fn::refreshAllLeaderboards, metered.bytes()).action, CORE_ACTION_SUCCESS);
    const Message board = call(corewire::fn::gamificationGetLeaderboard);
    ASSERT_EQ(board.action, CORE_ACTION_SUCCESS);
    corewire::WireReader br(board.payload);
    // Only the presence is checked, as this fixture gives the runtime no fixed time to compare
    // with.
    EXPECT_TRUE(corewire::sse_decode_core_leaderboard_response(br).lastRefreshed.has_value());
}

TEST_F(GamificationOpsTest, OffModuleAnswersTheDisabledError) {
    {
        // The inner block ends the session and drops the handle before any operation runs.
        auto db = _rt.database();
        core::DbSession s = db->session();
        core::meta::write(s, "enabled_modules", R"(["loans"])");
    }
    for (const int32_t id : {corewire::fn::gamificationGetStatus, corewire::fn::gamificationGetLeaderboard}) {
        const Message m = call(id);
        EXPECT_EQ(m.action, CORE_ACTION_ERROR) << id;
        EXPECT_EQ(payloadString(m), "gamification is disabled") << id;
    }
    // Unlike the two reads above, this check does not report the switched-off module as an error:
    // it succeeds with an empty list.
    const Message check = call(corewire::fn::gamificationCheckAchievements);
    ASSERT_EQ(check.action, CORE_ACTION_SUCCESS);
    corewire::WireReader r(check.payload);
    EXPECT_TRUE(corewire::readStringList(r).empty());
}

TEST_F(GamificationOpsTest, ResetAppWipesTheLibrary) {
    {
        auto db = _rt.database();
        core::DbSession s = db->session();
        core::BooksStore(s).create({.title = "Gone", .owned = true});
        // Stored directly and different from the default of 12, so the last line can tell whether
        // the reset reached the settings as well as the books.
        core::meta::write(s, "reading_goal_yearly", "30");
    }
    const Message m = call(corewire::fn::resetApp);
    ASSERT_EQ(m.action, CORE_ACTION_SUCCESS);
    EXPECT_EQ(payloadString(m), "All data has been reset");
    // The database is asked for again after the reset, as the handle used before it has already
    // gone out of scope.
    auto db = _rt.database();
    core::DbSession s = db->session();
    EXPECT_EQ(core::BooksStore(s).count(), 0);
    GamificationStore store(s, [] { return std::string(kNow); });
    EXPECT_EQ(store.status().config.readingGoalYearly, 12);
}

}  // namespace
