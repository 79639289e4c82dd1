// The back-off ladder of SyncService with a fake clock and fake peers, the syncs it starts
// unasked, and the search cache's lifetime, key and switch.

#include <gtest/gtest.h>

#include <stdexcept>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include "api_family_test_support.h"
#include "backends/backend_error.h"
#include "backends/backends.h"
#include "fake_http_server.h"
#include "platform/env_config.h"
#include "services/api_service.h"
#include "services/search_cache.h"
#include "services/sync_service.h"
#include "support/async_test.h"
#include "support/test_core.h"

namespace {

using ConnectionKind = SyncService::ConnectionKind;

// Runs SyncService on injected closures instead of a real network. Fake holds the clock, the
// status of the peer list, the connection kinds and a log of the peers asked; the lambdas from
// deps() read those fields when called, so a test changes a field between two syncs and the same
// service sees the new value. waitFor drives each coroutine to its end. The server-mode test uses
// a local HTTP server instead and counts its requests, and the cache test works on the shared
// SearchCache instance, whose clock and environment it puts back at the end.
struct Fake {
    QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    bool failing = true;
    bool live = false;
    bool lanAllowed = true;
    int getPeersStatus = 200;
    QList<ConnectionKind> kinds{ConnectionKind::Wifi};
    QList<QPair<QString, bool>> calls;

    // The lambdas capture this, so the Fake must stay where it is and outlive the service. The
    // tests declare it before the service, which is then destroyed first.
    SyncService::Dependencies deps() {
        SyncService::Dependencies d;
        // The co_return makes this lambda a coroutine, so the throw is kept in the task and
        // reaches whoever awaits it, not the caller of getPeers.
        d.getPeers = [this]() -> QCoro::Task<QList<Peer>> {
            if (getPeersStatus != 200) throw BackendError(BackendError::Kind::Unavailable, QStringLiteral("no list"), getPeersStatus);
            Peer a;
            a.url = QStringLiteral("http://127.0.0.1:9001");
            a.name = QStringLiteral("A");
            Peer unnamed;
            unnamed.url = QStringLiteral("http://127.0.0.1:9002");
            co_return QList<Peer>{a, unnamed};
        };
        d.syncPeer = [this](QString url, bool skipLan) -> QCoro::Task<QString> {
            // Logged before the throw, so a failed attempt still counts as asked.
            calls.append({url, skipLan});
            // Only the peer on 9001 can fail; the other one shows that a neighbour's failure
            // leaves it alone.
            if (failing && url.endsWith(QLatin1String("9001"))) throw std::runtime_error("peer down");
            co_return QString();
        };
        d.lanSyncAllowed = [this] { return lanAllowed; };
        d.connectivityCheck = [this]() -> QCoro::Task<QList<ConnectionKind>> {
            QList<ConnectionKind> copy = kinds;  // co_return of a member would move from it
            co_return copy;
        };
        d.isPeerLive = [this](const QString&) { return live; };
        d.now = [this] { return now; };
        return d;
    }
};

// The peer that can fail. The back-off map is keyed by URL, not by name.
const QString kA = QStringLiteral("http://127.0.0.1:9001");

TEST(SyncService, BackoffLadderWithAFakeClock) {
    Fake fake;
    SyncService sync(fake.deps());
    struct Step {
        const char* name;
        // Added to the clock before the sync, so it counts from the previous step and not from the
        // start.
        int advanceSeconds;
        bool asked;
        int attempts;
        // Seconds from the failed run to the end of the back-off; compared only in steps where the
        // peer was asked.
        int delay;
    };
    // The first failure at 12:00:00 blocks the peer until 12:00:30. At 12:00:29 it is skipped and
    // attempts stays 1; at 12:00:30 exactly it is asked again, so the end of the wait is already
    // free. The second failure then blocks it until 12:02:30. The fifth delay repeats 1800, the
    // top of the ladder.
    const Step steps[] = {
        {"first failure", 0, true, 1, 30},   {"still waiting", 29, false, 1, 30}, {"second failure", 1, true, 2, 120},
        {"third failure", 120, true, 3, 600}, {"fourth failure", 600, true, 4, 1800},
        {"fifth failure", 1800, true, 5, 1800},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const QDateTime before = fake.now;
        fake.now = fake.now.addSecs(s.advanceSeconds);
        // The fake clock stands still during the sync, so the end of the back-off can be compared
        // exactly.
        const QDateTime runAt = fake.now;
        fake.calls.clear();
        test_support::waitFor(sync.syncAllPeers());
        EXPECT_EQ(fake.calls.contains({kA, false}), s.asked);
        ASSERT_TRUE(sync.backoff().contains(kA));
        EXPECT_EQ(sync.backoff()[kA].attempts, s.attempts);
        if (s.asked) EXPECT_EQ(sync.backoff()[kA].until, runAt.addSecs(s.delay));
        (void)before;
    }
    EXPECT_FALSE(sync.backoff().contains(QStringLiteral("http://127.0.0.1:9002")));

    // Seen on the LAN: asked during the back-off; a failure still climbs, a success clears.
    fake.live = true;
    fake.calls.clear();
    // The clock has not moved since the fifth failure, so 1800 seconds are still to run and only
    // the live flag lets the peer be asked.
    test_support::waitFor(sync.syncAllPeers());
    EXPECT_TRUE(fake.calls.contains({kA, false}));
    EXPECT_EQ(sync.backoff()[kA].attempts, 6);
    fake.failing = false;
    test_support::waitFor(sync.syncAllPeers());
    EXPECT_FALSE(sync.backoff().contains(kA));

    // After a reset every peer is asked at once.
    fake.failing = true;
    fake.live = false;
    // The success above emptied the back-off, so a new failure is needed to give the reset
    // something to clear. With the clock unmoved, the sync after it would otherwise skip the peer.
    test_support::waitFor(sync.syncAllPeers());
    sync.resetAllBackoff();
    fake.calls.clear();
    test_support::waitFor(sync.syncAllPeers());
    EXPECT_TRUE(fake.calls.contains({kA, false}));
}

TEST(SyncService, ConnectivityDecidesSkipLanAndAFailedListSyncsNothing) {
    struct Case {
        const char* name;
        QList<ConnectionKind> kinds;
        bool lanAllowed;
        int status;
        // Both peers are counted although the first one throws: its failure must not end the
        // round.
        int calls;
        bool skipLan;
    };
    // The LAN is used only when the connection is a local one and discovery is allowed; ethernet
    // without discovery and mobile with it both skip it. With a failed list there are no calls, so
    // the last skipLan value is never compared.
    const Case cases[] = {
        {"wifi, discovery on", {ConnectionKind::Wifi}, true, 200, 2, false},
        {"ethernet, discovery off", {ConnectionKind::Ethernet}, false, 200, 2, true},
        {"mobile only", {ConnectionKind::Mobile}, true, 200, 2, true},
        {"peer list fails", {ConnectionKind::Wifi}, true, 500, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fake fake;
        fake.kinds = c.kinds;
        fake.lanAllowed = c.lanAllowed;
        fake.getPeersStatus = c.status;
        SyncService sync(fake.deps());
        test_support::waitFor(sync.syncAllPeers());
        ASSERT_EQ(fake.calls.size(), c.calls);
        for (const auto& call : fake.calls) EXPECT_EQ(call.second, c.skipLan);
    }
}

TEST(SyncService, UnaskedSyncsRunOnlyWhereNobodyElseKeepsUpWithThePeers) {
    for (const bool syncsUnasked : {true, false}) {
        SCOPED_TRACE(syncsUnasked);
        Fake fake;
        // Without this the first sync could put a peer into back-off, and the second would then
        // ask one peer instead of two.
        fake.failing = false;
        SyncService::Dependencies deps = fake.deps();
        deps.syncsUnasked = syncsUnasked;
        SyncService sync(std::move(deps));
        test_support::waitFor(sync.syncAllPeersUnasked());
        // The flag gates the unasked sync alone; the asked one below reaches both peers with
        // either value.
        EXPECT_EQ(fake.calls.size(), syncsUnasked ? 2 : 0);
        fake.calls.clear();
        test_support::waitFor(sync.syncAllPeers());
        EXPECT_EQ(fake.calls.size(), 2);
    }
}

// Behind a server the peer list lives on the server, which keeps up with its peers itself: only
// a sync asked for reads it.
TEST(SyncService, BehindAServerOnlyTheAskedSyncReadsThePeers) {
    FakeHttpServer server([](const FakeRequest&) { return FakeReply{200, R"({"data":[]})"}; });
    ApiService api(api_test::noToken, QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    {
        const std::unique_ptr<Backends> backends = Backends::forMode(Backends::Mode::Http, api, test_support::core());
        SyncService sync(backends->peers(), backends->peerSync(), [] { return true; }, [](const QString&) { return false; });
        test_support::waitFor(sync.syncAllPeersUnasked());
        // Checked before the asked sync, so the single request counted afterwards can only come
        // from that one.
        EXPECT_EQ(server.count(QStringLiteral("/api/peers")), 0);
        test_support::waitFor(sync.syncAllPeers());
        EXPECT_EQ(server.count(QStringLiteral("/api/peers")), 1);
    }
}

TEST(SearchCache, KeyLifetimeAndSwitch) {
    SearchCache& cache = SearchCache::instance();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDateTime now(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    // The clock refers to the local variable now: moving it ages the entries, and the shared cache
    // needs another clock before the variable goes away.
    cache.setClock([&] { return now; });
    struct Case {
        const char* name;
        // The value written to the .env file; nullopt means no file is loaded, and the cache is
        // then on. The process variable is set to "false" in those cases and to "true" for
        // "FALSE", so reading the wrong source would show.
        std::optional<QString> env;
        int ageSeconds;
        bool hit;
    };
    // An entry lives for less than 300 seconds: 299 still hits, 300 misses. "FALSE" and "True"
    // show that the letter case of the value does not matter.
    const Case cases[] = {
        {"fresh", std::nullopt, 0, true}, {"299 s", std::nullopt, 299, true}, {"300 s", std::nullopt, 300, false},
        {"switched off", QStringLiteral("FALSE"), 0, false}, {"True", QStringLiteral("True"), 0, true},
    };
    const QList<BookMetadata> results{BookMetadata{.title = "Le Petit Prince"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cache.clear();
        // The switch is read from the .env file, never from the process environment.
        qputenv("ENABLE_SEARCH_CACHE", c.env ? "true" : "false");
        // Drops what the previous case loaded, so a case without a file really runs on the
        // default.
        env_config::clear();
        if (c.env) {
            QFile file(dir.filePath(QStringLiteral(".env")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("ENABLE_SEARCH_CACHE=" + c.env->toUtf8() + "\n");
            file.close();
            ASSERT_TRUE(env_config::load(file.fileName()));
        }
        const QDateTime start = now;
        cache.set(QStringLiteral("petit prince"), results);
        now = now.addSecs(c.ageSeconds);
        // Stored as "petit prince" and asked for with outer spaces and capitals: both must lead to
        // the same key.
        EXPECT_EQ(cache.get(QStringLiteral("  Petit PRINCE ")).has_value(), c.hit);
        // Turning the clock back would make an entry that was merely judged too old fresh again,
        // so a miss here proves that the expired lookup deleted it.
        now = start;
        if (c.ageSeconds >= 300) EXPECT_FALSE(cache.get(QStringLiteral("petit prince")).has_value());  // removed
    }
    qunsetenv("ENABLE_SEARCH_CACHE");
    env_config::clear();
    cache.setClock([] { return QDateTime::currentDateTime(); });
    cache.clear();
}

}  // namespace
