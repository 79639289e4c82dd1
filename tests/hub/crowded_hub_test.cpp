// The hub's server under a crowd: routes that need a token refuse a caller without one from the
// head, before any of the body; many callers holding large bodies half sent; about a thousand
// sockets trickling request heads from twenty addresses. Real HTTP on loopback; other addresses
// of 127.0.0.0/8 stand for the callers of the internet.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "httpserve/server.h"
#include "hub/account_routes.h"
#include "hub/account_store.h"
#include "hub/directory_routes.h"
#include "hub/directory_store.h"
#include "hub/hub_http.h"
#include "hub/hub_routes.h"
#include "hub/hub_sql.h"
#include "hub/mailbox_store.h"
#include "support/hub_node_proof.h"
#include "support/raw_http.h"

namespace {

using namespace raw_http;
using nlohmann::json;
using hub::http::Server;

constexpr size_t kMiB = 1024 * 1024;
// Callers use indexes 0 to 19; the late caller in the body budget test takes index 20, an address
// that has not connected before.
constexpr size_t kAddresses = 20;

// Puts mailbox, directory and account routes on one server over one database, and speaks to it
// mostly through raw sockets, since the tests need requests that stop half way. Sockets made with
// open() stay connected until TearDown; post() and health() make complete requests of their own.
// The logger fills _log while requests are served, and log() reads it from the test.
class CrowdedHub : public ::testing::Test {
protected:
    void SetUp() override {
        _dir = std::filesystem::temp_directory_path() / ("hub-crowded-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(_dir);
        _db = hub::sql::openDatabase(_dir / "hub.sqlite");
        _mailboxes = std::make_unique<hub::MailboxStore>(*_db);
        hub::registerHubRoutes(_server, *_mailboxes);
        _directory = std::make_unique<hub::DirectoryStore>(*_db);
        hub::registerDirectoryRoutes(_server, *_directory);
        _accounts = hub::registerAccountRoutes(_server, *_db);
        // Set before start(), so no request goes unlogged. It runs while the server handles
        // requests and the test thread reads the same string, hence the lock.
        _server.setLogger([this](const hub::http::Request& req, const hub::http::Response& res) {
            std::lock_guard lock(_mutex);
            _log += req.method + " " + req.path + " " + std::to_string(res.status) + "\n";
        });
        _port = static_cast<uint16_t>(_server.start("127.0.0.1", 0));
    }
    void TearDown() override {
        // The half-sent requests are dropped first, so the server does not have to stop with these
        // callers still connected. After that the stores go before the database they refer to.
        for (const int fd : _open) ::close(fd);
        _server.stop();
        _accounts.reset();
        _directory.reset();
        _mailboxes.reset();
        _db.reset();
        std::filesystem::remove_all(_dir);
    }

    // Connects from the given loopback address and keeps the descriptor for TearDown to close, so
    // tests must not close it themselves. A failed connect returns a negative number and is not
    // kept.
    int open(const std::string& source) {
        const int fd = connectFrom(source, _port);
        if (fd >= 0) _open.push_back(fd);
        return fd;
    }

    // Sends a complete request by whatever method is named, PUT included. Content-Length is taken
    // from the dumped text, and Connection: close asks the server to end the connection after its
    // reply. An empty token leaves the Authorization header out.
    RawReply post(const std::string& method, const std::string& path, const json& body, const std::string& token = "") {
        const std::string text = body.dump();
        return roundTrip(_port, method + " " + path + " HTTP/1.1\r\nHost: hub\r\nContent-Type: application/json\r\n" +
                                    (token.empty() ? "" : "Authorization: Bearer " + token + "\r\n") +
                                    "Content-Length: " + std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" +
                                    text);
    }

    // Only the head, declaring a body of the given size that the caller may send in part or not at
    // all. Creating a mailbox needs no token, so such a request is not turned away for a missing
    // one and gets as far as the body budget.
    static std::string mailboxHead(size_t bytes) {
        return "POST /api/relay/mailbox HTTP/1.1\r\nHost: hub\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(bytes) + "\r\n\r\n";
    }

    int health() {
        return roundTrip(_port, "GET /api/health HTTP/1.1\r\nHost: hub\r\nConnection: close\r\n\r\n").status;
    }

    // Returns a copy made under the lock, so the caller can search it while more requests are
    // logged.
    std::string log() {
        std::lock_guard lock(_mutex);
        return _log;
    }

    std::filesystem::path _dir;
    std::unique_ptr<core::Database> _db;
    std::unique_ptr<hub::MailboxStore> _mailboxes;
    std::unique_ptr<hub::DirectoryStore> _directory;
    std::shared_ptr<hub::AccountStore> _accounts;
    Server _server;
    uint16_t _port = 0;
    std::vector<int> _open;
    std::mutex _mutex;
    std::string _log;
};

// The routes that take a body for the holder of a token answer a caller without the right one
// from the head: none of the declared 4 MiB sent, the refusal comes, the connection closes, and
// nothing of the body is held. The right token still gets its body read.
TEST_F(CrowdedHub, TokenRoutesRefuseTheirBodyFromTheHead) {
    // The 32-character write token set here is the one the deposits below get right or wrong.
    ASSERT_EQ(post("POST", "/api/relay/mailbox",
                   {{"mailbox_id", "box"}, {"read_token", std::string(32, 'r')}, {"write_token", std::string(32, 'w')}})
                  .status,
              201);
    // The fields both nodes share; each copy then adds its own node_id.
    const json node = {{"display_name", "A"},      {"book_count", 0},         {"is_listed", false},
                       {"requires_approval", false}, {"accept_from", "anyone"}, {"allow_borrowing", false}};
    json a = node;
    a["node_id"] = "node-a";
    json b = node;
    b["node_id"] = "node-b";
    httplib::Client client("127.0.0.1", _port);
    // withKeyProof uses the client to complete the registration body before it is posted. The
    // write token in the reply is what the catalogue routes ask for.
    const std::string tokenA =
        post("POST", "/directory/v1/nodes", test_support::withKeyProof(client, a)).parsed()["write_token"];
    const std::string tokenB =
        post("POST", "/directory/v1/nodes", test_support::withKeyProof(client, b)).parsed()["write_token"];
    const json account = post("POST", "/account/v1/accounts",
                              {{"email", "reader@example.org"},
                               {"key_salt", "c2FsdHNhbHRzYWx0c2FsdA=="},
                               {"auth_key", "YXO5lDfieMI9kMvhCEcceGIzr4Z0"},
                               {"wrapped_key", "d3JhcHBlZGtleXdyYXBwZWRrZXk="},
                               {"recovery_wrapped_key", "cmVjb3Zlcnlyd3JhcHBlZGtleQ=="},
                               {"device_name", "laptop"}})
                             .parsed();
    const std::string accountPath = "/account/v1/accounts/" + account["account_id"].get<std::string>();
    const std::string unknownAccount = "/account/v1/accounts/" + std::string(32, '0');

    // An empty token means no Authorization header at all; what only labels a failed check.
    struct Case {
        const char* what;
        std::string method;
        std::string path;
        std::string token;
        int status;
    };
    // A missing or wrong token gives 401, an unknown mailbox or account 404 even with a token
    // present. tokenB is valid, but for node-b, so it must not open node-a's catalogue.
    const Case cases[] = {
        {"a deposit with a wrong write token", "POST", "/api/relay/mailbox/box/messages", std::string(32, 'x'), 401},
        {"a deposit without one", "POST", "/api/relay/mailbox/box/messages", "", 401},
        {"a deposit to no mailbox", "POST", "/api/relay/mailbox/none/messages", std::string(32, 'w'), 404},
        {"a blob without a device token", "POST", accountPath + "/blobs", "", 401},
        {"a blob with a wrong one", "POST", accountPath + "/blobs", std::string(32, 'x'), 401},
        {"a blob to no account", "POST", unknownAccount + "/blobs", std::string(32, 'x'), 404},
        {"a new passphrase without a device token", "POST", accountPath + "/passphrase", "", 401},
        {"a catalogue without a write token", "PUT", "/directory/v1/nodes/node-a/catalog", "", 401},
        {"a catalogue with another node's token", "PUT", "/directory/v1/nodes/node-a/catalog", tokenB, 401},
        {"a follow without a write token", "POST", "/directory/v1/follows", "", 401},
        {"a borrow request with a wrong one", "POST", "/directory/v1/borrow-requests", std::string(32, 'x'), 401},
    };
    for (const Case& c : cases) {
        const int fd = open(callerAddress(0));
        ASSERT_GE(fd, 0);
        // The blank line ends the head and no body byte follows. A server that waited for the
        // declared 4 MiB would never answer, so a reply shows that the head alone decided.
        sendAll(fd, c.method + " " + c.path + " HTTP/1.1\r\nHost: hub\r\nContent-Type: application/json\r\n" +
                        (c.token.empty() ? "" : "Authorization: Bearer " + c.token + "\r\n") +
                        "Content-Length: " + std::to_string(4 * kMiB) + "\r\n\r\n");
        const RawReply r = readReply(fd);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_TRUE(r.parsed().contains("error")) << c.what << " " << r.body;
        EXPECT_TRUE(r.closes()) << c.what;
        // The connection cannot be used again: the server would take body bytes arriving late for
        // the start of the next request.
        EXPECT_TRUE(closedByServer(fd)) << c.what;
        EXPECT_EQ(_server.bodyBytesHeld(), 0u) << c.what;
        // Refusals made from the head must reach the logger like any other answer.
        EXPECT_NE(log().find(c.method + " " + c.path + " " + std::to_string(c.status)), std::string::npos) << c.what;
    }
    // The body here is a plain JSON string. These two requests show that the right token still
    // gets its body read on the same routes.
    EXPECT_EQ(post("POST", "/api/relay/mailbox/box/messages", "a message", std::string(32, 'w')).status, 201);
    EXPECT_EQ(post("PUT", "/directory/v1/nodes/node-a/catalog", {{"entries", json::array()}}, tokenA).status, 200);
}

// 200 callers each declaring a 4 MiB body and sending all of it but a few bytes: the server
// keeps the bodies its budget holds and refuses the others before reading them.
TEST_F(CrowdedHub, ManyHalfSentBodiesCostABoundedPartOfMemory) {
    const size_t declared = 4 * kMiB;
    // Stopping 16 bytes short keeps every request unfinished, so a body the server accepted stays
    // in its memory.
    const std::string body(declared - 16, ' ');
    // Server and test share one process, so this counts both. The body text is built before the
    // measurement and does not add to the growth.
    const size_t before = residentBytes();
    for (size_t i = 0; i < 200; ++i) {
        // 200 callers over 20 addresses make 10 connections each, offering about 800 MiB in all.
        const int fd = open(callerAddress(i % kAddresses));
        ASSERT_GE(fd, 0);
        sendAll(fd, mailboxHead(declared));
        sendAll(fd, body);
    }
    const size_t grown = residentBytes() - before;
    // The 96 MiB on top of the budget leave room for what is not body, such as connections and
    // their buffers.
    EXPECT_LT(grown, Server::kBodyBudgetBytes + 96 * kMiB) << grown / kMiB << " MiB";
    // The budget must be used as well as kept: less than one declared body may remain free, or
    // exactly one at the limit of this check.
    EXPECT_GE(_server.bodyBytesHeld(), Server::kBodyBudgetBytes - declared);
    EXPECT_LE(_server.bodyBytesHeld(), Server::kBodyBudgetBytes);

    // A new address, so the refusal cannot come from connections it already holds. Only the head
    // is sent, and even 1 KiB is turned down while the budget is taken.
    const int late = open(callerAddress(kAddresses));
    sendAll(late, mailboxHead(1024));
    const RawReply refused = readReply(late);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.parsed(), json({{"error", httpserve::kBodyBudgetRefusal}}));
    EXPECT_TRUE(closedByServer(late));
    // A request without a body needs nothing from the budget and is still answered.
    EXPECT_EQ(health(), 200);
}

// 1,040 sockets from 20 addresses trickling request heads, more than the server's connections:
// each address gets its share, the rest is closed as it comes, and others are still answered.
TEST_F(CrowdedHub, ATricklingCrowdLeavesRoomForOthers) {
    // Makes 1040 / 20 = 52 sockets per address. Server::kConnectionsPerAddress must stay at or
    // below 52, or the unsigned subtraction further down wraps to a huge number.
    const size_t count = 1040;
    // Both ends of each connection are open in this process, which takes two descriptors per
    // socket; the third leaves room for the rest.
    if (!allowDescriptors(3 * count)) GTEST_SKIP() << "needs " << 3 * count << " open files";
    for (size_t i = 0; i < count; ++i) {
        const int fd = open(callerAddress(i % kAddresses));
        ASSERT_GE(fd, 0);
        // The head breaks off inside a header value, without the blank line that would end it, so
        // the request never becomes complete. MSG_NOSIGNAL keeps a socket the server has already
        // closed from killing the test with SIGPIPE.
        const std::string head = "GET /api/health HTTP/1.1\r\nHost: hub\r\nX-Slow: ";
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    }
    {
        // The block ends the Trickle before the loop below looks at the same sockets.
        const Trickle trickle(_open);
        for (int round = 0; round < 3; ++round) EXPECT_EQ(health(), 200) << "round " << round;
    }
    size_t closed = 0;
    // The closes reach the client side with some delay, so this looks again every 50 ms, up to 100
    // times or about 5 seconds, and stops once enough are closed.
    for (int i = 0; i < 100 && closed < count - kAddresses * Server::kConnectionsPerAddress; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Each round counts all sockets afresh; adding to the last count would count a closed
        // socket twice.
        closed = 0;
        for (const int fd : _open) closed += closedNow(fd) ? 1 : 0;
    }
    // At least, not exactly: the server may also close some of the connections it first let in.
    EXPECT_GE(closed, count - kAddresses * Server::kConnectionsPerAddress);
}

}  // namespace
