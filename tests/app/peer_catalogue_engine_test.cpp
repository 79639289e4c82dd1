// The peer catalogue's loading state against real libraries on loopback: this library is the
// core in this process with its local server; A is reached directly, R only through the relay
// of a real shelvio-hub process, C only from its snapshot in that hub's directory, and I is an
// impostor on the local network that takes A's name. The relay polling and its deadlines run
// on a manual clock and ticker; a scripted core and a scripted peer give the failures a real
// library does not.

// The cores' headers use names that Qt's keywords would rewrite.
#pragma push_macro("emit")
#undef emit
#include "core/db/database.h"
#include "core/db/meta_values.h"
#include "core/http/http_server.h"
#include "core/identity/identity_store.h"
#include "core/runtime/runtime.h"
#pragma pop_macro("emit")

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

#include "api_family_test_support.h"
#include "backends/backends.h"
#include "backends/http_peer_sync_backend.h"
#include "backends/http_peers_backend.h"
#include "backends/http_relay_backend.h"
#include "backends/hub_directory_backend.h"
#include "backends/http_peer_catalogue_backend.h"
#include "backends/peer_sync_backend.h"
#include "backends/relay_backend.h"
#include "catalog_backends.h"
#include "core_bridge/api/lifecycle_api.h"
#include "fake_http_server.h"
#include "platform/http_client.h"
#include "platform/lan_address.h"
#include "platform/preferences_store.h"
#include "state/peer_catalogue_engine.h"
#include "services/relay_poller.h"
#include "support/async_test.h"
#include "support/hub_node_proof.h"
#include "support/log_capture.h"
#include "support/test_core.h"
#include "hub_process.h"
#include "other_library.h"

namespace {

using namespace std::chrono_literals;
using Kind = SyncService::ConnectionKind;



using PceLibrary = test_support::OtherLibrary;

using PceHub = test_support::HubProcess;

using PceFixedLan = test_support::LoopbackLan;

// The ticker the engine polls with, fired by the test.
struct PceTimers {
    // The callback the engine hands to startTicker. It is kept here and not in the ticker, so it
    // stays alive while it runs even when the engine drops its ticker from inside it.
    std::function<void()> onTick;
    // True from startTicker until the ticker handed out there is destroyed, so a test reads it to
    // learn whether the engine is still polling.
    bool active = false;
    // Counts the calls of startTicker; a polling run that restarted its ticker would show up as
    // more than 1.
    int started = 0;
};

// Holds no timer of its own: its lifetime is the signal. The engine stops polling by destroying
// it, and the destructor records that in the shared PceTimers.
class PceTicker final : public PeerCatalogueTicker {
public:
    explicit PceTicker(std::shared_ptr<PceTimers> timers) : _timers(std::move(timers)) {}
    ~PceTicker() override { _timers->active = false; }

private:
    // Shared with the fixture and the startTicker lambda, so the destructor can still write to it
    // after a test has put a fresh PceTimers in the fixture.
    std::shared_ptr<PceTimers> _timers;
};

// Sorts the titles, so comparisons do not depend on the order in which books arrive. Expected
// lists must therefore be written in sorted order too.
QStringList pceTitles(const QList<Book>& books) {
    QStringList out;
    for (const Book& b : books) out.append(b.title());
    out.sort();
    return out;
}

// Stands in for the engine's pause and finishes at once whatever duration is asked, so retries run
// without real waiting.
QCoro::Task<> pceNoPause(std::chrono::milliseconds) { co_return; }

class PeerCatalogueEngineTest : public ::testing::Test {
protected:
    // The log capture comes last, so what the setup itself logs is not in the lines a test
    // examines. A fatal failure here skips the test body, but TearDown still runs.
    void SetUp() override {
        LanAddressProvider::setCurrent(std::make_shared<PceFixedLan>());
        _home = std::make_unique<test_support::CatalogBackend>(test_support::CatalogMode::Native);
        _homeSecret = test_support::waitFor(core_api::localServerOwnerSecret()).toUtf8();
        test_support::waitFor(core_api::initIdentityFfi(QStringLiteral("11111111-0000-4000-8000-000000000011")));
        test_support::waitFor(core_api::updateLibraryNameFfi(QStringLiteral("Home")));
        test_support::core().markInitialized();
        // Port 0 means there is no hub to talk to. The check comes before the hub's address is
        // stored in the core, so a failed start ends the test here.
        ASSERT_NE(_hub.port(), 0);
        test_support::waitFor(core_api::setHubUrlFfi(_hub.url()));
        _log = std::make_unique<test_support::LogCapture>();
    }
    // Takes the fixture apart in reverse: the log capture, then the home library, then the address
    // provider. The relay wait is a process-wide environment variable set by some tests and must
    // be removed, or it would leak into the tests that follow.
    void TearDown() override {
        _log.reset();
        _home.reset();
        LanAddressProvider::setCurrent(nullptr);
        qunsetenv("SHELVIO_RELAY_WAIT_MS");
    }

    PeerSyncBackend& peerSync() { return _home->backends().peerSync(); }
    RelayBackend& relay() { return _home->backends().relay(); }
    PeerCatalogueBackend& catalogues() { return _home->backends().peerCatalogues(); }
    // Calls the home library over its own local HTTP server with the owner secret read in SetUp,
    // so the tests see the peers as a client of the API would.
    HttpResponse homeSend(const char* method, const QString& path, std::optional<QJsonValue> body = std::nullopt) {
        return test_support::callLibrary(QStringLiteral("http://127.0.0.1:%1").arg(_home->port()), method, path, std::move(body), _homeSecret);
    }
    // Returns the first peer with that name, or 0 when there is none. Callers check for at least
    // 1, which turns a missing peer into a failure.
    int peerIdOf(const QString& name) {
        const QJsonArray peers = api_test::objectOf(homeSend("GET", QStringLiteral("/api/peers"))).value(QStringLiteral("data")).toArray();
        for (const QJsonValue& p : peers) {
            if (p[QStringLiteral("name")] == name) return p[QStringLiteral("id")].toInt();
        }
        return 0;
    }
    // Reads the address from the peers list on every call, so it shows what the library has stored
    // now and not what an engine holds in its state. An unknown id gives an empty string.
    QString storedUrlOf(int peerId) {
        const QJsonArray peers = api_test::objectOf(homeSend("GET", QStringLiteral("/api/peers"))).value(QStringLiteral("data")).toArray();
        for (const QJsonValue& p : peers) {
            if (p[QStringLiteral("id")].toInt() == peerId) return p[QStringLiteral("url")].toString();
        }
        return {};
    }
    // This library records `lib` at its address, as a connection over the network does.
    int connectDirect(const PceLibrary& lib) {
        const HttpResponse r = homeSend("POST", QStringLiteral("/api/peers/connect"),
                                        QJsonObject{{QStringLiteral("name"), lib.name()}, {QStringLiteral("url"), lib.url()}});
        // An EXPECT, because gtest's fatal assertions cannot be used in a function that returns a
        // value. A reply without an id then yields 0.
        EXPECT_EQ(r.statusCode, 200) << r.rawBody.toStdString();
        return api_test::objectOf(r).value(QStringLiteral("id")).toInt();
    }
    // This library and `lib` record each other with relay fields and keys only, as invitations
    // give; both mailboxes at the hub.
    int pairThroughRelay(const PceLibrary& lib) {
        // Both libraries are set up at the same hub before they record each other, since the relay
        // fields they exchange belong to those mailboxes.
        test_support::waitFor(relay().setupRelay(_hub.url()));
        EXPECT_EQ(lib.send("POST", QStringLiteral("/api/peers/relay/setup"), QJsonObject{{QStringLiteral("relay_url"), _hub.url()}}).statusCode,
                  200);
        // Gives the home library the same call shape as the other one, so that recordThroughRelay
        // can drive both sides. It captures the fixture and is used within this function.
        const test_support::LibrarySend home = [this](const char* m, const QString& p, std::optional<QJsonValue> b) {
            return homeSend(m, p, std::move(b));
        };
        test_support::recordThroughRelay(home, QStringLiteral("Home"), lib);
        return peerIdOf(lib.name());
    }
    // A library known only from its published snapshot: registered and published straight at
    // the hub.
    void publishSnapshot(const QString& nodeId, const nlohmann::json& entries) {
        // Talks to the hub directly, without the home library, in two steps: registering the node
        // returns a write token, and that token then authorises the upload of the catalogue.
        httplib::Client client("127.0.0.1", _hub.port());
        const nlohmann::json node{{"node_id", nodeId.toStdString()}, {"display_name", "Clara"},  {"book_count", 0},
                                  {"is_listed", true},               {"requires_approval", false}, {"accept_from", "everyone"},
                                  {"allow_borrowing", false},        {"x25519_public_key", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="}};
        auto r = client.Post("/directory/v1/nodes", test_support::withKeyProof(client, node).dump(), "application/json");
        // A fatal failure here leaves this helper but not the test that called it; the caller goes
        // on without the snapshot and its own expectations fail as well.
        ASSERT_TRUE(r && r->status == 201) << (r ? r->body : std::string("no reply"));
        client.set_bearer_token_auth(nlohmann::json::parse(r->body).value("write_token", std::string()));
        auto put = client.Put(("/directory/v1/nodes/" + nodeId.toStdString() + "/catalog").c_str(),
                              nlohmann::json{{"entries", entries}}.dump(), "application/json");
        ASSERT_TRUE(put && put->status == 200);
    }

    // Builds an engine on the manual clock, ticker and pause. The clock and the caching flag are
    // read from the fixture at each call, so a test can change them while the engine runs; the
    // sightings and connection kinds are copied and stay fixed. The engine must not outlive the
    // fixture. Without roads it uses the home library's backends.
    std::unique_ptr<PeerCatalogueEngine> engineFor(PeerCatalogueInputs in, QList<LanSighting> lan = {},
                                                   QList<Kind> kinds = {Kind::Ethernet},
                                                   std::optional<PeerCatalogueRoads> roads = std::nullopt) {
        PeerCatalogueEngine::Dependencies deps;
        deps.now = [this] { return _now; };
        // A local copy ties the engine to the PceTimers that was current when it was built, even
        // if the fixture's member is replaced later.
        std::shared_ptr<PceTimers> timers = _timers;
        deps.startTicker = [timers](std::chrono::milliseconds period, std::function<void()> onTick) -> std::unique_ptr<PeerCatalogueTicker> {
            // The manual ticker ignores the period, so this is where the 5 s polling interval is
            // checked.
            EXPECT_EQ(period, 5s);
            timers->onTick = std::move(onTick);
            timers->active = true;
            ++timers->started;
            return std::make_unique<PceTicker>(timers);
        };
        deps.pause = pceNoPause;
        deps.offlineCachingEnabled = [this] { return _caching; };
        deps.lanPeers = [lan] { return lan; };
        deps.connections = [kinds]() -> QCoro::Task<QList<Kind>> { co_return QList<Kind>(kinds); };
        return std::make_unique<PeerCatalogueEngine>(roads ? *roads : PeerCatalogueRoads::of(_home->backends()), std::move(in), std::move(deps));
    }
    // Runs the event loop until the engine has no task left, for at most 60 s. State and log lines
    // are stable enough to compare only after this; on a timeout the test is marked failed but its
    // body goes on.
    static void settle(PeerCatalogueEngine& engine) {
        ASSERT_TRUE(test_support::spinUntil([&] { return engine.runningTasks() == 0; }, 60s));
    }
    // One period of the relay polling passes.
    void tick(PeerCatalogueEngine& engine, std::chrono::seconds by = 5s) {
        // The clock moves before the callback runs, so the engine judges its deadline by the time
        // of this tick and not of the previous one.
        _now = _now.addSecs(by.count());
        // Without a live ticker the callback may be empty or belong to a polling run that has
        // ended, so it is not called then.
        ASSERT_TRUE(_timers->active);
        _timers->onTick();
        settle(engine);
    }
    static bool logged(const QString& line) { return test_support::LogCapture::has(line); }

    PceHub _hub;
    std::unique_ptr<test_support::CatalogBackend> _home;
    QByteArray _homeSecret;
    std::unique_ptr<test_support::LogCapture> _log;
    // Moves only when a test moves it. The date itself does not matter; the tests use differences
    // from it.
    QDateTime _now = QDateTime(QDate(2026, 3, 2), QTime(10, 0));
    std::shared_ptr<PceTimers> _timers = std::make_shared<PceTimers>();
    // Read through a lambda each time the engine asks, so it can be set per case before the engine
    // starts.
    bool _caching = true;
};

// Which road the opening sequence takes, situation by situation.
TEST_F(PeerCatalogueEngineTest, OpeningSequenceRoads) {
    // A long wait gives Rita's library, which polls every 100 ms, time to answer during the
    // opening itself. RelayPollingEnds sets 200 to get the opposite.
    qputenv("SHELVIO_RELAY_WAIT_MS", "20000");
    PceLibrary a(QStringLiteral("Alice's books"), QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001"));
    PceLibrary r(QStringLiteral("Rita's books"), QStringLiteral("eeeeeeee-0000-4000-8000-000000000005"));
    // Has A's name but its own id, and a title that A does not have, so a book taken from it would
    // be visible in the results.
    PceLibrary impostor(QStringLiteral("Alice's books"), QStringLiteral("99999999-0000-4000-8000-000000000009"));
    // The libraries and the snapshot have no title in common, so the titles shown are enough to
    // tell which source was read.
    for (const char* t : {"Dune", "Emma", "Faust"}) a.addBook(QString::fromLatin1(t));
    for (const char* t : {"Ivanhoe", "Jane Eyre"}) r.addBook(QString::fromLatin1(t));
    impostor.addBook(QStringLiteral("Fake"));
    const int peerA = connectDirect(a);
    const int peerR = pairThroughRelay(r);
    ASSERT_GE(peerA, 1);
    ASSERT_GE(peerR, 1);
    const QString clara = QStringLiteral("cccccccc-0000-4000-8000-00000000000c");
    publishSnapshot(clara, nlohmann::json::array({{{"isbn", "9780141439518"}, {"title", "Persuasion"}, {"author", "Austen"}},
                                                  {{"isbn", ""}, {"title", "Walden"}}}));
    const QStringList aTitles{QStringLiteral("Dune"), QStringLiteral("Emma"), QStringLiteral("Faust")};
    // The three sightings vary one thing at a time: A's name with the impostor's id and port, A's
    // id with the impostor's port, and A's own id and port under a foreign name. Only the last may
    // be accepted, so neither a matching name nor an announced id is enough.
    const LanSighting impostorByName{a.name(), QStringLiteral("127.0.0.1"), impostor.port(), impostor.uuid()};
    const LanSighting impostorById{QStringLiteral("Someone"), QStringLiteral("127.0.0.1"), impostor.port(), a.uuid()};
    const LanSighting aById{QStringLiteral("Someone"), QStringLiteral("127.0.0.1"), a.port(), a.uuid()};

    // Makes Rita's library look into its mailbox every 100 ms, since it answers relay requests
    // only when told to poll. It refers to r, so it is declared after it and destroyed before it.
    RelayPoller ritaPolls(
        [&r]() -> QCoro::Task<bool> { co_return r.send("POST", QStringLiteral("/api/relay/poll_now")).statusCode == 200; }, 100ms);
    ritaPolls.start();

    const struct Case {
        const char* name;
        PeerCatalogueInputs in;
        QList<LanSighting> lan;
        QList<Kind> kinds;
        // Prepares the stored copy before the engine exists; null when the case needs no
        // preparation.
        std::function<void()> before;
        QStringList titles;
        // Tell which source the final state came from. At most one is true in a case; none is when
        // no source gave books.
        bool online, hubSnapshot, relay;
        QStringList logs;
        QStringList notLogged;
        // Switched off for the first case alone, which opens without a usable connection and must
        // end with no books.
        bool caching = true;
        // What the first state change shows, when the case says.
        QStringList firstShown;
    } cases[] = {
        {"no Wi-Fi or ethernet: no probe, placeholder id backfilled from the peer",
         {0, a.name(), a.url(), false, QStringLiteral("peer_1")}, {}, {Kind::Mobile}, nullptr, {}, false, false, false,
         {QStringLiteral("Not on WiFi/ethernet - skipping LAN connectivity check"),
          QStringLiteral("Hub catalog: backfilled nodeId=%1 from peer config").arg(a.uuid())},
         {},
         false},
        {"direct, nothing stored", {peerA, a.name(), a.url(), false, a.uuid()}, {}, {Kind::Ethernet},
         [&] { test_support::waitFor(catalogues().cachePeerBooks(peerA, {}, true)); }, aTitles, true, false, false,
         // The core reads A into its copy itself: nothing is handed back to it to store.
         {QStringLiteral("Loaded 3/3 books (page 0, hasMore=false)"), QStringLiteral("P2P: 3 books of %1 read into the core's copy (full)").arg(a.url())}},
        {"stored copy first, then always refreshed",
         {peerA, a.name(), a.url(), false, a.uuid()},
         {},
         {Kind::Wifi},
         [&] {
             // Three books against A's three, with other titles: the counts are equal, so the
             // refresh expected below cannot come from comparing counts.
             const QList<Book> old{Book({.id = QStringLiteral("1"), .title = QStringLiteral("Old")}), Book({.id = QStringLiteral("2"), .title = QStringLiteral("Older")}),
                                   Book({.id = QStringLiteral("3"), .title = QStringLiteral("Oldest")})};
             test_support::waitFor(catalogues().cachePeerBooks(peerA, old, true));
         },
         aTitles, true, false, false,
         {QStringLiteral("Peer library changed (cached=3, remote total=3), refreshing"), QStringLiteral("Delta refresh OK: 3 books in one round trip")},
         {},
         true,
         {QStringLiteral("Old"), QStringLiteral("Older"), QStringLiteral("Oldest")}},
        {"known only from the directory", {0, QStringLiteral("Clara"), QStringLiteral("relay://clara"), false, clara}, {}, {Kind::Ethernet}, nullptr,
         {QStringLiteral("Persuasion"), QStringLiteral("Walden")}, false, true, false,
         {QStringLiteral("Hub catalog: got 2 entries (source=hub, error=null)")}},
        {"reached only through the relay", {peerR, r.name(), QStringLiteral("relay://rita"), true, r.uuid()}, {}, {Kind::Ethernet}, nullptr,
         {QStringLiteral("Ivanhoe"), QStringLiteral("Jane Eyre")}, false, false, true, {}},
        {"relay-only peer seen on the network under its id", {peerA, a.name(), QStringLiteral("relay://alice"), false, a.uuid()}, {aById},
         {Kind::Ethernet}, nullptr, aTitles, true, false, false,
         {QString::fromUtf8("Persisting LAN URL upgrade: relay://alice → ") + a.url(), QStringLiteral("LAN URL persisted successfully")}},
        {"impostor with the peer's name", {peerA, a.name(), QStringLiteral("relay://alice"), false, a.uuid()}, {impostorByName},
         {Kind::Ethernet}, nullptr, {}, false, false, false, {QStringLiteral("mDNS: discarding invalid LAN candidate")},
         {QStringLiteral("LAN URL persisted successfully")}},
        {"impostor announcing the peer's id", {peerA, a.name(), QStringLiteral("relay://alice"), false, a.uuid()}, {impostorById},
         {Kind::Ethernet}, nullptr, {}, false, false, false, {QStringLiteral("mDNS: discarding invalid LAN candidate")},
         {QStringLiteral("LAN URL persisted successfully")}},
    };
    // The cases share one home library, so what one stores is there for the next. That is why the
    // direct case first empties A's copy, and why the order of the table matters.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed for the lines that must be absent: the case before the impostors logs "LAN URL
        // persisted successfully", which would otherwise be found in theirs.
        test_support::LogCapture::lines().clear();
        if (c.before) c.before();
        _caching = c.caching;
        auto engine = engineFor(c.in, c.lan, c.kinds);
        QList<QStringList> shown;
        // Connected before start, so the first change is not missed. The titles are copied at each
        // signal because the state is overwritten as loading goes on.
        QObject::connect(engine.get(), &PeerCatalogueEngine::changed, [&] { shown.append(pceTitles(engine->state().books)); });
        engine->start();
        settle(*engine);
        const PeerCatalogueState& s = engine->state();
        EXPECT_EQ(pceTitles(s.books), c.titles);
        // No filter is set, so the filtered list must follow the full one on every road.
        EXPECT_EQ(pceTitles(s.filteredBooks), c.titles);
        EXPECT_FALSE(s.isLoading);
        EXPECT_FALSE(s.isRefreshing);
        EXPECT_EQ(s.isOnline, c.online);
        EXPECT_EQ(s.isHubSnapshot, c.hubSnapshot);
        EXPECT_EQ(s.relaySynced, c.relay);
        EXPECT_FALSE(s.isRelayLoading);
        for (const QString& line : c.logs) EXPECT_TRUE(logged(line)) << line.toStdString();
        for (const QString& line : c.notLogged) EXPECT_FALSE(logged(line)) << line.toStdString();
        if (!c.firstShown.isEmpty()) {
            // Must be fatal, because first() on an empty list is not allowed.
            ASSERT_FALSE(shown.isEmpty());
            EXPECT_EQ(shown.first(), c.firstShown);
        }
        if (c.relay) {
            // All of it came and is stored: the hash is kept, and the next visit shows the copy.
            EXPECT_EQ(engine->state().relayLoadedCount, 2);
            // Looked up by peer id, as the engine stores it. APageThatFailsThreeTimes checks the
            // reverse: no hash after a partial load.
            EXPECT_TRUE(PreferencesStore::instance().getString(PeerCatalogueEngine::catalogHashKey(peerR)));
        }
    }
    ritaPolls.stop();
    // What the impostors said was never stored, and A's copy is A's catalogue.
    EXPECT_EQ(storedUrlOf(peerA), a.url());
    EXPECT_EQ(pceTitles(test_support::waitFor(catalogues().getCachedPeerBooks(a.url())).books), aTitles);
}

// A relay-only peer whose manifest is not there at once: polling every 5 s, one request at a
// time, until the manifest arrives, the peer becomes unreachable, or the deadline passes.
TEST_F(PeerCatalogueEngineTest, RelayPollingEnds) {
    // Keeps the books fetched in the first case from being shown in the later ones, where the
    // deadline cases expect an empty list.
    _caching = false;
    PceLibrary r(QStringLiteral("Rita's books"), QStringLiteral("eeeeeeee-0000-4000-8000-000000000005"));
    for (const char* t : {"Ivanhoe", "Jane Eyre", "Kim"}) r.addBook(QString::fromLatin1(t));
    const int peerR = pairThroughRelay(r);
    ASSERT_GE(peerR, 1);
    // Created but not started: until the manifest case starts it, nobody answers for Rita and each
    // request runs into the short wait.
    RelayPoller ritaPolls(
        [&r]() -> QCoro::Task<bool> { co_return r.send("POST", QStringLiteral("/api/relay/poll_now")).statusCode == 200; }, 100ms);
    // Makes an unanswered request give up quickly. Called at the top of each case because the
    // manifest case raises the value.
    const auto quick = [] { qputenv("SHELVIO_RELAY_WAIT_MS", "200"); };

    enum class End { Manifest, Unreachable, Deadline };
    const struct Case {
        const char* name;
        bool manual;
        int ticks;  // ticks without an answer before the last one
        End end;
        QString lastLine;
    } cases[] = {
        {"manifest at the third tick", false, 2, End::Manifest, QStringLiteral("Relay: manifest received at poll tick 3")},
        {"automatic: 60 s", false, 0, End::Deadline, QStringLiteral("Relay: polling timed out after ~1min (wall-clock)")},
        {"manual: 180 s", true, 1, End::Deadline, QStringLiteral("Relay: polling timed out after ~3min (wall-clock)")},
        {"mailbox gone at the second tick", false, 1, End::Unreachable,
         QStringLiteral("Relay: peer %1 unreachable, stopping adaptive polling at tick 2").arg(peerR)},
    };
    // The order matters: the last case deletes Rita's mailbox at the hub, after which no relay
    // request to her could succeed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quick();
        test_support::LogCapture::lines().clear();
        // Taken before the engine starts. The clock stands still meanwhile, so the polling
        // deadline is counted from exactly this moment.
        const QDateTime start = _now;
        // A placeholder node id: no directory, and the manual sync goes to the relay.
        PeerCatalogueInputs in{peerR, r.name(), QStringLiteral("relay://rita"), !c.manual, QStringLiteral("peer_r")};
        auto engine = engineFor(in);
        engine->start();
        settle(*engine);
        if (c.manual) {
            // With the fourth input false the opening does not take the relay by itself; this sync
            // is what starts the polling, and with it the longer deadline.
            test_support::waitFor(engine->syncBooks(true));
            settle(*engine);
        }
        ASSERT_TRUE(logged(QStringLiteral("Relay: manifest pending, starting adaptive polling")));
        EXPECT_TRUE(engine->state().isRelayLoading);
        // The manual case takes one step of 61 s, beyond the automatic limit of 60 s, and must
        // still be polling afterwards. The manifest case takes two steps of 5 s, so the answer
        // comes at the third.
        for (int i = 0; i < c.ticks; ++i) tick(*engine, c.manual ? 61s : 5s);
        EXPECT_TRUE(_timers->active);
        EXPECT_TRUE(engine->state().isRelayLoading);
        switch (c.end) {
            case End::Manifest:
                // Raised before the poller starts, so that the single request of the next tick
                // waits long enough for Rita's answer.
                qputenv("SHELVIO_RELAY_WAIT_MS", "20000");
                ritaPolls.start();
                tick(*engine);
                // Stopped again so that the later cases find a peer that does not answer.
                ritaPolls.stop();
                EXPECT_EQ(pceTitles(engine->state().books), (QStringList{QStringLiteral("Ivanhoe"), QStringLiteral("Jane Eyre"), QStringLiteral("Kim")}));
                EXPECT_TRUE(engine->state().relaySynced);
                break;
            case End::Deadline:
                // Puts the clock on the deadline, and the tick adds one second: 61 s after the
                // start for the automatic case, 181 s for the manual one.
                _now = start.addSecs(c.manual ? 180 : 60);
                tick(*engine, 1s);
                EXPECT_TRUE(engine->state().books.isEmpty());
                break;
            case End::Unreachable: {
                const QJsonObject config = api_test::objectOf(r.send("GET", QStringLiteral("/api/config")));
                httplib::Client hub("127.0.0.1", _hub.port());
                // The hub is asked with Rita's own read token, as the mailbox is hers; its id
                // comes from her configuration.
                hub.set_bearer_token_auth(r.meta("relay_read_token").toStdString());
                auto gone = hub.Delete(("/api/relay/mailbox/" + config.value(QStringLiteral("mailbox_id")).toString().toStdString()).c_str());
                ASSERT_TRUE(gone && gone->status == 200) << (gone ? gone->body : std::string());
                tick(*engine);
                break;
            }
        }
        EXPECT_TRUE(logged(c.lastLine)) << test_support::LogCapture::lines().join(QLatin1Char('\n')).toStdString();
        // False once the engine has destroyed its ticker, so no further tick can come.
        EXPECT_FALSE(_timers->active);
        EXPECT_FALSE(engine->state().isRelayLoading);
        // One ticker serves the whole run; the ticks reuse it and do not start another.
        EXPECT_EQ(_timers->started, 1);
        // Gives the next case a count from zero. The engine of this case keeps the old object
        // until it is destroyed at the end of the iteration.
        _timers = std::make_shared<PceTimers>();
    }
}

// The core's copy follows 100 changes of the peer with one delta, and the change event that
// the core then announces is taken by the open catalogue.
TEST_F(PeerCatalogueEngineTest, DeltaAfterAHundredChanges) {
    PceLibrary a(QStringLiteral("Alice's books"), QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001"));
    for (int i = 0; i < 20; ++i) a.addBook(QStringLiteral("Book %1").arg(i, 3, 10, QLatin1Char('0')));
    const int peerA = connectDirect(a);
    {
        // Never read in full: the core asks for a reset, which reads again even without the
        // fallback, and stashes no cursor (none given).
        auto first = engineFor({peerA, a.name(), a.url(), true, a.uuid()});
        // The false rules out the fallback for an ordinary failure, so the books that appear come
        // from the reset outcome alone.
        test_support::waitFor(first->deltaSyncThenReload(peerA, false));
        settle(*first);
        EXPECT_TRUE(logged(QStringLiteral("[DELTA-OUTCOME] peer=%1 outcome=reset_required").arg(peerA)));
        EXPECT_TRUE(logged(QStringLiteral("PeerBookList: delta not applied (outcome=reset_required), running legacy sync")));
        EXPECT_FALSE(first->state().pendingDeltaCursor);
        EXPECT_EQ(first->state().books.size(), 20);
    }
    // The core reads A in full once, which gives it the cursor of later deltas.
    test_support::waitFor(peerSync().syncPeer(a.url().mid(QStringLiteral("http://").size()), false), 30s);
    auto engine = engineFor({peerA, a.name(), a.url(), true, a.uuid()});
    engine->start();
    settle(*engine);
    ASSERT_EQ(engine->state().books.size(), 20);
    // Adds "Book 020" to "Book 119", exactly 100 books, which is the number the applied delta must
    // report; with the first 20 that makes 120.
    for (int i = 20; i < 120; ++i) a.addBook(QStringLiteral("Book %1").arg(i, 3, 10, QLatin1Char('0')));
    test_support::waitFor(engine->deltaSyncThenReload(peerA, false));
    EXPECT_TRUE(logged(QStringLiteral("[DELTA-OUTCOME] peer=%1 outcome=applied:100").arg(peerA)));
    EXPECT_EQ(engine->state().books.size(), 120);
    // The change event arrives on its own time after the delta. Waiting for its log line and for
    // an idle engine makes sure the reload it causes has finished before the books are counted
    // again.
    ASSERT_TRUE(test_support::spinUntil([&] {
        return api_test::logged(QStringLiteral("PeerBookList: catalog changed from peer %1").arg(peerA)) && engine->runningTasks() == 0;
    }));
    // The same 120 as before the event: taking it must neither add books twice nor lose any.
    EXPECT_EQ(engine->state().books.size(), 120);

}

// A page that keeps failing ends its loop: the relay's page after three attempts (what came
// stays, is stored as partial, and the catalogue hash is not kept), and a live page after three
// tries with a pause between them.
TEST_F(PeerCatalogueEngineTest, APageThatFailsThreeTimes) {
    // Also drives the script: request 1 gets the manifest, request 2 the first page, and later
    // ones get a 504.
    int relayRequests = 0;
    QList<QByteArray> cacheWrites;
    FakeHttpServer core([&](const FakeRequest& req) {
        if (req.target.startsWith(QLatin1String("/api/peers/relay/library_request"))) {
            ++relayRequests;
            if (relayRequests == 1) {
                // Announces 120 books, of which the second reply delivers 50, so the load is
                // incomplete when the next page fails.
                return FakeReply{200, R"({"library_uuid":"peer-uuid","total_books":120,"catalog_hash":"h1"})"};
            }
            if (relayRequests == 2) {
                QJsonArray books;
                for (int i = 0; i < 50; ++i) books.append(QJsonObject{{QStringLiteral("id"), QString::number(i)}, {QStringLiteral("title"), QStringLiteral("B%1").arg(i)}});
                return FakeReply{200, QJsonDocument(QJsonObject{{QStringLiteral("books"), books}, {QStringLiteral("next_cursor"), 50}}).toJson()};
            }
            return FakeReply{504, R"({"error":"no answer through the relay"})"};
        }
        // Records writes to the stored copy so they can be counted; like other requests they get
        // an empty 200.
        if (req.target.contains(QLatin1String("/cache_books"))) cacheWrites.append(req.target.toUtf8());
        return FakeReply{200, "{}"};
    });
    // Sends every backend's requests to the scripted core, with a new client per request. The
    // client lives in the coroutine's frame and so lasts until the reply is in.
    const Backends::Send toScripted = [port = core.port()](HttpRequest r) -> QCoro::Task<HttpResponse> {
        HttpClient client(HttpClient::Options{QStringLiteral("http://127.0.0.1:%1").arg(port), 5s, 10s});
        co_return co_await client.send(std::move(r));
    };
    HttpPeersBackend scriptedPeers(toScripted);
    HttpPeerSyncBackend scriptedSync(toScripted, /*bothWays=*/false);
    HttpRelayBackend scriptedRelay(toScripted);
    HubDirectoryBackend noHub;
    HttpPeerCatalogueBackend scriptedCatalogues(toScripted);
    // Preferences outlast a single engine, so an old hash for peer 7 is removed first; otherwise
    // the check at the end could be about an earlier run.
    PreferencesStore::instance().remove(PeerCatalogueEngine::catalogHashKey(7));
    {
        auto engine = engineFor({7, QStringLiteral("Far"), QStringLiteral("relay://far"), true, QStringLiteral("peer_far")}, {}, {Kind::Ethernet},
                                PeerCatalogueRoads{scriptedPeers, scriptedSync, scriptedRelay, noHub, scriptedCatalogues});
        engine->start();
        settle(*engine);
        // One manifest request, one for the first page, then the attempts at cursor 50. A higher
        // count would mean that the loop goes on after giving up.
        EXPECT_EQ(relayRequests, 1 + 1 + PeerCatalogueEngine::kRelayPageAttempts);
        EXPECT_TRUE(logged(QStringLiteral("Relay: page cursor=50 failed after retries, stopping")));
        EXPECT_EQ(engine->state().books.size(), 50);
        // A partial load still counts as synced over the relay; what marks it as incomplete is the
        // missing hash below.
        EXPECT_TRUE(engine->state().relaySynced);
        EXPECT_EQ(cacheWrites.size(), 1);
        EXPECT_FALSE(PreferencesStore::instance().getString(PeerCatalogueEngine::catalogHashKey(7)));
    }

    QList<int> pagesAsked;
    FakeHttpServer peer([&](const FakeRequest& req) {
        const QUrlQuery q(QUrl(req.target).query());
        // Answers the paged book list and nothing else, so any other request of the engine to the
        // peer fails with 404 without disturbing the count of pages.
        if (!req.target.startsWith(QLatin1String("/api/books?owned_only"))) return FakeReply{404, R"({"error":"no"})"};
        // A request without a page parameter reads as page 0, since an empty value converts to 0.
        const int page = q.queryItemValue(QStringLiteral("page")).toInt();
        pagesAsked.append(page);
        if (page > 0) return FakeReply{500, R"({"error":"broken"})"};
        QJsonArray books;
        // 20 books of an announced 60, so the engine has a reason to ask for more.
        for (int i = 0; i < 20; ++i) books.append(QJsonObject{{QStringLiteral("id"), QString::number(i)}, {QStringLiteral("title"), QStringLiteral("P%1").arg(i)}});
        return FakeReply{200, QJsonDocument(QJsonObject{{QStringLiteral("books"), books}, {QStringLiteral("total"), 60}}).toJson()};
    });
    _caching = false;
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(peer.port());
    auto engine = engineFor({0, QStringLiteral("Paged"), url, false, QStringLiteral("peer_paged")}, {}, {Kind::Ethernet}, PeerCatalogueRoads{scriptedPeers, scriptedSync, scriptedRelay, noHub, scriptedCatalogues});
    engine->start();
    settle(*engine);
    EXPECT_EQ(engine->state().books.size(), 20);
    // Giving up on a page does not mean the end was reached: 20 of 60 books are there, so more
    // remain and this is not a full snapshot.
    EXPECT_TRUE(engine->state().hasMore);
    EXPECT_FALSE(engine->state().isFullSnapshot);
    // The first page is asked as 0, and the next, which the log calls page 1, as page=2: once,
    // then twice more. No later page is tried after that.
    EXPECT_EQ(pagesAsked, (QList<int>{0, 2, 2, 2}));
    EXPECT_TRUE(logged(QStringLiteral("Load more books: page 1 failed 3 times, paging stopped")));
}

}  // namespace

namespace {

// HTTP mode, against the standalone core server: the peer's pages are read straight from it,
// 20 at a time, each once, until its total; the core's delta and events are not there, which
// the catalogue only logs.
TEST(PeerCatalogueEngineHttpMode, PagesToTheTotalAndNoCoreDelta) {
    // This test does without the fixture, so it installs the loopback provider itself and takes it
    // away at the end.
    LanAddressProvider::setCurrent(std::make_shared<PceFixedLan>());
    test_support::CatalogBackend home(test_support::CatalogMode::Http);
    PceLibrary a(QStringLiteral("Alice's books"), QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001"));
    // At 20 a page, 45 books make pages of 20, 20 and 5, so the last page is a short one.
    for (int i = 0; i < 45; ++i) a.addBook(QStringLiteral("Book %1").arg(i, 2, 10, QLatin1Char('0')));
    test_support::LogCapture log;
    // Only the pause and the connection kinds are replaced; the other dependencies keep their
    // defaults.
    PeerCatalogueEngine::Dependencies deps;
    deps.pause = pceNoPause;
    deps.connections = []() -> QCoro::Task<QList<Kind>> { co_return QList<Kind>{Kind::Wifi}; };
    {
        PeerCatalogueEngine engine(PeerCatalogueRoads::of(home.backends()), {0, a.name(), a.url(), false, QStringLiteral("peer_a")}, deps);
        engine.start();
        ASSERT_TRUE(test_support::spinUntil([&] { return engine.runningTasks() == 0; }, 60s));
        const PeerCatalogueState& s = engine.state();
        EXPECT_EQ(s.books.size(), 45);
        const QStringList titles = pceTitles(s.books);
        // As many different titles as books, so no page was read twice and none was skipped.
        EXPECT_EQ(QSet<QString>(titles.begin(), titles.end()).size(), 45);
        EXPECT_TRUE(s.isFullSnapshot);
        EXPECT_FALSE(s.hasMore);
        // Counted from 0, so 2 is the third page, the one with the last 5 books.
        EXPECT_EQ(s.currentPage, 2);
        EXPECT_TRUE(test_support::LogCapture::has(QStringLiteral("Loaded 20/45 books (page 0, hasMore=true)")));
        // The delta call itself fails in this mode. With the fallback refused, the engine logs the
        // error and skips the older sync, and the exception does not reach the caller.
        test_support::waitFor(engine.deltaSyncThenReload(3, false));
        // Matches the beginning only, because the text after "threw:" is the error's own message.
        EXPECT_TRUE(api_test::logged(QStringLiteral("[DELTA-OUTCOME] peer=3 outcome=error:threw:")));
        EXPECT_TRUE(api_test::logged(QStringLiteral("skipping legacy (background trigger, peer may be offline)")));
    }
    LanAddressProvider::setCurrent(nullptr);
}

}  // namespace
