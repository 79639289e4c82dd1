// The hub's server against what a hostile client sends: heads too long to buffer, bodies that
// hide a second request, slow senders and idle keep-alive connections. Real HTTP on 127.0.0.1.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hub/hub_http.h"
#include "hub/hub_routes.h"
#include "hub/hub_sql.h"
#include "hub/mailbox_store.h"
#include "support/raw_http.h"

namespace {

using namespace raw_http;
using nlohmann::json;

// More connections than the server has workers.
constexpr size_t kManyConnections = 40;

// Sends hand-written bytes over plain sockets to a hub with the mailbox routes, because a normal
// HTTP client would not produce such requests. Each test first misuses the server and then sends
// an ordinary request, to show that it still answers others. start() can be called again within a
// test to change the idle timeout, which also changes the port. The logger adds a line per request
// to _log, and log() reads it under the same mutex.
class HubHostileTraffic : public ::testing::Test {
protected:
    void SetUp() override {
        _dir = std::filesystem::temp_directory_path() / ("hub-hostile-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(_dir);
        _db = hub::sql::openDatabase(_dir / "hub.sqlite");
        _store = std::make_unique<hub::MailboxStore>(*_db);
        hub::registerHubRoutes(_server, *_store);
        _server.setLogger([this](const hub::http::Request& req, const hub::http::Response& res) {
            std::lock_guard lock(_mutex);
            _log += req.method + " " + req.path + " " + std::to_string(res.status) + "\n";
        });
        start(10);
    }
    void TearDown() override {
        _server.stop();
        _store.reset();
        _db.reset();
        std::filesystem::remove_all(_dir);
    }

    // The timeout is set while the server is stopped. Each start may get another port, so
    // connections have to be opened after this call and with the new _port.
    void start(unsigned idleTimeout) {
        _server.stop();
        _server.setIdleTimeout(idleTimeout);
        _port = static_cast<uint16_t>(_server.start("127.0.0.1", 0));
    }

    // A complete request as text, ready to be sent alone or hidden behind another one. The length
    // is taken from the body, so any id gives a well-formed request.
    static std::string createMailbox(const std::string& id) {
        const std::string body =
            json{{"mailbox_id", id}, {"read_token", std::string(32, 'r')}, {"write_token", std::string(32, 'w')}}.dump();
        return "POST /api/relay/mailbox HTTP/1.1\r\nHost: hub\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    std::string log() {
        std::lock_guard lock(_mutex);
        return _log;
    }

    std::filesystem::path _dir;
    std::unique_ptr<core::Database> _db;
    std::unique_ptr<hub::MailboxStore> _store;
    hub::http::Server _server;
    uint16_t _port = 0;
    std::mutex _mutex;
    std::string _log;
};

TEST_F(HubHostileTraffic, OversizedHeadsAreRefusedAsTheyArrive) {
    // Two MiB, placed once in the request line and once in a header field, as either could be
    // buffered without a limit.
    const std::string huge(2u * 1024 * 1024, 'a');
    const std::string heads[] = {
        "GET /api/health?q=" + huge + " HTTP/1.1\r\nHost: hub\r\n\r\n",
        "GET /api/health HTTP/1.1\r\nHost: hub\r\nX-Filler: " + huge + "\r\n\r\n",
    };
    for (const std::string& head : heads) {
        EXPECT_TRUE(raw_http::refusedAndClosed(_port, head));
        EXPECT_EQ(roundTrip(_port, "GET /api/health HTTP/1.1\r\nHost: hub\r\nConnection: close\r\n\r\n").status, 200);
    }
}

// Refused before its body is read, a request's connection closes: the request hidden in the
// body never runs.
TEST_F(HubHostileTraffic, ARefusedRequestsBodyIsNeverRunAsARequest) {
    // On a connection left open after a refusal, these bytes would be read as the next request and
    // create a mailbox.
    const std::string smuggled = createMailbox("smuggled");
    // The first path has no route and gives 404. The second is a real route, but it announces one
    // byte more than the limit and gives 413, although far fewer bytes follow.
    const std::string heads[] = {
        "POST /api/relay/nothing-here HTTP/1.1\r\nHost: hub\r\nContent-Type: application/json\r\nContent-Length: " +
            std::to_string(smuggled.size()) + "\r\n\r\n",
        "POST /api/relay/mailbox HTTP/1.1\r\nHost: hub\r\nContent-Type: application/json\r\nContent-Length: " +
            std::to_string(hub::http::Server::kMaxBodyBytes + 1) + "\r\n\r\n",
    };
    const int statuses[] = {404, 413};
    for (size_t i = 0; i < std::size(heads); ++i) {
        const int fd = connectTo(_port);
        ASSERT_GE(fd, 0);
        // The body only once the refusal has come, as a client that waits for it sends it.
        sendAll(fd, heads[i]);
        // Getting a reply at this point shows that the server decided from the head alone, with no
        // byte of the body sent.
        const RawReply r = readReply(fd);
        sendAll(fd, smuggled);
        EXPECT_EQ(r.status, statuses[i]);
        EXPECT_TRUE(r.closes()) << r.headers;
        EXPECT_TRUE(closedByServer(fd));
        ::close(fd);
    }
    // Has to come before the open request below, which logs exactly this line. The 413 case logs
    // the same path, so the status is part of the search.
    EXPECT_EQ(log().find("POST /api/relay/mailbox 201"), std::string::npos) << log();
    // The same request sent openly is served.
    EXPECT_EQ(roundTrip(_port, createMailbox("open")).status, 201);
}

TEST_F(HubHostileTraffic, SlowSendersNeitherHoldTheServerNorStay) {
    // A short timeout, so that the closing of the slow connections can be seen within the test.
    start(1);
    std::vector<int> slow;
    for (size_t i = 0; i < kManyConnections; ++i) {
        const int fd = connectTo(_port);
        ASSERT_GE(fd, 0);
        // Without the empty line that ends a head, the request stays unfinished and the server
        // goes on waiting for more.
        sendAll(fd, "GET /api/health HTTP/1.1\r\nHost: hub\r\nX-Slow: 1");
        slow.push_back(fd);
    }
    // Sent while all the unfinished connections are open: if each held a worker, none would be
    // left for this write.
    EXPECT_EQ(roundTrip(_port, createMailbox("box")).status, 201);
    for (const int fd : slow) {
        EXPECT_TRUE(closedByServer(fd));
        ::close(fd);
    }
}

TEST_F(HubHostileTraffic, IdleKeepAliveConnectionsDoNotKeepAWriteWaiting) {
    // Long enough that the idle connections are still open when the write arrives; with a short
    // timeout it could succeed merely because they had expired.
    start(60);
    const std::string health = "GET /api/health HTTP/1.1\r\nHost: hub\r\n\r\n";
    std::vector<int> kept;
    for (size_t i = 0; i < kManyConnections; ++i) {
        const int fd = connectTo(_port);
        ASSERT_GE(fd, 0);
        sendAll(fd, health);
        // Reading the whole reply first makes the connection idle and not busy.
        ASSERT_EQ(readReply(fd).status, 200);
        kept.push_back(fd);
    }
    EXPECT_EQ(roundTrip(_port, createMailbox("box")).status, 201);
    // The first connection still works, so the server did not make room for the write by dropping
    // it.
    sendAll(kept.front(), health);
    EXPECT_EQ(readReply(kept.front()).status, 200);
    for (const int fd : kept) ::close(fd);
}

}  // namespace
