// The network backend against the real core in both modes (in this process, and the standalone
// server over HTTP): this library's relay, the request lists, the stored copies of peer
// catalogues and the refusals, typed alike; the directory hub only where the core is in
// this process.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include "backends/backend_error.h"
#include "backends/backends.h"
#include "backends/hub_directory_backend.h"
#include "backends/peer_requests_backend.h"
#include "backends/peers_backend.h"
#include "backends/relay_backend.h"
#include "backends/peer_catalogue_backend.h"
#include "backends/profile_backend.h"
#include "catalog_backends.h"
#include "fake_http_server.h"
#include "platform/env_config.h"
#include "platform/http_client.h"
#include "support/async_test.h"
#include "support/log_capture.h"

namespace {

using test_support::CatalogBackend;
using test_support::CatalogMode;

// Runs the tests below once for each mode, against a core that SetUp creates afresh, so nothing
// one test stores is there for the next. The tests reach that core through the accessors and block
// on each task with waitFor, which returns its result or rethrows its failure as a BackendError.
// Within a test the steps build on each other: a relay is set up before it is read back, and a
// peer knocks before it can be approved.
class NetworkBackendTest : public ::testing::TestWithParam<CatalogMode> {
protected:
    void SetUp() override { _backend = std::make_unique<CatalogBackend>(GetParam()); }
    void TearDown() override { _backend.reset(); }

    // These accessors dereference _backend, so they work only between SetUp and TearDown; it is
    // null before and after.
    PeersBackend& peers() { return _backend->backends().peers(); }
    PeerRequestsBackend& peerRequests() { return _backend->backends().peerRequests(); }
    RelayBackend& relay() { return _backend->backends().relay(); }
    HubDirectoryBackend& hubDirectory() { return _backend->backends().hubDirectory(); }
    PeerCatalogueBackend& catalogues() { return _backend->backends().peerCatalogues(); }

    // Declared ahead of _backend so that it exists before SetUp builds the core and is still there
    // when TearDown destroys it.
    test_support::LogCapture _log;
    std::unique_ptr<CatalogBackend> _backend;
};

// Each TEST_P runs with both values. A new test must hold in both modes or branch on GetParam().
INSTANTIATE_TEST_SUITE_P(BothModes, NetworkBackendTest, ::testing::Values(CatalogMode::Native, CatalogMode::Http));

TEST_P(NetworkBackendTest, TheRelayItsConfigurationAndItsRemoval) {
    // Having no relay is an ordinary answer, an empty optional, and not a failure.
    EXPECT_EQ(test_support::waitFor(relay().getRelayConfig()), std::nullopt);
    // A relay that is down now is tried again at the next poll: the set-up stands.
    const QString relayUrl = QStringLiteral("http://127.0.0.1:%1").arg(unusedPort());
    const RelayConfig made = test_support::waitFor(relay().setupRelay(relayUrl + QLatin1Char('/')));
    EXPECT_EQ(made.relayUrl, relayUrl);
    EXPECT_FALSE(made.mailboxId.isEmpty());
    // ...but it holds no mailbox yet, nothing to publish.
    EXPECT_FALSE(made.registered);
    // Read back separately, to show that the mailbox was stored and not just returned by the
    // set-up.
    const std::optional<RelayConfig> stored = test_support::waitFor(relay().getRelayConfig());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->mailboxId, made.mailboxId);
    // The same relay keeps its mailbox.
    EXPECT_EQ(test_support::waitFor(relay().setupRelay(relayUrl)).mailboxId, made.mailboxId);
    test_support::waitFor(relay().logRelayStatus());
    // The reply is logged with its status and the mailbox id cut to its first 8 characters.
    const QStringList& lines = test_support::LogCapture::lines();
    // The first matching line will do: both set-ups above gave the same mailbox id.
    const auto setup = std::find_if(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith(QStringLiteral("Relay setup: 200 ")); });
    ASSERT_NE(setup, lines.end());
    EXPECT_TRUE(setup->contains(made.mailboxId.left(8) + QStringLiteral("...")));
    // For an id such as "abcdefgh1234" the line must hold "abcdefgh..." and nowhere the whole id.
    EXPECT_FALSE(setup->contains(made.mailboxId));
    test_support::waitFor(relay().disconnectRelay());
    EXPECT_EQ(test_support::waitFor(relay().getRelayConfig()), std::nullopt);
}

TEST_P(NetworkBackendTest, EmptyListsAndTypedRefusals) {
    EXPECT_TRUE(test_support::waitFor(peerRequests().getIncomingRequests()).isEmpty());
    EXPECT_TRUE(test_support::waitFor(peerRequests().getOutgoingRequests()).isEmpty());
    // With no outgoing requests the sync must still finish normally; an exception here would fail
    // the test.
    test_support::waitFor(peerRequests().syncOutgoingRequests());
    EXPECT_TRUE(test_support::waitFor(catalogues().getCachedPeerBooks(QStringLiteral("http://127.0.0.1:9"))).books.isEmpty());
    test_support::waitFor(catalogues().cleanupStalePeerBooksCache());
    // Asking an unknown peer for its manifest yields nothing, while changing the same unknown id
    // in the table below is refused with NotFound.
    EXPECT_EQ(test_support::waitFor(catalogues().requestPeerManifest(4242)), std::nullopt);

    // Each row pairs a call with the kind of error it must raise in either mode. The bad address
    // is given for a peer that doesn't exist either, and Refused is expected: the address fault
    // outranks the unknown id.
    const struct {
        const char* name;
        std::function<QCoro::Task<>(Backends&)> call;
        BackendError::Kind kind;
    } cases[] = {
        {"renaming an unknown peer",
         [](Backends& b) -> QCoro::Task<> { co_await b.peers().updatePeerDisplayName(4242, QStringLiteral("X")); },
         BackendError::Kind::NotFound},
        {"an address that is not one",
         [](Backends& b) -> QCoro::Task<> { co_await b.peers().updatePeerUrl(4242, QStringLiteral("not a url"), std::nullopt); },
         BackendError::Kind::Refused},
        {"a relay that is not an address",
         [](Backends& b) -> QCoro::Task<> { co_await b.relay().setupRelay(QStringLiteral("ftp://x")); }, BackendError::Kind::Refused},
        {"books for an unknown peer",
         [](Backends& b) -> QCoro::Task<> { co_await b.peerCatalogues().cachePeerBooks(4242, {}, true); }, BackendError::Kind::NotFound},
        {"answering an unknown request",
         [](Backends& b) -> QCoro::Task<> { co_await b.peerRequests().updateRequestStatus(QStringLiteral("nope"), QStringLiteral("accepted")); },
         BackendError::Kind::NotFound},
    };
    for (const auto& c : cases) {
        try {
            test_support::waitFor(c.call(_backend->backends()));
            // Reached only if the call succeeded. It records the failure without leaving the test,
            // so the remaining rows still run.
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const BackendError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << e.what();
            EXPECT_STRNE(e.what(), "") << c.name;
        }
    }
}

// The peers are the library's core's, on this machine or on the configured server: listed,
// waiting for approval, approved, connected and removed there, never at the directory hub.
TEST_P(NetworkBackendTest, ThePeersAreTheCoresOwnInEitherMode) {
    // Stands in for the directory hub and records what it is asked; the last check of the test
    // relies on that record being empty.
    FakeHttpServer hub([](const FakeRequest&) { return FakeReply{404, R"({"error":"not here"})"}; });
    QTemporaryDir dir;
    QFile env(dir.filePath(QStringLiteral(".env")));
    ASSERT_TRUE(env.open(QIODevice::WriteOnly));
    env.write(QStringLiteral("HUB_URL=http://127.0.0.1:%1\n").arg(hub.port()).toUtf8());
    // Closing flushes the buffered line to disk, so the load that follows reads it whole.
    env.close();
    ASSERT_TRUE(env_config::load(env.fileName()));

    ProfileUpdate validation;
    validation.enabledModules = QStringList{QStringLiteral("connection_validation")};
    // Must come before the knock: with this module enabled, the new peer is expected to wait for
    // approval.
    test_support::waitFor(_backend->backends().profile().updateProfile(validation));
    // A library knocking at the door, as its handshake does.
    HttpClient door(HttpClient::Options{QStringLiteral("http://127.0.0.1:%1").arg(_backend->port())});
    HttpRequest hello;
    hello.method = "POST";
    hello.path = QStringLiteral("/api/peers/incoming");
    hello.jsonBody = QJsonObject{{"name", "Knocking"}, {"url", "http://127.0.0.1:9"}, {"library_uuid", "uuid-knocking"}};
    // Only the standalone server gets the bearer token; the core in this process is called at its
    // port without one.
    if (GetParam() == CatalogMode::Http) hello.headers.append({"Authorization", "Bearer " + CatalogBackend::serverToken().toUtf8()});
    ASSERT_LT(test_support::waitFor(door.send(hello)).statusCode, 300);

    const QList<Peer> waiting = test_support::waitFor(peers().getPendingPeers());
    ASSERT_EQ(waiting.size(), 1);
    EXPECT_EQ(waiting[0].name, QStringLiteral("Knocking"));
    EXPECT_EQ(waiting[0].direction, QStringLiteral("incoming"));
    EXPECT_EQ(test_support::waitFor(peers().readPendingPeers()).size(), 1);
    // Approval is a change of status: the same record leaves the pending list and shows up among
    // the peers further down.
    test_support::waitFor(peers().updatePeerStatus(waiting[0].id, QStringLiteral("active")));
    EXPECT_TRUE(test_support::waitFor(peers().readPendingPeers()).isEmpty());

    // This peer has no direct address, only a relay and a mailbox. Nothing is expected to answer
    // at that port, so connecting must succeed without reaching the relay.
    PeerIdentity relayOnly;
    relayOnly.libraryUuid = QStringLiteral("uuid-far");
    relayOnly.relayUrl = QStringLiteral("http://127.0.0.1:%1").arg(unusedPort());
    relayOnly.mailboxId = QStringLiteral("box-far");
    test_support::waitFor(peers().connectPeer(QStringLiteral("Far"), QString(), relayOnly));
    QList<Peer> listed = test_support::waitFor(peers().getPeers());
    QStringList names;
    for (const Peer& p : listed) names << p.name;
    // Sorted so that the check doesn't depend on the order in which the core lists its peers.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Far"), QStringLiteral("Knocking")}));
    // Deleting while looping is fine, as the loop walks the list already fetched; it is read again
    // afterwards.
    for (const Peer& p : listed) {
        if (p.name == QLatin1String("Far")) test_support::waitFor(peers().deletePeer(p.id));
    }
    listed = test_support::waitFor(peers().getPeers());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].name, QStringLiteral("Knocking"));
    env_config::clear();
    // A call that strayed to the hub would be counted here even though it was answered with 404.
    EXPECT_EQ(hub.requests().size(), 0);
}

TEST_P(NetworkBackendTest, TheDirectoryHubOnlyThroughTheCoreInThisProcess) {
    if (GetParam() == CatalogMode::Native) {
        // Not registered anywhere: nothing to read, and a placeholder node is never asked for.
        EXPECT_EQ(test_support::waitFor(hubDirectory().hubDirectoryGetConfig()), std::nullopt);
        EXPECT_EQ(test_support::waitFor(hubDirectory().hubDirectoryGetProfile(QStringLiteral("peer_3"))), std::nullopt);
        return;
    }
    // From here on the core is the standalone server. Reads come back empty and the token import
    // returns false with a reason in why, but a borrow request throws Unsupported.
    EXPECT_FALSE(hubDirectory().hubDirectoryAvailable());
    EXPECT_EQ(test_support::waitFor(hubDirectory().hubDirectoryGetConfig()), std::nullopt);
    EXPECT_TRUE(test_support::waitFor(hubDirectory().hubDirectoryListFollowers()).empty());
    QString why;
    EXPECT_FALSE(test_support::waitFor(hubDirectory().hubDirectoryImportWriteToken(QStringLiteral("n"), QStringLiteral("t"), &why)));
    EXPECT_FALSE(why.isEmpty());
    try {
        test_support::waitFor(hubDirectory().hubDirectoryCreateBorrowRequest(QStringLiteral("n"), QStringLiteral("978"), QStringLiteral("T")));
        ADD_FAILURE() << "a borrow request without the core";
    } catch (const BackendError& e) {
        EXPECT_EQ(e.kind(), BackendError::Kind::Unsupported);
    }
}

}  // namespace
