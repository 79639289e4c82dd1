// The gamification status as the application reads it: strict kinds (a wrong kind refuses the
// whole status instead of being guessed), the defaults of absent keys, the derived status level
// and badge, the level colours, the leaderboard entries, and the HTTP backend's use of them.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "api_family_test_support.h"
#include "backends/backends.h"
#include "backends/games_backend.h"
#include "backends/http_games_backend.h"
#include "fake_http_server.h"
#include "models/gamification_status.h"
#include "services/api_service.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/test_core.h"
#include "widgets/messages/celebration_overlays.h"

namespace gamification_status_test {

// Text that is not valid JSON gives a null document, whose object() is empty. A typing slip in a
// literal therefore reads as {} and does not raise an error of its own.
QJsonObject parsed(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// Lists the four tracks even at level 0, so a comparison with status.levels() also expects the
// tracks at zero to be present in the map.
TrackLevels levelsOf(int collector, int reader, int lender, int cataloguer) {
    return {{GamificationTrack::Collector, collector},
            {GamificationTrack::Reader, reader},
            {GamificationTrack::Lender, lender},
            {GamificationTrack::Cataloguer, cataloguer}};
}

TEST(GamificationLevels, StatusLevelAndBadgeFollowTheWeakestAndStrongestTracks) {
    const struct {
        // In the order collector, reader, lender, cataloguer, as they are assigned below.
        std::array<int, 4> levels;
        int statusLevel;
        int badge;
    } cases[] = {
        {{0, 0, 0, 0}, 0, 0}, {{0, 0, 0, 1}, 1, 0}, {{1, 1, 1, 2}, 2, 1}, {{2, 4, 4, 4}, 2, 1},
        {{3, 3, 3, 4}, 3, 2}, {{4, 4, 4, 4}, 3, 2}, {{5, 5, 5, 9}, 5, 3}, {{9, 0, 0, 0}, 2, 1},
    };
    // Up to 2 the strongest track decides: (0,0,0,1) gives 1, and (9,0,0,0) stops at 2 with badge
    // 1. Beyond that the weakest has to follow: (3,3,3,4) gives 3 with badge 2, (4,4,4,4) still
    // gives 3, and (5,5,5,9) gives 5 with badge 3. The status level never shows 4 in these cases.
    for (const auto& c : cases) {
        GamificationStatus status;
        status.collector.level = c.levels[0];
        status.reader.level = c.levels[1];
        status.lender.level = c.levels[2];
        status.cataloguer.level = c.levels[3];
        // Names the failing row by its four levels, since the rows carry no name of their own.
        const std::string shown = ::testing::PrintToString(c.levels);
        EXPECT_EQ(status.statusLevel(), c.statusLevel) << shown;
        EXPECT_EQ(status.statusBadgeIndex(), c.badge) << shown;
        // The badge from a map of levels is the same rule.
        EXPECT_EQ(gamification_levels::statusBadgeIndex(status.levels()), c.badge) << shown;
    }
    // A track missing from the map is at level 0.
    EXPECT_EQ(gamification_levels::statusBadgeIndex({{GamificationTrack::Reader, 2}}), 1);
    // Nothing known counts as the four tracks at 0.
    EXPECT_EQ(gamification_levels::statusBadgeIndex({}), 0);
    // One track at 4 keeps the badge at 2, however high the other three are.
    EXPECT_EQ(gamification_levels::statusBadgeIndex(levelsOf(5, 5, 5, 4)), 2);
}

TEST(GamificationLevels, EachLevelHasItsColourAndEachBadgeItsLook) {
    // The ends of the range are included: levels below 1, even negative ones, share the colour of
    // level 1, and 8 shares the colour of 6. A level outside the table's middle thus still has a
    // colour.
    const struct {
        int level;
        uint32_t color;
    } colours[] = {{-1, 0xFF66BB6A}, {0, 0xFF66BB6A}, {1, 0xFF66BB6A}, {2, 0xFF42A5F5}, {3, 0xFFC17A3F},
                   {4, 0xFF9AA7B0},  {5, 0xFFE0A516}, {6, 0xFF26C6DA}, {8, 0xFF26C6DA}};
    for (const auto& c : colours) EXPECT_EQ(gamification_levels::levelColor(c.level), c.color) << c.level;

    // The indexes run from 0 to 3, the same range that statusBadgeIndex() gives in the table
    // above. Image and label key are checked together so that they cannot drift apart.
    const struct {
        int index;
        const char* asset;
        const char* name;
    } badges[] = {{0, "assets/images/badges/curieux.svg", "level_curieux"},
                  {1, "assets/images/badges/initie.svg", "level_initie"},
                  {2, "assets/images/badges/bibliophile.svg", "level_bibliophile"},
                  {3, "assets/images/badges/erudit.svg", "level_erudit"}};
    for (const auto& b : badges) {
        const celebrations::BadgeInfo info = celebrations::getBadgeInfo(b.index);
        EXPECT_EQ(info.assetPath, QLatin1String(b.asset));
        EXPECT_EQ(info.nameKey, QLatin1String(b.name));
    }
}

TEST(GamificationStatusJson, AnEmptyObjectReadsAsTheStartingState) {
    const GamificationStatus status = GamificationStatus::fromJson({});
    // Goes through the track list and not through the four fields, which also checks that track()
    // finds each of them.
    for (GamificationTrack track : kGamificationTracks) {
        EXPECT_EQ(status.track(track), (TrackProgress{.level = 0, .progress = 0.0, .current = 0, .nextThreshold = 0}));
    }
    EXPECT_EQ(status.streak.current, 0);
    EXPECT_FALSE(status.hasAchievements());
    // The yearly goal is the one default here that is not zero or empty.
    EXPECT_EQ(status.config.readingGoalYearly, 12);
    EXPECT_EQ(status.config.readingGoalProgress, 0);
    // Null objects count as empty ones.
    EXPECT_EQ(GamificationStatus::fromJson(parsed(R"({"tracks":null,"streak":null,"config":null,"recent_achievements":null})")),
              status);
}

TEST(GamificationStatusJson, AFullStatusKeepsWhatTheViewsUse) {
    // The sample mixes shapes that must be accepted. A current of 12.9 is cut to 12, and a
    // whole-number progress of 1 reads as 1.0. The lender is null and the cataloguer is absent,
    // and both count as untouched. The achievement 7 becomes the text "7". The enabled_modules
    // value has an odd kind but does not get the status refused.
    const GamificationStatus status = GamificationStatus::fromJson(parsed(R"({
        "tracks": {"collector": {"level": 3, "progress": 0.5, "current": 12.9, "next_threshold": 25},
                   "reader": {"level": 1, "progress": 1, "current": 4, "next_threshold": 5},
                   "lender": null},
        "streak": {"current": 6, "longest": null},
        "recent_achievements": ["first_book", 7],
        "config": {"achievements_style": "minimal", "reading_goal_yearly": 12, "reading_goal_progress": 3,
                   "total_books_read": 9, "api_keys": {"google_books": "k"}, "enabled_modules": "x"},
        "level": "Member", "loans_count": 2, "edits_count": 1.0, "next_level_progress": 0.25, "badge_url": null})"));
    EXPECT_EQ(status.collector, (TrackProgress{.level = 3, .progress = 0.5, .current = 12, .nextThreshold = 25}));
    EXPECT_EQ(status.reader.progress, 1.0);
    // A null track reads as one with nothing in it, not as an error.
    EXPECT_EQ(status.lender, TrackProgress{});
    EXPECT_EQ(status.streak.current, 6);
    EXPECT_EQ(status.recentAchievements, (QStringList{QStringLiteral("first_book"), QStringLiteral("7")}));
    EXPECT_TRUE(status.hasAchievements());
    // 3 books of a goal of 12.
    EXPECT_DOUBLE_EQ(status.config.goalProgress(), 0.25);
    // The weakest level comes from the lender and the cataloguer, which the JSON gives no values
    // for.
    EXPECT_EQ(status.minTrackLevel(), 0);
    EXPECT_EQ(status.maxTrackLevel(), 3);
}

TEST(GamificationStatusJson, AKeyOfAnotherKindRefusesTheWholeStatus) {
    // Each text has a single wrong value and leaves the other keys out. Absent keys are accepted,
    // so the refusal can come only from that value. Several of the keys, such as longest or
    // total_books_read, are checked even though the application's own status does not hand them
    // on.
    const char* refused[] = {
        // Qt's JSON keeps no difference between 2 and 2.0, so a real level shows by its fraction.
        R"({"tracks": {"collector": {"level": 2.5}}})",
        R"({"tracks": {"collector": {"level": "2"}}})",
        R"({"tracks": {"reader": {"next_threshold": 5.5}}})",
        R"({"tracks": {"reader": {"current": "4"}}})",
        R"({"tracks": {"lender": {"progress": true}}})",
        R"({"tracks": {"lender": []}})",
        R"({"tracks": []})",
        R"({"streak": {"current": "6"}})",
        R"({"streak": {"longest": 1.5}})",
        R"({"streak": 3})",
        R"({"recent_achievements": "first_book"})",
        R"({"config": {"reading_goal_yearly": "12"}})",
        R"({"config": {"reading_goal_progress": 1.5}})",
        R"({"config": {"achievements_style": 1}})",
        R"({"config": {"total_books_read": "9"}})",
        R"({"level": 3})",
        R"({"loans_count": "2"})",
        R"({"edits_count": true})",
        R"({"next_level_progress": "0.5"})",
        R"({"badge_url": 4})",
    };
    // Two readers are held to the same list: the one for the application's model and the one that
    // builds the core's record from an HTTP answer. A kind accepted by one and refused by the
    // other would make the two modes disagree.
    for (const char* json : refused) {
        EXPECT_THROW(GamificationStatus::fromJson(parsed(json)), GamificationJsonError) << json;
        // The HTTP backend refuses it as well, instead of reading a default.
        EXPECT_THROW(HttpGamesBackend::statusFromJson(parsed(json)), GamificationJsonError) << json;
    }
}

TEST(GamificationStatusJson, TheGoalProgressIsAShareOfTheGoal) {
    // A goal of zero or below gives 0 and is never divided by. 15 books of 12 stop at 1.0, while 3
    // of 12 give 0.25.
    const struct {
        int goal;
        int read;
        double share;
    } cases[] = {{0, 5, 0.0}, {-1, 5, 0.0}, {12, 15, 1.0}, {12, 3, 0.25}, {12, 0, 0.0}};
    for (const auto& c : cases) {
        // The extra parentheses are needed: the commas inside the braces would otherwise split the
        // macro's arguments.
        EXPECT_DOUBLE_EQ((GamificationConfig{.readingGoalYearly = c.goal, .readingGoalProgress = c.read}.goalProgress()),
                         c.share)
            << c.goal << " " << c.read;
    }
}

TEST(GamificationStatusJson, TheCoresRecordReadsAsTheSameStatus) {
    // Reader and cataloguer are left as constructed, so the conversion also has to carry over
    // untouched tracks.
    corewire::CoreGamificationStatus record;
    // 0.5 has an exact value as a float, so it stays equal to 0.5 after widening to double. A
    // value such as 0.1 would not.
    record.collector = {.level = 2, .progress = 0.5f, .current = 7, .nextThreshold = 10};
    record.lender.level = 1;
    record.streak = {.current = 3, .longest = 9};
    record.recentAchievements = {"first_book"};
    record.config = {.achievementsStyle = "minimal", .readingGoalYearly = 20, .readingGoalProgress = 4, .totalBooksRead = 4};
    const GamificationStatus status = GamificationStatus::fromCore(record);
    EXPECT_EQ(status.collector, (TrackProgress{.level = 2, .progress = 0.5, .current = 7, .nextThreshold = 10}));
    // Reader and cataloguer were never set and must still appear, at level 0.
    EXPECT_EQ(status.levels(), levelsOf(2, 0, 1, 0));
    EXPECT_EQ(status.streak.current, 3);
    // Naming the two goal fields is enough for equality: the record's style and total of books
    // read do not turn up in the application's config.
    EXPECT_EQ(status.config, (GamificationConfig{.readingGoalYearly = 20, .readingGoalProgress = 4}));
    // The HTTP reading of the same status gives the same record back.
    const corewire::CoreGamificationStatus read = HttpGamesBackend::statusFromJson(parsed(R"({
        "tracks": {"collector": {"level": 2, "progress": 0.5, "current": 7, "next_threshold": 10},
                   "reader": {}, "lender": {"level": 1}, "cataloguer": {}},
        "streak": {"current": 3, "longest": 9}, "recent_achievements": ["first_book"],
        "config": {"achievements_style": "minimal", "reading_goal_yearly": 20, "reading_goal_progress": 4,
                   "total_books_read": 4}})"));
    // Compared field by field with the record above, so the two ways into the same status cannot
    // drift apart unnoticed.
    EXPECT_EQ(read.collector, record.collector);
    EXPECT_EQ(read.lender.level, 1);
    EXPECT_EQ(read.streak, record.streak);
    EXPECT_EQ(read.config, record.config);
    EXPECT_EQ(read.recentAchievements, record.recentAchievements);
}

TEST(LeaderboardJson, EntriesNeedTheirCountAndKeepTheirKinds) {
    // The count is the one key an entry cannot do without; with it alone, the rest take their
    // defaults.
    EXPECT_EQ(LeaderboardEntry::fromJson(parsed(R"({"current": 3})")),
              (LeaderboardEntry{.libraryName = {}, .level = 0, .current = 3, .isSelf = false, .peerId = std::nullopt}));
    // A count with a fraction is cut and not rounded, so 12.9 gives 12.
    EXPECT_EQ(LeaderboardEntry::fromJson(
                  parsed(R"({"library_name": "Ada", "level": 2, "current": 12.9, "is_self": true, "peer_id": 4})")),
              (LeaderboardEntry{.libraryName = QStringLiteral("Ada"), .level = 2, .current = 12, .isSelf = true, .peerId = 4}));
    // A null peer_id means the same as an absent one: the entry has no peer.
    EXPECT_EQ(LeaderboardEntry::fromJson(parsed(R"({"current": 1, "peer_id": null})")).peerId, std::nullopt);
    // The count is refused when it is absent, null or text, although null is accepted for peer_id.
    // The other texts have a good count and one value of the wrong kind; a 1 is not taken for
    // true.
    const char* refused[] = {
        R"({})",
        R"({"current": null})",
        R"({"current": "3"})",
        R"({"current": 1, "level": 1.5})",
        R"({"current": 1, "library_name": 5})",
        R"({"current": 1, "is_self": 1})",
        R"({"current": 1, "peer_id": "4"})",
    };
    for (const char* json : refused) EXPECT_THROW(LeaderboardEntry::fromJson(parsed(json)), GamificationJsonError) << json;
}

TEST(LeaderboardJson, TheBoardKeepsTheCoresOrderPerTrack) {
    // The entries are not in name order, so sorting them by name on the way in would show.
    const GamificationLeaderboard board = GamificationLeaderboard::fromJson(parsed(R"({
        "collector": [{"library_name": "B", "current": 9}, {"library_name": "A", "current": 3, "is_self": true}],
        "reader": null, "last_refreshed": "2026-01-02T03:04:05Z"})"));
    // Asserted, because the lines below reach for positions 0 and 1.
    ASSERT_EQ(board.of(GamificationTrack::Collector).size(), 2);
    EXPECT_EQ(board.of(GamificationTrack::Collector).at(0).libraryName, QStringLiteral("B"));
    EXPECT_TRUE(board.of(GamificationTrack::Collector).at(1).isSelf);
    // A track that is null and one that is absent both give an empty list, so a view can ask for
    // any track without checking first.
    EXPECT_TRUE(board.of(GamificationTrack::Reader).isEmpty());
    EXPECT_TRUE(board.of(GamificationTrack::Cataloguer).isEmpty());
    // The time is kept as the text that came, with no conversion on the way.
    EXPECT_EQ(board.lastRefreshed, QStringLiteral("2026-01-02T03:04:05Z"));
    // One bad entry refuses the board.
    EXPECT_THROW(GamificationLeaderboard::fromJson(parsed(R"({"lender": [{"current": 1}, {"level": 2}]})")),
                 GamificationJsonError);
    // An object where the list should be is refused, and not read as a list of one.
    EXPECT_THROW(GamificationLeaderboard::fromJson(parsed(R"({"lender": {"current": 1}})")), GamificationJsonError);
    // The backend's own board reader refuses as well when something in the list is not an object.
    EXPECT_THROW(HttpGamesBackend::leaderboardFromJson(parsed(R"({"reader": [7]})")), GamificationJsonError);
    // The backend's reader cuts fractions in the same way as the application's model: 9.7 becomes
    // 9.
    const corewire::CoreLeaderboardResponse read =
        HttpGamesBackend::leaderboardFromJson(parsed(R"({"collector": [{"library_name": "B", "current": 9.7, "peer_id": 2}]})"));
    ASSERT_EQ(read.collector.size(), 1u);
    EXPECT_EQ(read.collector.front().current, 9);
    EXPECT_EQ(read.collector.front().peerId, 2);
    // Without last_refreshed the time is empty and not a blank string, so the caller can tell that
    // none was given.
    EXPECT_FALSE(read.lastRefreshed.has_value());
}

// Over HTTP: a status of the wrong kinds reaches the caller as a failure; a malformed board is
// logged and read as the empty one, since the board never fails.
TEST(GamificationHttpReaders, AMalformedAnswerIsRefusedNotGuessed) {
    api_test::IsolatedSettings isolated;
    test_support::LogCapture log;
    FakeHttpServer server([](const FakeRequest& q) {
        // The status has a level given as text, while other requests get a board whose entry lacks
        // its count. One server can thus serve both checks below, as the path decides which
        // malformed answer is sent.
        if (q.target.startsWith(QStringLiteral("/api/user/status"))) {
            return FakeReply{200, R"({"tracks":{"reader":{"level":"two"}}})"};
        }
        return FakeReply{200, R"({"collector":[{"library_name":"Den","level":2}]})"};
    });
    ApiService api(api_test::noToken, QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    const std::unique_ptr<Backends> backends = Backends::forMode(Backends::Mode::Http, api, test_support::core());
    // The failure reaches the caller with its own type, so it can be told apart from a network
    // error.
    EXPECT_THROW(test_support::waitFor(backends->games().getUserStatus()), GamificationJsonError);
    // The server did answer 200 here: the entry without a count makes the board unreadable, and
    // the caller sees an empty board where the status above gave an exception.
    EXPECT_EQ(test_support::waitFor(backends->games().getLeaderboard()), corewire::CoreLeaderboardResponse{});
    bool logged = false;
    // Only the beginning of the line is compared, as the error text behind it may vary.
    for (const QString& line : test_support::LogCapture::lines()) logged = logged || line.startsWith(QStringLiteral("Leaderboard fetch failed: "));
    EXPECT_TRUE(logged);
    // Behind a server the levels are never read for a celebration.
    EXPECT_FALSE(test_support::waitFor(backends->games().trackLevels()).has_value());
    // The one request came from getUserStatus(). trackLevels() has to answer without asking the
    // server, otherwise the count would be 2.
    EXPECT_EQ(server.count(QStringLiteral("/api/user/status")), 1);
}

}  // namespace gamification_status_test
