// FfiService's hub and notification methods and HubDirectoryProvider, against the real
// stand-in core on a temporary database and a real directory hub on 127.0.0.1: the placeholder
// skip, the recovery after a refused registration (once, no loop), and the catalogue push rule.

#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <QDir>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include "core_bridge/api/lifecycle_api.h"
#include "corewire/records/core_book.h"
#include "hub/directory_routes.h"
#include "hub/directory_store.h"
#include "models/hub_follow.h"
#include "models/hub_profile.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "providers/hub_directory_provider.h"
#include "services/auth_service.h"
#include "services/ffi_service.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/real_core_fixture.h"

namespace {

using test_support::LogCapture;
using test_support::waitFor;

const QString kNode = QStringLiteral("cccccccc-0000-4000-8000-00000000000c");

class DirectoryHub final {
public:
    DirectoryHub() : _store(QDir(_dir.path()).filePath(QStringLiteral("hub.sqlite")).toStdString()) {
        hub::registerDirectoryRoutes(_server, _store);
        _port = _server.start("127.0.0.1", 0);
    }
    ~DirectoryHub() { stop(); }
    void stop() { _server.stop(); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }
    // What another device of the same library does: recover with the code, revoking our token.
    bool recoverElsewhere(const QString& code) {
        httplib::Client client("127.0.0.1", _port);
        const nlohmann::json body{{"recovery_code", code.toStdString()}};
        auto r = client.Post(("/directory/v1/nodes/" + kNode.toStdString() + "/recover").c_str(), body.dump(),
                             "application/json");
        return r && r->status == 200;
    }

private:
    QTemporaryDir _dir;
    hub::DirectoryStore _store;
    hub::http::Server _server;
    int _port = 0;
};

corewire::CoreRegisterParams params(bool listed) {
    corewire::CoreRegisterParams p;
    p.nodeId = kNode.toStdString();
    p.displayName = "Clara's library";
    p.isListed = listed;
    p.acceptFrom = listed ? "everyone" : "anyone";
    p.relayWriteToken = "relay-token-not-for-logs";
    return p;
}

class HubDirectoryProviderTest : public test_support::RealCoreDatabaseTest {
protected:
    void SetUp() override {
        RealCoreDatabaseTest::SetUp();
        AuthService::setStorage(std::make_shared<InMemorySecureStorage>());
        test_support::waitFor(core_api::setHubUrlFfi(_hub.url()));
        FfiService::instance().markInitialized();
    }
    void TearDown() override {
        RealCoreDatabaseTest::TearDown();
        AuthService::setStorage(std::make_shared<InMemorySecureStorage>());
    }
    int countLines(const QString& prefix) const {
        int n = 0;
        for (const QString& line : LogCapture::lines()) n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }
    void expectNoSecretLogged(const QStringList& secrets) {
        for (const QString& line : LogCapture::lines()) {
            for (const QString& s : secrets) EXPECT_FALSE(!s.isEmpty() && line.contains(s)) << line.toStdString();
            EXPECT_FALSE(line.contains(QLatin1String("relay-token-not-for-logs")));
        }
    }

    DirectoryHub _hub;
    FfiService& _ffi = FfiService::instance();
    AuthService _auth;
};

TEST(FfiHubStatic, PlaceholderNodeIds) {
    struct Case {
        const char* id;
        bool placeholder;
    };
    for (const Case c : {Case{"peer_12", true}, Case{"peer_", true}, Case{"Peer_12", false}, Case{"xpeer_1", false},
                         Case{"", false}, Case{"peer", false}}) {
        EXPECT_EQ(FfiService::isPlaceholderNodeId(QString::fromLatin1(c.id)), c.placeholder) << c.id;
    }
}

TEST_F(HubDirectoryProviderTest, PlaceholdersReachNoCore) {
    LogCapture log;
    EXPECT_FALSE(test_support::waitFor(_ffi.hubDirectoryGetProfile(QStringLiteral("peer_7"))));
    EXPECT_TRUE(test_support::waitFor(_ffi.hubDirectoryGetCatalog(QStringLiteral("peer_7"))).empty());
    EXPECT_FALSE(test_support::waitFor(_ffi.hubDirectoryGetCatalogDetailed(QStringLiteral("peer_7"))));
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("FFI hubDirectoryGetProfile skipped: placeholder nodeId"),
                                        QStringLiteral("FFI hubDirectoryGetCatalog skipped: placeholder nodeId"),
                                        QStringLiteral("FFI hubDirectoryGetCatalogDetailed skipped: placeholder")}));
    // An unknown real node: the core answers and the rule gives the default.
    EXPECT_FALSE(test_support::waitFor(_ffi.hubDirectoryGetProfile(QStringLiteral("nobody"))));
    EXPECT_TRUE(log.lines().last().startsWith(QLatin1String("FFI hubDirectoryGetProfile error: Hub error 404:")));
    // Unregistered: absent config, false-not-throw for the three boolean methods, -1 for the push.
    EXPECT_FALSE(test_support::waitFor(_ffi.hubDirectoryGetConfig()));
    EXPECT_FALSE(test_support::waitFor(_ffi.hubDirectoryUnfollow(QStringLiteral("nobody"))));
    EXPECT_EQ(test_support::waitFor(_ffi.hubDirectorySyncCatalog()), -1);
    EXPECT_THROW(test_support::waitFor(_ffi.hubDirectoryCancelBorrowRequest(1)), std::exception);
}

TEST_F(HubDirectoryProviderTest, ARefusedRegistrationRecoversOnce) {
    HubDirectoryProvider provider(_ffi, _auth);
    ASSERT_TRUE(test_support::waitFor(provider.registerLibrary(params(false))));
    ASSERT_TRUE(provider.config());
    EXPECT_EQ(provider.config()->nodeId, kNode);
    EXPECT_FALSE(provider.config()->isListed);
    const QString token = test_support::waitFor(_auth.getHubWriteToken()).value_or(QString());
    const QString code = test_support::waitFor(_auth.getHubRecoveryCode()).value_or(QString());
    ASSERT_FALSE(token.isEmpty());
    ASSERT_EQ(code.size(), 12);

    ASSERT_TRUE(_hub.recoverElsewhere(code));
    LogCapture log;
    ASSERT_TRUE(test_support::waitFor(provider.registerLibrary(params(true))));
    EXPECT_EQ(countLines(QStringLiteral("FFI hubDirectoryRegister error: Hub error 401:")), 1);
    EXPECT_TRUE(provider.config()->isListed);
    const QString fresh = test_support::waitFor(_auth.getHubWriteToken()).value_or(QString());
    EXPECT_NE(fresh, token);
    EXPECT_EQ(test_support::waitFor(_ffi.hubDirectoryExportWriteToken()), fresh);
    EXPECT_EQ(test_support::waitFor(_auth.getHubRecoveryCode()), code);
    expectNoSecretLogged({token, fresh, code});
}

TEST_F(HubDirectoryProviderTest, WithoutAValidCodeItStartsOverOnceAndStops) {
    HubDirectoryProvider provider(_ffi, _auth);
    ASSERT_TRUE(test_support::waitFor(provider.registerLibrary(params(false))));
    const QString code = test_support::waitFor(_auth.getHubRecoveryCode()).value_or(QString());
    // The core lost its registration; the secure store holds a code that is no longer good.
    ASSERT_TRUE(test_support::waitFor(_ffi.hubDirectoryPurgeConfig()));
    test_support::waitFor(_auth.saveHubRecoveryCode(QStringLiteral("WRONGWRONG12")));

    LogCapture log;
    EXPECT_FALSE(test_support::waitFor(provider.registerLibrary(params(true))));
    // Refused, one recovery with the stored code, purge, one fresh registration: no loop.
    EXPECT_EQ(countLines(QStringLiteral("FFI hubDirectoryRegister error: Hub error 401:")), 2);
    EXPECT_EQ(countLines(QStringLiteral("FFI hubDirectoryRecover error: Hub error 401:")), 1);
    EXPECT_FALSE(provider.config());
    EXPECT_FALSE(test_support::waitFor(_auth.getHubWriteToken()));
    expectNoSecretLogged({code});
}

TEST_F(HubDirectoryProviderTest, LoadBringsBackALostRegistrationFromTheSecureStore) {
    HubDirectoryProvider provider(_ffi, _auth);
    ASSERT_TRUE(test_support::waitFor(provider.registerLibrary(params(true))));
    ASSERT_TRUE(test_support::waitFor(_ffi.hubDirectoryPurgeConfig()));
    HubDirectoryProvider restarted(_ffi, _auth);
    test_support::waitFor(restarted.load(kNode));
    ASSERT_TRUE(restarted.config());
    EXPECT_EQ(restarted.config()->nodeId, kNode);
    EXPECT_TRUE(restarted.config()->isListed);
    EXPECT_FALSE(restarted.credentialError());
    EXPECT_TRUE(test_support::waitFor(_ffi.hubDirectoryGetConfig()));
}

// A credential in the secure store that the hub does not accept brings back no registration:
// the load ends unregistered and says why, for the user to see.
TEST_F(HubDirectoryProviderTest, ACredentialTheHubRefusesIsReportedNotInstalled) {
    HubDirectoryProvider provider(_ffi, _auth);
    ASSERT_TRUE(test_support::waitFor(provider.registerLibrary(params(true))));
    const QString token = test_support::waitFor(_auth.getHubWriteToken()).value_or(QString());
    const QString code = test_support::waitFor(_auth.getHubRecoveryCode()).value_or(QString());
    ASSERT_FALSE(token.isEmpty());
    const QString forged(64, QLatin1Char('f'));
    LogCapture log;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* error;
    };
    const Case cases[] = {
        {"forged", [&] { test_support::waitFor(_auth.saveHubWriteToken(forged)); }, "Hub error 401:"},
        {"revoked by a recovery on another device",
         [&] {
             test_support::waitFor(_auth.saveHubWriteToken(token));
             ASSERT_TRUE(_hub.recoverElsewhere(code));
         },
         "Hub error 401:"},
        {"hub down", [&] { _hub.stop(); }, "Hub unreachable:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test_support::waitFor(_ffi.hubDirectoryPurgeConfig()));
        c.arrange();
        HubDirectoryProvider restarted(_ffi, _auth);
        int changes = 0;
        QObject::connect(&restarted, &HubDirectoryProvider::changed, &restarted, [&] { ++changes; });
        test_support::waitFor(restarted.load(kNode));
        EXPECT_FALSE(restarted.config());
        EXPECT_FALSE(test_support::waitFor(_ffi.hubDirectoryGetConfig()));
        ASSERT_TRUE(restarted.credentialError());
        EXPECT_TRUE(restarted.credentialError()->startsWith(QLatin1String(c.error))) << restarted.credentialError()->toStdString();
        EXPECT_EQ(changes, 1);
    }
    expectNoSecretLogged({token, forged, code});
}

TEST_F(HubDirectoryProviderTest, TheCataloguePushRule) {
    QTemporaryDir prefsDir;
    IniPreferencesStore prefs(QDir(prefsDir.path()).filePath(QStringLiteral("p.ini")));
    HubDirectoryProvider provider(_ffi, _auth, &prefs);
    // Unregistered: nothing is pushed and the mark stays.
    EXPECT_EQ(test_support::waitFor(provider.syncCatalog()), 0);
    EXPECT_TRUE(provider.catalogDirty());
    EXPECT_FALSE(prefs.containsKey(QStringLiteral("hub_last_catalog_push_ms")));

    ASSERT_TRUE(test_support::waitFor(provider.registerLibrary(params(true))));
    EXPECT_TRUE(provider.catalogDirty());
    // Nothing to push is a success too.
    EXPECT_EQ(test_support::waitFor(provider.syncCatalog()), 0);
    EXPECT_FALSE(provider.catalogDirty());
    ASSERT_TRUE(provider.lastCatalogPush());
    EXPECT_TRUE(prefs.getString(QStringLiteral("hub_last_catalog_push_ms")));
    const QDateTime pushed = *provider.lastCatalogPush();

    provider.markCatalogDirty();
    _hub.stop();
    LogCapture log;
    EXPECT_EQ(test_support::waitFor(provider.syncCatalog()), -1);
    EXPECT_TRUE(provider.catalogDirty());
    EXPECT_EQ(*provider.lastCatalogPush(), pushed);
    EXPECT_EQ(countLines(QStringLiteral("FFI hubDirectorySyncCatalog error: Hub unreachable:")), 1);
}

TEST_F(HubDirectoryProviderTest, ABurstOfChangesEndsInOnePush) {
    QTemporaryDir prefsDir;
    IniPreferencesStore prefs(QDir(prefsDir.path()).filePath(QStringLiteral("p.ini")));
    HubDirectoryProvider provider(_ffi, _auth, &prefs);
    ASSERT_TRUE(test_support::waitFor(provider.registerLibrary(params(true))));
    ASSERT_EQ(test_support::waitFor(provider.syncCatalog()), 0);
    provider.setCatalogDebounceMs(150);
    LogCapture log;
    // Back to back, so that even a slow machine keeps the burst inside one debounce window.
    for (int i = 0; i < 5; ++i) {
        provider.markCatalogDirty();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(countLines(QStringLiteral("HubDirectoryProvider syncCatalog: pushed")), 0);
    ASSERT_TRUE(test_support::spinUntil([&] { return !provider.catalogDirty(); }));
    QTest::qWait(300);
    EXPECT_EQ(countLines(QStringLiteral("HubDirectoryProvider syncCatalog: pushed 0 ISBNs")), 1);
}

TEST_F(HubDirectoryProviderTest, AQuietCatalogueIsPushedAgainAfterFourDays) {
    QTemporaryDir prefsDir;
    IniPreferencesStore prefs(QDir(prefsDir.path()).filePath(QStringLiteral("p.ini")));
    const QDateTime start = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00"), Qt::ISODate);
    QDateTime now = start;
    HubDirectoryProvider provider(_ffi, _auth, &prefs);
    provider.setClock([&] { return now; });
    // Nothing registered in the core: the check reads that and stops.
    LogCapture log;
    test_support::waitFor(provider.syncCatalogIfDirty());
    EXPECT_EQ(countLines(QStringLiteral("HubDirectoryProvider syncCatalog")), 0);

    HubDirectoryProvider registered(_ffi, _auth, &prefs);
    registered.setClock([&] { return now; });
    ASSERT_TRUE(test_support::waitFor(registered.registerLibrary(params(true))));
    // Dirty from the start: the first check pushes.
    test_support::waitFor(registered.syncCatalogIfDirty());
    EXPECT_FALSE(registered.catalogDirty());
    EXPECT_EQ(prefs.getString(QStringLiteral("hub_last_catalog_push_ms")), QString::number(start.toMSecsSinceEpoch()));

    struct Case {
        qint64 afterMs;
        bool pushes;
    };
    const qint64 fourDays = 345600LL * 1000;
    for (const Case c : {Case{fourDays - 60 * 60 * 1000, false}, Case{fourDays - 1, false}, Case{fourDays, true}}) {
        LogCapture::lines().clear();
        now = start.addMSecs(c.afterMs);
        test_support::waitFor(registered.syncCatalogIfDirty());
        EXPECT_EQ(countLines(QStringLiteral("HubDirectory: catalog stale, keep-alive re-push")), c.pushes ? 1 : 0) << c.afterMs;
        EXPECT_EQ(countLines(QStringLiteral("HubDirectoryProvider syncCatalog: pushed")), c.pushes ? 1 : 0) << c.afterMs;
    }
    // No push time stored counts as stale.
    prefs.remove(QStringLiteral("hub_last_catalog_push_ms"));
    LogCapture::lines().clear();
    test_support::waitFor(registered.syncCatalogIfDirty());
    EXPECT_EQ(countLines(QStringLiteral("HubDirectoryProvider syncCatalog: pushed")), 1);
}

TEST_F(HubDirectoryProviderTest, NotificationMethods) {
    // The welcome note of a new library.
    auto list = test_support::waitFor(_ffi.notificationsList(std::nullopt));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].eventType, "welcome");
    EXPECT_EQ(test_support::waitFor(_ffi.notificationsUnreadCount()), 1);
    EXPECT_TRUE(test_support::waitFor(_ffi.notificationsList(QStringLiteral("loans"))).empty());
    EXPECT_TRUE(test_support::waitFor(_ffi.notificationsMarkRead(list[0].id)));
    EXPECT_EQ(test_support::waitFor(_ffi.notificationsUnreadCount()), 0);
    EXPECT_EQ(test_support::waitFor(_ffi.notificationsMarkAllRead()), 0);
    EXPECT_EQ(test_support::waitFor(_ffi.notificationsPrune()), 0);
    EXPECT_TRUE(test_support::waitFor(_ffi.notificationsDismiss(list[0].id)));
    EXPECT_FALSE(test_support::waitFor(_ffi.notificationsDismiss(list[0].id)));
    EXPECT_EQ(test_support::waitFor(_ffi.notificationsDismissAll()), 0);
}

TEST(HubModels, FromCoreCopiesTheFieldsItNeeds) {
    corewire::CoreHubFollow f;
    f.id = 7;
    f.followerNodeId = "a";
    f.followedNodeId = "b";
    f.status = "pending";
    f.createdAt = "2026-01-01T00:00:00Z";
    f.followerDisplayName = "A";
    f.followerX25519PublicKey = "key";
    const HubFollow follow = HubFollow::fromCore(f);
    EXPECT_EQ(follow.id, 7);
    EXPECT_TRUE(follow.isPending());
    EXPECT_EQ(follow.followerDisplayName, QStringLiteral("A"));
    EXPECT_FALSE(follow.encryptedContact);
    corewire::CoreHubProfile p;
    p.nodeId = "n";
    p.displayName = "N";
    p.bookCount = 3;
    p.website = "https://n.example";
    const HubProfile profile = HubProfile::fromCore(p);
    EXPECT_EQ(profile.bookCount, 3);
    EXPECT_FALSE(profile.allowBorrowing.value_or(false));
    EXPECT_EQ(profile.website, QStringLiteral("https://n.example"));
    const DirectoryConfig c = DirectoryConfig::fromCore({"n", true, false, "everyone", true});
    EXPECT_EQ(c, (DirectoryConfig{QStringLiteral("n"), true, false, QStringLiteral("everyone"), true}));
}

}  // namespace
