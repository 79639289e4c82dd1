// The core's HTTP server under a crowd: many callers holding large bodies half sent, about a
// thousand sockets trickling request heads from twenty addresses, and routes that refuse their
// caller from the head. Real HTTP on loopback against a real temporary library; other addresses
// of 127.0.0.0/8 stand for the callers of a network.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/http/http_server.h"
#include "core/ops/ops.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"
#include "httpserve/server.h"
#include "support/raw_http.h"

namespace {

using namespace core_test;
using namespace raw_http;
using nlohmann::json;
using core::http::HttpServer;

constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kAddresses = 20;

class CrowdedCoreServer : public ::testing::Test {
protected:
    void SetUp() override {
        _rt.setPostFn(&MessageLog::post);
        _rt.openDatabase(_dir.path() / "library.db");
        _rt.httpServer().setBindHost("127.0.0.1");
    }
    void TearDown() override {
        for (const int fd : _open) ::close(fd);
        _rt.shutdown();
    }

    void start(bool loginRequired) {
        _rt.httpServer().setLoginRequired(loginRequired);
        _port = _rt.httpServer().start(0);
    }

    int open(const std::string& source) {
        const int fd = connectFrom(source, _port);
        if (fd >= 0) _open.push_back(fd);
        return fd;
    }

    // A peer route's head declaring `bytes` of JSON.
    static std::string peerHead(size_t bytes) {
        return "POST /api/peers/incoming HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
               "Content-Length: " + std::to_string(bytes) + "\r\n\r\n";
    }

    int health() {
        return roundTrip(_port, "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n").status;
    }

    // Waits, a few seconds at most, until the server holds `bytes` of bodies at most.
    bool holdsAtMost(size_t bytes) {
        for (int i = 0; i < 500 && _rt.httpServer().bodyBytesHeld() > bytes; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return _rt.httpServer().bodyBytesHeld() <= bytes;
    }

    TempDir _dir;
    core::Runtime _rt{allOps(), 2};
    uint16_t _port = 0;
    std::vector<int> _open;
};

// 150 callers each declaring a 4 MiB body and sending all of it but a few bytes: the server
// keeps the bodies its budget holds, refuses the others before reading them, and answers the
// owner and a normal request meanwhile.
TEST_F(CrowdedCoreServer, ManyHalfSentBodiesCostABoundedPartOfMemory) {
    start(false);
    const size_t declared = 4 * kMiB;
    const std::string body(declared - 16, ' ');
    const size_t before = residentBytes();
    for (size_t i = 0; i < 150; ++i) {
        const int fd = open(callerAddress(i % kAddresses));
        ASSERT_GE(fd, 0);
        sendAll(fd, peerHead(declared));
        sendAll(fd, body);
    }
    const size_t grown = residentBytes() - before;
    EXPECT_LT(grown, HttpServer::kBodyBudgetBytes + 96 * kMiB) << grown / kMiB << " MiB";
    EXPECT_GE(_rt.httpServer().bodyBytesHeld(), HttpServer::kBodyBudgetBytes - declared);
    EXPECT_LE(_rt.httpServer().bodyBytesHeld(), HttpServer::kBodyBudgetBytes);

    const int late = open(callerAddress(kAddresses));
    sendAll(late, peerHead(1024));
    const RawReply refused = readReply(late);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.parsed(), json({{"error", httpserve::kBodyBudgetRefusal}}));
    EXPECT_TRUE(closedByServer(late));

    EXPECT_EQ(health(), 200);
    const std::string book = json{{"title", "Dune"}}.dump();
    EXPECT_EQ(roundTrip(_port, "POST /api/books HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                                   _rt.httpServer().ownerSecret() + "\r\nContent-Type: application/json\r\n"
                                   "Content-Length: " + std::to_string(book.size()) + "\r\nConnection: close\r\n\r\n" + book)
                  .status,
              201)
        << "the owner's bodies are outside the budget";

    for (const int fd : _open) ::shutdown(fd, SHUT_RDWR);
    EXPECT_TRUE(holdsAtMost(0));
}

// 1,040 sockets from 20 addresses trickling request heads, more than the server's connections:
// each address gets its share, the rest is closed as it comes, and others are still answered.
TEST_F(CrowdedCoreServer, ATricklingCrowdLeavesRoomForOthers) {
    const size_t count = 1040;
    if (!allowDescriptors(3 * count)) GTEST_SKIP() << "needs " << 3 * count << " open files";
    start(false);
    for (size_t i = 0; i < count; ++i) {
        const int fd = open(callerAddress(i % kAddresses));
        ASSERT_GE(fd, 0);
        const std::string head = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    }
    {
        const Trickle trickle(_open);
        for (int round = 0; round < 3; ++round) EXPECT_EQ(health(), 200) << "round " << round;
    }
    // The shares' excess, closed by the server.
    size_t closed = 0;
    for (int i = 0; i < 100 && closed < count - kAddresses * HttpServer::kConnectionsPerAddress; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        closed = 0;
        for (const int fd : _open) closed += closedNow(fd) ? 1 : 0;
    }
    EXPECT_GE(closed, count - kAddresses * HttpServer::kConnectionsPerAddress);
}

// A route that refuses its caller does so from the head: the refusal comes with none of the
// declared body sent, the connection closes, and nothing of the body is ever held.
TEST_F(CrowdedCoreServer, ARefusedCallersBodyIsNeverRead) {
    struct Case {
        const char* what;
        bool loginRequired;
        std::string head;  // without Content-Length
        int status;
    };
    const Case cases[] = {
        {"an owner route without the owner's secret", false,
         "POST /api/books HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n", 403},
        {"an owner route with a wrong secret", false,
         "PUT /api/profile HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer 0123\r\nContent-Type: application/json\r\n",
         403},
        {"an import (64 MiB allowed) without the owner's secret", false,
         "POST /api/import HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n", 403},
        {"a route without a login", true,
         "POST /api/books HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n", 401},
        {"a route with an unknown token", true,
         "POST /api/peers/connect HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer 0123\r\nContent-Type: "
         "application/json\r\n",
         401},
    };
    for (const Case& c : cases) {
        _rt.httpServer().stop();
        start(c.loginRequired);
        const int fd = open(callerAddress(0));
        ASSERT_GE(fd, 0);
        sendAll(fd, c.head + "Content-Length: " + std::to_string(4 * kMiB) + "\r\n\r\n");
        const RawReply r = readReply(fd);
        EXPECT_EQ(r.status, c.status) << c.what << " " << r.body;
        EXPECT_TRUE(r.closes()) << c.what;
        EXPECT_TRUE(closedByServer(fd)) << c.what;
        EXPECT_EQ(_rt.httpServer().bodyBytesHeld(), 0u) << c.what;
    }
}

}  // namespace
