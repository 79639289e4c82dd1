// FfiService's gamification methods against the real stand-in core on a temporary database:
// the records decoded, the goal sent, and failures passed on untouched.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "core_bridge/api/gamification_api.h"
#include "core_bridge/api/lifecycle_api.h"
#include "corewire/records/core_book.h"
#include "corewire/records/core_gamification.h"
#include "platform/http_client.h"
#include "services/api_service.h"
#include "services/ffi_service.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/real_core_fixture.h"
#include "support/test_core.h"
#include "services/core_session.h"

namespace {

using test_support::LogCapture;

// These tests check that progress, achievements and leaderboards follow the library's contents,
// and that errors from the core reach the caller as they are. The first two change state by direct
// calls and read it back. The last goes through the core's HTTP server to switch the module off,
// which takes a started server, its port, the adopted secret and then the profile request, in that
// order.
class FfiGamificationTest : public test_support::RealCoreDatabaseTest {
protected:
    void addBook(const std::string& title) { test_support::waitFor(_ffi.createBook(corewire::makeCoreBook(title, true, false))); }

    FfiService& _ffi = test_support::core();
};

TEST_F(FfiGamificationTest, StatusGoalAndAchievementsFollowTheLibrary) {
    addBook("Dune");
    // A goal of 0 has to be kept as a real value; the status below must report 0 and not a
    // default.
    test_support::waitFor(_ffi.updateGamificationConfig(0));
    const corewire::CoreGamificationStatus s = test_support::waitFor(_ffi.getGamificationStatus());
    EXPECT_EQ(s.collector.current, 1);
    EXPECT_EQ(s.collector.level, 1);
    EXPECT_EQ(s.collector.nextThreshold, 5);
    EXPECT_EQ(s.config.readingGoalYearly, 0);
    EXPECT_TRUE(s.recentAchievements.empty());

    // An achievement is reported once, when it is earned. The second check returns nothing, while
    // the status goes on listing it as recent.
    EXPECT_EQ(test_support::waitFor(_ffi.checkAchievements()), QStringList{QStringLiteral("first_book")});
    EXPECT_TRUE(test_support::waitFor(_ffi.checkAchievements()).isEmpty());
    EXPECT_EQ(test_support::waitFor(_ffi.getGamificationStatus()).recentAchievements,
              std::vector<std::string>{"first_book"});
}

TEST_F(FfiGamificationTest, TheLeaderboardHoldsTheOwnLibraryUntilRefreshed) {
    test_support::waitFor(core_api::updateLibraryNameFfi(QStringLiteral("Home")));
    auto board = test_support::waitFor(_ffi.getGamificationLeaderboard());
    ASSERT_EQ(board.reader.size(), 1u);
    EXPECT_EQ(board.reader.front().libraryName, "Home");
    EXPECT_TRUE(board.reader.front().isSelf);
    // The own library is on the board before any refresh, and the unset time tells that none has
    // happened yet.
    EXPECT_FALSE(board.lastRefreshed);
    test_support::waitFor(core_api::refreshAllLeaderboards(true));
    EXPECT_TRUE(test_support::waitFor(_ffi.getGamificationLeaderboard()).lastRefreshed);
}

TEST_F(FfiGamificationTest, FailuresReachTheCallerWithoutALogLine) {
    // The module list is switched through the core's own server, as the application does.
    const uint16_t port = test_support::waitFor(core_api::startServer(0));
    ApiService::setHttpPort(port);
    test_support::waitFor(core_session::adoptLocalServerSecret());
    HttpClient client({.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port)});
    // The list names loans alone, which leaves gamification disabled.
    test_support::waitFor(client.put(QStringLiteral("/api/profile"),
                                     QJsonObject{{QStringLiteral("enabled_modules"), QJsonArray{QStringLiteral("loans")}}}));
    LogCapture log;
    // Each call gets its own pass and its own try, so a throw from the first can't hide the
    // second.
    for (int i = 0; i < 2; ++i) {
        try {
            if (i == 0) {
                test_support::waitFor(_ffi.getGamificationStatus());
            } else {
                test_support::waitFor(_ffi.getGamificationLeaderboard());
            }
            ADD_FAILURE() << "no failure";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "gamification is disabled");
        }
    }
    // Unlike the loan and game methods, these two write no log line when they fail.
    EXPECT_TRUE(log.lines().isEmpty());
}

}  // namespace
