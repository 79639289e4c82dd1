// The routes that carry the owner's keys, profile, relay credentials, configuration and second
// factor answer the library's owner only: a caller on this machine presenting the server's
// owner secret. Another library, from its own address and even with the secret, and a program
// on this machine without it, are refused; what peers must reach still answers them.

#include <gtest/gtest.h>

#include <httplib.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/http/http_server.h"
#include "core/http/caller_rule.h"
#include "core/http/route_table.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"
#include "corewire/function_ids.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "support/raw_http.h"

namespace owner_only_routes_test {

using namespace core_test;
using nlohmann::json;
namespace fn = corewire::fn;
namespace http = core::http;

struct OwnerRoute {
    const char* method;
    const char* path;
    const char* body;
};

// Each of the owner's routes, with a body its handler accepts.
const OwnerRoute kOwnerRoutes[] = {
    {"GET", "/api/user/status", ""},
    {"PUT", "/api/user/config", R"({"reading_goal_yearly":10})"},
    {"PUT", "/api/profile", R"({"library_name":"Taken over"})"},
    {"POST", "/api/library/config", R"({"name":"Taken over"})"},
    {"GET", "/api/integrations/mcp-config", ""},
    {"POST", "/api/peers/relay/setup", R"({"relay_url":"http://127.0.0.1:9"})"},
    {"GET", "/api/peers/relay/config", ""},
    {"GET", "/api/relay/status", ""},
    {"DELETE", "/api/peers/relay/config", ""},
    {"POST", "/api/peers/auto_approve_all", ""},
    {"POST", "/api/auth/2fa/setup", ""},
    {"POST", "/api/auth/2fa/verify", R"({"secret":"JBSWY3DPEHPK3PXP","code":"000000"})"},
};

http::Method methodOf(const std::string& name) {
    if (name == "GET") return http::Method::Get;
    if (name == "PUT") return http::Method::Put;
    if (name == "DELETE") return http::Method::Delete;
    return http::Method::Post;
}

class OwnerOnlyRoutesTest : public ::testing::Test {
protected:
    void SetUp() override {
        _rt.setPostFn(&MessageLog::post);
        ASSERT_EQ(callOp(_rt, fn::initBackend, stringArg((_dir.path() / "library.sqlite").string())).action, 0);
        ASSERT_EQ(callOp(_rt, fn::initIdentityFfi, stringArg("dddddddd-0000-4000-8000-00000000000d")).action, 0);
        _rt.httpServer().setBindHost("127.0.0.1");
        corewire::WireWriter w;
        w.writeU16(0);
        const Message m = callOp(_rt, fn::startServer, w.bytes());
        ASSERT_EQ(m.action, 0);
        _port = corewire::WireReader(m.payload).readU16();
        _secret = _rt.httpServer().ownerSecret();
        ASSERT_EQ(_secret.size(), 64u);
    }
    void TearDown() override { _rt.shutdown(); }

    httplib::Result send(const OwnerRoute& r, const std::optional<std::string>& bearer) {
        httplib::Client c("127.0.0.1", _port);
        c.set_read_timeout(60);
        if (bearer) c.set_bearer_token_auth(*bearer);
        const std::string method = r.method;
        if (method == "GET") return c.Get(r.path);
        if (method == "PUT") return c.Put(r.path, r.body, "application/json");
        if (method == "DELETE") return c.Delete(r.path);
        return c.Post(r.path, r.body, "application/json");
    }

    // The request from `source`, a loopback address of its own: a caller other than 127.0.0.1.
    raw_http::RawReply sendFrom(const std::string& source, const OwnerRoute& r) {
        const int fd = raw_http::connectFrom(source, _port);
        if (fd < 0) return {};
        const std::string body = r.body;
        std::string request = std::string(r.method) + " " + r.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
        if (!body.empty()) {
            request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        }
        request += "\r\n" + body;
        raw_http::sendAll(fd, request);
        raw_http::RawReply reply = raw_http::readReply(fd);
        ::close(fd);
        return reply;
    }

    TempDir _dir;
    core::Runtime _rt{allOps(), 2};
    uint16_t _port = 0;
    std::string _secret;
};

TEST_F(OwnerOnlyRoutesTest, OnlyTheOwnerReachesTheOwnersRoutes) {
    const std::optional<std::string> strangers[] = {std::nullopt, std::string(64, '0'), _secret.substr(0, 63)};
    for (const OwnerRoute& r : kOwnerRoutes) {
        const std::string route = std::string(r.method) + " " + r.path;
        // A program on this machine without the secret.
        for (const auto& stranger : strangers) {
            const auto reply = send(r, stranger);
            ASSERT_TRUE(reply) << route;
            EXPECT_EQ(reply->status, 403) << route << " " << reply->body;
            if (stranger) EXPECT_EQ(reply->body.find(*stranger), std::string::npos) << route;
        }
        // Another caller from an address of its own.
        const raw_http::RawReply fromElsewhere = sendFrom(raw_http::callerAddress(0), r);
        EXPECT_EQ(fromElsewhere.status, 403) << route << " " << fromElsewhere.body;
    }
    // The owner is served by each (2fa verify refuses the made-up code itself, not the caller).
    for (const OwnerRoute& r : kOwnerRoutes) {
        const auto reply = send(r, _secret);
        ASSERT_TRUE(reply) << r.path;
        EXPECT_NE(reply->status, 403) << r.method << " " << r.path << " " << reply->body;
        EXPECT_LT(reply->status, 500) << r.method << " " << r.path << " " << reply->body;
    }
}

// Another library on the local network, even holding the secret, is no owner: the server's own
// rule decides on the caller's address, which a test on loopback cannot take, so the rule is
// asked for the request the server would build.
TEST_F(OwnerOnlyRoutesTest, APeersAddressIsNoOwnerEvenWithTheSecret) {
    http::RouteTable table;
    http::registerAllRoutes(table);
    const struct {
        const char* from;
        bool withSecret;
        bool owner;
    } callers[] = {
        {"192.168.1.20", true, false}, {"10.0.0.7", true, false}, {"fe80::1", true, false},
        {"192.168.1.20", false, false}, {"127.0.0.1", false, false}, {"127.0.0.1", true, true},
    };
    for (const OwnerRoute& r : kOwnerRoutes) {
        const http::Route* route = nullptr;
        for (const http::Route& candidate : table.routes()) {
            if (candidate.method == methodOf(r.method) && candidate.pattern == r.path) route = &candidate;
        }
        ASSERT_NE(route, nullptr) << r.path;
        EXPECT_EQ(route->exposure, http::Exposure::LoopbackOnly) << r.path;
        for (const auto& c : callers) {
            http::Request request;
            request.method = route->method;
            request.path = r.path;
            request.remoteAddr = c.from;
            if (c.withSecret) request.headers.emplace_back("authorization", "Bearer " + _secret);
            const bool owner = _rt.httpServer().callerIsOwner(request);
            EXPECT_EQ(owner, c.owner) << r.path << " from " << c.from;
            const http::RouteHandler* handler = http::handlerForCaller(*route, request, owner);
            EXPECT_EQ(handler != nullptr, c.owner) << r.path << " from " << c.from;
        }
    }
}

// What peers must reach answers them, and the configuration they get holds no credential.
TEST_F(OwnerOnlyRoutesTest, PeersStillReachTheirRoutes) {
    const OwnerRoute peerRoutes[] = {{"GET", "/api/health", ""}, {"GET", "/api/config", ""}, {"GET", "/api/books", ""}};
    for (const OwnerRoute& r : peerRoutes) {
        const raw_http::RawReply reply = sendFrom(raw_http::callerAddress(0), r);
        EXPECT_EQ(reply.status, 200) << r.path << " " << reply.body;
        const auto local = send(r, std::nullopt);
        ASSERT_TRUE(local);
        EXPECT_EQ(local->status, 200) << r.path;
    }
    const json config = sendFrom(raw_http::callerAddress(0), {"GET", "/api/config", ""}).parsed();
    ASSERT_TRUE(config.is_object());
    for (const char* secretKey : {"relay_write_token", "api_keys", "mailbox_uuid"}) {
        EXPECT_FALSE(config.contains(secretKey)) << secretKey;
    }
}

}  // namespace owner_only_routes_test
