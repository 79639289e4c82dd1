// Library B keeps its copy of A's catalogue: full read, 304 while nothing changed, deltas after
// A changes, a full read again when A no longer knows B's cursor, and the copy and cursor kept
// across a restart of B. A scripted peer gives the answers a real core never gives.

#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/db/database.h"
#include "core/http/http_server.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"
#include "corewire/function_ids.h"
#include "corewire/wire_writer.h"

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
        _rt->setPostFn(&MessageLog::post);
        _rt->openDatabase(_dir / "library.sqlite");
        EXPECT_EQ(callOp(*_rt, fn::updateLibraryNameFfi, stringArg(name)).action, 0);
        EXPECT_EQ(callOp(*_rt, fn::initIdentityFfi, stringArg(uuid)).action, 0);
        _rt->httpServer().setBindHost("127.0.0.1");
        _port = _rt->httpServer().start(0);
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

}  // namespace
