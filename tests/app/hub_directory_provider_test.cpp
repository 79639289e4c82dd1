// The native network backend's hub calls, FfiService's notification methods and
// HubDirectoryProvider, against the real
// stand-in core on a temporary database and a real directory hub on 127.0.0.1: the placeholder
// skip, the recovery after a refused registration (once, no loop), and the catalogue push rule.

#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include "core_bridge/api/lifecycle_api.h"
#include "corewire/records/core_book.h"
#include "directory_hub_fixture.h"
#include "models/contact_audience.h"
#include "models/contact_card.h"
#include "models/hub_follow.h"
#include "models/hub_profile.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "state/hub_directory_provider.h"
#include "services/auth_service.h"
#include "services/ffi_service.h"
#include "services/api_service.h"
#include "backends/http_peer_sync_backend.h"
#include "backends/http_peers_backend.h"
#include "backends/http_relay_backend.h"
#include "backends/hub_directory_backend.h"
#include "backends/native_hub_directory_backend.h"
#include "backends/native_peers_backend.h"
#include "backends/native_relay_backend.h"
#include "models/peer.h"
#include "platform/http_types.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/real_core_fixture.h"
#include "support/test_core.h"

namespace {

using namespace hub_directory_test;
using test_support::LogCapture;
using test_support::waitFor;

// The match is exact, case-sensitive and anchored at the start: "peer_" with nothing behind it
// already counts, while "Peer_12", "xpeer_1" and "peer" without the underscore do not. An empty id
// is no placeholder either, so this check does not filter it out.
TEST(FfiHubStatic, PlaceholderNodeIds) {
    struct Case {
        const char* id;
        bool placeholder;
    };
    for (const Case c : {Case{"peer_12", true}, Case{"peer_", true}, Case{"Peer_12", false}, Case{"xpeer_1", false},
                         Case{"", false}, Case{"peer", false}}) {
        EXPECT_EQ(HubDirectoryBackend::isPlaceholderNodeId(QString::fromLatin1(c.id)), c.placeholder) << c.id;
    }
}

// Each skipped call gives the empty form of its result (absent profile, empty list, absent detail)
// instead of throwing, so callers need no special case for placeholder ids.
TEST_F(HubDirectoryProviderTest, PlaceholdersReachNoCore) {
    LogCapture log;
    EXPECT_FALSE(test_support::waitFor(_net.hub.hubDirectoryGetProfile(QStringLiteral("peer_7"))));
    EXPECT_TRUE(test_support::waitFor(_net.hub.hubDirectoryGetCatalog(QStringLiteral("peer_7"))).empty());
    EXPECT_FALSE(test_support::waitFor(_net.hub.hubDirectoryGetCatalogDetailed(QStringLiteral("peer_7"))));
    // The whole log is compared, not searched, so a stray hub error or a second attempt would fail
    // here too. The third text ends at "placeholder", without "nodeId".
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("FFI hubDirectoryGetProfile skipped: placeholder nodeId"),
                                        QStringLiteral("FFI hubDirectoryGetCatalog skipped: placeholder nodeId"),
                                        QStringLiteral("FFI hubDirectoryGetCatalogDetailed skipped: placeholder")}));
    // An unknown real node: the core answers and the rule gives the default.
    EXPECT_FALSE(test_support::waitFor(_net.hub.hubDirectoryGetProfile(QStringLiteral("nobody"))));
    // The three skip lines are still in the same capture, hence last().
    EXPECT_TRUE(log.lines().last().startsWith(QLatin1String("FFI hubDirectoryGetProfile error: Hub error 404:")));
    // Unregistered: absent config, false-not-throw for the three boolean methods, -1 for the push.
    EXPECT_FALSE(test_support::waitFor(_net.hub.hubDirectoryGetConfig()));
    EXPECT_FALSE(test_support::waitFor(_net.hub.hubDirectoryUnfollow(QStringLiteral("nobody"))));
    // -1 has to differ from 0, which a push of an empty catalogue gives as a success.
    EXPECT_EQ(test_support::waitFor(_net.hub.hubDirectorySyncCatalog()), -1);
    // Cancelling has no neutral value to return here, so the failure reaches the caller as an
    // exception that comes out of waitFor.
    EXPECT_THROW(test_support::waitFor(_net.hub.hubDirectoryCancelBorrowRequest(1)), std::exception);
}

// The caller makes one registerLibrary call. Inside it the hub refuses the revoked token, the
// stored recovery code fetches a new one, and the registration goes through with the new settings,
// here listed instead of unlisted.
TEST_F(HubDirectoryProviderTest, ARefusedRegistrationRecoversOnce) {
    HubDirectoryProvider provider(_net, _auth);
    ASSERT_TRUE(test_support::waitFor(provider.registration().registerLibrary(params(false))));
    ASSERT_TRUE(provider.config());
    EXPECT_EQ(provider.config()->nodeId, kNode);
    EXPECT_FALSE(provider.config()->isListed);
    const QString token = test_support::waitFor(_auth.getHubWriteToken()).value_or(QString());
    const QString code = test_support::waitFor(_auth.getHubRecoveryCode()).value_or(QString());
    ASSERT_FALSE(token.isEmpty());
    ASSERT_EQ(code.size(), 12);

    // Using the code from elsewhere revokes the token this library holds, while the core and the
    // secure store still believe in it.
    ASSERT_TRUE(_hub.recoverElsewhere(code));
    // The capture starts after the first registration, so the counts below cover the second one
    // alone.
    LogCapture log;
    ASSERT_TRUE(test_support::waitFor(provider.registration().registerLibrary(params(true))));
    // One refusal is the expected trigger of the recovery. Two would mean that the new token was
    // refused as well or that the recovery went round again.
    EXPECT_EQ(countLines(QStringLiteral("FFI hubDirectoryRegister error: Hub error 401:")), 1);
    EXPECT_TRUE(provider.config()->isListed);
    const QString fresh = test_support::waitFor(_auth.getHubWriteToken()).value_or(QString());
    EXPECT_NE(fresh, token);
    // The core and the secure store each hold a copy of the token. If only one were renewed, the
    // next start or the next hub call would use the revoked one.
    EXPECT_EQ(test_support::waitFor(_net.hub.hubDirectoryExportWriteToken()), fresh);
    // The code outlives both recoveries, so the stored one can serve for a later refusal.
    EXPECT_EQ(test_support::waitFor(_auth.getHubRecoveryCode()), code);
    expectNoSecretLogged({token, fresh, code});
}

// The core lost its registration but kept its key: the registration proves the key and brings
// a new write token at once, with no recovery asked.
TEST_F(HubDirectoryProviderTest, ALostRegistrationComesBackWithTheLibrarysKey) {
    HubDirectoryProvider provider(_net, _auth);
    ASSERT_TRUE(test_support::waitFor(provider.registration().registerLibrary(params(false))));
    const QString token = test_support::waitFor(_auth.getHubWriteToken()).value_or(QString());
    ASSERT_FALSE(token.isEmpty());
    // This empties the core's registration only; the token in the secure store stays.
    ASSERT_TRUE(test_support::waitFor(_net.hub.hubDirectoryPurgeConfig()));
    // With a wrong code in the store a recovery could not succeed, so the success below must come
    // from the key. The text has 12 characters like a real code, so its length does not give it
    // away.
    test_support::waitFor(_auth.saveHubRecoveryCode(QStringLiteral("WRONGWRONG12")));

    LogCapture log;
    ASSERT_TRUE(test_support::waitFor(provider.registration().registerLibrary(params(true))));
    EXPECT_EQ(countLines(QStringLiteral("FFI hubDirectoryRegister error:")), 0);
    // The text stops before " error:", so a logged line of a recovery that worked would count as
    // well, not just a failed one.
    EXPECT_EQ(countLines(QStringLiteral("FFI hubDirectoryRecover")), 0);
    ASSERT_TRUE(provider.config());
    EXPECT_TRUE(provider.config()->isListed);
    const QString fresh = test_support::waitFor(_auth.getHubWriteToken()).value_or(QString());
    EXPECT_FALSE(fresh.isEmpty());
    EXPECT_NE(fresh, token);
    EXPECT_EQ(test_support::waitFor(_net.hub.hubDirectoryExportWriteToken()), fresh);
    expectNoSecretLogged({token, fresh});
}

// The dead end: token, key and code are all useless to the hub. What matters is that the attempts
// are bounded and that the failed state is cleared away rather than left half registered.
TEST_F(HubDirectoryProviderTest, WithoutAValidCodeItStartsOverOnceAndStops) {
    HubDirectoryProvider provider(_net, _auth);
    ASSERT_TRUE(test_support::waitFor(provider.registration().registerLibrary(params(false))));
    // Read before the store is overwritten below, because recoverElsewhere needs the good code.
    const QString code = test_support::waitFor(_auth.getHubRecoveryCode()).value_or(QString());
    // Another device holds the node (its recovery revoked this one's token and made the hub
    // forget the key), the core lost its registration, and the secure store holds a code that
    // is no longer good.
    ASSERT_TRUE(_hub.recoverElsewhere(code));
    ASSERT_TRUE(test_support::waitFor(_net.hub.hubDirectoryPurgeConfig()));
    test_support::waitFor(_auth.saveHubRecoveryCode(QStringLiteral("WRONGWRONG12")));

    LogCapture log;
    EXPECT_FALSE(test_support::waitFor(provider.registration().registerLibrary(params(true))));
    // Refused, one recovery with the stored code, purge, one fresh registration: no loop.
    EXPECT_EQ(countLines(QStringLiteral("FFI hubDirectoryRegister error: Hub error 401:")), 2);
    EXPECT_EQ(countLines(QStringLiteral("FFI hubDirectoryRecover error: Hub error 401:")), 1);
    EXPECT_FALSE(provider.config());
    // The token is gone from the secure store too, so a later load does not find a dead credential
    // to try.
    EXPECT_FALSE(test_support::waitFor(_auth.getHubWriteToken()));
    expectNoSecretLogged({code});
}

// The second provider plays the application after a restart: it shares the core and the secure
// store with the first one but begins with no configuration in memory.
TEST_F(HubDirectoryProviderTest, LoadBringsBackALostRegistrationFromTheSecureStore) {
    HubDirectoryProvider provider(_net, _auth);
    ASSERT_TRUE(test_support::waitFor(provider.registration().registerLibrary(params(true))));
    ASSERT_TRUE(test_support::waitFor(_net.hub.hubDirectoryPurgeConfig()));
    HubDirectoryProvider restarted(_net, _auth);
    test_support::waitFor(restarted.loadConfig());
    ASSERT_TRUE(restarted.config());
    EXPECT_EQ(restarted.config()->nodeId, kNode);
    // The core's configuration was purged, so the listing flag has to be restored along with the
    // node id. Falling back to unlisted would quietly take the library out of the directory.
    EXPECT_TRUE(restarted.config()->isListed);
    EXPECT_FALSE(restarted.registration().credentialError());
    // The core itself is registered again, not just the provider's copy, so direct hub calls work
    // too.
    EXPECT_TRUE(test_support::waitFor(_net.hub.hubDirectoryGetConfig()));
}

// A credential in the secure store that the hub does not accept brings back no registration:
// the load ends unregistered and says why, for the user to see.
TEST_F(HubDirectoryProviderTest, ACredentialTheHubRefusesIsReportedNotInstalled) {
    HubDirectoryProvider provider(_net, _auth);
    ASSERT_TRUE(test_support::waitFor(provider.registration().registerLibrary(params(true))));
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
    // The order of the cases matters, since they share one hub and one secure store. The second
    // uses up the token that the first had replaced, and the last stops the hub, which would turn
    // the error of any case after it into "Hub unreachable:".
    const Case cases[] = {
        {"forged", [&] { test_support::waitFor(_auth.saveHubWriteToken(forged)); }, "Hub error 401:"},
        {"revoked by a recovery on another device",
         [&] {
             // The case before left the forged token in the store. Putting the issued one back
             // makes the revocation the reason for the refusal.
             test_support::waitFor(_auth.saveHubWriteToken(token));
             ASSERT_TRUE(_hub.recoverElsewhere(code));
         },
         "Hub error 401:"},
        {"hub down", [&] { _hub.stop(); }, "Hub unreachable:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case has to start without a registration in the core, or the load would find that
        // one and not turn to the secure store.
        ASSERT_TRUE(test_support::waitFor(_net.hub.hubDirectoryPurgeConfig()));
        c.arrange();
        // A new provider for each case, so that no error or configuration of the previous case can
        // satisfy the checks.
        HubDirectoryProvider restarted(_net, _auth);
        int changes = 0;
        QObject::connect(&restarted, &HubDirectoryProvider::changed, &restarted, [&] { ++changes; });
        test_support::waitFor(restarted.loadConfig());
        EXPECT_FALSE(restarted.config());
        // The refused credential must not remain in the core either, where later calls would take
        // the library for registered.
        EXPECT_FALSE(test_support::waitFor(_net.hub.hubDirectoryGetConfig()));
        ASSERT_TRUE(restarted.registration().credentialError());
        EXPECT_TRUE(restarted.registration().credentialError()->startsWith(QLatin1String(c.error))) << restarted.registration().credentialError()->toStdString();
        // Once as the read starts, once as it ends.
        EXPECT_EQ(changes, 2);
    }
    expectNoSecretLogged({token, forged, code});
}

// A push clears the dirty mark and stores its time only when the hub took it. The return value
// alone does not tell this: 0 comes back both when unregistered and after pushing an empty
// catalogue, so the mark is checked next to it; -1 is a failure.
TEST_F(HubDirectoryProviderTest, TheCataloguePushRule) {
    QTemporaryDir prefsDir;
    IniPreferencesStore prefs(QDir(prefsDir.path()).filePath(QStringLiteral("p.ini")));
    HubDirectoryProvider provider(_net, _auth, &prefs);
    // Unregistered: nothing is pushed and the mark stays.
    EXPECT_EQ(test_support::waitFor(provider.publishing().syncCatalog()), 0);
    EXPECT_TRUE(provider.publishing().catalogDirty());
    EXPECT_FALSE(prefs.containsKey(QStringLiteral("hub_last_catalog_push_ms")));

    ASSERT_TRUE(test_support::waitFor(provider.registration().registerLibrary(params(true))));
    // Registering neither pushes the catalogue nor clears the mark; that is left to the next sync.
    EXPECT_TRUE(provider.publishing().catalogDirty());
    // Nothing to push is a success too.
    EXPECT_EQ(test_support::waitFor(provider.publishing().syncCatalog()), 0);
    EXPECT_FALSE(provider.publishing().catalogDirty());
    ASSERT_TRUE(provider.publishing().lastCatalogPush());
    EXPECT_TRUE(prefs.getString(QStringLiteral("hub_last_catalog_push_ms")));
    // Copied now, to show below that a failed push leaves the time of the last good one alone.
    const QDateTime pushed = *provider.publishing().lastCatalogPush();

    // The push above cleared the mark. It is set again so that its survival after the failure
    // means something.
    provider.markCatalogDirty();
    _hub.stop();
    LogCapture log;
    EXPECT_EQ(test_support::waitFor(provider.publishing().syncCatalog()), -1);
    EXPECT_TRUE(provider.publishing().catalogDirty());
    EXPECT_EQ(*provider.publishing().lastCatalogPush(), pushed);
    EXPECT_EQ(countLines(QStringLiteral("FFI hubDirectorySyncCatalog error: Hub unreachable:")), 1);
}

TEST_F(HubDirectoryProviderTest, ABurstOfChangesEndsInOnePush) {
    QTemporaryDir prefsDir;
    IniPreferencesStore prefs(QDir(prefsDir.path()).filePath(QStringLiteral("p.ini")));
    HubDirectoryProvider provider(_net, _auth, &prefs);
    ASSERT_TRUE(test_support::waitFor(provider.registration().registerLibrary(params(true))));
    // The first push clears the initial mark and happens before the capture, so the one push
    // counted at the end belongs to the burst.
    ASSERT_EQ(test_support::waitFor(provider.publishing().syncCatalog()), 0);
    provider.publishing().setCatalogDebounceMs(150);
    LogCapture log;
    // Back to back, so that even a slow machine keeps the burst inside one debounce window.
    for (int i = 0; i < 5; ++i) {
        provider.markCatalogDirty();
        // Gives a timer that is already due the chance to fire, so a push made per change would
        // show up in the count right after the loop.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(countLines(QStringLiteral("HubDirectoryProvider syncCatalog: pushed")), 0);
    ASSERT_TRUE(test_support::spinUntil([&] { return !provider.publishing().catalogDirty(); }));
    // Twice the 150 ms window: a second push left over from the burst would have fired by now and
    // be counted.
    QTest::qWait(300);
    EXPECT_EQ(countLines(QStringLiteral("HubDirectoryProvider syncCatalog: pushed 0 ISBNs")), 1);
}

// Time is driven by an injected clock. The age of the last push is the clock's time minus the
// stored push time, so four days pass without waiting.
TEST_F(HubDirectoryProviderTest, AQuietCatalogueIsPushedAgainAfterFourDays) {
    QTemporaryDir prefsDir;
    IniPreferencesStore prefs(QDir(prefsDir.path()).filePath(QStringLiteral("p.ini")));
    const QDateTime start = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00"), Qt::ISODate);
    QDateTime now = start;
    HubDirectoryProvider provider(_net, _auth, &prefs);
    // The lambda captures now by reference, so assigning to it later moves the provider's time.
    provider.setClock([&] { return now; });
    // Nothing registered in the core: the check reads that and stops.
    LogCapture log;
    test_support::waitFor(provider.syncCatalogIfDirty());
    EXPECT_EQ(countLines(QStringLiteral("HubDirectoryProvider syncCatalog")), 0);

    HubDirectoryProvider registered(_net, _auth, &prefs);
    registered.setClock([&] { return now; });
    ASSERT_TRUE(test_support::waitFor(registered.registration().registerLibrary(params(true))));
    // Dirty from the start: the first check pushes.
    test_support::waitFor(registered.syncCatalogIfDirty());
    EXPECT_FALSE(registered.publishing().catalogDirty());
    // The stored time is the clock's, as milliseconds in text. The cases below rely on that, since
    // they count their offsets from start.
    EXPECT_EQ(prefs.getString(QStringLiteral("hub_last_catalog_push_ms")), QString::number(start.toMSecsSinceEpoch()));

    struct Case {
        qint64 afterMs;
        bool pushes;
    };
    // 345600 seconds are 4 × 86400, so the limit is 345,600,000 ms.
    const qint64 fourDays = 345600LL * 1000;
    // The limit itself is stale: at 345,599,999 ms nothing happens, at 345,600,000 ms the push
    // goes out. The pushing case stands last because it moves the stored time, after which offsets
    // from start would no longer be the age.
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
    // The last case pushed at the present clock time and left the catalogue clean with an age of
    // zero, so the missing entry alone causes this push.
    test_support::waitFor(registered.syncCatalogIfDirty());
    EXPECT_EQ(countLines(QStringLiteral("HubDirectoryProvider syncCatalog: pushed")), 1);
}

// The own contact card: sealed for the follower the audience includes, read back through the
// hub and opened (the follower holds this library's own key, so the test can open what it got),
// published once after a burst of changes, at once for an audience, and withdrawn.
TEST_F(HubDirectoryProviderTest, TheContactCardReachesItsAudienceThroughTheHub) {
    // Started before anything else, so that the search for the address at the end covers the whole
    // test.
    LogCapture log;
    QTemporaryDir prefsDir;
    IniPreferencesStore prefs(QDir(prefsDir.path()).filePath(QStringLiteral("p.ini")));
    HubDirectoryProvider provider(_net, _auth, &prefs);
    ASSERT_TRUE(test_support::waitFor(provider.registration().registerLibrary(params(true))));
    test_support::waitFor(core_api::initIdentityFfi(kNode));
    const QString ownKey = test_support::waitFor(_ffi.getLocalX25519PublicKey()).value_or(QString());
    ASSERT_FALSE(ownKey.isEmpty());
    const std::string bob = "bbbbbbbb-0000-4000-8000-00000000000b";
    // This is Bob's token, not the library's: it lets the test follow as him and fetch the card
    // sealed for him.
    const std::string token = _hub.registerNode(bob, ownKey.toStdString());
    ASSERT_FALSE(token.empty());
    ASSERT_TRUE(_hub.follow(token, kNode.toStdString()));
    QSet<QString> paired;
    // The callback reads paired when it is called, so the test can pair Bob later by assigning to
    // the set.
    provider.follows().setPairedPeerIds([&paired]() -> QCoro::Task<std::optional<QSet<QString>>> { co_return paired; });
    int published = 0;
    bool lastCompleted = false;
    QObject::connect(&provider, &HubDirectoryProvider::contactSynced, [&](bool completed) {
        ++published;
        lastCompleted = completed;
    });
    // Takes the number of publications seen so far, waits for the next one, lets queued events run
    // and then demands exactly one more with none pending. The calls below therefore have to count
    // up 0, 1, 2, 3, 4.
    auto publishedOnce = [&](int before) {
        EXPECT_TRUE(test_support::spinUntil([&] { return published > before; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(published, before + 1);
        EXPECT_FALSE(provider.contact().contactPublishPending());
    };
    // When there is no sealed card, the hub's answer becomes the note, in angle brackets, so a
    // failed comparison shows what came instead of a decoding error.
    auto openedCard = [&]() -> ContactCard {
        const std::string sealed = _hub.sealedCardFor(token);
        if (sealed.empty() || sealed == "none" || sealed == "error") return ContactCard({}, {}, QStringLiteral("<") + QString::fromStdString(sealed) + QLatin1Char('>'));
        return ContactCard::decode(test_support::waitFor(_ffi.openBlob(QString::fromStdString(sealed))));
    };

    // Nothing stored: paired peers only, and that is stored.
    test_support::waitFor(provider.contact().loadContactInfo());
    EXPECT_EQ(provider.contactAudience(), ContactAudience(true, false));
    EXPECT_EQ(prefs.getString(QStringLiteral("hub_contact_audience")), QStringLiteral("paired"));
    // Bob follows and is now in the audience, yet the card is still empty: the publication
    // completes without giving him anything.
    test_support::waitFor(provider.contact().setContactAudience(ContactAudience(false, true)));
    publishedOnce(0);
    EXPECT_TRUE(lastCompleted);
    EXPECT_EQ(_hub.sealedCardFor(token), "") << "an empty card goes to nobody";
    test_support::waitFor(provider.follows().loadFollowers());
    EXPECT_EQ(provider.followers().size(), 1);

    // A burst of edits: one publication after the last, with the cleaned card.
    provider.contact().setContactDebounceMs(20);
    // Cleaning drops the tags and outer spaces here, the spaces inside the phone number, and the
    // control character and trailing spaces in the note. The space after \x01 also ends the hex
    // escape in the literal.
    provider.contact().setContactEmail(QStringLiteral(" <b>ada@example.org</b> "));
    provider.contact().setContactPhone(QStringLiteral("+33 6 12 34 56 78"));
    provider.contact().setContactNote(QStringLiteral("Evenings\x01 only  "));
    EXPECT_TRUE(provider.contact().contactPublishPending());
    // The setters only start or restart the wait; the count is still the one from the audience
    // change.
    EXPECT_EQ(published, 1);
    publishedOnce(1);
    EXPECT_TRUE(lastCompleted);
    const ContactCard sent(QStringLiteral("ada@example.org"), QStringLiteral("+33612345678"), QStringLiteral("Evenings only"));
    // The provider, the preferences and the follower must all have the same cleaned card, so each
    // of the three is compared with one expected value.
    EXPECT_EQ(provider.contactCard(), sent);
    EXPECT_EQ(prefs.getString(QStringLiteral("hub_contact_info")),
              QStringLiteral(R"({"v":1,"email":"ada@example.org","phone":"+33612345678","note":"Evenings only"})"));
    EXPECT_EQ(openedCard(), sent);

    // Paired libraries only: Bob is not one, so the card is withdrawn at once, in place of a
    // publication still waiting.
    provider.contact().setContactDebounceMs(HubContact::kContactDebounceMs);
    // With the normal debounce back, this edit is still waiting when the audience changes in the
    // next step.
    provider.contact().setContactNote(QStringLiteral("Weekends"));
    EXPECT_TRUE(provider.contact().contactPublishPending());
    test_support::waitFor(provider.contact().setContactAudience(ContactAudience(true, false)));
    // Without this cancelling, the waiting edit would publish a second time after the audience
    // change, and publishedOnce would count one too many.
    EXPECT_FALSE(provider.contact().contactPublishPending());
    publishedOnce(2);
    EXPECT_EQ(_hub.sealedCardFor(token), "");
    EXPECT_EQ(prefs.getString(QStringLiteral("hub_contact_audience")), QStringLiteral("paired"));
    // Once Bob is a paired library, he gets the card again, with the newest note.
    paired = {QString::fromStdString(bob)};
    // The audience is the same as before, but setting it publishes all the same. That is how the
    // new pairing takes effect here, as changing the set alone triggers nothing.
    test_support::waitFor(provider.contact().setContactAudience(ContactAudience(true, false)));
    publishedOnce(3);
    // The waiting publication of this note was dropped earlier, but the edit itself was kept and
    // goes out with the next one.
    EXPECT_EQ(openedCard().note(), QStringLiteral("Weekends"));
    // A card emptied goes back to nobody.
    provider.contact().setContactEmail({});
    provider.contact().setContactPhone({});
    provider.contact().setContactNote({});
    // The entry stays, with empty text: getString returns an optional, and an absent one would not
    // equal QString().
    EXPECT_EQ(prefs.getString(QStringLiteral("hub_contact_info")), QString());
    // Bob now qualifies twice, as paired and as follower, so only the empty card can be the reason
    // that he gets nothing.
    test_support::waitFor(provider.contact().setContactAudience(ContactAudience(true, true)));
    publishedOnce(4);
    EXPECT_EQ(_hub.sealedCardFor(token), "");
    for (const QString& line : LogCapture::lines()) EXPECT_FALSE(line.contains(QLatin1String("ada@example.org"))) << line.toStdString();
}

// A stored audience wins. Without one the default depends on the card: a stored card gives paired
// peers and directory, no card gives paired peers only. The result is written back, so the next
// load reads an explicit choice.
TEST_F(HubDirectoryProviderTest, TheStoredCardAndItsAudienceComeBack) {
    QTemporaryDir prefsDir;
    IniPreferencesStore prefs(QDir(prefsDir.path()).filePath(QStringLiteral("p.ini")));
    struct Case {
        const char* card;
        std::optional<const char*> audience;
        ContactAudience expected;
        const char* stored;
    };
    const Case cases[] = {
        {"", std::nullopt, ContactAudience(true, false), "paired"},
        {R"({"v":1,"email":"a@b.org"})", std::nullopt, ContactAudience(true, true), "paired,directory"},
        {R"({"v":1,"email":"a@b.org"})", "directory", ContactAudience(false, true), "directory"},
        {"", "paired", ContactAudience(true, false), "paired"},
    };
    for (const Case& c : cases) {
        prefs.clear();
        // Tests the first character, so for an empty card the entry is not written at all instead
        // of being stored as empty text.
        if (*c.card) prefs.setString(QStringLiteral("hub_contact_info"), QString::fromUtf8(c.card));
        if (c.audience) prefs.setString(QStringLiteral("hub_contact_audience"), QString::fromUtf8(*c.audience));
        HubDirectoryProvider provider(_net, _auth, &prefs);
        int notices = 0;
        QObject::connect(&provider, &HubDirectoryProvider::changed, [&] { ++notices; });
        test_support::waitFor(provider.contact().loadContactInfo());
        EXPECT_EQ(provider.contactAudience(), c.expected) << c.card;
        EXPECT_EQ(prefs.getString(QStringLiteral("hub_contact_audience")), QString::fromUtf8(c.stored)) << c.card;
        EXPECT_EQ(provider.contactCard().email(), *c.card ? QStringLiteral("a@b.org") : QString());
        // Loading announces itself once, whatever it found or had to write back.
        EXPECT_EQ(notices, 1);
    }
    // A long note is shortened until the stored text fits.
    HubDirectoryProvider provider(_net, _auth, &prefs);
    // An hour's wait keeps the edits below from being published while the test runs.
    provider.contact().setContactDebounceMs(60 * 60 * 1000);
    provider.contact().setContactEmail(QStringLiteral("a@b.org"));
    provider.contact().setContactNote(QString(600, QLatin1Char('n')));
    EXPECT_EQ(provider.contactCard().note().size(), 500);
    // The limit applies to the whole JSON text, in which the email and the field names take room
    // too. The stored note is therefore shorter than the 500 characters kept in memory.
    EXPECT_LE(prefs.getString(QStringLiteral("hub_contact_info")).value_or(QString()).size(), 500);
}

// Of the eight entries two remain. A missing status counts as accepted, while pending and rejected
// do not. An accepted peer still drops out when its library id is empty, absent, a placeholder or
// this library's own.
TEST(HubContactAudience, PairedPeersOfAPeerList) {
    const QJsonArray peers = QJsonDocument::fromJson(R"([
        {"library_uuid": "u-accepted", "connection_status": "accepted"},
        {"library_uuid": "u-unstated"},
        {"library_uuid": "u-pending", "connection_status": "pending"},
        {"library_uuid": "u-rejected", "connection_status": "rejected"},
        {"library_uuid": "", "connection_status": "accepted"},
        {"connection_status": "accepted"},
        {"library_uuid": "peer_12", "connection_status": "accepted"},
        {"library_uuid": "u-self", "connection_status": "accepted"}
    ])").array();
    QList<Peer> list;
    for (const QJsonValue& v : peers) list.append(Peer::fromJson(v.toObject()));
    EXPECT_EQ(HubFollows::pairedPeerIdsOf(list, QStringLiteral("u-self")),
              (QSet<QString>{QStringLiteral("u-accepted"), QStringLiteral("u-unstated")}));
}

// The steps build on each other around a single note: once it is read nothing is left to mark, and
// once it is dismissed nothing is left to dismiss.
TEST_F(HubDirectoryProviderTest, NotificationMethods) {
    // The welcome note of a new library.
    auto list = test_support::waitFor(_ffi.notificationsList(std::nullopt));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].eventType, "welcome");
    EXPECT_EQ(test_support::waitFor(_ffi.notificationsUnreadCount()), 1);
    // The filter is honoured: the welcome note does not show up under another category.
    EXPECT_TRUE(test_support::waitFor(_ffi.notificationsList(QStringLiteral("loans"))).empty());
    EXPECT_TRUE(test_support::waitFor(_ffi.notificationsMarkRead(list[0].id)));
    EXPECT_EQ(test_support::waitFor(_ffi.notificationsUnreadCount()), 0);
    // The result is the number of notes changed, so it is 0 when the only one is already read.
    EXPECT_EQ(test_support::waitFor(_ffi.notificationsMarkAllRead()), 0);
    // Pruning leaves the note that was just read, as the dismissal below still finds it.
    EXPECT_EQ(test_support::waitFor(_ffi.notificationsPrune()), 0);
    EXPECT_TRUE(test_support::waitFor(_ffi.notificationsDismiss(list[0].id)));
    // A second dismissal of the same id reports false instead of failing, so repeating it does no
    // harm.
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
    // The core record was given no contact, and that has to arrive as absent rather than as an
    // empty text.
    EXPECT_FALSE(follow.encryptedContact);
    // The status is compared exactly.
    f.status = "Pending";
    EXPECT_FALSE(HubFollow::fromCore(f).isPending());
    // 2^40 does not fit in 32 bits: an id narrowed on the way would come out as 0. The one is an
    // int64_t because shifting a 32-bit int by 40 is undefined.
    f.id = int64_t{1} << 40;
    EXPECT_EQ(HubFollow::fromCore(f).id, int64_t{1} << 40);
    corewire::CoreHubProfile p;
    p.nodeId = "n";
    p.displayName = "N";
    p.bookCount = 3;
    p.website = "https://n.example";
    const HubProfile profile = HubProfile::fromCore(p);
    EXPECT_EQ(profile.bookCount, 3);
    // The hub did not say: absent, not false.
    EXPECT_FALSE(profile.allowBorrowing.has_value());
    EXPECT_EQ(profile.website, QStringLiteral("https://n.example"));
    // The values are given by position. The two neighbouring flags differ, true and then false, so
    // swapping them in the conversion would be noticed.
    const DirectoryConfig c = DirectoryConfig::fromCore({"n", true, false, "everyone", true});
    EXPECT_EQ(c, (DirectoryConfig{QStringLiteral("n"), true, false, QStringLiteral("everyone"), true}));
}

}  // namespace
