// Two libraries that do not reach each other directly: B reads A's manifest and catalogue pages
// through the relay mailboxes of a real hub on 127.0.0.1. The hub holds only sealed texts.

#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/http/http_server.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"
#include "corewire/function_ids.h"
#include "hub/hub_routes.h"
#include "hub/mailbox_store.h"

namespace {

using namespace core_test;
using nlohmann::json;
namespace fn = corewire::fn;

class RelayedLibrary final {
public:
    RelayedLibrary(const std::string& name, const std::string& uuid) : _name(name) {
        _rt.setPostFn(&MessageLog::post);
        _rt.openDatabase(_dir.path() / "library.sqlite");
        EXPECT_EQ(callOp(_rt, fn::updateLibraryNameFfi, stringArg(name)).action, 0);
        EXPECT_EQ(callOp(_rt, fn::initIdentityFfi, stringArg(uuid)).action, 0);
        _rt.httpServer().setBindHost("127.0.0.1");
        _port = _rt.httpServer().start(0);
    }
    ~RelayedLibrary() { _rt.shutdown(); }
    json send(const std::string& method, const std::string& path, const json& body = nullptr, int* status = nullptr) {
        httplib::Client client("127.0.0.1", _port);
        client.set_read_timeout(60, 0);
        const std::string text = body.is_null() ? "" : body.dump();
        auto r = method == "GET" ? client.Get(path) : client.Post(path, text, "application/json");
        if (status) *status = r ? r->status : 0;
        return r ? json::parse(r->body, nullptr, false) : json();
    }
    const std::string& name() const { return _name; }

private:
    TempDir _dir;
    core::Runtime _rt{allOps(), 2};
    std::string _name;
    uint16_t _port = 0;
};

class RelayHub final {
public:
    RelayHub() : _store(_dir.path() / "hub.sqlite") {
        hub::registerHubRoutes(_server, _store);
        _server.setLogger([this](const hub::http::Request& req, const hub::http::Response&) { _seen += req.body; });
        _port = _server.start("127.0.0.1", 0);
    }
    ~RelayHub() {
        _server.stop();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    std::string seen() {
        std::lock_guard lock(_mutex);
        return _seen;
    }

private:
    TempDir _dir;
    hub::MailboxStore _store;
    hub::http::Server _server;
    int _port = 0;
    std::mutex _mutex;
    std::string _seen;  // every request body the hub received
};

// Connects `from` to `to` as the application does, both without a reachable address: only the
// relay fields and keys travel.
void connectThroughRelay(RelayedLibrary& from, RelayedLibrary& to) {
    const json config = from.send("GET", "/api/config");
    json hello{{"name", from.name()}, {"url", ""}};
    for (const char* key : {"library_uuid", "ed25519_public_key", "x25519_public_key", "relay_url", "mailbox_id",
                            "relay_write_token"}) {
        if (config.contains(key) && config[key].is_string()) hello[key] = config[key];
    }
    const json reply = to.send("POST", "/api/peers/incoming", hello);
    json record = reply;
    record["name"] = to.name();
    record["url"] = "";
    record.erase("status");
    int status = 0;
    from.send("POST", "/api/peers/connect", record, &status);
    ASSERT_EQ(status, 200);
}

TEST(RelayRoundTrip, BReadsAsManifestAndPagesThroughTheHub) {
    setenv("SHELVIO_RELAY_WAIT_MS", "20000", 1);
    RelayHub hubServer;
    RelayedLibrary a("Alice's books", "aaaaaaaa-0000-4000-8000-000000000001");
    RelayedLibrary b("Bob's books", "bbbbbbbb-0000-4000-8000-000000000002");
    for (RelayedLibrary* lib : {&a, &b}) {
        int status = 0;
        const json r = lib->send("POST", "/api/peers/relay/setup", json{{"relay_url", hubServer.url()}}, &status);
        ASSERT_EQ(status, 200) << r;
        EXPECT_TRUE(r["registered"]);
        EXPECT_FALSE(r.contains("relay_write_token"));
    }
    for (int i = 0; i < 3; ++i) a.send("POST", "/api/books", json{{"title", "Secret title " + std::to_string(i)}, {"owned", true}});
    connectThroughRelay(b, a);
    connectThroughRelay(a, b);
    const int peerA = b.send("GET", "/api/peers")["data"][0]["id"];

    // A polls its mailbox as its application would while B waits.
    std::atomic<bool> done{false};
    std::thread poller([&] {
        while (!done) {
            a.send("POST", "/api/relay/poll_now");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    int status = 0;
    const json manifest = b.send("POST", "/api/peers/relay/library_request",
                                 json{{"peer_id", peerA}, {"request_type", "manifest"}}, &status);
    EXPECT_EQ(status, 200) << manifest;
    EXPECT_EQ(manifest["total"], 3);
    EXPECT_EQ(manifest["library_uuid"], "aaaaaaaa-0000-4000-8000-000000000001");
    const json page1 = b.send("POST", "/api/peers/relay/library_request",
                              json{{"peer_id", peerA}, {"request_type", "page"}, {"cursor", 0}, {"limit", 2}}, &status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(page1["books"].size(), 2u);
    EXPECT_EQ(page1["next_cursor"], 2);
    const json page2 = b.send("POST", "/api/peers/relay/library_request",
                              json{{"peer_id", peerA}, {"request_type", "page"}, {"cursor", 2}, {"limit", 2}}, &status);
    EXPECT_EQ(page2["books"].size(), 1u);
    EXPECT_TRUE(page2["next_cursor"].is_null());
    done = true;
    poller.join();

    // The hub saw sealed texts only, and never a read token in a message.
    EXPECT_EQ(hubServer.seen().find("Secret title"), std::string::npos);
    const json relayStatus = b.send("GET", "/api/relay/status");
    EXPECT_TRUE(relayStatus["reachable"]);
    EXPECT_EQ(relayStatus.dump().find("token"), std::string::npos);

    // A peer without relay fields: 502 peer_unreachable at once.
    const json nobodyPeer = b.send("POST", "/api/peers/connect", json{{"name", "Nobody"}, {"url", "http://127.0.0.1:9"}}, &status);
    ASSERT_EQ(status, 200) << nobodyPeer;
    const int nobody = nobodyPeer["id"];
    b.send("POST", "/api/peers/relay/library_request", json{{"peer_id", nobody}, {"request_type", "page"}}, &status);
    EXPECT_EQ(status, 502);
}

}  // namespace
