// The directory side of the hub over real HTTP on 127.0.0.1: who may change a node, what a
// stranger, a follower and the node itself may read, and credentials kept as hashes only.

#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "hub/directory_routes.h"
#include "hub/directory_store.h"
#include "hub/hub_sql.h"
#include "support/hub_node_proof.h"

namespace {

using nlohmann::json;

// Runs the directory routes on a real server over a database in a temporary directory, and plays
// several callers against them through one HTTP client. Tests register nodes with POST, keep the
// write tokens from the answers and send them back as bearer tokens, so that a caller's identity
// is just the token passed to send(). The routes work on the store and the store on the database,
// which fixes the order of setup and teardown. The server's logger fills _log under _mutex, and
// the first test searches it, with the database files, for secrets.
class Directory : public ::testing::Test {
protected:
    void SetUp() override {
        // The random suffix keeps runs apart: a database left over from another run would already
        // hold node-a, and registering it would not answer 201.
        _dir = std::filesystem::temp_directory_path() / ("hub-dir-test-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(_dir);
        _db = hub::sql::openDatabase(_dir / "hub.sqlite");
        _store = std::make_unique<hub::DirectoryStore>(*_db);
        hub::registerDirectoryRoutes(_server, *_store);
        // Called while the server handles a request, not on the test's thread, hence the lock.
        _server.setLogger([this](const hub::http::Request& req, const hub::http::Response& res) {
            std::lock_guard lock(_mutex);
            _log += req.method + " " + req.path + " " + std::to_string(res.status) + "\n";
        });
        // Port 0 lets the system choose a free port, so the client can only be built once start()
        // has returned the real one.
        _port = _server.start("127.0.0.1", 0);
        _client = std::make_unique<httplib::Client>("127.0.0.1", _port);
    }
    void TearDown() override {
        // The server stops first because its routes use the store; then the store goes before the
        // database it was built on, and the files last, once closed.
        _server.stop();
        _store.reset();
        _db.reset();
        std::filesystem::remove_all(_dir);
    }

    // Returns the HTTP status, or 0 when no answer came, which matches no expected status. An
    // empty token sends no Authorization header, and a null body is sent as empty text. A method
    // other than GET, POST or PUT goes out as DELETE, without the body.
    int send(const std::string& method, const std::string& path, const std::string& token = "",
             const json& body = nullptr, json* out = nullptr) {
        httplib::Headers headers;
        if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
        const std::string text = body.is_null() ? "" : body.dump();
        auto r = method == "GET"    ? _client->Get(path, headers)
                 : method == "POST" ? _client->Post(path, headers, text, "application/json")
                 : method == "PUT"  ? _client->Put(path, headers, text, "application/json")
                                    : _client->Delete(path, headers);
        if (!r) return 0;
        // With exceptions off, an answer that is not JSON becomes a discarded value instead of
        // ending the test with a throw.
        if (out) *out = json::parse(r->body, nullptr, false);
        return r->status;
    }

    // Open to anyone and without approval, so a follow of such a node is active at once. It
    // carries no key proof: newNode() adds one for a first registration, while updates rely on the
    // token.
    static json settings(const std::string& id, const std::string& name, bool listed) {
        return json{{"node_id", id},           {"display_name", name},       {"book_count", 0},
                    {"is_listed", listed},     {"requires_approval", false}, {"accept_from", "anyone"},
                    {"allow_borrowing", false}};
    }
    // A new node's registration, with the proof of a key of its own.
    json newNode(const std::string& id, const std::string& name, bool listed) {
        return test_support::withKeyProof(*_client, settings(id, name, listed));
    }

    std::filesystem::path _dir;
    std::unique_ptr<core::Database> _db;
    std::unique_ptr<hub::DirectoryStore> _store;
    hub::http::Server _server;
    int _port = 0;
    std::unique_ptr<httplib::Client> _client;
    std::mutex _mutex;
    std::string _log;
};

TEST_F(Directory, RegistrationAndWhoMayChangeANode) {
    json made;
    ASSERT_EQ(send("POST", "/directory/v1/nodes", "", newNode("node-a", "A", false), &made), 201);
    const std::string token = made["write_token"];
    const std::string code = made["recovery_code"];
    EXPECT_EQ(code.size(), 12u);
    EXPECT_EQ(made["node"]["accept_from"], "anyone");

    struct Case {
        const char* name;
        json body;
        std::string token;
        int status;
    };
    // Belongs to node-a and is sent with its valid token, so the 400 can only come from the
    // country field and not from a missing right.
    json badCountry = settings("node-a", "A", true);
    badCountry["location_country"] = std::string(50, 'X');
    json noName = settings("node-b", "", true);
    // The order counts: the first case renames node-a to A2 and lists it, and the refused ones
    // after it must leave both as they are.
    const Case cases[] = {
        {"update with the token", settings("node-a", "A2", true), token, 200},
        {"update without it", settings("node-a", "Thief", true), "", 401},
        {"update with a wrong one", settings("node-a", "Thief", true), "0123456789abcdef0123", 401},
        {"placeholder id", settings("peer_12", "P", true), "", 400},
        {"id with a slash", settings("a/b", "P", true), "", 400},
        {"empty name", noName, "", 400},
        {"country too long", badCountry, token, 400},
        {"not an object", json::array(), "", 400},
    };
    for (const Case& c : cases) {
        json out;
        EXPECT_EQ(send("POST", "/directory/v1/nodes", c.token, c.body, &out), c.status) << c.name;
        if (out.is_object()) {
            EXPECT_FALSE(out.contains("write_token")) << c.name;
            // Searching the whole text also catches the token under another key or inside an error
            // message.
            EXPECT_EQ(out.dump().find(token), std::string::npos) << c.name;
        }
    }
    json profile;
    // Readable without a token only because the first case listed the node. The name A2 shows that
    // neither "Thief" update got through.
    ASSERT_EQ(send("GET", "/directory/v1/nodes/node-a", "", nullptr, &profile), 200);
    EXPECT_EQ(profile["display_name"], "A2");
    EXPECT_FALSE(profile.contains("write_token"));

    // Recovery: a new token, the old one revoked, the code kept; a wrong code revokes nothing.
    EXPECT_EQ(send("POST", "/directory/v1/nodes/node-a/recover", "", json{{"recovery_code", "WRONGWRONG12"}}), 401);
    EXPECT_EQ(send("GET", "/directory/v1/nodes/node-a/config", token), 200);
    json recovered;
    // A code such as ABCDEFGH1234 becomes ABCD-EFGH-1234, then abcd-efgh-1234: recovery has to
    // accept a code as a person might type it.
    const std::string typed = code.substr(0, 4) + "-" + code.substr(4, 4) + "-" + code.substr(8);
    std::string lowerTyped = typed;
    for (char& c : lowerTyped) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_EQ(send("POST", "/directory/v1/nodes/node-a/recover", "", json{{"recovery_code", lowerTyped}}, &recovered), 200);
    const std::string fresh = recovered["write_token"];
    EXPECT_FALSE(recovered.contains("recovery_code"));
    // The config route asks for the node's token, which makes it a probe for which token is in
    // force.
    EXPECT_EQ(send("GET", "/directory/v1/nodes/node-a/config", token), 401);
    EXPECT_EQ(send("GET", "/directory/v1/nodes/node-a/config", fresh), 200);
    EXPECT_EQ(send("POST", "/directory/v1/nodes/node-a/recover", "", json{{"recovery_code", code}}), 200);

    // The files hold hashes only, and the log never a token or code.
    _store.reset();
    // Goes through the whole directory and not just hub.sqlite, since SQLite may keep recent
    // writes in side files such as a journal.
    for (const auto& f : std::filesystem::directory_iterator(_dir)) {
        std::ifstream in(f.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const std::string& secret : {token, fresh, code}) {
            EXPECT_EQ(bytes.find(secret), std::string::npos) << f.path();
        }
    }
    std::lock_guard lock(_mutex);
    for (const std::string& secret : {token, fresh, code}) EXPECT_EQ(_log.find(secret), std::string::npos);
}

TEST_F(Directory, ACatalogueAndTheNamesAsEachCallerSeesThem) {
    json a, b, c;
    ASSERT_EQ(send("POST", "/directory/v1/nodes", "", newNode("node-a", "Hidden A", false), &a), 201);
    ASSERT_EQ(send("POST", "/directory/v1/nodes", "", newNode("node-b", "Follower B", true), &b), 201);
    ASSERT_EQ(send("POST", "/directory/v1/nodes", "", newNode("node-c", "Stranger C", true), &c), 201);
    const std::string ta = a["write_token"], tb = b["write_token"], tc = c["write_token"];
    const json entries{{"entries", {{{"isbn", "9780441172719"}, {"title", "Dune"}, {"author", "Frank Herbert"}},
                                    {{"isbn", "9780553283686"}, {"title", "Hyperion"}}}}};
    json out;
    // Node B's token is valid, but for B only; on A's catalogue it counts as no token.
    EXPECT_EQ(send("PUT", "/directory/v1/nodes/node-a/catalog", tb, entries), 401);
    ASSERT_EQ(send("PUT", "/directory/v1/nodes/node-a/catalog", ta, entries, &out), 200);
    EXPECT_EQ(out["count"], 2);
    // A refused upload must not empty the catalogue: the reads below still find two entries.
    EXPECT_EQ(send("PUT", "/directory/v1/nodes/node-a/catalog", ta, json{{"entries", {{{"title", "no isbn"}}}}}), 400);

    ASSERT_EQ(send("POST", "/directory/v1/follows", tb, json{{"node_id", "node-a"}}, &out), 201);
    EXPECT_EQ(out["status"], "active");
    EXPECT_EQ(send("POST", "/directory/v1/follows", tb, json{{"node_id", "nobody"}}), 404);
    EXPECT_EQ(send("POST", "/directory/v1/follows", "", json{{"node_id", "node-a"}}), 401);

    struct Case {
        const char* name;
        std::string token;
        int status;
    };
    // A stranger gets 404 and not 403, the same answer as for a catalogue that does not exist.
    for (const Case& k : {Case{"the node itself", ta, 200}, Case{"an active follower", tb, 200},
                          Case{"a stranger", tc, 404}, Case{"nobody", "", 404}}) {
        json got;
        EXPECT_EQ(send("GET", "/directory/v1/nodes/node-a/catalog", k.token, nullptr, &got), k.status) << k.name;
        if (k.status == 200) EXPECT_EQ(got["entries"].size(), 2u) << k.name;
    }
    // Unlisted: no profile, not in the listing, but its name resolves for its follower.
    EXPECT_EQ(send("GET", "/directory/v1/nodes/node-a"), 404);
    ASSERT_EQ(send("GET", "/directory/v1/nodes?limit=10", "", nullptr, &out), 200);
    // Only B and C are listed.
    EXPECT_EQ(out["nodes"].size(), 2u);
    // The unknown id is left out of the answer and does not make the whole request fail.
    ASSERT_EQ(send("GET", "/directory/v1/names?node_id=node-a&node_id=node-b&node_id=none", tb, nullptr, &out), 200);
    EXPECT_EQ(out["names"], (json{{"node-a", "Hidden A"}, {"node-b", "Follower B"}}));

    // A block holds: the blocked node can neither follow again nor unblock itself by unfollowing.
    ASSERT_EQ(send("GET", "/directory/v1/follows/followers", ta, nullptr, &out), 200);
    ASSERT_EQ(out["follows"].size(), 1u);
    const int64_t id = out["follows"][0]["id"];
    // C is no party to this follow, so it is told that the follow does not exist. Only the
    // followed node may resolve it.
    EXPECT_EQ(send("POST", "/directory/v1/follows/" + std::to_string(id) + "/resolve", tc, json{{"action", "block"}}), 404);
    EXPECT_EQ(send("POST", "/directory/v1/follows/" + std::to_string(id) + "/resolve", ta, json{{"action", "block"}}), 200);
    // Unfollowing answers 200, yet the 403 on the next follow shows that the block is still there.
    EXPECT_EQ(send("DELETE", "/directory/v1/follows/node-a", tb), 200);
    EXPECT_EQ(send("POST", "/directory/v1/follows", tb, json{{"node_id", "node-a"}}), 403);
    EXPECT_EQ(send("GET", "/directory/v1/nodes/node-a/catalog", tb), 404);
}

}  // namespace
