// The relay mailboxes over real HTTP on 127.0.0.1: who may create, write, read and empty a
// mailbox, the limits, and tokens kept as hashes only.

#include <gtest/gtest.h>

#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "corewire/relay_protocol.h"
#include "hub/hub_routes.h"
#include "hub/hub_sql.h"
#include "hub/mailbox_store.h"

namespace {

using nlohmann::json;

// Every test gets its own directory, SQLite file, store and listening server, so box-1 can be
// created anew each time. Most steps go over HTTP through _client; a test calls _store directly to
// fill a mailbox or set its quota without sending requests.
class Hub : public ::testing::Test {
protected:
    void SetUp() override {
        _dir = std::filesystem::temp_directory_path() / ("hub-test-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(_dir);
        _db = hub::sql::openDatabase(_dir / "hub.sqlite");
        _store = std::make_unique<hub::MailboxStore>(*_db);
        hub::registerHubRoutes(_server, *_store);
        // Port 0 lets the system choose a free port, so parallel runs do not collide. start
        // returns the port really bound, and the client below needs that one.
        _port = _server.start("127.0.0.1", 0);
        _client = std::make_unique<httplib::Client>("127.0.0.1", _port);
    }
    void TearDown() override {
        // The reverse of SetUp: the routes were given *_store and the store was built on *_db, so
        // each goes only after its user, and the files go last.
        _server.stop();
        _store.reset();
        _db.reset();
        std::filesystem::remove_all(_dir);
    }

    int send(const std::string& method, const std::string& path, const std::string& token = "",
             const json& body = nullptr, json* out = nullptr) {
        // A null body is sent as empty text, because dump() would turn it into the word null.
        return sendText(method, path, token, body.is_null() ? "" : body.dump(), out);
    }
    // A message is deposited as it is: the body is the message.
    int sendText(const std::string& method, const std::string& path, const std::string& token, const std::string& text,
                 json* out = nullptr) {
        httplib::Headers headers;
        if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
        // Any method other than GET and POST goes out as DELETE, and only POST carries the text.
        auto r = method == "GET"    ? _client->Get(path, headers)
                 : method == "POST" ? _client->Post(path, headers, text, "application/json")
                                    : _client->Delete(path, headers);
        // 0 is no HTTP status, so a request without a reply fails whichever status the test
        // expects. `out` then keeps what an earlier call left in it.
        if (!r) return 0;
        // With exceptions off, a body that is not JSON becomes a discarded value instead of
        // throwing.
        if (out) *out = json::parse(r->body, nullptr, false);
        return r->status;
    }

    std::filesystem::path _dir;
    std::unique_ptr<core::Database> _db;
    std::unique_ptr<hub::MailboxStore> _store;
    hub::http::Server _server;
    int _port = 0;
    std::unique_ptr<httplib::Client> _client;
};

const std::string kRead = "read-token-0123456789abcdef";
const std::string kWrite = "write-token-0123456789abcdef";
const std::string kRoot(corewire::relay::kMailboxRoot);
const std::string kBox = corewire::relay::mailboxPath("box-1");

// A mailbox is made only with an id and tokens of the one form libraries take from each other
// (corewire/relay_protocol.h).
TEST_F(Hub, AMailboxIdAndItsTokensHaveOneForm) {
    // Each refused row spoils one field and keeps the other two valid, so a 400 can be put down to
    // that field alone.
    const struct {
        const char* name;
        std::string id, read, write;
        int status;
    } cases[] = {
        {"a library's own", "0f6b2c1e-3a4d-4e5f-8a9b-0c1d2e3f4a5b", std::string(64, 'a'), std::string(64, 'b'), 201},
        {"traversal in the id", "../../admin", kRead, kWrite, 400},
        {"an id too long", std::string(129, 'm'), kRead, kWrite, 400},
        {"a read token with a line break", "box-2", "read-token-0123\r\nX-Injected: 1", kWrite, 400},
        {"a write token with a blank", "box-3", kRead, "write token 0123456789", 400},
        {"a write token too short", "box-4", kRead, "w-0123456789", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(send("POST", kRoot, "", json{{"mailbox_id", c.id}, {"read_token", c.read}, {"write_token", c.write}}), c.status);
    }
}

TEST_F(Hub, OwnerWritersAndStrangers) {
    json out;
    EXPECT_EQ(send("GET", "/api/health", "", nullptr, &out), 200);
    EXPECT_EQ(out["service"], "shelvio-hub");
    const json box{{"mailbox_id", "box-1"}, {"read_token", kRead}, {"write_token", kWrite}};
    EXPECT_EQ(send("POST", kRoot, "", box), 201);
    // Creating the same mailbox again with the same tokens succeeds with 200, so a client may
    // repeat the request. A different read token for a taken id is a conflict and gets 409.
    EXPECT_EQ(send("POST", kRoot, "", box), 200);
    EXPECT_EQ(send("POST", kRoot, "", json{{"mailbox_id", "box-1"}, {"read_token", "another-read-token-000"},
                                                          {"write_token", kWrite}}),
              409);

    struct Case {
        const char* name;
        std::string method, path, token;
        std::string body;
        int status;
    };
    // The rows run in order against one mailbox. The two that expect 201 leave exactly two
    // messages, sealed-1 and then the JSON text, and the reads further down count on that number
    // and order.
    const Case cases[] = {
        {"write, no token", "POST", kBox + "/messages", "", "x", 401},
        {"write with the read token", "POST", kBox + "/messages", kRead, "x", 401},
        {"write to an unknown box", "POST", corewire::relay::messagesPath("nobox"), kWrite, "x", 404},
        {"write an empty message", "POST", kBox + "/messages", kWrite, "", 400},
        {"write bytes that are not text", "POST", kBox + "/messages", kWrite, "\xff\xfe", 400},
        {"write", "POST", kBox + "/messages", kWrite, "sealed-1", 201},
        {"write again", "POST", kBox + "/messages", kWrite, R"({"type":"connection_request"})", 201},
        {"read with the write token", "GET", kBox + "/messages", kWrite, "", 401},
        {"empty with the write token", "DELETE", kBox + "/messages?through=99", kWrite, "", 401},
        {"remove with the write token", "DELETE", kBox, kWrite, "", 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sendText(c.method, c.path, c.token, c.body, &out), c.status);
    }
    // An unknown mailbox is told apart from an unknown path.
    EXPECT_EQ(sendText("POST", corewire::relay::messagesPath("nobox"), kWrite, "x", &out), 404);
    EXPECT_EQ(out["error"], std::string(corewire::relay::kUnknownMailbox));
    EXPECT_EQ(sendText("POST", "/relay/v1/mailboxes/box-1/messages", kWrite, "x", &out), 404);
    // Both cases answer 404, so only the error text differs. is_object() has to come first, since
    // value() throws on anything else and this body need not be JSON.
    EXPECT_FALSE(out.is_object() && out.value("error", "") == corewire::relay::kUnknownMailbox) << out;

    ASSERT_EQ(send("GET", kBox + "/messages?limit=1", kRead, nullptr, &out), 200);
    ASSERT_EQ(out["messages"].size(), 1u);
    EXPECT_EQ(out["messages"][0]["payload"], "sealed-1");
    EXPECT_TRUE(out["has_more"]);
    const int64_t first = out["messages"][0]["seq"];
    ASSERT_EQ(send("GET", kBox + "/messages?after=" + std::to_string(first), kRead, nullptr, &out), 200);
    ASSERT_EQ(out["messages"].size(), 1u);
    EXPECT_EQ(out["messages"][0]["payload"], R"({"type":"connection_request"})");
    EXPECT_FALSE(out["has_more"]);
    // `after` leaves out the given seq while `through` includes it: reading after the first
    // message returned only the second, and deleting through the first removes just that one.
    EXPECT_EQ(send("DELETE", kBox + "/messages?through=" + std::to_string(first), kRead, nullptr, &out), 200);
    EXPECT_EQ(out["deleted"], 1);
    ASSERT_EQ(send("GET", kBox + "/messages", kRead, nullptr, &out), 200);
    EXPECT_EQ(out["messages"].size(), 1u);

    // The database holds hashes, never a token.
    _store.reset();
    // The store and the database are closed before the files are read. The loop then joins every
    // file in the directory, so a token left in a SQLite side file would be found as well.
    _db.reset();
    std::string bytes;
    for (const auto& f : std::filesystem::directory_iterator(_dir)) {
        std::ifstream in(f.path(), std::ios::binary);
        bytes.append(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(bytes.find(kRead), std::string::npos);
    EXPECT_EQ(bytes.find(kWrite), std::string::npos);
    _db = hub::sql::openDatabase(_dir / "hub.sqlite");
    _store = std::make_unique<hub::MailboxStore>(*_db);
}

TEST_F(Hub, FullMailboxRefusesMore) {
    ASSERT_EQ(send("POST", kRoot, "",
                   json{{"mailbox_id", "box-1"}, {"read_token", kRead}, {"write_token", kWrite}}),
              201);
    // Depositing straight into the store fills the mailbox to exactly kMaxMessages without that
    // many requests, so the next message over HTTP is the first one past the limit.
    for (int64_t i = 0; i < hub::MailboxStore::kMaxMessages; ++i) ASSERT_TRUE(_store->deposit("box-1", "m"));
    EXPECT_EQ(sendText("POST", kBox + "/messages", kWrite, "one too many"), 429);
    EXPECT_EQ(send("DELETE", kBox, kRead), 200);
    // The read token was valid a moment ago, yet the answer is 404 and not 401, because the
    // mailbox itself is gone.
    EXPECT_EQ(send("GET", kBox + "/messages", kRead), 404);
}

TEST_F(Hub, AMailboxHoldsAtMostItsQuotaOfBytes) {
    ASSERT_EQ(send("POST", kRoot, "",
                   json{{"mailbox_id", "box-1"}, {"read_token", kRead}, {"write_token", kWrite}}),
              201);
    _store->setMailboxByteQuota(1000);
    ASSERT_TRUE(_store->deposit("box-1", std::string(600, 'p')));
    // 600 + 401 = 1001 bytes is over the quota of 1000, while 600 + 400 fills it exactly, so the
    // refused message was not counted. After that even one byte is too much.
    EXPECT_EQ(sendText("POST", kBox + "/messages", kWrite, std::string(401, 'q')), 429);
    EXPECT_EQ(sendText("POST", kBox + "/messages", kWrite, std::string(400, 'q')), 201);
    EXPECT_EQ(sendText("POST", kBox + "/messages", kWrite, "x"), 429);
    // Reading and removing makes room again.
    json out;
    ASSERT_EQ(send("GET", kBox + "/messages", kRead, nullptr, &out), 200);
    ASSERT_EQ(out["messages"].size(), 2u);
    // Removing the first message leaves 400 bytes, so another 600 reaches the quota exactly and is
    // accepted.
    EXPECT_EQ(send("DELETE", kBox + "/messages?through=" + std::to_string(out["messages"][0]["seq"].get<int64_t>()), kRead), 200);
    EXPECT_EQ(sendText("POST", kBox + "/messages", kWrite, std::string(600, 'r')), 201);
}

TEST_F(Hub, APageHoldsAtMostItsShareOfPayloadBytes) {
    ASSERT_EQ(send("POST", kRoot, "",
                   json{{"mailbox_id", "box-1"}, {"read_token", kRead}, {"write_token", kWrite}}),
              201);
    // Two messages of three quarters of a page cannot share one. The first page therefore ends
    // after one message, although the 8-byte ones would still fit, which keeps the order. The
    // second page takes the other big message and both small ones, hence 1 and 3.
    const size_t big = hub::MailboxStore::kMaxPageBytes * 3 / 4;
    for (const size_t size : {big, big, size_t{8}, size_t{8}}) ASSERT_TRUE(_store->deposit("box-1", std::string(size, 'p')));
    // Each big one with what fits behind it.
    const std::vector<size_t> pages = {1, 3};
    int64_t after = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        json out;
        ASSERT_EQ(send("GET", kBox + "/messages?after=" + std::to_string(after), kRead, nullptr, &out), 200);
        ASSERT_EQ(out["messages"].size(), pages[i]);
        EXPECT_EQ(out["has_more"], i + 1 < pages.size());
        // The last seq of a page is the cursor for the next. Without this step the second request
        // would return the first page again.
        after = out["messages"].back()["seq"];
    }
}

}  // namespace
