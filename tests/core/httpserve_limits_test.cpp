// The shared HTTP server (httpserve) against slow and crowding clients, with limits small
// enough to reach in a test: the deadline of a request head, the connections of one address,
// and the budget of bodies being received. Real HTTP on loopback; other addresses of
// 127.0.0.0/8 stand for callers of their own.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "httpserve/server.h"
#include "support/raw_http.h"

namespace {

using namespace raw_http;
using nlohmann::json;

constexpr size_t kKiB = 1024;

class HttpServeLimits : public ::testing::Test {
protected:
    void start(httpserve::Limits limits) {
        httpserve::Handlers handlers;
        // "X-Known: 1" stands for a caller the owner proved from the headers.
        handlers.screen = [](const httpserve::Request& in) {
            httpserve::Screened out;
            out.maxBodyBytes = 1024 * kKiB;
            out.knownCaller = in.header("x-known") == "1";
            return out;
        };
        handlers.handle = [](httpserve::Request& in) {
            httpserve::Reply out;
            out.body = json{{"bytes", in.body.size()}}.dump();
            return out;
        };
        handlers.errorReply = [](int status, const std::string& reason) {
            httpserve::Reply out;
            out.status = status;
            out.body = json{{"error", reason}}.dump();
            return out;
        };
        _server = std::make_unique<httpserve::Server>(limits, std::move(handlers));
        _port = *_server->bind("127.0.0.1", 0);
        _server->listen();
    }
    void TearDown() override {
        for (const int fd : _open) ::close(fd);
        if (_server) _server->stop();
    }

    int open(const std::string& source) {
        const int fd = connectFrom(source, _port);
        if (fd >= 0) _open.push_back(fd);
        return fd;
    }

    // A head declaring `bytes` of body, and all of the body but its last byte.
    int heldBody(const std::string& source, size_t bytes, const std::string& extra = "") {
        const int fd = open(source);
        sendAll(fd, "POST /upload HTTP/1.1\r\nHost: a\r\n" + extra + "Content-Length: " + std::to_string(bytes) +
                        "\r\n\r\n" + std::string(bytes - 1, 'b'));
        return fd;
    }

    // Waits, a few seconds at most, until the server holds `bytes` of bodies.
    // Within the idle time-out and some: a closed connection is at the latest noticed then.
    bool holds(size_t bytes) {
        for (int i = 0; i < 1500 && _server->bodyBytesHeld() != bytes; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return _server->bodyBytesHeld() == bytes;
    }

    int health(const std::string& source) {
        const int fd = open(source);
        sendAll(fd, "GET /health HTTP/1.1\r\nHost: a\r\n\r\n");
        return readReply(fd).status;
    }

    std::unique_ptr<httpserve::Server> _server;
    uint16_t _port = 0;
    std::vector<int> _open;
};

// However slowly its bytes keep coming, a head that is not complete at the deadline ends its
// connection; so does a keep-alive connection waiting for its next request that long.
TEST_F(HttpServeLimits, AHeadMustArriveWithinTheDeadlineNotJustKeepMoving) {
    httpserve::Limits limits;
    limits.headDeadlineSeconds = 1;
    limits.idleTimeoutSeconds = 60;
    start(limits);
    struct Case {
        const char* what;
        std::string source;
        std::string first;  // sent at once, then one more letter at a time
        bool keptAlive;     // a whole request and its reply first
    };
    const Case cases[] = {
        {"a request line", "127.0.0.2", "GET /health?q=", false},
        {"headers", "127.0.0.3", "GET /health HTTP/1.1\r\nHost: a\r\nX-Slow: ", false},
        {"the next head of a kept-alive connection", "127.0.0.4", "GET /health HTTP/1.1\r\nX-Slow: ", true},
        {"this machine's own address", "127.0.0.1", "GET /health HTTP/1.1\r\nX-Slow: ", false},
    };
    for (const Case& c : cases) {
        const int fd = open(c.source);
        ASSERT_GE(fd, 0) << c.what;
        if (c.keptAlive) {
            sendAll(fd, "GET /health HTTP/1.1\r\nHost: a\r\n\r\n");
            ASSERT_EQ(readReply(fd).status, 200) << c.what;
        }
        sendAll(fd, c.first);
        // One byte every 100 ms, far inside the idle time, for eight times the deadline.
        bool cut = false;
        for (int i = 0; i < 80 && !cut; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            cut = closedNow(fd) || ::send(fd, "a", 1, MSG_NOSIGNAL) != 1;
        }
        EXPECT_TRUE(cut) << c.what;
        EXPECT_EQ(health("127.0.0.5"), 200) << c.what;
    }
}

// One address gets its share of the connections and no more: the excess is closed as it is
// accepted, others still get in, and a closed connection gives its place back. This machine's
// own programs come from 127.0.0.1 and count against the total only.
TEST_F(HttpServeLimits, EachAddressHasAShareOfTheConnections) {
    httpserve::Limits limits;
    limits.ioThreads = 1;
    limits.perAddressConnections = 4;
    limits.maxConnections = 64;
    start(limits);
    const auto answered = [this](const std::vector<int>& fds) {
        int count = 0;
        for (const int fd : fds) {
            sendAll(fd, "GET /health HTTP/1.1\r\nHost: a\r\n\r\n");
            count += readReply(fd).status == 200 ? 1 : 0;
        }
        return count;
    };
    std::vector<int> crowd;
    std::vector<int> own;
    for (int i = 0; i < 10; ++i) {
        crowd.push_back(open("127.0.0.2"));
        own.push_back(open("127.0.0.1"));
    }
    EXPECT_EQ(answered(crowd), 4);
    EXPECT_EQ(answered(own), 10);
    EXPECT_EQ(health("127.0.0.3"), 200);
    for (const int fd : crowd) ::shutdown(fd, SHUT_RDWR);
    int status = 0;
    for (int i = 0; i < 100 && status != 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        status = health("127.0.0.2");
    }
    EXPECT_EQ(status, 200);
}

// Bodies of unknown callers share one budget, and each address a part of it, from their
// declared length on: a body over either is refused 503 before it is read, and a body done
// with gives its part back. A known caller's body is outside the budget.
TEST_F(HttpServeLimits, BodiesOfUnknownCallersShareABudget) {
    httpserve::Limits limits;
    limits.bodyBudgetBytes = 1024 * kKiB;
    limits.bodyBytesPerAddress = 512 * kKiB;
    start(limits);
    const size_t part = 256 * kKiB;
    const auto refused = [this](const std::string& source, const std::string& framing) {
        const int fd = open(source);
        sendAll(fd, "POST /upload HTTP/1.1\r\nHost: a\r\n" + framing + "\r\n");
        const RawReply r = readReply(fd);
        return r.status == 503 && r.parsed() == json{{"error", httpserve::kBodyBudgetRefusal}} && r.closes() &&
               closedByServer(fd);
    };
    const std::string declared = "Content-Length: " + std::to_string(part) + "\r\n";

    const int first = heldBody("127.0.0.2", part);
    heldBody("127.0.0.2", part);
    ASSERT_TRUE(holds(2 * part));
    EXPECT_TRUE(refused("127.0.0.2", declared)) << "past the address's part";
    heldBody("127.0.0.3", part);
    heldBody("127.0.0.4", part);
    ASSERT_TRUE(holds(4 * part));
    EXPECT_TRUE(refused("127.0.0.5", declared)) << "past the budget";
    EXPECT_TRUE(refused("127.0.0.1", declared)) << "past the budget, from this machine";
    EXPECT_TRUE(refused("127.0.0.5", "Transfer-Encoding: chunked\r\n")) << "a body of no declared length";
    EXPECT_EQ(health("127.0.0.5"), 200) << "no body, no budget";

    const int known = heldBody("127.0.0.5", 1024 * kKiB, "X-Known: 1\r\n");
    sendAll(known, "b");
    EXPECT_EQ(readReply(known).parsed(), json({{"bytes", 1024 * kKiB}}));

    sendAll(first, "b");
    EXPECT_EQ(readReply(first).parsed(), json({{"bytes", part}}));
    EXPECT_TRUE(holds(3 * part));
    heldBody("127.0.0.5", part);
    EXPECT_TRUE(holds(4 * part));
    for (const int fd : _open) ::shutdown(fd, SHUT_RDWR);
    EXPECT_TRUE(holds(0));
}

}  // namespace
