// The games, settings and household backends against the real core in both modes (in this
// process, and the standalone server over HTTP): the same typed answers where the mode has the
// operation, BackendError (Unsupported) where it has not; and the leaderboard refresh's
// fallback against a scripted server.

#include <gtest/gtest.h>

#include "backends/profile_backend.h"

#include <functional>

#include <QJsonArray>
#include <QJsonObject>

#include "api_family_test_support.h"
#include "backends/account_backend.h"
#include "backends/backend_error.h"
#include "backends/backends.h"
#include "backends/catalogue_backend.h"
#include "backends/games_backend.h"
#include "backends/settings_backend.h"
#include "catalog_backends.h"
#include "fake_http_server.h"
#include "models/book.h"
#include "platform/http_types.h"
#include "services/api_service.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/test_core.h"

namespace {

using api_test::logged;
using test_support::CatalogBackend;
using test_support::CatalogMode;

// Whether `call` fails with BackendError (Unsupported).
bool unsupportedHere(const std::function<void()>& call) {
    // The calls passed in wait for their own result, so a failure that arrives late still surfaces
    // inside this try.
    try {
        call();
    } catch (const BackendError& e) {
        // A BackendError of another kind gives false, and an exception of another type is not
        // caught at all. Both fail the calling test, so a broken connection cannot pass for an
        // operation the mode lacks.
        return e.kind() == BackendError::Kind::Unsupported;
    }
    // Reached when the call succeeds, which is also a failure for the caller: the mode was
    // expected to refuse.
    return false;
}

// Runs each test body once per mode, on a CatalogBackend built for that test. The accessors hand
// out the family backends by reference, so they are valid only between SetUp and TearDown.
class GamesSettingsBackendTest : public ::testing::TestWithParam<CatalogMode> {
protected:
    void SetUp() override { _backend = std::make_unique<CatalogBackend>(GetParam()); }
    void TearDown() override { _backend.reset(); }

    bool native() const { return GetParam() == CatalogMode::Native; }
    GamesBackend& games() { return _backend->backends().games(); }
    SettingsBackend& settings() { return _backend->backends().settings(); }
    AccountBackend& account() { return _backend->backends().account(); }

    // The title doubles as the stem of the cover name: "Dune" gets the cover "Dune.jpg". Waiting
    // for the creation matters, because the games that follow count on the book being in the
    // catalogue.
    void addBookWithCover(const QString& title) {
        BookChanges book;
        book.title = title;
        book.coverUrl = title + QStringLiteral(".jpg");
        test_support::waitFor(_backend->catalogue().createBook(book));
    }

    // Declared before the backend, so capturing begins before the backend is built and ends after
    // it is gone.
    test_support::LogCapture _log;
    std::unique_ptr<CatalogBackend> _backend;
};

INSTANTIATE_TEST_SUITE_P(BothModes, GamesSettingsBackendTest, ::testing::Values(CatalogMode::Native, CatalogMode::Http));

TEST_P(GamesSettingsBackendTest, StatusGoalAndLeaderboard) {
    // 24 differs from the 12 that the application's status model assumes for an absent goal, so
    // reading it back shows that the write arrived.
    test_support::waitFor(games().updateGamificationConfig(24));
    const corewire::CoreGamificationStatus status = test_support::waitFor(games().getUserStatus());
    EXPECT_EQ(status.config.readingGoalYearly, 24);
    EXPECT_FALSE(status.level.empty());
    EXPECT_FALSE(status.config.achievementsStyle.empty());

    const corewire::CoreLeaderboardResponse board = test_support::waitFor(games().getLeaderboard());
    // Must stop the test here when it fails, since front() of an empty vector is undefined.
    ASSERT_FALSE(board.collector.empty());
    EXPECT_TRUE(board.collector.front().isSelf);
    const corewire::CoreLeaderboardResponse refreshed = test_support::waitFor(games().refreshLeaderboard());
    // Only the sizes are compared: the refreshed board carries a refresh time, so whole-record
    // equality would be too strict.
    EXPECT_EQ(refreshed.collector.size(), board.collector.size());
    EXPECT_TRUE(refreshed.lastRefreshed.has_value());
    // A refresh that fell back to the cached board could return just as many entries. The missing
    // log line is what shows that the refresh itself succeeded.
    EXPECT_FALSE(logged(QStringLiteral("Refresh leaderboard failed")));

    // Switched off: quietly the empty board.
    ProfileUpdate onlyQuotes;
    // The list names the modules that stay on, so naming quotes alone switches gamification off.
    onlyQuotes.enabledModules = QStringList{QStringLiteral("quotes")};
    test_support::waitFor(_backend->backends().profile().updateProfile(onlyQuotes));
    // The captured lines are shared and accumulate. Clearing them makes the checks below speak
    // only of what happens with the module off.
    test_support::LogCapture::lines().clear();
    EXPECT_EQ(test_support::waitFor(games().getLeaderboard()), corewire::CoreLeaderboardResponse{});
    EXPECT_FALSE(logged(QStringLiteral("getLeaderboard error")));
    EXPECT_FALSE(logged(QStringLiteral("Leaderboard: server unavailable")));
    // Waiting for the pre-warm lets it finish before the log is searched; otherwise a late failure
    // line could be missed.
    test_support::waitFor(games().refreshAllLeaderboards(true));
    EXPECT_FALSE(logged(QStringLiteral("Leaderboard pre-warm failed")));
}

TEST_P(GamesSettingsBackendTest, TheGamesAreTheLocalCoresOnly) {
    if (!native()) {
        // A sample across the games: a read, a setup, a finished round, a reset and the
        // achievements check. The lambdas capture by reference and are run before this scope ends.
        const std::function<void()> calls[] = {
            [&] { test_support::waitFor(games().getMemoryDifficulties()); },
            [&] { test_support::waitFor(games().setupHangman(QStringLiteral("easy"), {})); },
            [&] { test_support::waitFor(games().finishPuzzle(QStringLiteral("easy"), 3, 1, 1, 1.0)); },
            [&] { test_support::waitFor(games().resetMemoryScores()); },
            [&] { test_support::waitFor(games().checkAchievements()); },
        };
        for (const auto& call : calls) EXPECT_TRUE(unsupportedHere(call));
        // The rest of the body plays real rounds, which would throw in this mode.
        return;
    }
    // Six books with covers are enough for the easy memory game and for nothing harder, which the
    // next expectation pins down.
    for (const char* t : {"Dune", "Emma", "Ubik", "Solaris", "Kindred", "Piranesi"}) addBookWithCover(QString::fromLatin1(t));
    EXPECT_EQ(test_support::waitFor(games().getMemoryDifficulties()), QStringList{QStringLiteral("easy")});
    // The dealt word's id has to be handed back when the round is finished, so the setup comes
    // first.
    const corewire::CoreHangmanSetup dealt = test_support::waitFor(games().setupHangman(QStringLiteral("easy"), {}));
    // The 1 and the true passed here come back as the score's errors and won.
    const corewire::CoreHangmanScore score = test_support::waitFor(
        games().finishHangman(QString::fromStdString(dealt.wordId), QStringLiteral("easy"), 1, 0, true, 12.5));
    EXPECT_EQ(score.errors, 1);
    EXPECT_TRUE(score.won);
    // Exactly one score before the reset gives the empty list after it a meaning: the reset
    // removed something.
    EXPECT_EQ(test_support::waitFor(games().getHangmanTopScores()).size(), 1u);
    test_support::waitFor(games().resetHangmanScores());
    EXPECT_TRUE(test_support::waitFor(games().getHangmanTopScores()).empty());
    // An unknown difficulty fails instead of falling back to a known one. The exception type is
    // left open, as only the failure matters here.
    EXPECT_THROW(test_support::waitFor(games().setupMemoryGame(QStringLiteral("nightmare"))), std::exception);
}

TEST_P(GamesSettingsBackendTest, SearchSourcesAndTheCoresCopyOfTheName) {
    // Written through the settings backend and read back further down through the profile's
    // library configuration, so the test covers the copy and not just the setting.
    test_support::waitFor(settings().updateLibraryName(QStringLiteral("Owl House")));
    // A key, then the switches alone: the server merges, the core's maps are sent back whole.
    SearchSettingsChange key;
    key.apiKey = std::pair<QString, QString>{QStringLiteral("google_books"), QStringLiteral("AIzaKept")};
    test_support::waitFor(settings().updateSearchSettings(key));
    // This change leaves apiKey unset. The key stored a moment ago must survive it, which is the
    // point of sending two separate updates.
    SearchSettingsChange sources;
    sources.fallbackPreferences = QList<std::pair<QString, bool>>{{QStringLiteral("bnf"), true}};
    test_support::waitFor(settings().updateSearchSettings(sources));
    // One read has to show both updates: the key from the first and the switch from the second.
    if (native()) {
        const SearchSettings read = test_support::waitFor(settings().getSearchSettings());
        EXPECT_EQ(read.apiKey(QStringLiteral("google_books")), QStringLiteral("AIzaKept"));
        EXPECT_TRUE(read.enabled(QStringLiteral("bnf")));
    }
    if (!native()) {
        // Behind a server the updates above are accepted, but reading the settings back is not
        // offered, so the checks on stored values end here.
        EXPECT_TRUE(unsupportedHere([&] { test_support::waitFor(settings().getSearchSettings()); }));
        return;
    }
    const LibraryConfig config = test_support::waitFor(_backend->backends().profile().getLibraryConfig());
    EXPECT_EQ(config.name, QStringLiteral("Owl House"));

    // On and then off: a switch stuck at either value would fail in one of the two rounds. The
    // write goes through the profile and the read through the settings, so both must reach the
    // same stored preferences.
    for (const bool on : {true, false}) {
        ProfileUpdate update;
        update.fallbackPreferences = QList<std::pair<QString, bool>>{{QStringLiteral("google_books"), on}};
        test_support::waitFor(_backend->backends().profile().updateProfile(update));
        const SearchSettings read = test_support::waitFor(settings().getSearchSettings());
        EXPECT_EQ(read.enabled(QStringLiteral("google_books")), on);
    }
    // A source nobody has configured reads as off and does not throw.
    EXPECT_FALSE(test_support::waitFor(settings().getSearchSettings()).enabled(QStringLiteral("no such source")));
}

TEST_P(GamesSettingsBackendTest, HouseholdReaders) {
    if (!native()) {
        // The arguments are valid on purpose, so that a refusal can come only from the mode and
        // not from the input.
        const std::function<void()> calls[] = {
            [&] { test_support::waitFor(account().listHouseholdReaders()); },
            [&] { test_support::waitFor(account().createHouseholdReader(QStringLiteral("Ann"))); },
            [&] { test_support::waitFor(account().clearCurrentHouseholdReader()); },
            [&] { test_support::waitFor(account().importHouseholdReadings(QStringLiteral("[]"))); },
        };
        for (const auto& call : calls) EXPECT_TRUE(unsupportedHere(call));
        return;
    }
    // Nobody is chosen at the start, and that is an empty result, not an error.
    EXPECT_FALSE(test_support::waitFor(account().getCurrentHouseholdReader()));
    const corewire::CoreReader ann = test_support::waitFor(account().createHouseholdReader(QStringLiteral("Ann")));
    const QString id = QString::fromStdString(ann.id);
    test_support::waitFor(account().setCurrentHouseholdReader(id));
    // The whole record is compared, so this has to come before the rename: ann keeps the old name.
    EXPECT_EQ(test_support::waitFor(account().getCurrentHouseholdReader()), ann);
    test_support::waitFor(account().renameHouseholdReader(id, QStringLiteral("Anna")));
    EXPECT_EQ(test_support::waitFor(account().listHouseholdReaders()).front().name, "Anna");
    // "anna" differs from the renamed "Anna" only in case, and that is enough for a refusal. It
    // also depends on the rename above having taken effect.
    EXPECT_THROW(test_support::waitFor(account().createHouseholdReader(QStringLiteral("anna"))), std::exception);
    // A title is all this import entry carries, and it still counts as one created reading. The
    // import runs while Anna is the current reader.
    const corewire::CoreReadingImportReport report =
        test_support::waitFor(account().importHouseholdReadings(QStringLiteral(R"([{"title": "Emma"}])")));
    EXPECT_EQ(report.created, 1u);
    // The choice is cleared before the reader is deleted, so the empty result below comes from the
    // clearing and not from the deletion.
    test_support::waitFor(account().clearCurrentHouseholdReader());
    EXPECT_FALSE(test_support::waitFor(account().getCurrentHouseholdReader()));
    test_support::waitFor(account().deleteHouseholdReader(id));
    // Empty also proves that the refused "anna" left no second reader behind.
    EXPECT_TRUE(test_support::waitFor(account().listHouseholdReaders()).empty());
}

// Against a scripted server: the board never fails, and only a refused refresh (403) is quiet.
TEST(GamesLeaderboardRefreshTest, TheBoardNeverFailsAndARefusedRefreshIsQuiet) {
    api_test::IsolatedSettings isolated;
    test_support::LogCapture log;
    // Nothing listens on this port, so the request fails without any HTTP status, unlike the
    // scripted answers below.
    ApiService down(api_test::noToken, QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()));
    const std::unique_ptr<Backends> unreachable = Backends::forMode(Backends::Mode::Http, down, test_support::core());
    EXPECT_EQ(test_support::waitFor(unreachable->games().getLeaderboard()), corewire::CoreLeaderboardResponse{});
    EXPECT_TRUE(logged(QStringLiteral("Leaderboard: server unavailable, returning empty (")));

    // With 403 the fallback must be silent; with 500 it must be logged. The board returned is the
    // same in both rounds.
    for (const int status : {403, 500}) {
        // One entry has a null peer_id and the other has 7, so both readings of the optional field
        // are covered. The server's handler refers to this buffer, which must therefore be
        // declared before it.
        const QByteArray board = R"({"collector":[{"library_name":"Den","level":2,"current":7,"is_self":true,"peer_id":null}],
                                     "reader":[{"library_name":"Ann's","level":1,"current":2,"is_self":false,"peer_id":7}],
                                     "lender":[],"cataloguer":[],"last_refreshed":"2026-12-01T10:00:00Z"})";
        // Only the refresh path gets the failing status. Other paths answer 200 with the board, so
        // the fallback has something to read.
        FakeHttpServer server([&](const FakeRequest& q) {
            return q.target.startsWith(QStringLiteral("/api/gamification/refresh")) ? FakeReply{status, R"({"error":"no"})"}
                                                                                    : FakeReply{200, board};
        });
        ApiService api(api_test::noToken, QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
        const std::unique_ptr<Backends> backends = Backends::forMode(Backends::Mode::Http, api, test_support::core());
        // Without this, lines captured earlier in the test could decide the check on the fallback
        // message.
        test_support::LogCapture::lines().clear();
        const corewire::CoreLeaderboardResponse read = test_support::waitFor(backends->games().refreshLeaderboard());
        ASSERT_EQ(read.collector.size(), 1u) << status;
        EXPECT_EQ(read.collector.front().libraryName, "Den");
        EXPECT_EQ(read.collector.front().current, 7);
        EXPECT_FALSE(read.collector.front().peerId);
        ASSERT_EQ(read.reader.size(), 1u);
        EXPECT_EQ(read.reader.front().peerId, 7);
        EXPECT_EQ(read.lastRefreshed, std::optional<std::string>("2026-12-01T10:00:00Z"));
        // For 403 the right side is false, so the line must be absent; for 500 it is true, so the
        // line must be there.
        EXPECT_EQ(logged(QStringLiteral("Refresh leaderboard failed, falling back to cached (")), status != 403) << status;
        // The fallback reads the board once, without retrying. The server is new in each round, so
        // the count starts from zero.
        EXPECT_EQ(server.count(QStringLiteral("/api/gamification/leaderboard")), 1);
    }
}

}  // namespace
