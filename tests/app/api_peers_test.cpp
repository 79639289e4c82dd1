// Connecting to another library through the network backend: this library is the real core loaded as
// the application loads it; the other one a second core in-process on its own database and
// loopback port, or a scripted server for answers a real core never gives.

// The second core's headers use names that Qt's keywords would rewrite: Qt's emit is set aside
// while they are read, since in a unity batch Qt may be in already.
#pragma push_macro("emit")
#undef emit
#include "core/db/database.h"
#include "core/db/meta_values.h"
#include "core/http/http_server.h"
#include "core/identity/identity_store.h"
#include "core/ops/ops.h"
#include "core/runtime/handler_table.h"
#include "core/runtime/runtime.h"
#pragma pop_macro("emit")

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include "api_family_test_support.h"
#include "platform/env_config.h"
#include "core_bridge/api/lifecycle_api.h"
#include "fake_http_server.h"
#include "platform/http_client.h"
#include "platform/lan_address.h"
#include "backends/backend_error.h"
#include "backends/backends.h"
#include "backends/hub_directory_backend.h"
#include "backends/peers_backend.h"
#include "services/api_service.h"
#include "services/ffi_service.h"
#include "support/test_core.h"
#include "support/async_test.h"
#include "support/log_capture.h"

namespace {

using api_test::allOps;

// The other library.
class OtherLibrary final {
public:
    // Sets up the second library in the order it needs: the database is opened, identity and name
    // are written, and only then does the server start, so no request can meet a library without a
    // name. Port 0 lets the system pick a free port, and start() returns the real one, which url()
    // needs.
    OtherLibrary() {
        auto db = _rt.openDatabase(_dir.filePath(QStringLiteral("other.sqlite")).toStdString());
        core::DbSession s = db->session();
        core::identity::initIdentity(s, db->path(), kUuid);
        core::meta::write(s, "library_name", "Bob's books");
        // Has to come before start(), as the address is used when the socket is bound.
        _rt.httpServer().setBindHost("127.0.0.1");
        _port = _rt.httpServer().start(0);
    }
    // Stops the runtime before the members go. They are then destroyed in reverse order, so the
    // runtime is gone before the temporary directory that holds its database.
    ~OtherLibrary() { _rt.shutdown(); }

    static constexpr const char* kUuid = "bbbbbbbb-0000-4000-8000-000000000002";
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }
    // Writes the whole module list, so turning validation off leaves an empty list. It goes
    // straight to the database while the server is already running, and has to be called before
    // the handshake whose outcome it decides.
    void setValidation(bool on) {
        auto db = _rt.database();
        core::DbSession s = db->session();
        core::meta::write(s, "enabled_modules", on ? R"(["connection_validation"])" : "[]");
    }
    QJsonArray peers() {
        // Asks over HTTP with the owner secret, so the test sees the peer list as the owner would
        // get it and not the raw tables.
        return get(url() + QStringLiteral("/api/peers"), QByteArray::fromStdString(_rt.httpServer().ownerSecret()))
            .value(QStringLiteral("data"))
            .toArray();
    }
    // The secret its invitations carry now.
    QString inviteSecret() {
        return get(url() + QStringLiteral("/api/config"), QByteArray::fromStdString(_rt.httpServer().ownerSecret()))
            .value(QStringLiteral("invite_secret"))
            .toString();
    }

    // `secret`: the owner secret of the library at `url`, for its owner routes.
    static QJsonObject get(const QString& url, const QByteArray& secret = {}) {
        // The client has no base URL, so the full address goes in as the path. The limits of five
        // seconds keep a stuck server from holding up the test.
        HttpClient client(HttpClient::Options{QString(), std::chrono::seconds(5), std::chrono::seconds(5)});
        HttpRequest request;
        request.path = url;
        if (!secret.isEmpty()) request.setHeader("Authorization", "Bearer " + secret);
        const HttpResponse r = test_support::waitFor(client.send(request));
        // Anything but a JSON object becomes an empty object, so callers can chain value() and
        // toArray() without a check and end up with an empty list or text.
        return r.body && r.body->isObject() ? r.body->toObject() : QJsonObject();
    }

private:
    // Declared before the runtime on purpose: the directory must outlive the database opened
    // inside it.
    QTemporaryDir _dir;
    core::Runtime _rt{allOps(), 2};
    uint16_t _port = 0;
};

// Replaces the search for the machine's own LAN address with a fixed answer, so the address sent
// to a peer is known in advance. An empty optional plays a machine with no usable address.
class FakeLan final : public LanAddressProvider {
public:
    explicit FakeLan(std::optional<QString> ip) : _ip(std::move(ip)) {}
    std::optional<QString> validLanIp() override { return _ip; }

private:
    std::optional<QString> _ip;
};

class PeerConnectTest : public api_test::NativeApiTest {
protected:
    // The base class goes first because the backends are built over its _api. The loopback address
    // given to FakeLan is the one the other library will record for this one.
    void SetUp() override {
        NativeApiTest::SetUp();
        LanAddressProvider::setCurrent(std::make_shared<FakeLan>(QStringLiteral("127.0.0.1")));
        _backends = Backends::forMode(Backends::Mode::Native, *_api, test_support::core());
    }
    // Undoes SetUp in reverse: the backends use *_api, so they are released before the base class
    // is torn down. The LAN provider is set for the whole process and has to be put back, or the
    // next test would inherit the fake.
    void TearDown() override {
        _backends.reset();
        LanAddressProvider::setCurrent(nullptr);
        NativeApiTest::TearDown();
    }
    PeersBackend& net() { return _backends->peers(); }
    std::unique_ptr<Backends> _backends;
    QJsonArray ownPeers() {
        // Reads the stored peers from this library's own server instead of through net(), so what
        // the backend claims is compared with what was really recorded.
        return OtherLibrary::get(QStringLiteral("http://127.0.0.1:%1/api/peers").arg(_port)).value(QStringLiteral("data")).toArray();
    }
};

// Bob connects this library at once only on his invitation, and only while he does not
// validate connections himself.
TEST_F(PeerConnectTest, HandshakeWithAnotherLibraryRecordsBothSides) {
    // The status follows from both conditions together: an invitation with validation off gives
    // "accepted", while validation on or a missing invitation gives "pending".
    const struct {
        bool validation;
        bool invited;
        const char* status;
    } cases[] = {{true, true, "pending"}, {false, true, "accepted"}, {false, false, "pending"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status) + (c.invited ? ", invited" : ""));
        // Each round gets a new Bob with an empty database but the same kUuid, so a peer left from
        // the round before would clash with the one about to be added.
        OtherLibrary bob;
        bob.setValidation(c.validation);
        for (const QJsonValue p : ownPeers()) test_support::waitFor(net().deletePeer(p[QStringLiteral("id")].toInt()));

        PeerIdentity invitation;
        // The secret is read from the running library, as an invitation would carry it. Without it
        // the identity stays empty, which is the uninvited case.
        if (c.invited) invitation.inviteSecret = bob.inviteSecret();
        const PeerConnection reply = test_support::waitFor(net().connectPeer(QStringLiteral("Bob"), bob.url(), invitation));
        EXPECT_EQ(reply.status, QLatin1String(c.status));
        EXPECT_FALSE(reply.undelivered);

        const QJsonArray onBob = bob.peers();
        // Also guards the indexing below, since a failed ASSERT leaves the test.
        ASSERT_EQ(onBob.size(), 1);
        // Bob stores the address this library announced: the one from FakeLan, joined with the
        // port of its own server.
        EXPECT_EQ(onBob[0][QStringLiteral("url")], QStringLiteral("http://127.0.0.1:%1").arg(_port));
        EXPECT_EQ(onBob[0][QStringLiteral("connection_status")], QLatin1String(c.status));

        const QJsonArray mine = ownPeers();
        ASSERT_EQ(mine.size(), 1);
        EXPECT_EQ(mine[0][QStringLiteral("name")], QStringLiteral("Bob"));
        EXPECT_EQ(mine[0][QStringLiteral("library_uuid")], QLatin1String(OtherLibrary::kUuid));
        // The key is created with Bob's identity and differs each time, so only its presence as
        // text can be checked.
        EXPECT_TRUE(mine[0][QStringLiteral("x25519_public_key")].isString());

        const int id = mine[0][QStringLiteral("id")].toInt();
        EXPECT_EQ(reply.peerId, id);
        // The new name goes into display_name, and shownName() must then prefer it over the name
        // "Bob" given when connecting.
        test_support::waitFor(net().updatePeerDisplayName(id, QStringLiteral("Bobby")));
        EXPECT_EQ(ownPeers()[0][QStringLiteral("display_name")], QStringLiteral("Bobby"));
        const QList<Peer> listed = test_support::waitFor(net().getPeers());
        ASSERT_EQ(listed.size(), 1);
        EXPECT_EQ(listed[0].shownName(), QStringLiteral("Bobby"));
        EXPECT_EQ(listed[0].libraryUuid, QLatin1String(OtherLibrary::kUuid));
        // Holds in the pending rounds too: this library accepts a peer it has connected to itself,
        // whatever state Bob gives the connection on his side.
        EXPECT_EQ(listed[0].isAccepted(), true);
        EXPECT_EQ(test_support::waitFor(net().fetchPeerLibraryUuid(bob.url())), QLatin1String(OtherLibrary::kUuid));
        test_support::waitFor(net().deletePeer(id));
        EXPECT_TRUE(ownPeers().isEmpty());
    }
}

TEST_F(PeerConnectTest, FailuresAreTypedWithTheirStatus) {
    FakeHttpServer conflict([](const FakeRequest&) { return FakeReply{409, R"({"error":"already connected"})"}; });
    // The reply is a success with valid JSON, but a number stands where a key in text form
    // belongs, so the failure can only come from checking the fields.
    FakeHttpServer wrongType([](const FakeRequest&) { return FakeReply{200, R"({"x25519_public_key": 5})"}; });
    // The status alone does not tell the failures apart: 502 appears both for a peer that cannot
    // be reached (Unavailable) and for one that answers nonsense (Refused). A refusal keeps the
    // peer's own status and words, here 409 and "already connected".
    const struct {
        const char* name;
        QString url;
        std::optional<QString> lanIp;
        int status;
        QString error;
        BackendError::Kind kind;
    } cases[] = {
        {"no LAN address", QStringLiteral("http://127.0.0.1:9"), std::nullopt, 503,
         QStringLiteral("No valid LAN IP available for P2P handshake"), BackendError::Kind::Unavailable},
        {"refused by the peer", QStringLiteral("http://127.0.0.1:%1").arg(conflict.port()), QStringLiteral("127.0.0.1"), 409,
         QStringLiteral("already connected"), BackendError::Kind::Refused},
        {"nobody there", QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()), QStringLiteral("127.0.0.1"), 502,
         QStringLiteral("Could not reach peer - check network and URL"), BackendError::Kind::Unavailable},
        {"reply of the wrong type", QStringLiteral("http://127.0.0.1:%1").arg(wrongType.port()), QStringLiteral("127.0.0.1"),
         502, QStringLiteral("Peer reply field \"x25519_public_key\" is not a text"), BackendError::Kind::Refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the provider from SetUp for this case only; TearDown clears whichever one is
        // set last.
        LanAddressProvider::setCurrent(std::make_shared<FakeLan>(c.lanIp));
        try {
            test_support::waitFor(net().connectPeer(QStringLiteral("Peer"), c.url, {}));
            ADD_FAILURE() << "connected";
        } catch (const BackendError& e) {
            EXPECT_EQ(e.status(), c.status);
            EXPECT_EQ(QString::fromUtf8(e.what()), c.error);
            EXPECT_EQ(e.kind(), c.kind);
        }
        // A failed connection must leave nothing behind. This also lets the cases run one after
        // another without cleaning up.
        EXPECT_TRUE(ownPeers().isEmpty());
    }
}

// On a library without peers these calls give empty answers instead of errors: an empty list,
// nullopt for an address that is not HTTP, and 0 approvals. Only naming a peer that does not exist
// is an error.
TEST_F(PeerConnectTest, SimpleOperationsInNativeMode) {
    EXPECT_TRUE(test_support::waitFor(net().searchPeers(QStringLiteral("x"))).isEmpty());
    EXPECT_EQ(test_support::waitFor(net().fetchPeerLibraryUuid(QStringLiteral("relay://x"))), std::nullopt);
    EXPECT_EQ(test_support::waitFor(net().autoApproveAllPeers()), 0);
    EXPECT_TRUE(test_support::waitFor(net().getPendingPeers()).isEmpty());
    try {
        test_support::waitFor(net().updatePeerStatus(999, QStringLiteral("accepted")));
        ADD_FAILURE() << "an unknown peer took a status";
    } catch (const BackendError& e) {
        // The kind is what callers can act on, so it has to say NotFound and not just that
        // something failed.
        EXPECT_EQ(e.kind(), BackendError::Kind::NotFound) << e.what();
    }
    EXPECT_TRUE(api_test::logged(QString::fromUtf8("❌ updatePeerStatus error: ")));
}

TEST_F(PeerConnectTest, GivenKeysWinAndAFailedHandshakeFallsBackToTheRelay) {
    // The reply offers two keys and a library id, of which the invitation already holds one. The
    // values are merged field by field: x25519 stays "from-invitation", the other two are filled
    // in from the reply.
    FakeHttpServer peer([](const FakeRequest&) {
        return FakeReply{200, R"({"status":"accepted","x25519_public_key":"from-reply","ed25519_public_key":"ed-reply",)"
                              R"("library_uuid":"uuid-reply"})"};
    });
    PeerIdentity given;
    given.x25519PublicKey = QStringLiteral("from-invitation");
    const QString peerUrl = QStringLiteral("http://127.0.0.1:%1").arg(peer.port());
    EXPECT_EQ(test_support::waitFor(net().connectPeer(QStringLiteral("P"), peerUrl, given)).status, QStringLiteral("accepted"));
    QJsonArray mine = ownPeers();
    ASSERT_EQ(mine.size(), 1);
    EXPECT_EQ(mine[0][QStringLiteral("x25519_public_key")], QStringLiteral("from-invitation"));
    EXPECT_EQ(mine[0][QStringLiteral("ed25519_public_key")], QStringLiteral("ed-reply"));
    EXPECT_EQ(mine[0][QStringLiteral("library_uuid")], QStringLiteral("uuid-reply"));
    // The differing key does not stop the connection; it is only reported in the log.
    EXPECT_TRUE(api_test::logged(QStringLiteral("P2P Handshake: the peer's x25519_public_key differs")));
    // Removes the first peer so that the second half can again expect exactly one row.
    test_support::waitFor(net().deletePeer(mine[0][QStringLiteral("id")].toInt()));

    // Nobody answers at the network address: recorded through the relay, the address kept.
    FakeHttpServer relay([](const FakeRequest&) { return FakeReply{200, "{}"}; });
    PeerIdentity viaRelay;
    // Relay address and mailbox are enough for the fallback to be taken. Without them the same
    // dead address gives the 502 of FailuresAreTypedWithTheirStatus.
    viaRelay.relayUrl = QStringLiteral("http://127.0.0.1:%1").arg(relay.port());
    viaRelay.mailboxId = QStringLiteral("box-2");
    const QString gone = QStringLiteral("http://127.0.0.1:%1").arg(unusedPort());
    const PeerConnection r = test_support::waitFor(net().connectPeer(QStringLiteral("Far"), gone, viaRelay));
    EXPECT_EQ(r.status, QStringLiteral("accepted"));
    // False although nobody was reached, so this flag cannot be read as proof that the other
    // library knows of the connection.
    EXPECT_FALSE(r.undelivered);
    mine = ownPeers();
    ASSERT_EQ(mine.size(), 1);
    EXPECT_EQ(mine[0][QStringLiteral("url")], gone);
    EXPECT_EQ(relay.requests().size(), 0);  // no write token: nothing deposited
}

// HTTP mode: the configured server keeps the peers, with the login token; the directory hub is
// asked nothing.
TEST_F(PeerConnectTest, HttpModeGoesToTheConfiguredServerWithTheToken) {
    // The configured library's name is served separately because connecting first asks for it and
    // then sends it on as my_name.
    FakeHttpServer backend([](const FakeRequest& r) {
        if (r.target == QLatin1String("/api/config")) return FakeReply{200, R"({"name":"Mine"})"};
        return FakeReply{200, R"({"id":1,"status":"accepted"})"};
    });
    FakeHttpServer hub([](const FakeRequest&) { return FakeReply{200, R"({"id":1})"}; });
    QTemporaryDir dir;
    const QString envPath = dir.filePath(QStringLiteral(".env"));
    QFile env(envPath);
    ASSERT_TRUE(env.open(QIODevice::WriteOnly));
    // The hub address is pointed at a fake that would answer gladly, so a stray call would be
    // counted rather than lost on the network.
    env.write(QStringLiteral("HUB_URL=http://127.0.0.1:%1\n").arg(hub.port()).toUtf8());
    env.close();
    ASSERT_TRUE(env_config::load(envPath));
    _tokens.token = QStringLiteral("login-token");
    ApiService http(_tokens.source(), QStringLiteral("http://127.0.0.1:%1").arg(backend.port()));
    const std::unique_ptr<Backends> httpBackends = Backends::forMode(Backends::Mode::Http, http, test_support::core());
    PeersBackend& peers = httpBackends->peers();
    HubDirectoryBackend& directory = httpBackends->hubDirectory();
    // The peer's address is only handed to the configured server, which does the connecting; here
    // that server is a fake, and peerId is the id from its reply.
    EXPECT_EQ(test_support::waitFor(peers.connectPeer(QStringLiteral("Bob"), QStringLiteral("http://127.0.0.1:1"), {})).peerId, 1);
    test_support::waitFor(peers.deletePeer(3));
    // The directory hub is the core's in this process: HTTP mode has none.
    EXPECT_FALSE(directory.hubDirectoryAvailable());
    // Without a hub the sync reports -1 instead of throwing, whereas following a library throws.
    EXPECT_EQ(test_support::waitFor(directory.hubDirectorySyncCatalog()), -1);
    EXPECT_THROW(test_support::waitFor(directory.hubDirectoryFollow(QStringLiteral("n"))), BackendError);
    // The loaded values hold for the whole process. They are cleared before the ASSERT below,
    // which could leave the test early.
    env_config::clear();
    EXPECT_EQ(hub.requests().size(), 0);
    // Connecting takes two requests, first the one for the own name and then the connect itself;
    // the deletion is the third. The indexes below rest on this order.
    ASSERT_EQ(backend.requests().size(), 3);
    EXPECT_EQ(backend.requests()[1].target, QStringLiteral("/api/peers/connect"));
    const QJsonObject sent = QJsonDocument::fromJson(backend.requests()[1].body).object();
    EXPECT_EQ(sent.value(QStringLiteral("my_name")), QStringLiteral("Mine"));
    EXPECT_EQ(backend.requests()[2].target, QStringLiteral("/api/peers/3"));
    EXPECT_EQ(backend.requests()[2].method, QByteArray("DELETE"));
    for (const FakeRequest& request : backend.requests()) EXPECT_EQ(request.headers.value("authorization"), QByteArray("Bearer login-token"));
}

// The peer operations of the core, called the way the application calls them.
TEST_F(PeerConnectTest, CoreOpsAnswerWithoutPanics) {
    // Before setup there is no relay configuration, and this is an empty answer, not an error.
    EXPECT_EQ(test_support::waitFor(core_api::getRelayConfigFfi()), std::nullopt);
    HttpClient local(HttpClient::Options{QStringLiteral("http://127.0.0.1:%1").arg(_port), std::nullopt, std::nullopt});
    HttpRequest setup;
    setup.method = "POST";
    setup.path = QStringLiteral("/api/peers/relay/setup");
    setup.jsonBody = QJsonObject{{QStringLiteral("relay_url"), QStringLiteral("http://127.0.0.1:9")}};
    ASSERT_EQ(test_support::waitFor(local.send(setup)).statusCode, 200);
    const auto relay = test_support::waitFor(core_api::getRelayConfigFfi());
    ASSERT_TRUE(relay);
    EXPECT_EQ(relay->relayUrl, "http://127.0.0.1:9");
    // The setup request names only the address, so the write token has to come from the setup
    // itself.
    EXPECT_FALSE(relay->writeToken.empty());

    // Three operations on a peer that does not exist fail in three ways: a text code, a false, and
    // an exception. Callers have to handle each in its own form.
    EXPECT_EQ(test_support::waitFor(core_api::tryPeerCatalogDeltaDetailed(12345)), QStringLiteral("error:unknown_peer"));
    EXPECT_FALSE(test_support::waitFor(core_api::tryPeerAvatarPull(12345)));
    EXPECT_THROW(test_support::waitFor(core_api::setPeerDeltaCursor(12345, 1)), std::exception);
}

}  // namespace
