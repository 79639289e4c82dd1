// The My network data: the merge of peers, follows, contacts and local announcements as
// tables; the contact count; the pending-requests holder over the real HTTP client against a
// scripted core (for the failed reads the real one never gives); and the 3-second pass's
// address upgrade against real libraries: this library's core and two more in this process,
// one of them an impostor announcing the other's UUID.
// The other cores' headers use names that Qt's keywords would rewrite.
#pragma push_macro("emit")
#undef emit
#include "core/db/database.h"
#include "core/db/meta_values.h"
#include "core/http/http_server.h"
#include "core/identity/identity_store.h"
#include "core/runtime/runtime.h"
#pragma pop_macro("emit")

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include "api_family_test_support.h"
#include "backends/backends.h"
#include "backends/http_peer_sync_backend.h"
#include "backends/http_peers_backend.h"
#include "backends/http_relay_backend.h"
#include "backends/hub_directory_backend.h"
#include "backends/peers_backend.h"
#include "core_bridge/api/lifecycle_api.h"
#include "fake_http_server.h"
#include "platform/http_client.h"
#include "platform/lan_address.h"
#include "state/my_network_data.h"
#include "state/pending_peers_provider.h"
#include "services/api_service.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/test_core.h"
#include "utils/network_count.h"
#include "utils/network_relations.h"
#include "other_library.h"

namespace {

using test_support::spinUntil;

// Builds a peer as the peer list's JSON carries it. A null uuid or url leaves the key out
// altogether, so the code under test meets a missing field and not an empty string. The status
// defaults to accepted; the tests of waiting requests pass "pending".
QJsonObject myNetPeer(int id, const char* name, const char* uuid = nullptr, const char* url = nullptr,
                      const char* status = "accepted") {
    QJsonObject peer{{"id", id}, {"name", name}, {"connection_status", status}};
    if (uuid) peer.insert("library_uuid", uuid);
    if (url) peer.insert("url", url);
    return peer;
}

// The name doubles as the id, so two contacts made with one name would also share their id. Both
// go through Latin-1, which keeps these helpers to plain names.
Contact myNetContact(const char* name, const char* type, bool active = true) {
    Contact::Fields f;
    f.id = QString::fromLatin1(name);
    f.name = QString::fromLatin1(name);
    f.type = QString::fromLatin1(type);
    f.isActive = active;
    return Contact(f);
}

// An announcement as seen on the local network. Without a libraryId the field stays unset, which
// stands for a library that announces no UUID and can be matched by name or host alone.
DiscoveredPeer myNetSeen(const char* name, const char* host, int port, const char* libraryId = nullptr) {
    DiscoveredPeer p;
    p.name = QString::fromUtf8(name);
    p.host = QString::fromLatin1(host);
    p.port = port;
    // Copies the host set two lines above, so it has to come after that assignment; otherwise the
    // list would hold one empty address.
    p.addresses = {p.host};
    if (libraryId) p.libraryId = QString::fromLatin1(libraryId);
    return p;
}

// Each follow made here has id 1 and is active, so within a test two follows differ by their node
// id alone.
HubFollow myNetFollow(const char* node) {
    HubFollow f;
    f.id = 1;
    f.followedNodeId = QString::fromLatin1(node);
    f.status = QStringLiteral("active");
    return f;
}

// Finds a relation by its node key with a linear search. The pointer leads into the caller's list
// and is good only while that list lives unchanged; a missing node gives nullptr, which callers
// must check before use.
const LibraryRelation* myNetRelation(const QList<LibraryRelation>& relations, const QString& node) {
    for (const LibraryRelation& r : relations) {
        if (r.nodeId() == node) return &r;
    }
    return nullptr;
}

// Five peers and three follows give five relations: peers 3 and 7 share uuid-b and become one, and
// the follows of uuid-c and uuid-d join the peers with those UUIDs. That is 8 sources, less 1
// duplicate, less 2 shared. A peer without a UUID gets the key peer_ and its id.
TEST(MyNetworkMerge, PeersFollowsAndAnnouncementsMeetUnderOneKey) {
    network_relations::Sources s;
    s.peers = {myNetPeer(3, "Old Bob", "uuid-b", "http://10.0.0.5:8000"), myNetPeer(7, "Bob", "uuid-b", "http://10.0.0.5:8000"),
               myNetPeer(12, "Nameless", nullptr, "http://10.0.0.9:8000"), myNetPeer(20, "Carol", "uuid-c", "relay://box"),
               myNetPeer(21, "Dan", "uuid-d", "http://10.0.0.7:8000")};
    s.directory.following = {myNetFollow("uuid-c"), myNetFollow("uuid-d"), myNetFollow("uuid-e")};
    // Only uuid-c and uuid-d have a name given by the user. For uuid-e the lookup gives nothing,
    // so its relation falls back to the directory's name, "Hub uuid-e".
    s.directory.customFollowName = [](const QString& id) -> std::optional<QString> {
        if (id == "uuid-c" || id == "uuid-d") return QStringLiteral("My name for ") + id;
        return std::nullopt;
    };
    s.directory.displayNameFor = [](const QString& id) -> std::optional<QString> { return QStringLiteral("Hub ") + id; };
    // Each announcement tests another match. Dan's den has no UUID and meets peer 21 by host; Bob
    // carries uuid-b and meets its peer although the host differs; Printer meets peer 12 by host
    // although the port is 631, not 8000. Eve's UUID is followed but not paired, so she stays a
    // local library.
    s.discovered = {myNetSeen("Dan's den", "10.0.0.7", 8000), myNetSeen("Eve", "10.0.0.30", 8000, "uuid-e"),
                    myNetSeen("Bob", "10.0.0.40", 8000, "uuid-b"), myNetSeen("Printer", "10.0.0.9", 631)};
    // The two library contacts for Carol must vanish from the known libraries: one equals the
    // peer's name once trimmed and case-folded, the other equals the name shown for the relation.
    // An inactive library is dropped too, while the inactive borrower Yves stays in the borrowers
    // list.
    s.contacts = {myNetContact("  carol  ", "library"), myNetContact("MY NAME FOR UUID-C", "Library"),
                  myNetContact("Zed", "library"), myNetContact("Gone", "library", false),
                  myNetContact("Yves", "borrower", false), myNetContact("Anna", "borrower")};
    const network_relations::Lists lists = network_relations::merge(s);

    ASSERT_EQ(lists.relations.size(), 5);
    // A memberId of nullopt means that the relation exists through a follow alone. For uuid-b the
    // id must be 7, so the record named Old Bob loses to the later one.
    const struct {
        const char* node;
        const char* name;
        std::optional<int> memberId;
        bool follows;
    } expected[] = {
        {"uuid-b", "Bob", 7, false},
        {"peer_12", "Printer", 12, false},  // announced at the peer's host
        {"uuid-c", "My name for uuid-c", 20, true},
        {"uuid-d", "Dan's den", 21, true},  // the announced name wins over the user's
        {"uuid-e", "Hub uuid-e", std::nullopt, true},
    };
    for (const auto& e : expected) {
        const LibraryRelation* r = myNetRelation(lists.relations, QString::fromLatin1(e.node));
        ASSERT_NE(r, nullptr) << e.node;
        EXPECT_EQ(r->name(), QString::fromUtf8(e.name)) << e.node;
        // A relation may have no member, so the id is read only after that check, and an absent
        // member becomes nullopt to compare with the table.
        EXPECT_EQ(r->member() ? std::optional<int>(r->member()->id()) : std::nullopt, e.memberId) << e.node;
        EXPECT_EQ(r->follow().has_value(), e.follows) << e.node;
    }
    // The relations come out sorted by the name shown and not by key: "Hub uuid-e" stands before
    // "My name for uuid-c", although uuid-c sorts before uuid-e.
    QStringList order;
    for (const LibraryRelation& r : lists.relations) order.append(r.name());
    EXPECT_EQ(order, QStringList({"Bob", "Dan's den", "Hub uuid-e", "My name for uuid-c", "Printer"}));
    // Neither the peer announced by its UUID nor the one at a peer's host is a local library.
    QStringList local;
    for (const DiscoveredPeer& p : lists.localPeers) local.append(p.name);
    EXPECT_EQ(local, QStringList({"Eve"}));
    QStringList known;
    for (const Contact& c : lists.knownLibraries) known.append(c.name());
    EXPECT_EQ(known, QStringList({"Zed"}));
    // The contacts were given with Yves before Anna, so this also checks that the borrowers are
    // sorted by name.
    QStringList borrowers;
    for (const NetworkMember& m : lists.borrowers) borrowers.append(m.name());
    EXPECT_EQ(borrowers, QStringList({"Anna", "Yves"}));
}

// Takes the merged relations back to peer records and merges those again. The second result has to
// equal the first in what the tab shows, because such records can take the place of a peer list
// that could not be read.
TEST(MyNetworkMerge, FallbackRecordsKeepTheMembers) {
    network_relations::Sources s;
    QJsonObject relayed = myNetPeer(4, "Relayed", "uuid-r", "relay://box");
    relayed.insert("relay_url", "https://hub");
    relayed.insert("mailbox_id", "m1");
    relayed.insert("relay_write_token", "secret");
    relayed.insert("display_name", "Cousin");
    s.peers = {relayed};
    const network_relations::Lists first = network_relations::merge(s);
    const QList<QJsonObject> records = network_relations::peerRecordsOf(first.relations);
    ASSERT_EQ(records.size(), 1);
    // The record holds only the mark "present" in place of the token, so the token itself does not
    // travel with it. The mark is still enough for the second merge to report relay credentials
    // below.
    EXPECT_EQ(records[0].value("relay_write_token").toString(), "present");
    EXPECT_EQ(records[0].value("connection_status").toString(), "accepted");
    network_relations::Sources again;
    again.peers = records;
    const network_relations::Lists second = network_relations::merge(again);
    ASSERT_EQ(second.relations.size(), 1);
    const NetworkMember& m = *second.relations[0].member();
    // The display_name does not replace the peer's name: "Relayed" stays the name and "Cousin"
    // comes back as the caption.
    EXPECT_EQ(m.name(), "Relayed");
    EXPECT_EQ(m.url(), "relay://box");
    EXPECT_TRUE(m.hasRelayCredentials());
    EXPECT_EQ(m.caption(), "Cousin");
}

// A relay address is replaced when the announcement matches by UUID or by name; a direct address
// is replaced only on a matching UUID. The rows check both rules, and the ids differ so that the
// in-flight set of the last row can block peer 8.
TEST(MyNetworkMerge, LocalAnnouncementsUpgradeStoredAddresses) {
    // The second slot of Sources is the peer list. One peer gives exactly one relation, so front()
    // is valid, and the lambda returns it by value before the temporary lists are destroyed.
    const auto relation = [](int id, const char* name, const char* uuid, const char* url) {
        return network_relations::merge({{}, {myNetPeer(id, name, uuid, url)}, {}, {}}).relations.front();
    };
    const struct {
        const char* why;
        LibraryRelation relation;
        QList<DiscoveredPeer> seen;
        QSet<int> inFlight;
        const char* newUrl;  // nullptr: no upgrade
        const char* reason;
    } cases[] = {
        {"relay by UUID", relation(1, "Bob", "U", "relay://b"), {myNetSeen("Other", "10.0.0.2", 8001, "U")}, {},
         "http://10.0.0.2:8001", "relay→LAN"},
        {"relay by name", relation(2, "Bob", nullptr, "relay://b"), {myNetSeen("Bob", "10.0.0.3", 8000)}, {},
         "http://10.0.0.3:8000", "relay→LAN"},
        {"relay, nothing matches", relation(3, "Bob", "U", "relay://b"), {myNetSeen("Rob", "10.0.0.3", 8000)}, {}, nullptr, ""},
        {"new port", relation(4, "Bob", "U", "http://10.0.0.2:8000"), {myNetSeen("Bob", "10.0.0.2", 8001, "U")}, {},
         "http://10.0.0.2:8001", "port update"},
        {"same address", relation(5, "Bob", "U", "http://10.0.0.2:8000"), {myNetSeen("Bob", "10.0.0.2", 8000, "U")}, {},
         nullptr, ""},
        {"trailing slash", relation(6, "Bob", "U", "http://10.0.0.2:8000/"), {myNetSeen("Bob", "10.0.0.2", 8000, "U")}, {},
         "http://10.0.0.2:8000", "port update"},
        {"direct without UUID", relation(7, "Bob", nullptr, "http://10.0.0.2:8000"), {myNetSeen("Bob", "10.0.0.2", 8001)}, {},
         nullptr, ""},
        {"already tried", relation(8, "Bob", "U", "relay://b"), {myNetSeen("Bob", "10.0.0.2", 8001, "U")}, {8}, nullptr, ""},
    };
    for (const auto& c : cases) {
        const QList<network_relations::UrlUpgrade> upgrades = network_relations::urlUpgrades({c.relation}, c.seen, c.inFlight);
        // A case without a new address ends here, since there is no first upgrade to look at.
        if (!c.newUrl) {
            EXPECT_TRUE(upgrades.isEmpty()) << c.why;
            continue;
        }
        ASSERT_EQ(upgrades.size(), 1) << c.why;
        EXPECT_EQ(upgrades[0].newUrl, QString::fromLatin1(c.newUrl)) << c.why;
        // The reason contains an arrow, three bytes in UTF-8. Read as Latin-1 it would become
        // three characters and the comparison would fail.
        EXPECT_EQ(upgrades[0].reason, QString::fromUtf8(c.reason)) << c.why;
    }
}

// Accepted peers with one UUID count once, and peers without a UUID count one by one. Pending
// peers, array entries that are no objects, inactive contacts and contacts of type library in
// either case add nothing, so the contacts row gives 1 for Ann.
TEST(MyNetworkCount, CountsPeopleAndLibrariesOnce) {
    const struct {
        const char* why;
        QList<Contact> contacts;
        QJsonArray peers;
        int count;
    } cases[] = {
        {"empty", {}, {}, 0},
        {"same UUID twice", {}, {myNetPeer(1, "A", "u"), myNetPeer(2, "A2", "u")}, 1},
        {"no UUID twice", {}, {myNetPeer(1, "A"), myNetPeer(2, "B")}, 2},
        {"pending and not an object", {}, {myNetPeer(1, "A", "u", nullptr, "pending"), 5}, 0},
        {"contacts", {myNetContact("Ann", "borrower"), myNetContact("Lib", "LIBRARY"), myNetContact("Old", "borrower", false)},
         {}, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(network_count::countNetworkContacts(c.contacts, c.peers), c.count) << c.why;
}

// ---- The pending requests, against a scripted core server over HTTP ----

class MyNetworkPendingTest : public ::testing::Test {
protected:
    // The server member already listens when SetUp runs, so its port can go into the client's base
    // address. The backend's sender keeps a plain pointer to the client, so the client is made
    // first and, being declared first, is destroyed last.
    void SetUp() override {
        _client = std::make_unique<HttpClient>(HttpClient::Options{QStringLiteral("http://127.0.0.1:%1").arg(_server.port()),
                                                                   std::chrono::seconds(5), std::chrono::seconds(5)});
        _network = std::make_unique<HttpPeersBackend>([client = _client.get()](HttpRequest r) { return client->send(r); });
    }

    // The server's peer list holds the libraries waiting for approval among the others.
    FakeReply answer(const FakeRequest&) {
        // The failed reply still carries a well-formed empty list. Code that ignored the status
        // would read zero peers from it and clear the badge, which the test would notice.
        if (failing) return FakeReply{500, "{\"data\": []}"};
        QJsonArray all = pending;
        for (const QJsonValue& p : peers) all.append(p);
        return FakeReply{200, QJsonDocument(QJsonObject{{"data", all}}).toJson()};
    }

    // These lists and the flag are declared before the server because its handler reads them
    // through this. They exist before the first request and are destroyed after the server.
    QJsonArray pending{myNetPeer(1, "A", "ua", nullptr, "pending"), myNetPeer(2, "B", "ub", nullptr, "pending"),
                       myNetPeer(3, "C", "uc", nullptr, "pending")};
    QJsonArray peers{myNetPeer(5, "Bob", "u5")};
    bool failing = false;
    FakeHttpServer _server{[this](const FakeRequest& r) { return answer(r); }};
    std::unique_ptr<HttpClient> _client;
    std::unique_ptr<HttpPeersBackend> _network;
    test_support::LogCapture _log;
};

// Follows one provider through a good read, new peers, a failed read, recovery and disposal. The
// badge count comes from the three pending peers, while the new-peer callback watches the whole
// list, so Bob with id 5 belongs to what must be learned first.
TEST_F(MyNetworkPendingTest, TheBadgeAndTheNewPeersSurviveAFailedRead) {
    PendingPeersProvider provider(*_network);
    QSignalSpy changed(&provider, &PendingPeersProvider::changed);
    // Nothing has called refresh yet, so the provider starts its first read by itself. The refresh
    // after it finds the same three requests and must not signal again.
    ASSERT_TRUE(spinUntil([&] { return provider.count() == 3; }));
    test_support::waitFor(provider.refresh());
    EXPECT_EQ(changed.count(), 1);

    QList<int> reported;
    provider.setNewPeerCallback([&](const QJsonObject& peer) { reported.append(peer.value("id").toInt()); });
    test_support::waitFor(provider.refresh());  // learns the list
    EXPECT_TRUE(reported.isEmpty());
    // Of the two additions only the one with an id can be reported. The entry without an id is
    // passed over and not announced as peer 0.
    peers.append(myNetPeer(9, "Nine", "u9"));
    peers.append(QJsonObject{{"name", "No id"}});
    test_support::waitFor(provider.refresh());
    EXPECT_EQ(reported, QList<int>{9});

    // The server still holds the same data but answers 500. The count stays at 3 without a signal,
    // and the two messages show that the badge and the search for new peers each report their own
    // failure.
    failing = true;
    test_support::waitFor(provider.refresh());
    EXPECT_EQ(provider.count(), 3);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(_log.lines().join('\n').contains("PendingPeersProvider: Error fetching pending peers: "));
    EXPECT_TRUE(_log.lines().join('\n').contains("PendingPeersProvider: Error detecting new peers: "));

    // If the failed read had wiped the remembered ids, this read would either announce 9 again or
    // learn the list anew and miss 10. Only 10 may be added.
    failing = false;
    peers.append(myNetPeer(10, "Ten", "u10"));
    test_support::waitFor(provider.refresh());
    EXPECT_EQ(reported, QList<int>({9, 10}));  // nothing announced twice

    provider.dispose();
    // Counted after the disposal, so that an equal number afterwards proves the refresh sent no
    // request.
    const int asked = _server.count("/api/peers");
    test_support::waitFor(provider.refresh());
    EXPECT_EQ(_server.count("/api/peers"), asked);
}

// ---- The data holder against real libraries ----


using MyNetworkLibrary = test_support::OtherLibrary;

using MyNetworkLan = test_support::LoopbackLan;

// Runs the data holder over this library's own core in native mode. Tests change seen and then
// call refreshLocalPeers, which takes the place of the timed job; syncs counts how often the sync
// callback ran.
class MyNetworkDataTest : public api_test::NativeApiTest {
protected:
    void SetUp() override {
        NativeApiTest::SetUp();
        // The holder keeps its last lists beyond its own lifetime. Without clearing them, a test
        // would start with the peers of the one before it and isLoading would be false at once.
        MyNetworkData::clearCachesForTesting();
        LanAddressProvider::setCurrent(std::make_shared<MyNetworkLan>());
        test_support::waitFor(core_api::updateLibraryNameFfi(QStringLiteral("My shelves")));
        test_support::waitFor(core_api::initIdentityFfi(QStringLiteral("aaaaaaaa-0000-4000-8000-00000000000a")));
        _backends = Backends::forMode(Backends::Mode::Native, *_api, test_support::core());
    }
    void TearDown() override {
        // The holder has plain pointers into the backends, so it goes first. The short spin lets
        // calls it has already started finish while the backends still exist.
        _data.reset();
        test_support::spinFor(std::chrono::milliseconds(20));
        MyNetworkData::clearCachesForTesting();
        _backends.reset();
        LanAddressProvider::setCurrent(nullptr);
        NativeApiTest::TearDown();
    }
    // Each call destroys the holder made before, so a reference from an earlier call must not be
    // used afterwards.
    MyNetworkData& data() {
        MyNetworkData::Dependencies deps;
        deps.peers = &_backends->peers();
        deps.peerSync = &_backends->peerSync();
        // Reads seen anew at each call, so a test can change the announcements after the holder
        // has started.
        deps.discoveredPeers = [this] { return seen; };
        deps.syncAllPeers = [this]() -> QCoro::Task<> {
            ++syncs;
            co_return;
        };
        // The jobs run when the test says.
        deps.localRefreshInterval = std::chrono::hours(1);
        deps.syncInterval = std::chrono::hours(1);
        _data = std::make_unique<MyNetworkData>(deps);
        return *_data;
    }
    // Pairs with the other library and finds the stored peer by its address, since the id is
    // needed later. It gives 0 when no such peer is stored, and callers assert an id above 0.
    int connectTo(MyNetworkLibrary& other, const QString& name) {
        test_support::waitFor(_backends->peers().connectPeer(name, other.url(), PeerIdentity{}));
        for (const Peer& p : test_support::waitFor(_backends->peers().getPeers())) {
            if (p.url == other.url()) return p.id;
        }
        return 0;
    }
    // Asks the core for the address and not the data holder, so the checks see what was really
    // saved. An unknown id gives an empty string.
    QString storedUrl(int peerId) {
        for (const Peer& p : test_support::waitFor(_backends->peers().getPeers())) {
            if (p.id == peerId) return p.url;
        }
        return {};
    }

    std::unique_ptr<Backends> _backends;
    std::unique_ptr<MyNetworkData> _data;
    QList<DiscoveredPeer> seen;
    int syncs = 0;
};

// Bob is paired and then left with a relay address only. First another library announces itself
// under his UUID and must be refused; then a second view sees Bob's own address, which must be
// saved. In both rounds the announcement looks alike except for the port.
TEST_F(MyNetworkDataTest, ARelayOnlyPeerMovesToTheLanOnlyWhenTheLibraryThereProvesItIsThePeer) {
    const char* bobUuid = "bbbbbbbb-0000-4000-8000-00000000000b";
    MyNetworkLibrary bob("Bob's books", bobUuid);
    MyNetworkLibrary mallory("Mallory", "eeeeeeee-0000-4000-8000-00000000000e");
    const int bobId = connectTo(bob, QStringLiteral("Bob"));
    ASSERT_GT(bobId, 0);
    test_support::waitFor(_backends->peers().updatePeerUrl(bobId, QStringLiteral("relay://bob-box"), QString::fromLatin1(bobUuid)));

    MyNetworkData& d = data();
    d.start();
    // The caches were cleared in SetUp, so this first view has nothing to show and must report
    // that it is loading.
    EXPECT_TRUE(d.isLoading());
    ASSERT_TRUE(spinUntil([&] { return !d.isLoading() && d.onlineByNode().contains(QString::fromLatin1(bobUuid)); }));
    EXPECT_FALSE(d.onlineByNode().value(QString::fromLatin1(bobUuid)));  // relay-only: not directly reachable

    // The impostor answers at its address, but its /api/config tells another library.
    seen = {myNetSeen("Bob's books", "127.0.0.1", mallory.port(), bobUuid)};
    d.refreshLocalPeers();
    ASSERT_TRUE(spinUntil([&] { return api_test::logged(QStringLiteral("mDNS: relay→LAN refused for ")); }));
    EXPECT_EQ(storedUrl(bobId), "relay://bob-box");
    // The peer stays marked after the refusal. That mark is what keeps the next pass from asking
    // the same address again, as the urlUpgrades case "already tried" shows.
    EXPECT_TRUE(d.urlUpdatesInFlight().contains(bobId));
    d.refreshLocalPeers();  // not tried again while the view lives
    EXPECT_EQ(storedUrl(bobId), "relay://bob-box");

    // A new view: the real library at its address is recorded, and the tab reloads.
    d.stop();
    // Making the second holder destroys the first one, so d is dead from here on. The new holder
    // starts with no marks, which gives Bob's address another try.
    MyNetworkData& again = data();
    again.start();
    EXPECT_FALSE(again.isLoading());  // the lists of the last load, at once
    ASSERT_TRUE(spinUntil([&] { return !again.relations().isEmpty(); }));
    seen = {myNetSeen("Bob's books", "127.0.0.1", bob.port(), bobUuid)};
    again.refreshLocalPeers();
    ASSERT_TRUE(spinUntil([&] { return api_test::logged(QStringLiteral("mDNS: relay→LAN persisted for ")); }));
    EXPECT_EQ(storedUrl(bobId), bob.url());
    // The peer was known as not reachable before, so a true here shows that the reload probed the
    // new address.
    ASSERT_TRUE(spinUntil([&] { return again.onlineByNode().value(QString::fromLatin1(bobUuid), false); }));
    ASSERT_EQ(again.relations().size(), 1);
    EXPECT_EQ(again.relations()[0].member()->url(), bob.url());
    // Bob is still announced, but as a paired library he belongs to the relations and not to the
    // local section.
    EXPECT_TRUE(again.localPeers().isEmpty());
}

// Calls the sync job by hand: it must run the sync callback and load again. After stop the same
// call must leave the counter at 1.
TEST_F(MyNetworkDataTest, TheSyncJobReloadsAndAStoppedViewChangesNothing) {
    MyNetworkLibrary bob("Bob's books", "bbbbbbbb-0000-4000-8000-00000000000b");
    ASSERT_GT(connectTo(bob, QStringLiteral("Bob")), 0);
    MyNetworkData& d = data();
    d.start();
    ASSERT_TRUE(spinUntil([&] { return d.relations().size() == 1; }));
    const QDateTime first = *d.lastRefresh();
    test_support::waitFor(d.syncAndReload());
    EXPECT_EQ(syncs, 1);
    // Not strictly greater, because both loads can fall into the same millisecond.
    EXPECT_GE(*d.lastRefresh(), first);
    // A local library not connected yet shows, and stays put when nothing changes.
    seen = {myNetSeen("Carol", "127.0.0.2", 8000)};
    // The spy starts after the load, so it counts the two passes alone: the first one brings Carol
    // and signals, the second finds the same list and stays silent.
    QSignalSpy changed(&d, &MyNetworkData::changed);
    d.refreshLocalPeers();
    d.refreshLocalPeers();
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(d.localPeers().size(), 1);
    d.stop();
    test_support::waitFor(d.syncAndReload());
    EXPECT_EQ(syncs, 1);
}

}  // namespace
