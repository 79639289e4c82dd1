// The local-network discovery's rules over an in-memory DNS-SD and a chosen network: what is
// announced, which events make or remove a table entry, the table's limits, and the switch that
// starts and stops it all. The real daemon is exercised by tests/net/dns_sd_round_trip.sh.

#include <gtest/gtest.h>

#include <stdexcept>

#include <QJsonArray>
#include <QLineEdit>
#include <QTest>

#include "api_family_test_support.h"
#include "backends/backends.h"
#include "platform/network_environment.h"
#include "platform/preferences_store.h"
#include "state/settings_sync.h"
#include "state/theme_provider.h"
#include "services/api_service.h"
#include "services/auth_service.h"
#include "services/mdns_service.h"
#include "widgets/messages/flash_editors.h"
#include "widgets/shell/library_rename_dialog.h"
#include "support/async_test.h"
#include "support/fake_dns_sd.h"
#include "support/log_capture.h"
#include "support/test_core.h"

namespace {

using test_support::FakeDnsSd;
using test_support::LogCapture;

// Answers from plain fields, so a test can change the network between two calls through the
// pointer the fixture shares with the service.
class MdnsTestNetwork final : public NetworkEnvironment {
public:
    QList<LanInterface> interfaces;
    std::optional<QString> wifi;
    // Makes wifiIp() throw, whatever address wifi holds, to tell a failing query apart from a
    // network without wifi.
    bool wifiFails = false;
    QString host = QStringLiteral("reading-room");

    QList<LanInterface> ipv4Interfaces() override { return interfaces; }
    std::optional<QString> wifiIp() override {
        if (wifiFails) throw std::runtime_error("no wifi service");
        return wifi;
    }
    QList<NetworkConnectionKind> connectionKinds() override { return {}; }
    QString hostName() override { return host; }
};

// MdnsService is driven through static calls, so whatever it holds would carry over from one test
// to the next. The fixture therefore installs the in-memory daemon, the network and the clock
// before each test and takes them out again afterwards.
class MdnsServiceTest : public ::testing::Test {
protected:
    // The clock reads _now anew at each call, so a test moves the service's time by assigning _now
    // and has no need to wait.
    void SetUp() override {
        DnsSdBackend::setCurrent(_dnsSd);
        NetworkEnvironment::setCurrent(_network);
        MdnsService::setClock([this] { return _now; });
    }

    void TearDown() override {
        // Comes first, while the fake daemon and network are still installed, so that the service
        // ends its announcement and browse on the same objects it began them on.
        test_support::waitFor(MdnsService::stop());
        // The clock function captures this fixture, so it has to go before the fixture is
        // destroyed.
        MdnsService::setClock(nullptr);
        NetworkEnvironment::setCurrent(nullptr);
        // Puts in a fresh fake instead of none, so nothing this test announced or scripted stays
        // in the current backend.
        DnsSdBackend::setCurrent(std::make_shared<FakeDnsSd>());
    }

    // Announces "My Library" from 192.168.1.10 and browses.
    void startBoth() {
        // Set before announcing, because this address goes out as the ip attribute and is the one
        // by which the service later recognizes its own announcement.
        _network->wifi = QStringLiteral("192.168.1.10");
        // A failed ASSERT leaves only this helper, not the test that called it; the test then goes
        // on and its own checks report the consequences.
        ASSERT_TRUE(test_support::waitFor(MdnsService::startAnnouncing(QStringLiteral("My Library"), 8000, QStringLiteral("own-id"))));
        ASSERT_TRUE(test_support::waitFor(MdnsService::startDiscovery()));
    }

    // Without a host the event carries only its TXT attributes, so an address can come from
    // nowhere else.
    static DnsSdEvent event(DnsSdEventKind kind, const QString& name, int port, DnsSdTxt txt,
                            std::optional<QString> host = std::nullopt) {
        return DnsSdEvent{kind, name, port, std::move(txt), std::move(host)};
    }

    // Requires the fake to accept the event, then runs the event loop once, so that queued work is
    // done before the caller reads the table or the log.
    void fire(const DnsSdEvent& e) {
        ASSERT_TRUE(_dnsSd->fire(e));
        QCoreApplication::processEvents();
    }

    static QStringList keysOf(const QList<DiscoveredPeer>& peers) {
        QStringList out;
        for (const DiscoveredPeer& p : peers) out << p.name + QLatin1Char('@') + p.host + QLatin1Char(':') + QString::number(p.port);
        return out;
    }

    // The fixture keeps its own pointer to the object installed in SetUp, so tests can script its
    // answers and inspect what was announced or browsed.
    std::shared_ptr<FakeDnsSd> _dnsSd = std::make_shared<FakeDnsSd>();
    std::shared_ptr<MdnsTestNetwork> _network = std::make_shared<MdnsTestNetwork>();
    // A fixed start, so that times in the results can be compared literally; it moves only when a
    // test assigns it.
    QDateTime _now = QDateTime(QDate(2026, 3, 1), QTime(10, 0));
    LogCapture _log;
};

TEST_F(MdnsServiceTest, AnnouncesACleanedNameWithTheTxtAttributesItKnows) {
    const QString ip = QStringLiteral("192.168.1.10");
    const struct Case {
        const char* label;
        std::optional<QString> wifi;
        bool wifiFails;
        QList<LanInterface> interfaces;
        QString host;
        // None means that the ip attribute is left out altogether and that the log prints null in
        // its place.
        std::optional<QString> expectedIp;
        // The line that explains how the address was found or why there is none; null where the
        // case checks no such line.
        const char* expectedLine;
    } cases[] = {
        {"wifi", ip, false, {}, QStringLiteral("reading-room"), ip, nullptr},
        {"link-local wifi, scan", QStringLiteral("169.254.3.3"), false, {{QStringLiteral("enp3s0"), {QStringLiteral("10.0.0.7")}}},
         QStringLiteral("localhost"), QStringLiteral("10.0.0.7"), "🔍 mDNS: Found WiFi IP 10.0.0.7 on enp3s0 (Priority)"},
        {"no address", std::nullopt, false, {}, QString(), std::nullopt,
         "⚠️ mDNS: No valid LAN IP found (only link-local available)"},
        {"wifi query fails", std::nullopt, true, {{QStringLiteral("eth0"), {QStringLiteral("10.0.0.7")}}}, QString(),
         std::nullopt, "⚠️ mDNS: Could not get local IP - no wifi service"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The captured lines are shared by the whole test, so a line left from an earlier case
        // could satisfy this one's checks.
        LogCapture::lines().clear();
        _network->wifi = c.wifi;
        _network->wifiFails = c.wifiFails;
        _network->interfaces = c.interfaces;
        _network->host = c.host;
        ASSERT_TRUE(test_support::waitFor(MdnsService::startAnnouncing(
            QStringLiteral("Marie's Books #2"), 8123, QStringLiteral("lib-1"),
            MdnsService::PublicKeys{QStringLiteral("ed-key"), std::nullopt})));
        ASSERT_TRUE(_dnsSd->announced);
        EXPECT_EQ(_dnsSd->announced->name, QStringLiteral("Maries Books 2"));
        EXPECT_EQ(_dnsSd->announced->type, QStringLiteral("_shelvio._tcp"));
        EXPECT_EQ(_dnsSd->announced->port, 8123);
        // The attributes are a list of pairs, so the comparison also fixes their order:
        // library_id, ip, hostname, ed25519. The second public key is not given, and no x25519
        // entry may appear for it.
        DnsSdTxt txt{{QStringLiteral("library_id"), QStringLiteral("lib-1")}};
        if (c.expectedIp) txt.append({QStringLiteral("ip"), *c.expectedIp});
        // Only a telling host name is announced; "localhost" and an empty name are left out.
        if (c.host == QLatin1String("reading-room")) txt.append({QStringLiteral("hostname"), c.host});
        txt.append({QStringLiteral("ed25519"), QStringLiteral("ed-key")});
        EXPECT_EQ(_dnsSd->announced->txt, txt);
        if (c.expectedLine) {
            EXPECT_TRUE(LogCapture::has(QString::fromUtf8(c.expectedLine))) << LogCapture::lines().join('\n').toStdString();
        }
        EXPECT_TRUE(LogCapture::has(QString::fromUtf8("📡 mDNS: Broadcasting \"Maries Books 2\" on port 8123 (IP: %1)")
                                        .arg(c.expectedIp.value_or(QStringLiteral("null")))));
        // Each case has to start with nothing announced, otherwise the checks could pass on the
        // previous case's announcement.
        test_support::waitFor(MdnsService::stop());
    }
    // A daemon that refuses must not throw out to the caller: startAnnouncing answers false and
    // logs the reason.
    _dnsSd->announceError = QStringLiteral("Daemon not running");
    EXPECT_FALSE(test_support::waitFor(MdnsService::startAnnouncing(QStringLiteral("X"), 1, std::nullopt)));
    EXPECT_TRUE(LogCapture::has(QString::fromUtf8("❌ mDNS: Failed to start broadcasting - Daemon not running")));
}

TEST_F(MdnsServiceTest, EventsAddResolveFilterAndRemoveTableEntries) {
    const auto found = DnsSdEventKind::Found;
    const auto resolved = DnsSdEventKind::Resolved;
    const auto lost = DnsSdEventKind::Lost;
    const QString ipKey = QStringLiteral("ip");
    // Two derived values to note: port 0 in an event becomes 8000, and a number in brackets is
    // dropped from names. Thus losing "Library (3)" removes both entries known as "Library", those
    // on ports 8001 and 8002, although neither was announced with a 3.
    const struct Case {
        const char* label;
        // Fired in this order on a freshly started service, since a loss only means something
        // after the finds before it.
        QList<DnsSdEvent> events;
        QStringList expected;  // name@host:port in table order
        const char* expectedLine;
    } cases[] = {
        {"txt ip", {event(found, QStringLiteral("Shelf"), 8001, {{ipKey, QStringLiteral("192.168.1.20")}})},
         {QStringLiteral("Shelf@192.168.1.20:8001")}, "📚 mDNS: Using IP from attributes: 192.168.1.20"},
        {"event host, port 0", {event(resolved, QStringLiteral("Shelf"), 0, {}, QStringLiteral("192.168.1.21"))},
         {QStringLiteral("Shelf@192.168.1.21:8000")}, "📚 mDNS: Using resolved host for \"Shelf\": 192.168.1.21"},
        {"suffix stripped, lost by any number",
         {event(found, QStringLiteral("Library (2)"), 8001, {{ipKey, QStringLiteral("192.168.1.22")}}),
          event(found, QStringLiteral("Library"), 8002, {{ipKey, QStringLiteral("192.168.1.23")}}),
          event(lost, QStringLiteral("Library (3)"), 0, {})},
         {}, "👋 mDNS: Lost \"Library (3)\" (key: 192.168.1.23:8002)"},
        {"own by ip, whatever the name", {event(found, QStringLiteral("Other"), 8001, {{ipKey, QStringLiteral("192.168.1.10")}})},
         {}, "🔇 mDNS: Skipping own service by IP: Other (192.168.1.10)"},
        {"own by name without ip", {event(found, QStringLiteral("My Library (2)"), 8001, {}, QStringLiteral("192.168.1.30"))},
         {}, "🔇 mDNS: Skipping own service by name (no IP): My Library"},
        {"same name, other ip", {event(found, QStringLiteral("My Library"), 8001, {{ipKey, QStringLiteral("192.168.1.31")}})},
         {QStringLiteral("My Library@192.168.1.31:8001")}, nullptr},
        {"link-local ip", {event(found, QStringLiteral("Far"), 8001, {{ipKey, QStringLiteral("169.254.9.9")}})}, {},
         "⚠️ mDNS: Peer advertised link-local IP (169.254.9.9), skipping"},
        {"host name", {event(found, QStringLiteral("Named"), 8001, {{QStringLiteral("hostname"), QStringLiteral("shelf")}})},
         {QStringLiteral("Named@192.168.1.44:8001")}, "🔍 mDNS: Resolved shelf.local -> 192.168.1.44"},
        {"host name fails", {event(found, QStringLiteral("Named"), 8001, {{QStringLiteral("hostname"), QStringLiteral("nowhere.local")}})},
         {}, "⚠️ mDNS: Failed to resolve hostname \"nowhere.local\" - host not found"},
        {"hostile ip falls back to the host",
         {event(found, QStringLiteral("Hostile"), 8001, {{ipKey, QStringLiteral("evil.example/steal?")}}, QStringLiteral("192.168.1.50"))},
         {QStringLiteral("Hostile@192.168.1.50:8001")}, nullptr},
    };
    // The key has the ending .local because the attribute "shelf" is looked up as shelf.local,
    // while "nowhere.local" is not given a second ending. The loopback address comes first to show
    // that it is passed over for 192.168.1.44.
    _dnsSd->hosts[QStringLiteral("shelf.local")] = {QStringLiteral("127.0.0.1"), QStringLiteral("192.168.1.44")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        startBoth();
        // Cleared after the start, so that only lines caused by the case's own events count.
        LogCapture::lines().clear();
        for (const DnsSdEvent& e : c.events) fire(e);
        EXPECT_EQ(keysOf(MdnsService::peers()), c.expected);
        if (c.expectedLine) {
            EXPECT_TRUE(LogCapture::has(QString::fromUtf8(c.expectedLine))) << LogCapture::lines().join('\n').toStdString();
        }
        EXPECT_TRUE(LogCapture::has(QString::fromUtf8("📡 mDNS: Received event: ") + dnsSdEventKindName(c.events.first().kind)));
        // Empties the table and ends the browse, so no entry reaches the next case, which starts
        // both again.
        test_support::waitFor(MdnsService::stop());
    }
}

// An announced address comes from another machine on the network and ends up in a URL, so only a
// plain dotted IPv4 address may pass. The test asks the filter directly first, then sends the same
// texts through events.
TEST_F(MdnsServiceTest, HostileAnnouncedAddressesNeverBecomeHosts) {
    const char* hostile[] = {"evil.example", "127.0.0.1", "127.1.2.3", "10.1", "0x7f.0.0.1", "999.1.1.1", "0.0.0.0",
                             "192.168.1.5:99", "192.168.1.5/x", " 192.168.1.5", "fe80::1", "::ffff:192.168.1.5", ""};
    for (const char* text : hostile) EXPECT_FALSE(MdnsService::usablePeerAddress(QString::fromUtf8(text))) << text;
    // Zero-padded numbers are refused and not tidied up, because some parsers read a leading zero
    // as octal and would reach a different address.
    EXPECT_EQ(MdnsService::usablePeerAddress(QStringLiteral("192.168.001.005")), std::nullopt);
    EXPECT_EQ(MdnsService::usablePeerAddress(QStringLiteral("10.0.0.2")), QStringLiteral("10.0.0.2"));

    startBoth();
    for (const char* text : hostile) {
        // The text is both the ip attribute and the event's host, so neither way in may let it
        // through; with a usable host the entry would be added.
        fire(event(DnsSdEventKind::Found, QStringLiteral("Hostile"), 8001, {{QStringLiteral("ip"), QString::fromUtf8(text)}},
                   QString::fromUtf8(text)));
    }
    EXPECT_TRUE(MdnsService::peers().isEmpty());
    EXPECT_TRUE(LogCapture::has(QString::fromUtf8("⚠️ mDNS: No valid IP for \"Hostile\" after all resolution strategies")));
    // What does get in is built into a URL from its parts.
    fire(event(DnsSdEventKind::Found, QStringLiteral("Fine"), 8001,
               {{QStringLiteral("ip"), QStringLiteral("192.168.1.60")}, {QStringLiteral("library_id"), QStringLiteral("id-60")},
                {QStringLiteral("hostname"), QStringLiteral("den")}, {QStringLiteral("ed25519"), QStringLiteral("e")},
                {QStringLiteral("x25519"), QStringLiteral("x")}}));
    const QList<DiscoveredPeer> peers = MdnsService::peers();
    // Stops the test here if the table is not as expected, because peers[0] below needs an entry.
    ASSERT_EQ(peers.size(), 1);
    EXPECT_EQ(peers[0].httpUrl().toString(), QStringLiteral("http://192.168.1.60:8001"));
    const QJsonObject json = peers[0].toJson();
    EXPECT_EQ(json.value(QStringLiteral("library_id")).toString(), QStringLiteral("id-60"));
    // The device name comes from the hostname attribute "den", not from the announced service name
    // "Fine".
    EXPECT_EQ(json.value(QStringLiteral("device_name")).toString(), QStringLiteral("den"));
    EXPECT_EQ(json.value(QStringLiteral("addresses")).toArray(), QJsonArray{QStringLiteral("192.168.1.60")});
    // The time is the fixture's _now, written with milliseconds and without a time zone.
    EXPECT_EQ(json.value(QStringLiteral("discovered_at")).toString(), QStringLiteral("2026-03-01T10:00:00.000"));
}

// A DNS label holds at most 63 bytes, so a long name comes back from the network cut short. The
// own announcement then no longer equals the name the service was started with, and has to be
// recognized all the same.
TEST_F(MdnsServiceTest, ALongOwnNameIsKnownAgainWhenShortenedOrRenamed) {
    const QString library = QStringLiteral("The reading room at the end of the garden, behind the old apple trees");
    // The network has neither wifi nor interfaces in this test, which is why startBoth() is not
    // used: without an own address, only the name can filter.
    ASSERT_TRUE(test_support::waitFor(MdnsService::startAnnouncing(library, 8000, std::nullopt)));  // no address
    ASSERT_TRUE(test_support::waitFor(MdnsService::startDiscovery()));
    const QString cleaned = MdnsService::serviceNameFor(library);
    // Guards the test itself: a name that fits into one label would never be cut, and the checks
    // below would prove nothing.
    ASSERT_GT(cleaned.toUtf8().size(), 63);
    // The suffix takes its bytes from the name: " (2)" leaves at most 59 of the 63 and " (17)" at
    // most 58, so the three forms are cut at different places. Each comes with a usable host, so
    // only the name check can keep it out.
    for (const QString& announced : {fitDnsSdLabel(cleaned), dnsSdConflictName(cleaned, 2), dnsSdConflictName(cleaned, 17)}) {
        fire(event(DnsSdEventKind::Found, announced, 8001, {}, QStringLiteral("192.168.1.30")));
    }
    EXPECT_TRUE(MdnsService::peers().isEmpty());
}

// All fifty entries are made within 50 milliseconds of the test's clock, far below the age at
// which entries go stale, so only the limit can remove one in the first half.
TEST_F(MdnsServiceTest, TheTableKeepsFiftyFreshEntriesAndAnswersUrls) {
    startBoth();
    // Entry i is P<i> at 10.0.1.<i> and gets its age from _now at this moment.
    const auto at = [this](int i, int port = 8000) {
        fire(event(DnsSdEventKind::Found, QStringLiteral("P%1").arg(i), port, {{QStringLiteral("ip"), QStringLiteral("10.0.1.%1").arg(i)}}));
    };
    for (int i = 1; i <= 50; ++i) {
        // Counted from the start, P1 is stamped at 1 ms, P2 and P3 both at 2 ms, P4 at 3 ms and so
        // on up to P50 at 49 ms.
        _now = _now.addMSecs(i == 3 ? 0 : 1);  // P2 and P3 equally old: the later in the table goes
        at(i);
    }
    // P1 is refreshed at 50 ms and so stops being the oldest; that role passes to P2 and P3.
    _now = _now.addMSecs(1);
    at(1);  // an update evicts nothing and keeps its place
    EXPECT_EQ(MdnsService::peers().size(), 50);
    EXPECT_FALSE(LogCapture::has(QString::fromUtf8("⚠️ mDNS: Peer limit (50) reached, evicted oldest entry")));
    // The fifty-first entry needs room. P2 and P3 tie at 2 ms and P3 goes, while P1 survives in
    // first place because its update moved its time but not its position.
    at(51);
    const QStringList keys = keysOf(MdnsService::peers());
    EXPECT_EQ(keys.size(), 50);
    EXPECT_EQ(keys.first(), QStringLiteral("P1@10.0.1.1:8000"));
    EXPECT_TRUE(keys.contains(QStringLiteral("P2@10.0.1.2:8000")));
    EXPECT_FALSE(keys.contains(QStringLiteral("P3@10.0.1.3:8000")));
    EXPECT_TRUE(LogCapture::has(QString::fromUtf8("⚠️ mDNS: Peer limit (50) reached, evicted oldest entry")));

    // Starting the discovery again begins with an empty table, even without a stop in between.
    test_support::waitFor(MdnsService::startDiscovery());
    EXPECT_TRUE(MdnsService::peers().isEmpty());
    // Port 80 is the default of http, so the address without a port must match this entry, while
    // another scheme, port 8000 or a URL without a host must not.
    fire(event(DnsSdEventKind::Found, QStringLiteral("Web"), 80, {{QStringLiteral("ip"), QStringLiteral("192.168.1.20")}}));
    EXPECT_TRUE(MdnsService::isUrlDiscovered(QStringLiteral("http://192.168.1.20")));
    EXPECT_FALSE(MdnsService::isUrlDiscovered(QStringLiteral("https://192.168.1.20")));
    EXPECT_FALSE(MdnsService::isUrlDiscovered(QStringLiteral("http://192.168.1.20:8000")));
    EXPECT_FALSE(MdnsService::isUrlDiscovered(QStringLiteral("http://")));
    // 90 seconds old stays; a moment more and it is gone.
    _now = _now.addSecs(90);
    // The limit is inclusive: at exactly 90.000 seconds the entry is still listed, at 90.001 it is
    // not.
    EXPECT_EQ(MdnsService::peers().size(), 1);
    _now = _now.addMSecs(1);
    // No event arrives and no event loop runs after the clock moved, so it is reading the table
    // that drops the stale entry and logs it.
    EXPECT_TRUE(MdnsService::peers().isEmpty());
    EXPECT_TRUE(LogCapture::has(QString::fromUtf8("🕐 mDNS: Purging stale peer \"Web\" (192.168.1.20:80)")));
}

// Browsing and announcing fail separately: an error in the stream ends the browse but leaves both
// the table and the announcement. Only stop() ends everything.
TEST_F(MdnsServiceTest, AStreamErrorEndsTheBrowseAndStopForgetsEverything) {
    startBoth();
    fire(event(DnsSdEventKind::Found, QStringLiteral("Shelf"), 8001, {{QStringLiteral("ip"), QStringLiteral("192.168.1.20")}}));
    LogCapture::lines().clear();
    ASSERT_TRUE(_dnsSd->failBrowse(QStringLiteral("Daemon connection failed")));
    // Lets the service handle the stream's error before the log is read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(LogCapture::has(QString::fromUtf8("❌ mDNS: Error in discovery stream - Daemon connection failed")));
    EXPECT_TRUE(LogCapture::has(QString::fromUtf8("🔍 mDNS: Discovery stopped")));
    EXPECT_EQ(MdnsService::peers().size(), 1);  // kept until stale or cleared
    EXPECT_TRUE(_dnsSd->announced);

    // A start that the daemon refuses still clears the table, so the entry that outlived the
    // stream error is gone afterwards.
    _dnsSd->browseError = QStringLiteral("Bad state");
    EXPECT_FALSE(test_support::waitFor(MdnsService::startDiscovery()));
    EXPECT_TRUE(LogCapture::has(QString::fromUtf8("❌ mDNS: Failed to start discovery - Bad state")));
    EXPECT_TRUE(MdnsService::peers().isEmpty());

    test_support::waitFor(MdnsService::stop());
    EXPECT_FALSE(_dnsSd->announced);
    EXPECT_FALSE(_dnsSd->browsedType);
    EXPECT_TRUE(LogCapture::has(QString::fromUtf8("📡 mDNS: Service stopped")));
    // The own name is forgotten: a browse after stop filters nothing by name.
    ASSERT_TRUE(test_support::waitFor(MdnsService::startDiscovery()));
    // The test does not reset browseError, so this start relies on the fake no longer refusing.
    EXPECT_TRUE(LogCapture::has(QString::fromUtf8("🔍 mDNS: Own service name to filter: null")));
    // It carries no ip attribute, so with the own name still remembered it would be skipped, as it
    // is while "My Library" is being announced.
    fire(event(DnsSdEventKind::Found, QStringLiteral("My Library"), 8001, {}, QStringLiteral("192.168.1.30")));
    EXPECT_EQ(MdnsService::peers().size(), 1);
}

// The test never calls MdnsService to start or stop; it changes the settings, and SettingsSync
// carries the change over to the discovery.
TEST_F(MdnsServiceTest, TheNetworkSwitchStartsAndStopsTheDiscovery) {
    api_test::IsolatedSettings isolated;
    ApiService api(api_test::noToken, QStringLiteral("ffi://local"));
    const std::unique_ptr<Backends> backends = Backends::forMode(Backends::Mode::Native, api, test_support::core());
    ThemeProvider settings(PreferencesStore::instance());
    settings.loadSettings();
    // Declared after the settings and backends it is given, so it is destroyed before them.
    SettingsSync sync(settings, *backends);
    // The announcement has to carry this port, so it is set before the switch is turned on.
    ApiService::setHttpPort(8123);
    AuthService auth;
    // Fetched beforehand, so that the id in the announcement can be compared with the one the
    // library already has.
    const QString libraryId = test_support::waitFor(auth.getOrCreateLibraryUuid());
    _network->wifi = QStringLiteral("192.168.1.10");

    settings.setLibraryName(QStringLiteral("Owl House"), false);
    settings.setNetworkEnabled(true);
    // The switch returns before the discovery has started; without this wait the checks would race
    // the work it sets off.
    test_support::waitFor(sync.whenSettled());
    ASSERT_TRUE(_dnsSd->announced);
    EXPECT_EQ(_dnsSd->announced->name, QStringLiteral("Owl House"));
    EXPECT_EQ(_dnsSd->announced->port, 8123);
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    EXPECT_EQ(_dnsSd->announced->txt.first(), (QPair<QString, QString>{QStringLiteral("library_id"), libraryId}));
    EXPECT_EQ(_dnsSd->browsedType, QStringLiteral("_shelvio._tcp"));
    fire(event(DnsSdEventKind::Found, QStringLiteral("Shelf"), 8001, {{QStringLiteral("ip"), QStringLiteral("192.168.1.20")}}));
    EXPECT_EQ(MdnsService::peers().size(), 1);

    settings.setNetworkEnabled(false);
    test_support::waitFor(sync.whenSettled());
    EXPECT_FALSE(_dnsSd->announced);
    EXPECT_FALSE(_dnsSd->browsedType);
    // Switching off also forgets the peers found so far, not just the browse.
    EXPECT_TRUE(MdnsService::peers().isEmpty());
}

// A rename from the app bar's dialog or from the flash messages' name editor: the libraries on
// the local network see the new name at once, with the same port, library id and keys, and the
// browse runs again. While nothing is announced, a rename announces nothing.
TEST_F(MdnsServiceTest, ARenameAnnouncesTheLibraryUnderItsNewName) {
    api_test::IsolatedSettings isolated;
    ApiService api(api_test::noToken, QStringLiteral("ffi://local"));
    const std::unique_ptr<Backends> backends = Backends::forMode(Backends::Mode::Native, api, test_support::core());
    ThemeProvider settings(PreferencesStore::instance());
    settings.loadSettings();
    SettingsSync sync(settings, *backends);
    ApiService::setHttpPort(8123);
    _network->wifi = QStringLiteral("192.168.1.10");
    settings.setLibraryName(QStringLiteral("Owl House"), false);

    const auto fromDialog = [&settings](const QString& name) { test_support::waitFor(saveLibraryName(settings, {}, name)); };
    // Types into the editor's real field. It is cleared first, so that the new name replaces any
    // text there and is not appended to it.
    const auto fromFlashEditor = [&settings](const QString& name) {
        FlashEditorServices services;
        services.settings = &settings;
        FlashLibraryNameEditor editor(services, [] {});
        editor.field()->clear();
        QTest::keyClicks(editor.field(), name);
        // Waits for the save to finish, because the editor is destroyed when this function
        // returns.
        test_support::waitFor(editor.save());
    };
    // The first typed name has spaces around it, which must be gone from the announced one. A null
    // announced name marks the cases where sharing is off and nothing may appear.
    const struct {
        const char* what;
        std::function<void(const QString&)> rename;
        bool announcing;
        const char* typed;
        const char* announced;
    } cases[] = {
        {"the app bar's dialog", fromDialog, true, "  Otter Den ", "Otter Den"},
        {"the flash name editor", fromFlashEditor, true, "Badger Sett", "Badger Sett"},
        {"the app bar's dialog, sharing off", fromDialog, false, "Fox Hole", nullptr},
        {"the flash name editor, sharing off", fromFlashEditor, false, "Hare Form", nullptr},
    };
    // Settings and sync live across the cases, so the order counts: sharing stays on through the
    // first two and is switched off for the last two.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings.setNetworkEnabled(c.announcing);
        test_support::waitFor(sync.whenSettled());
        // A copy taken before the rename, to show that only the name changes.
        const std::optional<DnsSdAnnouncement> before = _dnsSd->announced;
        // Also makes sure that before holds a value when the announcing cases read it below.
        ASSERT_EQ(before.has_value(), c.announcing);
        c.rename(QString::fromUtf8(c.typed));
        test_support::waitFor(sync.whenSettled());
        if (!c.announcing) {
            EXPECT_FALSE(_dnsSd->announced);
            EXPECT_FALSE(_dnsSd->browsedType);
            continue;
        }
        ASSERT_TRUE(_dnsSd->announced);
        EXPECT_EQ(_dnsSd->announced->name, QString::fromUtf8(c.announced));
        EXPECT_EQ(_dnsSd->announced->port, before->port);
        EXPECT_EQ(_dnsSd->announced->type, before->type);
        EXPECT_EQ(_dnsSd->announced->txt, before->txt);
        EXPECT_EQ(_dnsSd->browsedType, QStringLiteral("_shelvio._tcp"));
        // A library found after the rename is listed; the own announcement, known by its new
        // name, is not.
        fire(event(DnsSdEventKind::Found, QStringLiteral("Shelf"), 8001, {{QStringLiteral("ip"), QStringLiteral("192.168.1.20")}}));
        // Sent without an ip attribute, so only the name can identify it; a service still
        // filtering by the old name would list it.
        fire(event(DnsSdEventKind::Found, QString::fromUtf8(c.announced), 8123, {}, QStringLiteral("192.168.1.30")));
        EXPECT_EQ(keysOf(MdnsService::peers()), QStringList{QStringLiteral("Shelf@192.168.1.20:8001")});
    }
}

// The limit counts UTF-8 bytes, not characters, and a cut never falls inside a character.
TEST(DnsSdLabelTest, NamesFitOneDnsLabelAndConflictsCountUp) {
    const QString longAscii(80, QLatin1Char('a'));
    EXPECT_EQ(fitDnsSdLabel(longAscii), QString(63, QLatin1Char('a')));
    const QString accented = QString(40, QChar(0x00E9));  // two bytes each
    // Forty characters make 80 bytes. Thirty-one of them take 62, and a thirty-second would make
    // 64, so one byte stays free.
    EXPECT_EQ(fitDnsSdLabel(accented).toUtf8().size(), 62);
    const QString emoji = QString::fromUtf8("📚").repeated(20);  // four bytes each, never split
    // Fifteen take 60 bytes and a sixteenth would make 64.
    EXPECT_EQ(fitDnsSdLabel(emoji), QString::fromUtf8("📚").repeated(15));
    EXPECT_EQ(fitDnsSdLabel(QStringLiteral("Short Name")), QStringLiteral("Short Name"));
    EXPECT_EQ(dnsSdConflictName(QStringLiteral("Owl House"), 2), QStringLiteral("Owl House (2)"));
    const QString renamed = dnsSdConflictName(longAscii, 12);
    // The suffix " (12)" takes 5 bytes, so 58 letters are kept and the result fills the label
    // exactly.
    EXPECT_EQ(renamed.toUtf8().size(), 63);
    EXPECT_TRUE(renamed.endsWith(QStringLiteral(" (12)")));
    // Taking the suffix off does not bring back the letters that were cut for it: 58 remain of the
    // original 80.
    EXPECT_EQ(MdnsService::withoutNameSuffix(renamed), QString(58, QLatin1Char('a')));
}

}  // namespace
