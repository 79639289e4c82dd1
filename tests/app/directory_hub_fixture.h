#pragma once

// The directory provider tests' ground: the real stand-in core on a temporary database, a real
// shelvio-hub process on loopback, secrets in memory and this library registered as kNode.

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>

#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include "backends/http_peer_sync_backend.h"
#include "backends/http_peers_backend.h"
#include "backends/http_relay_backend.h"
#include "backends/hub_directory_backend.h"
#include "backends/native_hub_directory_backend.h"
#include "state/hub_directory_parts.h"
#include "backends/native_peers_backend.h"
#include "backends/native_relay_backend.h"
#include "core_bridge/api/lifecycle_api.h"
#include "corewire/records/core_hub.h"
#include "platform/http_types.h"
#include "platform/secure_store.h"
#include "services/api_service.h"
#include "services/auth_service.h"
#include "services/ffi_service.h"
#include "support/async_test.h"
#include "support/hub_node_proof.h"
#include "support/log_capture.h"
#include "support/real_core_fixture.h"
#include "support/test_core.h"
#include "hub_process.h"

namespace hub_directory_test {

using test_support::LogCapture;

inline const QString kNode = QStringLiteral("cccccccc-0000-4000-8000-00000000000c");

// The hub with what the directory tests ask of it straight, as other libraries and devices would.
class DirectoryHub final : public test_support::HubProcess {
public:
    // How many requests the hub logged whose "METHOD path status" line starts with `prefix`.
    int requests(const std::string& prefix) {
        _log += process().readAllStandardError().toStdString();
        int n = 0;
        size_t at = 0;
        while (at < _log.size()) {
            const size_t end = _log.find('\n', at);
            const std::string line = _log.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (line.rfind(prefix, 0) == 0) ++n;
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return n;
    }
    // The registration the hub keeps for a node, read with its write token; null when refused.
    nlohmann::json config(const QString& nodeId, const QString& token) {
        httplib::Client client("127.0.0.1", port());
        client.set_bearer_token_auth(token.toStdString());
        auto r = client.Get(("/directory/v1/nodes/" + nodeId.toStdString() + "/config").c_str());
        if (!r || r->status != 200) return nullptr;
        return nlohmann::json::parse(r->body, nullptr, false);
    }
    // The hub's entry of a node, as anyone reads it; null when it has none.
    nlohmann::json node(const QString& nodeId) {
        httplib::Client client("127.0.0.1", port());
        auto r = client.Get(("/directory/v1/nodes/" + nodeId.toStdString()).c_str());
        if (!r || r->status != 200) return nullptr;
        const nlohmann::json body = nlohmann::json::parse(r->body, nullptr, false);
        return body.contains("node") ? body["node"] : body;
    }
    // What another device of the same library does: recover with the code, revoking our token.
    bool recoverElsewhere(const QString& code) {
        httplib::Client client("127.0.0.1", port());
        const nlohmann::json body{{"recovery_code", code.toStdString()}};
        auto r = client.Post(("/directory/v1/nodes/" + kNode.toStdString() + "/recover").c_str(), body.dump(),
                             "application/json");
        return r && r->status == 200;
    }
    // Another library registered straight at the hub; its write token.
    std::string registerNode(const std::string& nodeId, const std::string& x25519) {
        httplib::Client client("127.0.0.1", port());
        const nlohmann::json body{{"node_id", nodeId},          {"display_name", "Bob's shelf"}, {"book_count", 0},
                                  {"is_listed", true},           {"requires_approval", false},    {"accept_from", "everyone"},
                                  {"allow_borrowing", false},    {"x25519_public_key", x25519}};
        auto r = client.Post("/directory/v1/nodes", test_support::withKeyProof(client, body).dump(), "application/json");
        if (!r || r->status != 201) return {};
        return nlohmann::json::parse(r->body).value("write_token", std::string());
    }
    bool follow(const std::string& token, const std::string& nodeId) {
        httplib::Client client("127.0.0.1", port());
        client.set_bearer_token_auth(token);
        auto r = client.Post("/directory/v1/follows", nlohmann::json{{"node_id", nodeId}}.dump(), "application/json");
        return r && (r->status == 201 || r->status == 200);
    }
    // The sealed card the follower holds of the library it follows, empty when none.
    std::string sealedCardFor(const std::string& token) {
        httplib::Client client("127.0.0.1", port());
        client.set_bearer_token_auth(token);
        auto r = client.Get("/directory/v1/follows/following");
        if (!r || r->status != 200) return "error";
        const nlohmann::json follows = nlohmann::json::parse(r->body).value("follows", nlohmann::json::array());
        if (follows.empty()) return "none";
        const nlohmann::json card = follows[0].value("encrypted_contact", nlohmann::json());
        return card.is_string() ? card.get<std::string>() : std::string();
    }

private:
    std::string _log;
};

inline corewire::CoreRegisterParams params(bool listed) {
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
        ASSERT_TRUE(_hub.started());
        test_support::waitFor(core_api::setHubUrlFfi(_hub.url()));
        test_support::core().markInitialized();
        // This library is the node the tests register.
        test_support::waitFor(_auth.setLibraryUuidDualWrite(kNode));
    }
    void TearDown() override {
        test_support::waitFor(_auth.clearLibraryUuidBothStores());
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
    FfiService& _ffi = test_support::core();
    NativeHubDirectoryBackend _hubDirectory{_ffi};
    NativePeersBackend _peers{[](HttpRequest r) { return ApiService::sendToLocalServer(std::move(r)); }};
    NativeRelayBackend _relay{[](HttpRequest r) { return ApiService::sendToLocalServer(std::move(r)); }};
    HubDirectoryBackends _net{_hubDirectory, _peers, _relay};
    AuthService _auth;
};

}  // namespace hub_directory_test
