// Library B keeps its copy of A's catalogue: full read, 304 while nothing changed, deltas after
// A changes, a full read again when A no longer knows B's cursor, and the copy and cursor kept
// across a restart of B. A scripted peer gives the answers a real core never gives. Syncs are
// for connected peers, asked by the owner or the peer itself, one per peer at a time, bounded
// in bytes, memory and time, and never hold the server's workers.

#include <gtest/gtest.h>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/database.h"
#include "core/http/http_server.h"
#include "core/http/peer_catalog_sync.h"
#include "core/http/peer_sync_queue.h"
#include "core/http/route_db.h"
#include "core/db/peers_store.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"
#include "corewire/function_ids.h"
#include "corewire/wire_writer.h"
#include "support/raw_http.h"

namespace {

using namespace core_test;
using nlohmann::json;
namespace fn = corewire::fn;

struct SyncReply {
    int status = 0;
    json body;
};

class SyncingLibrary final {
public:
    SyncingLibrary(std::filesystem::path dir, const std::string& name, const std::string& uuid) : _dir(std::move(dir)) {
        _rt = std::make_unique<core::Runtime>(allOps(), 2);
        _port = openServedLibrary(*_rt, _dir / "library.sqlite", name, uuid);
        _client = std::make_unique<httplib::Client>("127.0.0.1", _port);
        _client->set_bearer_token_auth(_rt->httpServer().ownerSecret());
        _client->set_read_timeout(60, 0);
    }
    ~SyncingLibrary() {
        _client.reset();
        _rt->shutdown();
    }
    SyncReply send(const std::string& method, const std::string& path, const json& body = nullptr) {
        const std::string text = body.is_null() ? "" : body.dump();
        auto r = method == "GET"    ? _client->Get(path)
                 : method == "POST" ? _client->Post(path, text, "application/json")
                 : method == "PUT"  ? _client->Put(path, text, "application/json")
                                    : _client->Delete(path);
        SyncReply out;
        if (!r) return out;
        out.status = r->status;
        out.body = json::parse(r->body, nullptr, false);
        return out;
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    core::Runtime& rt() { return *_rt; }

private:
    std::filesystem::path _dir;
    std::unique_ptr<core::Runtime> _rt;
    uint16_t _port = 0;
    std::unique_ptr<httplib::Client> _client;
};

// B records a peer at `url` (accepted on B's side).
int addPeer(SyncingLibrary& b, const std::string& url) {
    const SyncReply r = b.send("POST", "/api/peers/connect", json{{"name", "A"}, {"url", url}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.body.value("id", 0);
}

// The cursor A hands out now (the header of its full read).
int64_t currentCursor(SyncingLibrary& a) {
    const auto url = a.url();
    httplib::Client client("127.0.0.1", std::stoi(url.substr(url.rfind(':') + 1)));
    const auto r = client.Get("/api/books?owned_only=true&limit=1&page=1");
    EXPECT_TRUE(r && r->has_header("x-catalog-cursor"));
    return r ? std::stoll(r->get_header_value("x-catalog-cursor")) : -1;
}

std::set<std::string> cachedTitles(SyncingLibrary& b, const std::string& url) {
    const SyncReply r = b.send("POST", "/api/peers/cached_books_by_url", json{{"url", url}});
    std::set<std::string> out;
    for (const json& book : r.body["books"]) out.insert(book.value("title", ""));
    return out;
}

TEST(PeerCatalogSync, FullThenNotModifiedThenDeltaThenExpiredThenFull) {
    TempDir dirA, dirB;
    SyncingLibrary a(dirA.path(), "Alice's books", "aaaaaaaa-0000-4000-8000-000000000001");
    auto b = std::make_unique<SyncingLibrary>(dirB.path(), "Bob's books", "bbbbbbbb-0000-4000-8000-000000000002");
    const std::string kept = a.send("POST", "/api/books", json{{"title", "Kept"}, {"owned", true}}).body["id"];
    const std::string gone = a.send("POST", "/api/books", json{{"title", "Gone"}, {"owned", true}}).body["id"];
    addPeer(*b, a.url());

    struct Step {
        const char* name;
        std::function<void()> change;  // on A before B syncs
        const char* mode;
        std::set<std::string> titles;
    };
    const Step steps[] = {
        {"first read", [] {}, "full", {"Kept", "Gone"}},
        {"nothing changed", [] {}, "delta", {"Kept", "Gone"}},
        {"A changed",
         [&] {
             a.send("POST", "/api/books", json{{"title", "New"}, {"owned", true}});
             a.send("DELETE", "/api/books/" + gone);
             a.send("PUT", "/api/books/" + kept, json{{"title", "Kept, renamed"}});
         },
         "delta",
         {"Kept, renamed", "New"}},
        {"B restarted", [&] { b = std::make_unique<SyncingLibrary>(dirB.path(), "Bob's books", "bbbbbbbb-0000-4000-8000-000000000002"); },
         "delta", {"Kept, renamed", "New"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change();
        const SyncReply r = b->send("POST", "/api/peers/sync_by_url", json{{"url", a.url()}});
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.body["mode"], s.mode);
        EXPECT_EQ(cachedTitles(*b, a.url()), s.titles);
    }

    // A cursor A never gave: 410, then the full read. The etag of the first read is stale by
    // now (A changed since), so that read is whole; after it, the etag answers 304.
    const int peerId = b->send("GET", "/api/peers").body["data"][0]["id"];
    auto forgetCursor = [&] {
        corewire::WireWriter w;
        w.writeI32(peerId);
        w.writeI64(1'000'000);
        ASSERT_EQ(callOp(b->rt(), fn::setPeerDeltaCursor, w.bytes()).action, 0);
    };
    SyncReply r;
    for (const char* mode : {"full", "not_modified"}) {
        SCOPED_TRACE(mode);
        forgetCursor();
        r = b->send("POST", "/api/peers/sync_by_url", json{{"url", a.url()}});
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.body["mode"], mode);
        EXPECT_EQ(b->send("GET", "/api/peers").body["data"][0]["delta_cursor"], currentCursor(a));
        EXPECT_EQ(cachedTitles(*b, a.url()), (std::set<std::string>{"Kept, renamed", "New"}));
    }
    r = b->send("POST", "/api/peers/sync_by_url", json{{"url", a.url()}});
    EXPECT_EQ(r.body["mode"], "delta");
    EXPECT_EQ(cachedTitles(*b, a.url()), (std::set<std::string>{"Kept, renamed", "New"}));
}

// A's change counter goes back when A is restored from an archive, and its history is gone
// when A is reset: B's cursor then names a point of a history A no longer has. B must read A
// in full (not keep what A deleted, not miss what A added since), however the numbers line up.
class PeerCatalogEpoch : public ::testing::TestWithParam<bool> {};

TEST_P(PeerCatalogEpoch, ARestoredOrResetLibraryIsReadInFullAgain) {
    const struct {
        bool restore;
    } cases[] = {{GetParam()}};
    for (const auto& c : cases) {
        TempDir dirA, dirB;
        SyncingLibrary a(dirA.path(), "Alice's books", "aaaaaaaa-0000-4000-8000-000000000001");
        SyncingLibrary b(dirB.path(), "Bob's books", "bbbbbbbb-0000-4000-8000-000000000002");
        const auto add = [&](const char* title) { a.send("POST", "/api/books", json{{"title", title}, {"owned", true}}); };
        add("One");
        add("Two");
        const std::string archive = (dirA.path() / "a.shelvio").string();
        const std::string secret = "correct horse battery staple";
        {
            corewire::WireWriter w;
            w.writeString(archive);
            w.writeBytes(std::vector<uint8_t>(secret.begin(), secret.end()));
            w.writeString("passphrase");
            w.writeString("aaaaaaaa-0000-4000-8000-000000000001");
            w.writeBool(false);
            w.writeString("{}");
            w.writeString((dirA.path() / "covers").string());
            ASSERT_EQ(callOp(a.rt(), fn::writeBackupFfi, w.bytes()).action, 0);
        }
        add("Three");
        add("Four");
        addPeer(b, a.url());
        ASSERT_EQ(b.send("POST", "/api/peers/sync_by_url", json{{"url", a.url()}}).body["mode"], "full");
        EXPECT_EQ(cachedTitles(b, a.url()), (std::set<std::string>{"One", "Two", "Three", "Four"}));
        const int64_t oldCursor = currentCursor(a);
        EXPECT_EQ(a.send("GET", "/api/books?owned_only=true&since=" + std::to_string(oldCursor)).status, 200);

        std::set<std::string> expected;
        if (c.restore) {
            corewire::WireWriter w;
            w.writeString(archive);
            w.writeBytes(std::vector<uint8_t>(secret.begin(), secret.end()));
            w.writeString("replace");
            w.writeBool(false);
            w.writePresence(true);
            w.writeString("aaaaaaaa-0000-4000-8000-000000000001");
            w.writeString((dirA.path() / "library.sqlite").string());
            w.writeString((dirA.path() / "covers").string());
            const Message restored = callOp(a.rt(), fn::restoreBackupFfi, w.bytes());
            ASSERT_EQ(restored.action, 0) << payloadString(restored);
            // As many changes as were undone: the counter is where B's cursor points.
            add("Five");
            add("Six");
            expected = {"One", "Two", "Five", "Six"};
        } else {
            ASSERT_EQ(a.send("POST", "/api/reset").status, 200);
            add("Seven");
            expected = {"Seven"};
        }
        // The old cursor is refused, as is one from before cursors carried an epoch.
        for (const int64_t since : {oldCursor, int64_t{2}}) {
            EXPECT_EQ(a.send("GET", "/api/books?owned_only=true&since=" + std::to_string(since)).status, 410) << since;
        }
        const SyncReply r = b.send("POST", "/api/peers/sync_by_url", json{{"url", a.url()}});
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.body["mode"], "full");
        EXPECT_EQ(cachedTitles(b, a.url()), expected);
        // From then on B follows A's new history by deltas.
        add("Later");
        expected.insert("Later");
        EXPECT_EQ(b.send("POST", "/api/peers/sync_by_url", json{{"url", a.url()}}).body["mode"], "delta");
        EXPECT_EQ(cachedTitles(b, a.url()), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(RestoredOrReset, PeerCatalogEpoch, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Restored" : "Reset"; });

// `levels` arrays, one inside the other.
std::string nestedArrays(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

const std::string kOneBookCatalogue =
    json{{"books", json::array({json{{"id", "1"}, {"title", "Only"}}})}, {"total", 1}}.dump();

// A peer that answers deltas as a test script says, and its full catalogue with `full`.
class ScriptedPeer final {
public:
    explicit ScriptedPeer(std::function<void(const httplib::Request&, httplib::Response&)> delta,
                          std::string full = kOneBookCatalogue) {
        _server.Get("/api/books", [this, delta, full](const httplib::Request& req, httplib::Response& res) {
            if (req.has_param("since")) {
                ++deltaCalls;
                delta(req, res);
                return;
            }
            ++fullCalls;
            res.set_header("etag", "\"v1\"");
            res.set_header("x-catalog-cursor", "5");
            res.set_content(full, "application/json");
        });
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        while (!_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~ScriptedPeer() {
        _server.stop();
        _thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    std::atomic<int> deltaCalls{0};
    std::atomic<int> fullCalls{0};

private:
    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
};

struct OddCase {
    const char* name;
    std::function<void(const httplib::Request&, httplib::Response&)> delta;
    int maxDeltaCalls;
    int status;
};

TEST(PeerCatalogSync, TheDeltaRoadEndsAndFallsBackToTheFullRead) {
    const OddCase cases[] = {
        {"cursor does not advance",
         [](const httplib::Request&, httplib::Response& res) {
             res.set_content(json{{"operations", json::array()}, {"latest_cursor", 5}, {"has_more", true}}.dump(),
                             "application/json");
         },
         1, 200},
        {"endless has_more",
         [](const httplib::Request& req, httplib::Response& res) {
             const int64_t since = std::stoll(req.get_param_value("since"));
             const json op{{"op", "upsert"}, {"book", {{"id", std::to_string(since)}, {"title", "More"}}}};
             res.set_content(json{{"operations", json::array({op})}, {"latest_cursor", since + 1}, {"has_more", true}}.dump(),
                             "application/json");
         },
         100, 200},
        {"huge body",
         [](const httplib::Request&, httplib::Response& res) {
             res.set_content(std::string(9 * 1024 * 1024, ' '), "application/json");
         },
         1, 502},
        {"not a delta", [](const httplib::Request&, httplib::Response& res) { res.set_content("[]", "application/json"); },
         1, 200},
        {"nested 100,000 levels deep",
         [](const httplib::Request&, httplib::Response& res) {
             res.set_content(R"({"operations": )" + nestedArrays(100000) + R"(, "latest_cursor": 9})", "application/json");
         },
         1, 200},
    };
    for (const OddCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(c.delta);
        TempDir dir;
        SyncingLibrary b(dir.path(), "Bob's books", "bbbbbbbb-0000-4000-8000-000000000002");
        addPeer(b, peer.url());
        ASSERT_EQ(b.send("POST", "/api/peers/sync_by_url", json{{"url", peer.url()}}).status, 200);
        const SyncReply r = b.send("POST", "/api/peers/sync_by_url", json{{"url", peer.url()}});
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(peer.deltaCalls, c.maxDeltaCalls);
        if (c.status == 200) {
            EXPECT_EQ(r.body["mode"], "full");
            EXPECT_EQ(peer.fullCalls, 2);
            EXPECT_EQ(cachedTitles(b, peer.url()), std::set<std::string>{"Only"});
        }
    }
}

// The delta alone, as the application asks for it: the same reader as the sync, with the
// delta's own words, never a full read, and a page it cannot read whole refused whole.
TEST(PeerCatalogSync, TheDeltaAloneSaysWhatItDidInTheCoresWords) {
    const struct {
        const char* name;
        std::function<void(const httplib::Request&, httplib::Response&)> delta;
        int deltaCalls;
        const char* outcome;
    } cases[] = {
        {"cursor does not advance",
         [](const httplib::Request&, httplib::Response& res) {
             res.set_content(json{{"operations", json::array()}, {"latest_cursor", 5}, {"has_more", true}}.dump(), "application/json");
         },
         1, "not_modified"},
        {"endless has_more",
         [](const httplib::Request& req, httplib::Response& res) {
             const int64_t since = std::stoll(req.get_param_value("since"));
             const json op{{"op", "upsert"}, {"book", {{"id", std::to_string(since)}, {"title", "More"}}}};
             res.set_content(json{{"operations", json::array({op})}, {"latest_cursor", since + 1}, {"has_more", true}}.dump(),
                             "application/json");
         },
         100, "applied:100"},
        {"huge body", [](const httplib::Request&, httplib::Response& res) { res.set_content(std::string(9 * 1024 * 1024, ' '), "application/json"); },
         1, "error:unreachable"},
        {"not a delta", [](const httplib::Request&, httplib::Response& res) { res.set_content("[]", "application/json"); }, 1,
         "error:bad_reply"},
        {"an operation it cannot read",
         [](const httplib::Request&, httplib::Response& res) {
             const json ops = json::array({json{{"op", "upsert"}, {"book", {{"id", "7"}, {"title", "Seven"}}}}, json{{"op", "delete"}}});
             res.set_content(json{{"operations", ops}, {"latest_cursor", 6}}.dump(), "application/json");
         },
         1, "error:bad_reply"},
        {"cursor expired",
         [](const httplib::Request&, httplib::Response& res) {
             res.status = 410;
             res.set_header("x-catalog-cursor", "7");
             res.set_content(R"({"error":"cursor expired"})", "application/json");
         },
         1, "reset_required:7"},
        {"refused", [](const httplib::Request&, httplib::Response& res) { res.status = 500; }, 1, "error:status_500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(c.delta);
        TempDir dir;
        SyncingLibrary b(dir.path(), "Bob's books", "bbbbbbbb-0000-4000-8000-000000000002");
        addPeer(b, peer.url());
        const int peerId = b.send("GET", "/api/peers").body["data"][0]["id"];
        corewire::WireWriter w;
        w.writeI32(peerId);
        // Never read in full: nothing to follow changes from.
        EXPECT_EQ(payloadString(callOp(b.rt(), fn::tryPeerCatalogDeltaDetailed, w.bytes())), "reset_required");
        ASSERT_EQ(b.send("POST", "/api/peers/sync_by_url", json{{"url", peer.url()}}).status, 200);
        EXPECT_EQ(payloadString(callOp(b.rt(), fn::tryPeerCatalogDeltaDetailed, w.bytes())), c.outcome);
        EXPECT_EQ(peer.deltaCalls, c.deltaCalls);
        EXPECT_EQ(peer.fullCalls, 1);
    }
}

// A book nested past the JSON bounds is refused with the reason; B keeps serving and its copy
// of the catalogue stays as it was.
TEST(PeerCatalogSync, ADeeplyNestedCatalogueIsRefusedWithAClearError) {
    const std::string deep = R"({"books": [{"id": "1", "title": "Deep", "extra": )" + nestedArrays(100000) + "}]}";
    ScriptedPeer peer([](const httplib::Request&, httplib::Response& res) { res.status = 500; }, deep);
    TempDir dir;
    SyncingLibrary b(dir.path(), "Bob's books", "bbbbbbbb-0000-4000-8000-000000000002");
    addPeer(b, peer.url());
    const SyncReply r = b.send("POST", "/api/peers/sync_by_url", json{{"url", peer.url()}});
    EXPECT_EQ(r.status, 502) << r.body;
    EXPECT_EQ(r.body.dump().find("JSON nested deeper than 100 levels") != std::string::npos, true) << r.body;
    EXPECT_EQ(cachedTitles(b, peer.url()), std::set<std::string>{});
    EXPECT_EQ(b.send("GET", "/api/health").status, 200);
}

// Waits (a minute at most) until `done` holds; whether it did.
bool eventually(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A POST from the loopback address `from` to 127.0.0.1:`port`, without the owner's secret.
raw_http::RawReply postFrom(const std::string& from, uint16_t port, const std::string& path, const json& body) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
    timeval wait{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    raw_http::RawReply out;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
        const std::string text = body.dump();
        raw_http::sendAll(fd, "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                              "Content-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text);
        out = raw_http::readReply(fd);
    }
    ::close(fd);
    return out;
}

uint16_t portOf(const std::string& url) { return static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1))); }

// A peer at `host` whose full reads `full` answers; it counts them.
class HandlerPeer final {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    explicit HandlerPeer(Handler full, const std::string& host = "127.0.0.1") : _host(host) {
        _server.Get("/api/books", [this, full](const httplib::Request& req, httplib::Response& res) {
            if (req.has_param("since")) {
                res.status = 404;
                return;
            }
            ++fullCalls;
            full(req, res);
        });
        _port = _server.bind_to_any_port(host);
        _thread = std::thread([this] { _server.listen_after_bind(); });
        while (!_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~HandlerPeer() {
        _server.stop();
        _thread.join();
    }
    std::string url() const { return "http://" + _host + ":" + std::to_string(_port); }
    std::atomic<int> fullCalls{0};

private:
    std::string _host;
    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
};

void answerOneBook(const httplib::Request&, httplib::Response& res) { res.set_content(kOneBookCatalogue, "application/json"); }

// Who may have B read a peer: B's owner (the peer itself signs, see peer_identity_test). A peer
// still pending, a program on this machine without the owner's secret, any other address and
// the peer's own address unsigned are refused before anything is fetched.
TEST(PeerCatalogSync, OnlyTheOwnerOrTheConnectedPeerItselfStartsASync) {
    HandlerPeer pending(answerOneBook, "127.0.0.2");
    HandlerPeer connected(answerOneBook, "127.0.0.3");
    TempDir dir;
    SyncingLibrary b(dir.path(), "Bob's books", "bbbbbbbb-0000-4000-8000-000000000002");
    const json modules = json::array({"network", "connection_validation"});
    ASSERT_EQ(b.send("PUT", "/api/profile", json{{"enabled_modules", modules}}).status, 200);
    const uint16_t port = portOf(b.url());
    ASSERT_EQ(postFrom("127.0.0.2", port, "/api/peers/incoming", json{{"name", "Stranger"}, {"url", pending.url()}}).status, 200);
    addPeer(b, connected.url());
    const struct {
        const char* name;
        const char* from;  // nullptr: the owner
        HandlerPeer* peer;
        int status;
    } cases[] = {
        {"a pending peer for itself", "127.0.0.2", &pending, 403},
        {"a program on this machine without the owner's secret", "127.0.0.1", &connected, 403},
        {"another address", "127.0.0.4", &connected, 403},
        {"another address naming one it is not", "127.0.0.4", &pending, 403},
        {"the connected peer's address without its signature", "127.0.0.3", &connected, 403},
        {"the owner", nullptr, &connected, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = c.peer->fullCalls;
        int status = 0;
        if (c.from) {
            const raw_http::RawReply r = postFrom(c.from, port, "/api/peers/sync_by_url", json{{"url", c.peer->url()}});
            status = r.status;
            if (status == 202) EXPECT_EQ(r.parsed()["status"], "running") << r.body;
        } else {
            const SyncReply r = b.send("POST", "/api/peers/sync_by_url", json{{"url", c.peer->url()}});
            status = r.status;
            EXPECT_EQ(r.body["books"], 1) << r.body;
        }
        EXPECT_EQ(status, c.status);
        if (c.status == 403) {
            EXPECT_EQ(c.peer->fullCalls, before);
        } else {
            EXPECT_TRUE(eventually([&] { return c.peer->fullCalls > before; }));
        }
    }
    EXPECT_EQ(pending.fullCalls, 0);
}

// The peak resident memory since the last reset, in bytes; nothing where it cannot be reset.
[[maybe_unused]] bool resetPeakMemory() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    return static_cast<bool>(out.flush());
}

size_t statusBytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::string(field).size())) * 1024;
    }
    return 0;
}

// A catalogue of `total` bytes, `item` repeated inside {"books": [...]}, sent in chunks without a
// length, so the reader learns its size only by reading it.
HandlerPeer::Handler streamedCatalogue(size_t total, std::string item) {
    return [total, item](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json", [total, item](size_t offset, httplib::DataSink& sink) {
            if (offset == 0) return sink.write("{\"books\": [", 11);
            if (offset >= total) {
                sink.write("{}]}", 4);
                sink.done();
                return true;
            }
            std::string chunk;
            while (chunk.size() < 256 * 1024) chunk += item;
            return sink.write(chunk.data(), chunk.size());
        });
    };
}

// A hostile catalogue stops at the bounds: a reply past the byte bound is cut off there, and one
// within it made of tiny books (each a few bytes, many times that once parsed) is read one book
// at a time and refused past the number of books kept. B's copy stays as it was, its memory
// grows by about the bytes kept, and it answers on.
TEST(PeerCatalogSync, AHostileCatalogueStopsAtItsBoundsInBoundedMemory) {
    const core::http::CatalogSyncLimits limits;
    const struct {
        const char* name;
        size_t bytes;
        std::string item;
        const char* error;
    } cases[] = {
        {"past the byte bound", limits.maxFullBytes + 8 * 1024 * 1024, "{},", "peer reply too large"},
        {"60 MiB of empty books", 60 * 1024 * 1024, "{},", "peer catalogue holds more than 100000 books"},
        {"books with an id each", 2 * 1024 * 1024, R"({"id": "1"},)", "peer catalogue holds more than 100000 books"},
    };
    bool firstRead = true;
    auto full = std::make_shared<HandlerPeer::Handler>(answerOneBook);
    HandlerPeer peer([full](const httplib::Request& req, httplib::Response& res) { (*full)(req, res); });
    TempDir dir;
    SyncingLibrary b(dir.path(), "Bob's books", "bbbbbbbb-0000-4000-8000-000000000002");
    addPeer(b, peer.url());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each sync reads in full: the peer's deltas are refused.
        if (firstRead) {
            ASSERT_EQ(b.send("POST", "/api/peers/sync_by_url", json{{"url", peer.url()}}).status, 200);
            firstRead = false;
        }
        *full = streamedCatalogue(c.bytes, c.item);
#ifdef __SANITIZE_ADDRESS__
        // The sanitizer's quarantine keeps freed memory resident: no peak tells of the sync.
        const bool measured = false;
#else
        const bool measured = resetPeakMemory();
#endif
        const size_t resident = statusBytes("VmRSS:");
        const SyncReply r = b.send("POST", "/api/peers/sync_by_url", json{{"url", peer.url()}});
        EXPECT_EQ(r.status, 502) << r.body;
        EXPECT_NE(r.body.value("error", "").find(c.error), std::string::npos) << r.body;
        if (measured) {
            const size_t growth = statusBytes("VmHWM:") - resident;
            EXPECT_LT(growth, 3 * limits.maxFullBytes) << growth / (1024 * 1024) << " MiB";
        }
        EXPECT_EQ(cachedTitles(b, peer.url()), std::set<std::string>{"Only"});
        EXPECT_EQ(b.send("GET", "/api/health").status, 200);
    }
}

// Asked again while it runs, a peer's sync is joined, not run twice.
TEST(PeerCatalogSync, ASecondAskingWhileTheSyncRunsJoinsIt) {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    HandlerPeer peer([&](const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return released; });
        answerOneBook(req, res);
    });
    TempDir dir;
    SyncingLibrary b(dir.path(), "Bob's books", "bbbbbbbb-0000-4000-8000-000000000002");
    addPeer(b, peer.url());
    auto first = std::async(std::launch::async, [&] { return b.send("POST", "/api/peers/sync_by_url", json{{"url", peer.url()}}); });
    ASSERT_TRUE(eventually([&] { return peer.fullCalls == 1; }));
    const auto record = core::http::readingStore<core::PeersStore>(b.rt(), [&](core::PeersStore& s) { return s.findByUrl(peer.url()); });
    ASSERT_TRUE(record);
    EXPECT_TRUE(b.rt().httpServer().peerSyncs().start(*record).joined);
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    const SyncReply r = first.get();
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body["mode"], "full");
    EXPECT_EQ(peer.fullCalls, 1);
}

// Peers that take a connection and never answer, each on a loopback port of its own, until the
// fixture goes.
class SilentPeers final {
public:
    explicit SilentPeers(size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof addr;
            if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 16) != 0) ADD_FAILURE() << "no listener";
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
            _listening.push_back(fd);
            _ports.push_back(ntohs(addr.sin_port));
        }
        _thread = std::thread([this] { serve(); });
    }
    ~SilentPeers() {
        _stop = true;
        _thread.join();
        for (const int fd : _listening) ::close(fd);
    }
    std::string url(size_t i) const { return "http://127.0.0.1:" + std::to_string(_ports[i]); }
    size_t size() const { return _ports.size(); }
    std::atomic<size_t> accepted{0};

private:
    void serve() {
        std::vector<int> open;
        while (!_stop) {
            std::vector<pollfd> polled;
            for (const int fd : _listening) polled.push_back({fd, POLLIN, 0});
            for (const int fd : open) polled.push_back({fd, POLLIN, 0});
            if (::poll(polled.data(), polled.size(), 50) <= 0) continue;
            for (size_t i = 0; i < polled.size(); ++i) {
                if (!(polled[i].revents & POLLIN)) continue;
                if (i < _listening.size()) {
                    const int fd = ::accept(polled[i].fd, nullptr, nullptr);
                    if (fd >= 0) {
                        open.push_back(fd);
                        ++accepted;
                    }
                    continue;
                }
                char buf[4096];
                if (::recv(polled[i].fd, buf, sizeof buf, 0) <= 0) {
                    ::close(polled[i].fd);
                    std::erase(open, polled[i].fd);
                }
            }
        }
        for (const int fd : open) ::close(fd);
    }
    std::vector<int> _listening;
    std::vector<uint16_t> _ports;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

// More slow syncs than the server has workers: the server answers its other routes meanwhile,
// the owner's requests that do not wait are told the sync runs, and stopping the library ends
// the syncs at once.
TEST(PeerCatalogSync, OtherRoutesAnswerWhileSlowSyncsRun) {
    SilentPeers peers(core::http::HttpServer::kMaxWorkers + 6);
    TempDir dir;
    auto b = std::make_unique<SyncingLibrary>(dir.path(), "Bob's books", "bbbbbbbb-0000-4000-8000-000000000002");
    for (size_t i = 0; i < peers.size(); ++i) addPeer(*b, peers.url(i));
    const std::string origin = b->url();
    const std::string secret = b->rt().httpServer().ownerSecret();
    const auto ownerPost = [origin, secret](const std::string& path, const json& body) {
        httplib::Client client("127.0.0.1", portOf(origin));
        client.set_bearer_token_auth(secret);
        client.set_read_timeout(120, 0);
        const auto r = client.Post(path, body.dump(), "application/json");
        return r ? r->status : 0;
    };
    std::vector<std::future<int>> syncs;
    for (size_t i = 0; i < peers.size(); ++i) {
        syncs.push_back(std::async(std::launch::async, ownerPost, "/api/peers/sync_by_url", json{{"url", peers.url(i)}}));
    }
    ASSERT_TRUE(eventually([&] { return peers.accepted >= core::http::PeerSyncQueue::kThreads; }));
    // All but the few that wait are answered while the syncs hang.
    const auto answeredYet = [&] {
        size_t n = 0;
        for (auto& s : syncs) n += s.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        return n;
    };
    EXPECT_TRUE(eventually([&] { return answeredYet() >= peers.size() - core::http::PeerSyncQueue::kMaxWaiting; }));
    httplib::Client other("127.0.0.1", portOf(origin));
    other.set_read_timeout(30, 0);
    const auto health = other.Get("/api/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    other.set_bearer_token_auth(secret);
    const auto books = other.Get("/api/books");
    ASSERT_TRUE(books);
    EXPECT_EQ(books->status, 200);
    std::map<int, size_t> statuses;
    for (auto& s : syncs) {
        if (s.wait_for(std::chrono::seconds(0)) == std::future_status::ready) ++statuses[s.get()];
    }
    EXPECT_GE(statuses[202], peers.size() - core::http::PeerSyncQueue::kMaxWaiting);
    // Stopping cancels what runs: the waiting requests are answered.
    b.reset();
    for (auto& s : syncs) {
        if (s.valid()) ++statuses[s.get()];
    }
    size_t answered = 0;
    for (const auto& [status, count] : statuses) answered += status == 0 ? 0 : count;
    EXPECT_EQ(answered, peers.size()) << "requests never answered";
}

// The whole sync ends at its deadline, and at once when it is cancelled, whatever the peer does.
TEST(PeerCatalogSync, TheWholeSyncEndsAtItsDeadlineOrWhenCancelled) {
    SilentPeers peers(1);
    TempDir dir;
    core::Runtime rt(allOps(), 1);
    rt.setPostFn(&MessageLog::post);
    rt.openDatabase(dir.path() / "library.sqlite");
    core::PeerRecord record;
    record.id = 1;
    record.url = peers.url(0);
    core::http::CatalogSync sync = core::http::syncPeerCatalog(rt, record, {.syncDeadline = std::chrono::milliseconds(0)});
    EXPECT_EQ(sync.status, 502);
    EXPECT_EQ(sync.error, "peer took too long: a sync ends after 0 s");
    std::atomic<bool> cancel{false};
    auto running = std::async(std::launch::async, [&] { return core::http::syncPeerCatalog(rt, record, {.cancel = &cancel}); });
    ASSERT_TRUE(eventually([&] { return peers.accepted == 1; }));
    cancel = true;
    sync = running.get();
    EXPECT_FALSE(sync.ok);
    EXPECT_EQ(sync.error, "the sync was cancelled");
    rt.shutdown();
}

}  // namespace
