// HubDirectoryProvider's registration, start-up and deferred pushes against a real shelvio-hub
// process and the real core with its local server (which sets up the relay mailbox), the
// cool-downs and retries on the test's clock.

#include <chrono>
#include <vector>

#include <QFile>
#include <QTimeZone>
#include <QTemporaryDir>

#include "backends/lending_backend.h"
#include "directory_hub_fixture.h"
#include "platform/env_config.h"
#include "platform/preferences_store.h"
#include "state/hub_directory_flash_host.h"
#include "state/hub_directory_provider.h"
#include "state/theme_provider.h"
#include "widgets/shell/library_rename_hooks.h"
#include "widgets/shell/library_rename_dialog.h"
#include "screens/settings/hub_directory_settings.h"
#include "services/core_session.h"
#include "models/hub_profile.h"
#include "models/hub_follow.h"
#include "models/directory_config.h"

namespace {

using hub_directory_test::DirectoryHub;
using hub_directory_test::kNode;
using test_support::LogCapture;
using namespace std::chrono_literals;

class NudgeHandle final : public RelayNudgeSubscription {};

class HubDirectoryStartup : public hub_directory_test::HubDirectoryProviderTest {
protected:
    void SetUp() override {
        HubDirectoryProviderTest::SetUp();
        // HUB_URL as the application reads it: the local relay is set up at this hub.
        QFile env(_envDir.filePath(QStringLiteral(".env")));
        ASSERT_TRUE(env.open(QIODevice::WriteOnly));
        env.write(QStringLiteral("HUB_URL=%1\n").arg(_hub.url()).toUtf8());
        env.close();
        ASSERT_TRUE(env_config::load(env.fileName()));
        const std::optional<uint16_t> port = test_support::waitFor(core_session::startServer(0));
        ASSERT_TRUE(port);
        ApiService::setHttpPort(*port);
        test_support::waitFor(core_session::adoptLocalServerSecret());
        // The user made the library reachable from anywhere: it may use the hub.
        _prefs.setBool(QStringLiteral("remoteReachableEnabled"), true);
    }
    void TearDown() override {
        env_config::clear();
        HubDirectoryProviderTest::TearDown();
    }
    // A provider over its own preferences, on the test's clock, waiting no real time between
    // relay tries (each wait recorded and added to the clock).
    std::unique_ptr<HubDirectoryProvider> provider() {
        auto p = std::make_unique<HubDirectoryProvider>(_net, _auth, &_prefs);
        p->setClock([this] { return _clock; });
        p->publishing().setWait([this](std::chrono::milliseconds d) -> QCoro::Task<> {
            _waits.push_back(d);
            _clock = _clock.addMSecs(d.count());
            co_return;
        });
        p->publishing().setNudgeSource([this](std::function<void()>, std::function<void(QString)>) {
            ++_subscriptions;
            return std::make_unique<NudgeHandle>();
        });
        return p;
    }
    QString writeToken() { return test_support::waitFor(_net.hub.hubDirectoryExportWriteToken()).value_or(QString()); }
    bool logged(const QString& line) const { return LogCapture::lines().contains(line); }
    void settle(HubDirectoryProvider& p) {
        // What the start-up left running: the catalogue push (listed libraries only) and the
        // reconciliation.
        EXPECT_TRUE(test_support::spinUntil(
            [&] { return (!p.publishing().catalogDirty() || !p.config() || !p.config()->isListed) && !p.follows().reconciling(); }, 10s));
    }
    int cataloguePushes() { return _hub.requests("PUT /directory/v1/nodes/" + kNode.toStdString() + "/catalog "); }

    QTemporaryDir _envDir;
    IniPreferencesStore _prefs{_envDir.filePath(QStringLiteral("p.ini"))};
    QDateTime _clock = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    std::vector<std::chrono::milliseconds> _waits;
    int _subscriptions = 0;
};

TEST_F(HubDirectoryStartup, StartUpRegistersUnlistedAndPublishesTheRelayOnce) {
    LogCapture log;
    auto p = provider();
    QCoro::Task<> first = p->initAndSyncCatalog();
    QCoro::Task<> second = p->initAndSyncCatalog();
    test_support::waitFor(std::move(first));
    test_support::waitFor(std::move(second));
    EXPECT_EQ(log.lines().count(QStringLiteral("HubDirectory: initAndSyncCatalog already running, skip")), 1);

    ASSERT_TRUE(p->isRegistered());
    EXPECT_EQ(p->config()->nodeId, kNode);
    const nlohmann::json hubSide = _hub.config(kNode, writeToken());
    ASSERT_TRUE(hubSide.is_object());
    EXPECT_FALSE(hubSide.value("is_listed", true));
    // Follows of a library that never chose to publish wait for its approval.
    EXPECT_TRUE(hubSide.value("requires_approval", false));
    EXPECT_EQ(hubSide.value("accept_from", ""), "anyone");
    EXPECT_TRUE(_hub.node(kNode).is_null());
    for (const char* line : {"HubDirectory: config loaded, isRegistered=false", "HubDirectory: not registered, auto-registering...",
                             "HubDirectory: after ensureRegistered, isRegistered=true",
                             "HubDirectory: local relay auto-setup succeeded",
                             "HubDirectory: relay credentials published successfully"}) {
        EXPECT_TRUE(logged(QString::fromLatin1(line))) << line;
    }
    EXPECT_TRUE(p->publishing().relayPublished());
    EXPECT_TRUE(p->publishing().subscribedToNudges());
    settle(*p);
    // Unlisted: no catalogue goes to the hub.
    EXPECT_FALSE(_prefs.containsKey(QStringLiteral("hub_last_catalog_push_ms")));
    EXPECT_EQ(cataloguePushes(), 0);
    // The silent registration and the relay publication: two registrations, no retries.
    EXPECT_TRUE(test_support::spinUntil([&] { return _hub.requests("POST /directory/v1/nodes 20") == 2; }, 5s));
    EXPECT_TRUE(_waits.empty());

    // Within the run the relay is not published again, however often the catalogue is checked.
    _clock = _clock.addSecs(600);
    p->markCatalogDirty();
    test_support::waitFor(p->syncCatalogIfDirty());
    EXPECT_EQ(_hub.requests("POST /directory/v1/nodes 20"), 2);
    EXPECT_EQ(cataloguePushes(), 0);
    expectNoSecretLogged({writeToken(), test_support::waitFor(_auth.getHubRecoveryCode()).value_or(QString())});
}

// Until the user chooses to take part, the start-up, a network screen's registration, a rename
// and the catalogue checks after added books send the hub nothing; once the directory is
// switched on the library registers unlisted and still publishes no catalogue, and only a
// listed library does.
TEST_F(HubDirectoryStartup, NothingReachesTheHubUntilTakingPartIsChosen) {
    _prefs.remove(QStringLiteral("remoteReachableEnabled"));
    const auto sent = [this] { return _hub.requests("POST /") + _hub.requests("PUT /") + _hub.requests("GET /directory"); };
    LogCapture log;
    auto p = provider();
    test_support::waitFor(p->initAndSyncCatalog());
    EXPECT_FALSE(p->isRegistered());
    EXPECT_TRUE(logged(QStringLiteral("HubDirectory: taking part was not chosen, nothing sent")));
    EXPECT_FALSE(test_support::waitFor(p->ensureRegistered()));
    EXPECT_FALSE(test_support::waitFor(p->location().syncDisplayName(QStringLiteral("Clara's shelves"))));
    EXPECT_EQ(_prefs.getString(QStringLiteral("hub_pending_display_name")), QStringLiteral("Clara's shelves"));
    p->markCatalogDirty();
    test_support::waitFor(p->syncCatalogIfDirty());
    EXPECT_FALSE(test_support::waitFor(_net.relay.getRelayConfig()).has_value());
    EXPECT_EQ(sent(), 0);

    // The directory switched on in the settings: an unlisted registration, no catalogue.
    p->setHubEnabled(true);
    test_support::waitFor(p->initAndSyncCatalog());
    settle(*p);
    ASSERT_TRUE(p->isRegistered());
    EXPECT_FALSE(p->config()->isListed);
    p->markCatalogDirty();
    test_support::waitFor(p->syncCatalogIfDirty());
    EXPECT_EQ(test_support::waitFor(p->publishing().syncCatalog()), 0);
    EXPECT_EQ(cataloguePushes(), 0);
    EXPECT_TRUE(p->publishing().catalogDirty());

    // Listed: the catalogue goes with it.
    ASSERT_TRUE(test_support::waitFor(p->publishing().enableAndPublish(QStringLiteral("Clara's shelves"), std::nullopt)));
    EXPECT_EQ(cataloguePushes(), 1);
    EXPECT_FALSE(p->publishing().catalogDirty());
}

TEST_F(HubDirectoryStartup, ARevokedTokenComesBackThroughTheRecoveryCode) {
    auto p = provider();
    test_support::waitFor(p->initAndSyncCatalog());
    settle(*p);
    ASSERT_TRUE(p->isRegistered());
    const QString code = test_support::waitFor(_auth.getHubRecoveryCode()).value_or(QString());
    const QString token = writeToken();
    ASSERT_TRUE(_hub.recoverElsewhere(code));

    LogCapture log;
    EXPECT_TRUE(test_support::waitFor(p->location().syncDisplayName(QStringLiteral("  Clara's shelves "))));
    EXPECT_TRUE(logged(QStringLiteral("HubDirectoryProvider: 401 detected, attempting recovery with stored code")));
    EXPECT_TRUE(logged(QStringLiteral("HubDirectoryProvider: 401 recovery via recovery_code succeeded")));
    EXPECT_EQ(p->config()->nodeId, kNode);
    EXPECT_EQ(p->registration().consecutive401Failures(), 0);
    EXPECT_FALSE(p->error());
    const QString fresh = writeToken();
    EXPECT_NE(fresh, token);
    EXPECT_EQ(test_support::waitFor(_auth.getHubWriteToken()), fresh);
    // The new name reached the hub with the new credential.
    EXPECT_TRUE(_hub.config(kNode, token).is_null());
    ASSERT_TRUE(_hub.config(kNode, fresh).is_object());
    ASSERT_TRUE(test_support::waitFor(p->publishing().enableAndPublish(QStringLiteral("Clara's shelves"), QStringLiteral(" fr "))));
    const nlohmann::json listed = _hub.node(kNode);
    ASSERT_TRUE(listed.is_object());
    EXPECT_EQ(listed.value("display_name", ""), "Clara's shelves");
    EXPECT_EQ(listed.value("location_country", ""), "FR");
    expectNoSecretLogged({code, token, fresh});
}

// Without a way back (the core lost the registration, the stored code is wrong, another device
// holds the node), each refused silent registration waits longer: 1, 5, then 15 minutes.
TEST_F(HubDirectoryStartup, RefusedRegistrationsCoolDownOneFiveFifteenMinutes) {
    auto p = provider();
    test_support::waitFor(p->initAndSyncCatalog());
    settle(*p);
    const QString code = test_support::waitFor(_auth.getHubRecoveryCode()).value_or(QString());
    ASSERT_TRUE(_hub.recoverElsewhere(code));
    ASSERT_TRUE(test_support::waitFor(_net.hub.hubDirectoryPurgeConfig()));
    test_support::waitFor(_auth.saveHubRecoveryCode(QStringLiteral("WRONGWRONG12")));

    LogCapture log;
    EXPECT_FALSE(test_support::waitFor(p->location().syncDisplayName(QStringLiteral("Renamed"))));
    EXPECT_FALSE(p->isRegistered());
    EXPECT_FALSE(test_support::waitFor(_auth.getHubWriteToken()));
    EXPECT_EQ(p->registration().consecutive401Failures(), 1);
    EXPECT_TRUE(logged(QStringLiteral("HubDirectoryProvider: 401 failure #1, next retry after 1 min")));
    // A name that could not be pushed waits for the next start-up.
    EXPECT_EQ(_prefs.getString(QStringLiteral("hub_pending_display_name")), QStringLiteral("Renamed"));

    struct Step {
        int afterSeconds;  // since the last refusal
        bool asksTheHub;
        int failures;
        const char* line;
    };
    const Step steps[] = {
        {30, false, 1, "HubDirectory: ensureRegistered skipped (401 cooldown)"},
        {60, true, 2, "HubDirectoryProvider: 401 failure #2, next retry after 5 min"},
        {299, false, 2, "HubDirectory: ensureRegistered skipped (401 cooldown)"},
        {300, true, 3, "HubDirectoryProvider: 401 failure #3, next retry after 15 min"},
        {899, false, 3, "HubDirectory: ensureRegistered skipped (401 cooldown)"},
        {900, true, 4, "HubDirectoryProvider: 401 failure #4, next retry after 15 min"},
    };
    QDateTime lastRefusal = _clock;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.afterSeconds);
        _clock = lastRefusal.addSecs(s.afterSeconds);
        LogCapture stepLog;
        EXPECT_FALSE(test_support::waitFor(p->ensureRegistered()));
        EXPECT_EQ(stepLog.lines().filter(QStringLiteral("FFI hubDirectoryRegister error: Hub error 401:")).size(), s.asksTheHub ? 1 : 0);
        EXPECT_EQ(p->registration().consecutive401Failures(), s.failures);
        EXPECT_TRUE(stepLog.lines().contains(QString::fromLatin1(s.line))) << stepLog.lines().join('\n').toStdString();
        // Only the first refusal in a row tries to come back.
        EXPECT_FALSE(stepLog.lines().contains(QStringLiteral("HubDirectoryProvider: 401 detected, attempting recovery with stored code")));
        if (s.asksTheHub) lastRefusal = _clock;
    }
}

// The hub down at start-up: the registration the core holds stays, nothing registers silently
// (which would unlist it), and the relay is tried three times five seconds apart, then again
// from the catalogue check only once 90 seconds have passed.
TEST_F(HubDirectoryStartup, ATransientHubFailureKeepsTheRegistration) {
    {
        auto first = provider();
        test_support::waitFor(first->initAndSyncCatalog());
        settle(*first);
        ASSERT_TRUE(test_support::waitFor(first->publishing().enableAndPublish(QStringLiteral("Clara's library"), std::nullopt)));
    }
    _hub.stop();
    _waits.clear();
    LogCapture log;
    auto p = provider();
    test_support::waitFor(p->initAndSyncCatalog());
    ASSERT_TRUE(p->isRegistered());
    EXPECT_TRUE(p->config()->isListed);
    EXPECT_FALSE(logged(QStringLiteral("HubDirectory: not registered, auto-registering...")));
    EXPECT_EQ(_waits, (std::vector<std::chrono::milliseconds>{5000ms, 5000ms}));
    EXPECT_EQ(log.lines().count(QStringLiteral("HubDirectory: relay publish failed, retrying in 5s...")), 2);
    EXPECT_TRUE(logged(QStringLiteral("HubDirectory: relay publish failed after 3 attempts, will retry on next catalog sync")));
    EXPECT_FALSE(p->publishing().relayPublished());
    EXPECT_TRUE(test_support::spinUntil([&] { return !p->follows().reconciling(); }, 10s));
    ASSERT_TRUE(p->publishing().lastRelayPublishAttempt());

    _hub.start();
    ASSERT_TRUE(_hub.started());
    const QDateTime attempt = *p->publishing().lastRelayPublishAttempt();
    struct Check {
        int afterSeconds;
        bool published;
    };
    for (const Check c : {Check{89, false}, Check{90, true}}) {
        SCOPED_TRACE(c.afterSeconds);
        _clock = attempt.addSecs(c.afterSeconds);
        test_support::waitFor(p->syncCatalogIfDirty());
        EXPECT_EQ(p->publishing().relayPublished(), c.published);
    }
    EXPECT_FALSE(p->publishing().catalogDirty());
    EXPECT_TRUE(_hub.node(kNode).is_object());
}

TEST_F(HubDirectoryStartup, AFailedReadOfTheRegistrationKeepsIt) {
    auto p = provider();
    test_support::waitFor(p->initAndSyncCatalog());
    settle(*p);
    ASSERT_TRUE(p->isRegistered());
    // The core gone: its read fails, which says nothing about the registration.
    test_support::waitFor(core_session::shutdownBackendFfi());
    LogCapture log;
    test_support::waitFor(p->loadConfig());
    EXPECT_TRUE(p->isRegistered());
    ASSERT_TRUE(p->error());
    EXPECT_TRUE(log.lines().filter(QStringLiteral("HubDirectoryProvider loadConfig error: ")).size() == 1);
}

// Name, country and city changed while the hub cannot be reached wait in the preferences and
// reach the hub at the next start-up.
TEST_F(HubDirectoryStartup, PushesDeferredWhileOfflineAreReplayedAtStartUp) {
    _hub.stop();
    {
        auto offline = provider();
        LogCapture log;
        EXPECT_FALSE(test_support::waitFor(offline->location().syncDisplayName(QStringLiteral("   "))));
        EXPECT_FALSE(_prefs.containsKey(QStringLiteral("hub_pending_display_name")));
        EXPECT_FALSE(test_support::waitFor(offline->location().syncDisplayName(QStringLiteral(" Clara's shelves "))));
        EXPECT_FALSE(test_support::waitFor(offline->location().syncLocationCountry(QStringLiteral("fr"))));
        offline->location().setLocalCityId(2988507, QStringLiteral("fr"));
        offline->location().setShareCity(true);
        EXPECT_FALSE(test_support::waitFor(offline->location().syncLocationCityId(2988507, QStringLiteral("fr"))));
        for (const char* line : {"HubDirectory: displayName sync deferred (no config yet)",
                                 "HubDirectory: locationCountry sync deferred (no config yet)",
                                 "HubDirectory: locationCityId sync deferred (no config yet)"}) {
            EXPECT_TRUE(logged(QString::fromLatin1(line))) << line;
        }
    }
    EXPECT_EQ(_prefs.getString(QStringLiteral("hub_pending_display_name")), QStringLiteral("Clara's shelves"));
    EXPECT_EQ(_prefs.getString(QStringLiteral("hub_pending_location_country")), QStringLiteral("FR"));
    EXPECT_EQ(_prefs.getString(QStringLiteral("hub_pending_location_city_id")), QStringLiteral("2988507"));
    EXPECT_EQ(_prefs.getString(QStringLiteral("hub_pending_location_city_country")), QStringLiteral("FR"));

    _hub.start();
    ASSERT_TRUE(_hub.started());
    LogCapture log;
    auto p = provider();
    test_support::waitFor(p->initAndSyncCatalog());
    settle(*p);
    ASSERT_TRUE(p->isRegistered());
    for (const char* line : {"HubDirectory: replaying pending displayName \"Clara's shelves\"",
                             "HubDirectory: replaying pending locationCountry \"FR\"",
                             "HubDirectory: replaying pending locationCityId 2988507 country=FR"}) {
        EXPECT_TRUE(logged(QString::fromLatin1(line))) << line;
    }
    for (const char* key : {"hub_pending_display_name", "hub_pending_location_country", "hub_pending_location_city_id",
                            "hub_pending_location_city_country"}) {
        EXPECT_FALSE(_prefs.containsKey(QString::fromLatin1(key))) << key;
    }
    EXPECT_EQ(_prefs.getInt(QStringLiteral("hub_last_pushed_location_city_id")), 2988507);
    // Listed, to read what the hub shows.
    ASSERT_TRUE(test_support::waitFor(p->publishing().enableAndPublish(QStringLiteral("Clara's shelves"), std::nullopt)));
    const nlohmann::json node = _hub.node(kNode);
    ASSERT_TRUE(node.is_object());
    EXPECT_EQ(node.value("display_name", ""), "Clara's shelves");
    EXPECT_EQ(node.value("location_country", ""), "FR");
    EXPECT_EQ(node.value("location_city_id", 0), 2988507);
}

// The settings page's directory choices are the provider's own: what the page sets the provider
// holds, and the country and city it pushes reach the hub at once.
TEST_F(HubDirectoryStartup, TheSettingsViewPushesThePlaceThroughTheProvider) {
    auto p = provider();
    test_support::waitFor(p->initAndSyncCatalog());
    settle(*p);
    ASSERT_TRUE(test_support::waitFor(p->publishing().enableAndPublish(QStringLiteral("Clara's shelves"), std::nullopt)));
    HubDirectorySettings view(*p);
    ASSERT_TRUE(view.listed());
    view.setWebsite(QStringLiteral("https://clara.example"));
    EXPECT_EQ(p->location().website(), QStringLiteral("https://clara.example"));
    test_support::waitFor(view.setLocalCityId(2988507, QStringLiteral("fr")));
    test_support::waitFor(view.setShareCity(true));
    EXPECT_EQ(p->location().localCityId(), std::optional<int64_t>(2988507));
    EXPECT_EQ(view.localCityCountry(), QStringLiteral("FR"));
    EXPECT_TRUE(p->location().shareCity());
    test_support::waitFor(view.syncLocationCountry(QStringLiteral("fr")));
    test_support::waitFor(view.syncLocationCityId(2988507, QStringLiteral("FR")));
    nlohmann::json node = _hub.node(kNode);
    ASSERT_TRUE(node.is_object());
    EXPECT_EQ(node.value("location_country", ""), "FR");
    EXPECT_EQ(node.value("location_city_id", 0), 2988507);
    // Clearing a shared city unshares it and withdraws it from the hub.
    test_support::waitFor(view.clearCity());
    EXPECT_FALSE(view.localCityId());
    EXPECT_FALSE(p->location().shareCity());
    node = _hub.node(kNode);
    ASSERT_TRUE(node.is_object());
    EXPECT_NE(node.value("location_city_id", nlohmann::json()), nlohmann::json(2988507));
}

TEST_F(HubDirectoryStartup, PendingCityTextsAndTheRepairOfAnUnsharedCity) {
    auto p = provider();
    test_support::waitFor(p->initAndSyncCatalog());
    settle(*p);
    ASSERT_TRUE(p->isRegistered());
    struct Case {
        const char* stored;
        const char* line;  // null: nothing replayed, and the keys are gone
    };
    for (const Case c : {Case{"abc", nullptr}, Case{"0", nullptr}, Case{"", "HubDirectory: replaying pending locationCityId <clear> country=<unknown>"}}) {
        SCOPED_TRACE(c.stored);
        _prefs.setString(QStringLiteral("hub_pending_location_city_id"), QString::fromLatin1(c.stored));
        _prefs.setString(QStringLiteral("hub_pending_location_city_country"), QStringLiteral("FR"));
        LogCapture log;
        test_support::waitFor(p->initAndSyncCatalog());
        settle(*p);
        const QStringList replayed = log.lines().filter(QStringLiteral("HubDirectory: replaying pending locationCityId"));
        EXPECT_EQ(replayed, c.line ? QStringList{QString::fromLatin1(c.line)} : QStringList());
        EXPECT_FALSE(_prefs.containsKey(QStringLiteral("hub_pending_location_city_id")));
        EXPECT_FALSE(_prefs.containsKey(QStringLiteral("hub_pending_location_city_country")));
    }

    // A local city the user does not share is never published by the start-up repair.
    p->location().setLocalCityId(2988507, QStringLiteral("FR"));
    for (const bool share : {false, true}) {
        SCOPED_TRACE(share);
        p->location().setShareCity(share);
        LogCapture log;
        EXPECT_EQ(test_support::waitFor(p->location().ensureLocationCityCountryConsistency()), share);
        EXPECT_EQ(log.lines().contains(QStringLiteral("HubDirectory: location remediation: pushing cityId=2988507 country=FR")), share);
    }
    EXPECT_EQ(_prefs.getInt(QStringLiteral("hub_last_pushed_location_city_id")), 2988507);
    // Once pushed, the pair agrees: nothing more to repair.
    EXPECT_FALSE(test_support::waitFor(p->location().ensureLocationCityCountryConsistency()));
}

// A rename from the app bar's dialog and from the flash messages' name editor reaches the
// directory at once, as the registration the holder pushes for every name (its key kept).
TEST_F(HubDirectoryStartup, ARenameReachesTheDirectoryAndKeepsTheEntry) {
    auto p = provider();
    test_support::waitFor(p->initAndSyncCatalog());
    settle(*p);
    ASSERT_TRUE(test_support::waitFor(p->publishing().enableAndPublish(QStringLiteral("Clara's shelves"), QStringLiteral("FR"))));
    const nlohmann::json before = _hub.node(kNode);
    ASSERT_TRUE(before.is_object());
    ASSERT_EQ(before.value("display_name", ""), "Clara's shelves");

    IniPreferencesStore settingsStore(_envDir.filePath(QStringLiteral("settings.ini")));
    ThemeProvider settings(settingsStore);
    settings.loadSettings();
    HubDirectoryFlashAdapter flashHost(*p);
    const LibraryRenameHooks hooks = libraryRenameHooksFor(*p, _net.hub);
    ASSERT_TRUE(hooks.available());
    const struct {
        const char* what;
        std::function<QCoro::Task<>(QString)> rename;
        const char* typed;
        const char* published;
    } cases[] = {
        {"the app bar's dialog", [&](QString name) { return saveLibraryName(settings, hooks, std::move(name)); }, "  Clara & Tom ",
         "Clara & Tom"},
        {"the flash name editor", [&](QString name) { return flashHost.syncDisplayName(std::move(name)); }, "Les livres de Clara",
         "Les livres de Clara"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::waitFor(c.rename(QString::fromUtf8(c.typed)));
        const nlohmann::json listed = _hub.node(kNode);
        ASSERT_TRUE(listed.is_object());
        EXPECT_EQ(listed.value("display_name", ""), c.published);
        EXPECT_EQ(listed["x25519_public_key"], before["x25519_public_key"]);
        const nlohmann::json kept = _hub.config(kNode, writeToken());
        ASSERT_TRUE(kept.is_object());
        EXPECT_TRUE(kept.value("is_listed", false));
        EXPECT_FALSE(_prefs.containsKey(QStringLiteral("hub_pending_display_name")));
    }
    EXPECT_EQ(settings.libraryName(), QStringLiteral("Clara & Tom"));
}

TEST(HubDirectoryRules, RecoveryCodesAndCountryCodes) {
    struct Code {
        const char* in;
        const char* out;
    };
    for (const Code c : {Code{"abcd efgh-ijkl", "ABCD-EFGH-IJKL"}, Code{" ab-cd ef gh ij kl ", "ABCD-EFGH-IJKL"},
                         Code{"abcdefghijk", "ABCDEFGHIJK"}, Code{"abcd-efgh-ijklm", "ABCDEFGHIJKLM"}, Code{"", ""}}) {
        EXPECT_EQ(HubRegistration::formatRecoveryCode(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
    }
    struct Country {
        const char* in;
        std::optional<QString> out;
    };
    for (const Country c : {Country{" fr ", QStringLiteral("FR")}, Country{"FRA", std::nullopt}, Country{"f1", std::nullopt},
                            Country{"", std::nullopt}}) {
        EXPECT_EQ(HubLocation::sanitizeCountryCode(QString::fromLatin1(c.in)), c.out) << c.in;
    }
}

}  // namespace
