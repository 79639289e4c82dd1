// The network backend against the real core in both modes (in this process, and the standalone
// server over HTTP): this library's relay, the request lists, the stored copies of peer
// catalogues and the refusals, typed alike; the directory hub only where the core is in
// this process.

#include <gtest/gtest.h>

#include "backends/backend_error.h"
#include "backends/backends.h"
#include "backends/network_backend.h"
#include "catalog_backends.h"
#include "fake_http_server.h"
#include "support/async_test.h"
#include "support/log_capture.h"

namespace {

using test_support::CatalogBackend;
using test_support::CatalogMode;

class NetworkBackendTest : public ::testing::TestWithParam<CatalogMode> {
protected:
    void SetUp() override { _backend = std::make_unique<CatalogBackend>(GetParam()); }
    void TearDown() override { _backend.reset(); }

    NetworkBackend& network() { return _backend->backends().network(); }

    test_support::LogCapture _log;
    std::unique_ptr<CatalogBackend> _backend;
};

INSTANTIATE_TEST_SUITE_P(BothModes, NetworkBackendTest, ::testing::Values(CatalogMode::Native, CatalogMode::Http));

TEST_P(NetworkBackendTest, TheRelayItsConfigurationAndItsRemoval) {
    EXPECT_EQ(test_support::waitFor(network().getRelayConfig()), std::nullopt);
    // A relay that is down now is tried again at the next poll: the set-up stands.
    const QString relay = QStringLiteral("http://127.0.0.1:%1").arg(unusedPort());
    const RelayConfig made = test_support::waitFor(network().setupRelay(relay + QLatin1Char('/')));
    EXPECT_EQ(made.relayUrl, relay);
    EXPECT_FALSE(made.mailboxId.isEmpty());
    // ...but it holds no mailbox yet, nothing to publish.
    EXPECT_FALSE(made.registered);
    const std::optional<RelayConfig> stored = test_support::waitFor(network().getRelayConfig());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->mailboxId, made.mailboxId);
    // The same relay keeps its mailbox.
    EXPECT_EQ(test_support::waitFor(network().setupRelay(relay)).mailboxId, made.mailboxId);
    test_support::waitFor(network().logRelayStatus());
    // The reply is logged with its status and the mailbox id cut to its first 8 characters.
    const QStringList& lines = test_support::LogCapture::lines();
    const auto setup = std::find_if(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith(QStringLiteral("Relay setup: 200 ")); });
    ASSERT_NE(setup, lines.end());
    EXPECT_TRUE(setup->contains(made.mailboxId.left(8) + QStringLiteral("...")));
    EXPECT_FALSE(setup->contains(made.mailboxId));
    test_support::waitFor(network().disconnectRelay());
    EXPECT_EQ(test_support::waitFor(network().getRelayConfig()), std::nullopt);
}

TEST_P(NetworkBackendTest, EmptyListsAndTypedRefusals) {
    EXPECT_TRUE(test_support::waitFor(network().getIncomingRequests()).isEmpty());
    EXPECT_TRUE(test_support::waitFor(network().getOutgoingRequests()).isEmpty());
    test_support::waitFor(network().syncOutgoingRequests());
    EXPECT_TRUE(test_support::waitFor(network().getCachedPeerBooks(QStringLiteral("http://127.0.0.1:9"))).books.isEmpty());
    test_support::waitFor(network().cleanupStalePeerBooksCache());
    EXPECT_EQ(test_support::waitFor(network().requestPeerManifest(4242)), std::nullopt);

    const struct {
        const char* name;
        std::function<QCoro::Task<>(NetworkBackend&)> call;
        BackendError::Kind kind;
    } cases[] = {
        {"renaming an unknown peer",
         [](NetworkBackend& n) -> QCoro::Task<> { co_await n.updatePeerDisplayName(4242, QStringLiteral("X")); },
         BackendError::Kind::NotFound},
        {"an address that is not one",
         [](NetworkBackend& n) -> QCoro::Task<> { co_await n.updatePeerUrl(4242, QStringLiteral("not a url"), std::nullopt); },
         BackendError::Kind::Refused},
        {"a relay that is not an address",
         [](NetworkBackend& n) -> QCoro::Task<> { co_await n.setupRelay(QStringLiteral("ftp://x")); }, BackendError::Kind::Refused},
        {"books for an unknown peer",
         [](NetworkBackend& n) -> QCoro::Task<> { co_await n.cachePeerBooks(4242, {}, true); }, BackendError::Kind::NotFound},
        {"answering an unknown request",
         [](NetworkBackend& n) -> QCoro::Task<> { co_await n.updateRequestStatus(QStringLiteral("nope"), QStringLiteral("accepted")); },
         BackendError::Kind::NotFound},
    };
    for (const auto& c : cases) {
        try {
            test_support::waitFor(c.call(network()));
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const BackendError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << e.what();
            EXPECT_STRNE(e.what(), "") << c.name;
        }
    }
}

TEST_P(NetworkBackendTest, TheDirectoryHubOnlyThroughTheCoreInThisProcess) {
    if (GetParam() == CatalogMode::Native) {
        // Not registered anywhere: nothing to read, and a placeholder node is never asked for.
        EXPECT_EQ(test_support::waitFor(network().hubDirectoryGetConfig()), std::nullopt);
        EXPECT_EQ(test_support::waitFor(network().hubDirectoryGetProfile(QStringLiteral("peer_3"))), std::nullopt);
        return;
    }
    EXPECT_FALSE(network().hubDirectoryAvailable());
    EXPECT_EQ(test_support::waitFor(network().hubDirectoryGetConfig()), std::nullopt);
    EXPECT_TRUE(test_support::waitFor(network().hubDirectoryListFollowers()).empty());
    QString why;
    EXPECT_FALSE(test_support::waitFor(network().hubDirectoryImportWriteToken(QStringLiteral("n"), QStringLiteral("t"), &why)));
    EXPECT_FALSE(why.isEmpty());
    try {
        test_support::waitFor(network().hubDirectoryCreateBorrowRequest(QStringLiteral("n"), QStringLiteral("978"), QStringLiteral("T")));
        ADD_FAILURE() << "a borrow request without the core";
    } catch (const BackendError& e) {
        EXPECT_EQ(e.kind(), BackendError::Kind::Unsupported);
    }
}

}  // namespace
