// The cover proxy fetches covers only from known peers' base addresses, for plain book ids.

#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/http/http_server.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"

namespace {

using namespace core_test;
using nlohmann::json;

// A peer serving one cover image and recording what it was asked.
class CoverPeer final {
public:
    // The constructor returns only once the server is running, so a test can hand out url() at
    // once. Binding comes before the thread starts because url() needs the port the system chose.
    CoverPeer() {
        _server.Get(R"(/api/books/([^/]+)/cover)", [this](const httplib::Request& req, httplib::Response& res) {
            ++calls;
            // Set before the reply goes out, so a test may read it after the proxied request has
            // returned.
            last = req.path;
            // Id 5 is an image of six bytes (the length is explicit: two raw bytes and "jpeg"), 6
            // answers 200 with a type that is no image, and other ids are 404.
            if (req.matches[1] == "5") res.set_content(std::string("\xFF\xD8jpeg", 6), "image/jpeg");
            else if (req.matches[1] == "6") res.set_content("<html>", "text/html");
            else res.status = 404;
        });
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        while (!_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~CoverPeer() {
        // stop() makes listen_after_bind() return; without it the join would wait forever.
        _server.stop();
        _thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    std::atomic<int> calls{0};
    std::string last;

private:
    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
};

// Percent-encodes everything but the unreserved characters, so a whole URL or an odd id stays one
// query value: "5?x=1" becomes "5%3Fx%3D1".
std::string encoded(const std::string& text) {
    std::string out;
    // Unsigned, since isalnum() takes no negative values other than EOF and %02X must give two
    // digits for bytes above 0x7F.
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += char(c);
        else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

}  // namespace

TEST(CoverProxy, KnownPeersOnlyAndPlainIds) {
    TempDir dir;
    core::Runtime rt(allOps(), 2);
    rt.setPostFn(&MessageLog::post);
    rt.openDatabase(dir.path() / "library.sqlite");
    rt.httpServer().setBindHost("127.0.0.1");
    const int port = rt.httpServer().start(0);
    httplib::Client client("127.0.0.1", port);
    client.set_bearer_token_auth(rt.httpServer().ownerSecret());
    // Both serve a cover for id 5, but only `peer` is registered below, so a 404 for the stranger
    // comes from the proxy and not from a missing cover.
    CoverPeer peer;
    CoverPeer stranger;
    const auto added = client.Post("/api/peers/connect", json{{"name", "A"}, {"url", peer.url()}}.dump(), "application/json");
    ASSERT_TRUE(added);
    ASSERT_EQ(added->status, 200) << added->body;

    struct Case {
        const char* name;
        std::string query;
        int status;
        // Tells apart equal statuses: 404 with one call is the peer's own answer, 404 with none
        // means that the proxy refused before asking.
        int peerCalls;
    };
    const Case cases[] = {
        {"known peer", "peer_url=" + encoded(peer.url()) + "&book_id=5", 200, 1},
        {"known peer, no image", "peer_url=" + encoded(peer.url()) + "&book_id=6", 502, 1},
        {"known peer, no cover", "peer_url=" + encoded(peer.url()) + "&book_id=7", 404, 1},
        {"unknown peer", "peer_url=" + encoded(stranger.url()) + "&book_id=5", 404, 0},
        {"id with a path", "peer_url=" + encoded(peer.url()) + "&book_id=" + encoded("../../admin"), 400, 0},
        {"id with a query", "peer_url=" + encoded(peer.url()) + "&book_id=" + encoded("5?x=1"), 400, 0},
        {"not a base address", "peer_url=" + encoded("file:///etc/passwd") + "&book_id=5", 400, 0},
        {"missing id", "peer_url=" + encoded(peer.url()), 400, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counters run on over the cases, so each case checks the difference, over both peers.
        const int before = peer.calls + stranger.calls;
        const auto r = client.Get("/api/peers/cover-proxy?" + c.query);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << r->body;
        EXPECT_EQ(peer.calls + stranger.calls - before, c.peerCalls);
        if (c.status == 200) {
            EXPECT_EQ(r->get_header_value("Content-Type"), "image/jpeg");
            EXPECT_EQ(r->body, std::string("\xFF\xD8jpeg", 6));
            EXPECT_EQ(peer.last, "/api/books/5/cover");
        }
    }
    rt.shutdown();
}
