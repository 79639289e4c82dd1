// The owner of a library's in-process server: a caller on this machine that presents the
// server's owner secret. Any other local process, another user's included, is treated as a
// peer. Real server on 127.0.0.1, real database; the secret comes from the core's operation as
// the application gets it.

#include <gtest/gtest.h>

#include <httplib.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/auth/auth_store.h"
#include "core/db/database.h"
#include "core/http/http_server.h"
#include "core/http/route_table.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"
#include "corewire/function_ids.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"

namespace {

using namespace core_test;
using nlohmann::json;
namespace fn = corewire::fn;

// Asks a running server the same things with different bearer tokens and compares the status and
// body each caller gets. The fixture opens a library in a temporary directory, gives it this uuid
// and starts the server on loopback; tests then fetch the secret through the core operation and
// pass it, or something close to it, to the request helper. Two tests go round that path: one
// calls a route's handler directly with a made-up remote address, another builds its own runtime
// to turn logins on. The port and the secret belong to one start of the server, so both must be
// read again after a restart.
const std::string kLibraryUuid = "cccccccc-0000-4000-8000-00000000000c";

class OwnerRoutesTest : public ::testing::Test {
protected:
    // The library must be open and have its identity before the server starts, since the tests
    // expect this uuid in replies. A failed ASSERT here or in start() makes gtest skip the test
    // body, yet TearDown still runs and shuts the runtime down.
    void SetUp() override {
        _rt.setPostFn(&MessageLog::post);
        ASSERT_EQ(callOp(_rt, fn::initBackend, stringArg((_dir.path() / "library.sqlite").string())).action, 0);
        ASSERT_EQ(callOp(_rt, fn::initIdentityFfi, stringArg(kLibraryUuid)).action, 0);
        _rt.httpServer().setBindHost("127.0.0.1");
        start();
    }
    void TearDown() override { _rt.shutdown(); }

    // Also called after a stop, to start the server again in the same runtime. It sends port 0,
    // which leaves the choice to the system, and keeps the port the reply carries, so send()
    // follows the server to its new address.
    void start() {
        corewire::WireWriter w;
        w.writeU16(0);
        const Message m = callOp(_rt, fn::startServer, w.bytes());
        ASSERT_EQ(m.action, 0);
        _port = corewire::WireReader(m.payload).readU16();
    }

    // What the application gets through the core API.
    std::optional<std::string> secretFromCore() {
        // An error reply becomes nullopt, so a test can stop at its own ASSERT instead of sending
        // an error text as a token.
        const Message m = callOp(_rt, fn::localServerOwnerSecret);
        if (m.action != 0) return std::nullopt;
        return payloadString(m);
    }

    // Builds a new client for each call, so no token or connection carries over from one caller to
    // the next. The body is dropped for GET and DELETE, and a method other than the three named
    // goes out as POST. With no reply the Result is empty and must not be dereferenced.
    httplib::Result send(const std::string& method, const std::string& path, const std::optional<std::string>& bearer,
                         const std::string& body = "") {
        httplib::Client c("127.0.0.1", _port);
        if (bearer) c.set_bearer_token_auth(*bearer);
        if (method == "GET") return c.Get(path);
        if (method == "PUT") return c.Put(path, body, "application/json");
        if (method == "DELETE") return c.Delete(path);
        return c.Post(path, body, "application/json");
    }

    TempDir _dir;
    // Declared after the directory, so it is destroyed first and the database's files outlive the
    // runtime that uses them.
    core::Runtime _rt{allOps(), 2};
    uint16_t _port = 0;
};

TEST_F(OwnerRoutesTest, ALocalCallerWithoutTheSecretGetsOnlyWhatPeersGet) {
    const std::optional<std::string> secret = secretFromCore();
    ASSERT_TRUE(secret);
    // The near misses below are cut to this length: 64 wrong characters, 65 with one added, 63
    // with one missing.
    EXPECT_EQ(secret->size(), 64u);
    ASSERT_EQ(send("POST", "/api/books", secret, R"({"title":"Kept","owned":true})")->status, 201);
    ASSERT_EQ(send("POST", "/api/books", secret, R"({"title":"Hidden","owned":true,"private":true})")->status, 201);
    // Without a relay set up, the later check that relay_write_token is absent could pass merely
    // because there was nothing to show.
    ASSERT_EQ(send("POST", "/api/peers/relay/setup", secret, R"({"relay_url":"http://127.0.0.1:9"})")->status, 200);

    struct Case {
        const char* method;
        const char* path;
        const char* body;
        int owner;     // the status the owner gets
        int stranger;  // the status any other local caller gets
    };
    // One table serves both passes: the strangers first, then the owner, whose writes and reset
    // really change the library. The DELETE of an unknown book tells the two apart: the owner
    // reaches the lookup and gets 404, while a stranger gets 403 and learns nothing about whether
    // the book exists.
    const Case cases[] = {
        {"POST", "/api/books", R"({"title":"Planted"})", 201, 403},
        {"PUT", "/api/profile", R"({"library_name":"Taken over"})", 200, 403},
        {"POST", "/api/library/config", R"({"name":"Taken over"})", 200, 403},
        {"GET", "/api/peers", "", 200, 403},
        {"GET", "/api/peers/relay/config", "", 200, 403},
        {"GET", "/api/export", "", 200, 403},
        {"GET", "/api/integrations/mcp-config", "", 200, 403},
        {"DELETE", "/api/books/no-such-book", "", 404, 403},
        {"POST", "/api/reset", "", 200, 403},
        // Peer routes and peer views are unchanged.
        {"GET", "/api/health", "", 200, 200},
        {"GET", "/api/books", "", 200, 200},
        {"GET", "/api/config", "", 200, 200},
    };
    // No token, a wrong one of the right length, the secret with a character added, and its first
    // 63 characters. The last two would get in if only a common prefix were compared.
    const std::optional<std::string> strangers[] = {std::nullopt, std::string(64, '0'), *secret + "0",
                                                    secret->substr(0, 63)};
    for (const auto& stranger : strangers) {
        for (const Case& c : cases) {
            if (std::string(c.path) == "/api/reset") continue;  // run once, by the owner, below
            const auto r = send(c.method, c.path, stranger, c.body);
            ASSERT_TRUE(r) << c.path;
            EXPECT_EQ(r->status, c.stranger) << c.method << " " << c.path << " " << r->body;
            // An error never repeats what the caller presented.
            if (stranger) EXPECT_EQ(r->body.find(*stranger), std::string::npos) << c.path;
        }
        // The peer views: owned, public books only, and no relay credentials.
        const json books = json::parse(send("GET", "/api/books", stranger)->body);
        // Of the two books added above only "Kept" counts here; "Hidden" is owned but private.
        EXPECT_EQ(books["total"], 1);
        const json config = json::parse(send("GET", "/api/config", stranger)->body);
        EXPECT_EQ(config["library_uuid"], kLibraryUuid);
        EXPECT_FALSE(config.contains("relay_write_token"));
    }
    // Counted before the owner's pass, which adds "Planted" and then resets the library. Here the
    // owner sees both "Kept" and "Hidden".
    const json ownBooks = json::parse(send("GET", "/api/books", secret)->body);
    EXPECT_EQ(ownBooks["total"], 2);
    for (const Case& c : cases) {
        const auto r = send(c.method, c.path, secret, c.body);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, c.owner) << c.method << " " << c.path << " " << r->body;
    }
}

TEST_F(OwnerRoutesTest, TheSecretIsMadeAnewAtEachStart) {
    const std::optional<std::string> first = secretFromCore();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, _rt.httpServer().ownerSecret());
    // Asking again within the run gives the same one.
    EXPECT_EQ(secretFromCore(), first);
    // Only the server stops; the runtime and its open database stay, so the new secret comes from
    // the server's start and not from a new runtime.
    _rt.httpServer().stop();
    start();
    const std::optional<std::string> second = secretFromCore();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    // The old secret goes to the new port, so the 403 is a refusal by the running server and not a
    // failed connection.
    EXPECT_EQ(send("GET", "/api/peers", first)->status, 403);
    EXPECT_EQ(send("GET", "/api/peers", second)->status, 200);
}

// Uses no fixture, because the fixture's SetUp would already have started the server.
TEST(OwnerSecret, ThereIsNoneBeforeTheServerStarts) {
    core::Runtime rt(allOps(), 1);
    rt.setPostFn(&MessageLog::post);
    const Message m = callOp(rt, fn::localServerOwnerSecret);
    EXPECT_EQ(m.action, CORE_ACTION_ERROR);
    EXPECT_EQ(rt.httpServer().ownerSecret(), "");
    rt.shutdown();
}

TEST_F(OwnerRoutesTest, TheMcpConfigurationReachesTheLibraryAsItsOwner) {
    const std::optional<std::string> secret = secretFromCore();
    ASSERT_TRUE(secret);
    const auto r = send("GET", "/api/integrations/mcp-config", secret);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    // The reply carries the owner's secret, so no cache may keep a copy.
    EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
    const json reply = json::parse(r->body);
    ASSERT_TRUE(reply["config_json"].is_string());
    // config_json is a string that itself holds JSON, so it takes a second parse.
    const json config = json::parse(reply["config_json"].get<std::string>());
    const json& server = config["mcpServers"]["shelvio"];
    EXPECT_EQ(server["url"], "http://127.0.0.1:" + std::to_string(_port));
    ASSERT_TRUE(server["headers"]["Authorization"].is_string());
    const std::string authorization = server["headers"]["Authorization"];
    EXPECT_EQ(authorization, "Bearer " + *secret);

    // What it hands out works as the owner's credential.
    httplib::Client c("127.0.0.1", _port);
    // Sends the header value exactly as handed out, so a wrong "Bearer " prefix would fail here
    // too.
    const auto peers = c.Get("/api/peers", httplib::Headers{{"Authorization", authorization}});
    ASSERT_TRUE(peers);
    EXPECT_EQ(peers->status, 200);
}

// The route checks its caller itself: even reached past the route table, the secret from off
// this machine, or no secret from on it, gets nothing.
TEST_F(OwnerRoutesTest, TheMcpRouteRefusesAnyoneButTheOwnerItself) {
    core::http::RouteTable table;
    core::http::registerAllRoutes(table);
    // Points into the table's own routes, so the table must stay alive and unchanged while it is
    // used.
    const core::http::Route* route = nullptr;
    for (const auto& r : table.routes()) {
        if (r.method == core::http::Method::Get && r.pattern == "/api/integrations/mcp-config") route = &r;
    }
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->exposure, core::http::Exposure::LoopbackOnly);
    const std::string secret = _rt.httpServer().ownerSecret();
    // Just the last row has both a loopback address and the right secret; the others each lack one
    // of the two.
    const struct {
        const char* from;
        std::optional<std::string> bearer;
        int status;
    } cases[] = {
        {"192.168.1.20", secret, 403},
        {"127.0.0.1", std::nullopt, 403},
        {"127.0.0.1", std::string(64, 'e'), 403},
        {"127.0.0.1", secret, 200},
    };
    for (const auto& c : cases) {
        core::http::Request request;
        request.method = core::http::Method::Get;
        request.path = route->pattern;
        request.remoteAddr = c.from;
        if (c.bearer) request.headers.emplace_back("authorization", "Bearer " + *c.bearer);
        core::http::Response res;
        // Calls the handler with no server in between, so the route's LoopbackOnly exposure is not
        // applied and a 403 can come only from the handler.
        route->handler(_rt, request, res);
        EXPECT_EQ(res.status, c.status) << c.from;
        if (c.status != 200) EXPECT_EQ(res.body.find(secret), std::string::npos);
    }
}

// With logins the logged-in user is the owner: the configuration carries that user's token.
TEST(OwnerRoutesWithLogins, TheMcpConfigurationCarriesTheCallersOwnToken) {
    TempDir dir;
    core::Runtime rt(allOps(), 2);
    rt.setPostFn(&MessageLog::post);
    auto db = rt.openDatabase(dir.path() / "library.sqlite");
    {
        // The block ends this session before the server starts on the same database.
        core::DbSession s = db->session();
        core::auth::AuthStore(s, db->path()).createUser("ada", "pw");
    }
    rt.httpServer().setBindHost("127.0.0.1");
    rt.httpServer().setLoginRequired(true);
    const uint16_t port = rt.httpServer().start(0);
    httplib::Client c("127.0.0.1", port);
    // The login hashes the password on purpose slowly; a loaded machine must not time it out.
    c.set_read_timeout(60);
    const auto login = c.Post("/api/auth/login", R"({"username":"ada","password":"pw"})", "application/json");
    ASSERT_TRUE(login);
    ASSERT_EQ(login->status, 200);
    const std::string token = json::parse(login->body)["token"];
    // The owner secret is no login.
    c.set_bearer_token_auth(rt.httpServer().ownerSecret());
    // 401 and not 403: with logins required the owner secret does not identify a user at all.
    EXPECT_EQ(c.Get("/api/integrations/mcp-config")->status, 401);
    c.set_bearer_token_auth(token);
    const auto r = c.Get("/api/integrations/mcp-config");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    const json config = json::parse(json::parse(r->body)["config_json"].get<std::string>());
    EXPECT_EQ(config["mcpServers"]["shelvio"]["headers"]["Authorization"], "Bearer " + token);
    rt.shutdown();
}

TEST_F(OwnerRoutesTest, HealthNamesTheLibrary) {
    // Sent without a token, since a caller may read which library this is before it has any
    // credential.
    const auto r = send("GET", "/api/health", std::nullopt);
    ASSERT_TRUE(r);
    const json body = json::parse(r->body);
    EXPECT_EQ(body["service"], "shelvio");
    EXPECT_EQ(body["library_uuid"], kLibraryUuid);
}

}  // namespace
