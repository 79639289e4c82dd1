// The relay fields a peer hands over (its relay's address, its mailbox id and write token) go into
// the paths and headers of this library's own requests: each has one strict form, checked where
// it arrives (the peer routes, a connection request from the mailbox, a restored archive), and
// what is stored from before still cannot bend a request. A scripted relay on 127.0.0.1 records
// what reaches it.

#include <gtest/gtest.h>

#include <httplib.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/database.h"
#include "core/http/http_server.h"
#include "core/http/relay_link.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"
#include "corewire/function_ids.h"
#include "corewire/relay_protocol.h"
#include "corewire/wire_writer.h"

namespace {

using namespace core_test;
using nlohmann::json;
namespace fn = corewire::fn;

const std::string kMailbox = "0f6b2c1e-3a4d-4e5f-8a9b-0c1d2e3f4a5b";
const std::string kToken(64, 'a');
// Put raw into a path, this would climb out of the mailbox root, and its "?x=" would turn the rest
// of the path into a query.
const std::string kTraversal = "../../../admin/reboot?x=";
// Put raw into an Authorization header, the two line breaks would end it and start two headers of
// their own.
const std::string kHeaderLines = "t0ken-0123456789abcdef\r\nX-Injected: 1\r\nCookie: session=stolen";

struct Reply {
    int status = 0;
    json body;
};

// A served library with its own directory and database. The destructor shuts the runtime down
// before the members go, and the directory, declared first, is removed last.
class FieldsLibrary final {
public:
    FieldsLibrary(const std::string& name, const std::string& uuid) {
        _port = openServedLibrary(_rt, _dir.path() / "library.sqlite", name, uuid);
    }
    ~FieldsLibrary() { _rt.shutdown(); }

    // As the owner, or (`owner` false) as another library calling without the owner's secret.
    Reply send(const std::string& method, const std::string& path, const json& body = nullptr, bool owner = true) {
        // A new client for each call, so the owner's secret from one call cannot carry over into a
        // call made as another library.
        httplib::Client client("127.0.0.1", _port);
        if (owner) client.set_bearer_token_auth(_rt.httpServer().ownerSecret());
        client.set_read_timeout(60, 0);
        const std::string text = body.is_null() ? "" : body.dump();
        auto r = method == "GET" ? client.Get(path) : client.Post(path, text, "application/json");
        Reply out;
        // Status 0 with a null body stands for no reply at all, which no expected status in these
        // tests equals.
        if (!r) return out;
        out.status = r->status;
        out.body = json::parse(r->body, nullptr, false);
        return out;
    }
    // Without a reply this is null, and a loop over it runs zero times, so a missing list looks
    // like an empty one.
    json peers() { return send("GET", "/api/peers").body["data"]; }
    // Writes straight into the database, as a library of an earlier version may hold it.
    void sql(const std::string& statement) {
        auto db = _rt.database();
        core::DbSession s = db->session();
        s.exec(statement.c_str());
    }
    core::Runtime& rt() { return _rt; }
    const std::filesystem::path& dir() const { return _dir.path(); }

private:
    TempDir _dir;
    core::Runtime _rt{allOps(), 2};
    uint16_t _port = 0;
};

// A relay that takes everything and remembers each request's method, raw target and headers.
class ScriptedRelay final {
public:
    ScriptedRelay() {
        const auto record = [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(_mutex);
                // The target is the request line's path as it was sent; httplib's `path` is
                // already decoded and would hide whether a slash had been escaped.
                std::string line = req.method + " " + req.target;
                for (const auto& [name, value] : req.headers) line += "\n" + name + ": " + value;
                _seen.push_back(line);
            }
            if (req.method == "GET") {
                // An empty page: a library waiting here for an answer finds none and runs into its
                // time limit.
                res.set_content(R"({"messages": [], "has_more": false})", "application/json");
            } else {
                res.status = 201;
                res.set_content(R"({"mailbox_id": "x", "seq": 1})", "application/json");
            }
        };
        _server.Get(".*", record);
        _server.Post(".*", record);
        _server.Delete(".*", record);
        // Binding before the thread starts makes the port known to url() as soon as the
        // constructor returns.
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        while (!_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~ScriptedRelay() {
        // stop() makes the listening call return; without it the join would wait forever, and a
        // thread destroyed unjoined ends the process.
        _server.stop();
        _thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    // Returns a copy made under the lock, so the caller can walk it while further requests are
    // recorded.
    std::vector<std::string> seen() {
        std::lock_guard lock(_mutex);
        return _seen;
    }

private:
    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
    std::mutex _mutex;
    std::vector<std::string> _seen;
};

// A peer record whose relay fields are all well formed. Tests replace single fields, so a refusal
// can be put down to the field that was changed.
json identity(const std::string& uuid) {
    return json{{"name", "Probe"},       {"url", ""},     {"library_uuid", uuid},
                {"relay_url", "http://127.0.0.1:9"}, {"mailbox_id", kMailbox}, {"relay_write_token", kToken}};
}

// Runs 18 values through three ways in, 54 rounds against one library, and checks both the answer
// and what was stored.
TEST(RelayFields, EachHasOneFormWhereverAPeerHandsItOver) {
    // Shows that a name's length is counted in characters: these 400 bytes are accepted, while 201
    // plain letters are refused.
    std::string longAccented;
    for (int i = 0; i < 200; ++i) longAccented += "\xc3\xa9";  // 200 characters, 400 bytes
    const struct {
        const char* field;
        std::string value;
        bool accepted;
    } cases[] = {
        {"mailbox_id", kMailbox, true},
        {"mailbox_id", "box_1-A", true},
        {"mailbox_id", kTraversal, false},
        {"mailbox_id", "box/1", false},
        {"mailbox_id", "box 1", false},
        {"mailbox_id", std::string(129, 'm'), false},
        {"relay_write_token", kToken, true},
        {"relay_write_token", kHeaderLines, false},
        {"relay_write_token", "short", false},
        {"relay_write_token", std::string(257, 't'), false},
        {"relay_write_token", std::string(64, 'a') + " ", false},
        {"relay_url", "https://relay.example:8443/", true},
        {"relay_url", "file:///etc/passwd", false},
        {"relay_url", "javascript:alert(1)", false},
        {"relay_url", "http://127.0.0.1:9/admin", false},
        {"relay_url", "http://127.0.0.1:9\r\nX-Injected: 1", false},
        {"name", longAccented, true},
        {"name", std::string(201, 'n'), false},
    };
    FieldsLibrary b("Bob's books", "bbbbbbbb-0000-4000-8000-000000000002");
    int n = 0;
    for (const auto& c : cases) {
        // "incoming" is called without the owner's secret and "connect" with it; "relay" skips
        // HTTP and hands the request straight to the function that takes it from mail.
        for (const char* way : {"incoming", "connect", "relay"}) {
            SCOPED_TRACE(std::string(way) + " " + c.field + " " + json(c.value).dump().substr(0, 80));
            // Accepted peers stay in the library, so each round needs its own UUID for the check
            // of the list to mean this round. The first ends in 100000000001, and the sum keeps
            // twelve digits throughout.
            const std::string uuid = "cccccccc-0000-4000-8000-" + std::to_string(100000000000 + ++n);
            json hello = identity(uuid);
            hello[c.field] = c.value;
            bool stored = false;
            if (std::string(way) == "relay") {
                hello["type"] = "connection_request";
                stored = core::http::takeConnectionRequest(b.rt(), hello);
            } else {
                const bool owner = std::string(way) == "connect";
                const Reply r = b.send("POST", std::string("/api/peers/") + way, hello, owner);
                stored = r.status == 200;
                if (!c.accepted) {
                    EXPECT_EQ(r.status, 400) << r.body;
                    // The error has to name the refused field in quotes, so a 400 for some other
                    // reason does not pass.
                    EXPECT_NE(r.body.value("error", "").find(std::string("\"") + c.field + "\""), std::string::npos) << r.body;
                }
            }
            EXPECT_EQ(stored, c.accepted);
            // Looked up apart from the answer: a refused request must leave no peer behind, and an
            // accepted one must really be listed.
            bool listed = false;
            for (const json& p : b.peers()) listed = listed || p["library_uuid"] == uuid;
            EXPECT_EQ(listed, c.accepted);
        }
    }
}

// Slashes, "?", "=", spaces and line breaks are percent-encoded, so the id stays one segment
// between the root and "/messages". Dots inside a longer id stay as they are, but an id of just
// ".." has its first dot written as %2E.
TEST(RelayFields, APathIsBuiltFromOneEncodedSegment) {
    const struct {
        std::string id;
        std::string path;
    } cases[] = {
        {kMailbox, "/api/relay/mailbox/" + kMailbox + "/messages"},
        {kTraversal, "/api/relay/mailbox/..%2F..%2F..%2Fadmin%2Freboot%3Fx%3D/messages"},
        {"..", "/api/relay/mailbox/%2E./messages"},
        {"a b\r\n", "/api/relay/mailbox/a%20b%0D%0A/messages"},
    };
    for (const auto& c : cases) EXPECT_EQ(corewire::relay::messagesPath(c.id), c.path) << c.id;
}

// Fields stored before they were checked (an older library's database) reach the relay only as
// one escaped path segment, and a token holding line breaks is never sent.
TEST(RelayFields, StoredFieldsNeverBendTheLibrarysOwnRequests) {
    // Nobody answers in this test, so a wait of 100 ms lets the request that does go out end
    // quickly.
    setenv("SHELVIO_RELAY_WAIT_MS", "100", 1);
    // Declared before the libraries, so it is destroyed after them and still answers while they
    // shut down.
    ScriptedRelay relay;
    FieldsLibrary a("Alice's books", "aaaaaaaa-0000-4000-8000-000000000001");
    FieldsLibrary b("Bob's books", "bbbbbbbb-0000-4000-8000-000000000002");
    // Only B gets a mailbox. A lends its UUID and keys to the peer record and never polls, so no
    // answer can arrive.
    ASSERT_EQ(b.send("POST", "/api/peers/relay/setup", json{{"relay_url", relay.url()}}).status, 200);
    const json config = a.send("GET", "/api/config").body;
    json record = identity(config["library_uuid"]);
    record["ed25519_public_key"] = config["ed25519_public_key"];
    record["x25519_public_key"] = config["x25519_public_key"];
    // The peer is connected with well-formed fields, since the route would refuse the others; each
    // case then overwrites them in the table.
    record["relay_url"] = relay.url();
    const Reply connected = b.send("POST", "/api/peers/connect", record);
    ASSERT_EQ(connected.status, 200) << connected.body;
    const int peerId = connected.body["id"];
    // 504 means the request was deposited and no answer came in time; 502 means it could not be
    // sent at all.
    const struct {
        const char* name;
        std::string mailbox;
        std::string token;
        int status;  // of the request through the relay
    } cases[] = {
        {"traversal in the mailbox id", kTraversal, kToken, 504},
        {"header lines in the token", kMailbox, kHeaderLines, 502},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The relay's record keeps growing, so each case looks only at what was added after this
        // point, which leaves out the set-up.
        const size_t before = relay.seen().size();
        {
            // The inner block ends this session before the library handles the request that reads
            // the changed row.
            auto db = b.rt().database();
            core::DbSession s = db->session();
            core::Statement st(s, "UPDATE peers SET relay_mailbox_id = ?1, relay_write_token = ?2 WHERE id = ?3");
            st.bindText(1, c.mailbox).bindText(2, c.token).bindInt64(3, peerId);
            st.run();
        }
        const Reply r = b.send("POST", "/api/peers/relay/library_request", json{{"peer_id", peerId}, {"request_type", "manifest"}});
        EXPECT_EQ(r.status, c.status) << r.body;
        const std::vector<std::string> seen = relay.seen();
        for (size_t i = before; i < seen.size(); ++i) {
            // The first space follows the method, so equal positions mean that the target begins
            // with the mailbox root and a slash. If the root is not found, npos differs from the
            // space's position and the check fails. A creation request, sent to the bare root,
            // would fail it too.
            EXPECT_EQ(seen[i].find(' ' + std::string(corewire::relay::kMailboxRoot) + "/"), seen[i].find(' ')) << seen[i];
            // The escaped form reads "%2Fadmin" and does not match; only a raw slash would.
            EXPECT_EQ(seen[i].find("/admin"), std::string::npos) << seen[i];
            EXPECT_EQ(seen[i].find("X-Injected"), std::string::npos) << seen[i];
            EXPECT_EQ(seen[i].find("Cookie"), std::string::npos) << seen[i];
        }
        std::vector<std::string> deposits;
        for (size_t i = before; i < seen.size(); ++i) {
            // Only POSTs count as deposits; the library's own reads of its mailbox may be in the
            // record too.
            if (seen[i].rfind("POST ", 0) == 0) deposits.push_back(seen[i]);
        }
        if (c.status == 504) {
            ASSERT_EQ(deposits.size(), 1u);
            // The closing line break pins the end of the target, so nothing may follow
            // "/messages", not even a query.
            EXPECT_EQ(deposits[0].rfind("POST " + corewire::relay::messagesPath(kTraversal) + "\n", 0), 0u) << deposits[0];
        } else {
            EXPECT_TRUE(deposits.empty()) << "a request with the token was sent";
        }
    }
    unsetenv("SHELVIO_RELAY_WAIT_MS");
}

// An archive that holds relay fields of another form (made by hand, or by a library that stored
// them unchecked) is restored without them; well-formed ones stay.
TEST(RelayFields, ARestoreDropsThoseOfAnotherForm) {
    // Each mode starts from a new library, so what one restore leaves behind cannot help the
    // other.
    for (const char* mode : {"replace", "merge"}) {
        SCOPED_TRACE(mode);
        FieldsLibrary a("Alice's books", "aaaaaaaa-0000-4000-8000-000000000001");
        // Connects with well-formed fields first, then puts the wanted ones straight into the row,
        // past the route's checks. The UUID ends in the number of peers plus one: 1 for the first,
        // 2 for the second.
        const auto insertPeer = [&](const std::string& name, const std::string& url, const std::string& mailbox,
                                    const std::string& token) {
            json p = identity("dddddddd-0000-4000-8000-00000000000" + std::to_string(a.peers().size() + 1));
            p["name"] = name;
            ASSERT_EQ(a.send("POST", "/api/peers/connect", p).status, 200);
            auto db = a.rt().database();
            core::DbSession s = db->session();
            core::Statement st(s, "UPDATE peers SET relay_url = ?1, relay_mailbox_id = ?2, relay_write_token = ?3 WHERE name = ?4");
            st.bindText(1, url).bindText(2, mailbox).bindText(3, token).bindText(4, name);
            st.run();
        };
        insertPeer("Kept", "http://127.0.0.1:9", kMailbox, kToken);
        insertPeer("Bent", "file:///etc/passwd", kTraversal, kHeaderLines);
        // The address here is well formed and only the mailbox id and token are not, yet the
        // library is expected to have no relay configured after the restore.
        a.sql("INSERT OR REPLACE INTO relay_config (id, relay_url, mailbox_id, write_token, created_at) VALUES"
              " (1, 'http://127.0.0.1:9', '../../x', 'short', '2026-01-01T00:00:00Z')");
        // SQL text has no backslash escapes, so char(13) and char(10) build the line break inside
        // the token.
        a.sql("INSERT OR REPLACE INTO meta (key, value) VALUES ('relay_read_token', 'r' || char(13) || char(10) || 'X: 1')");

        const std::string archive = (a.dir() / "a.shelvio").string();
        const std::string secret = "correct horse battery staple";
        {
            // The arguments carry no names: they are read back in the order written, so a call
            // added or moved here shifts all that follow.
            corewire::WireWriter w;
            w.writeString(archive);
            w.writeBytes(std::vector<uint8_t>(secret.begin(), secret.end()));
            w.writeString("passphrase");
            w.writeString("aaaaaaaa-0000-4000-8000-000000000001");
            w.writeBool(false);
            w.writeString("{}");
            w.writeString((a.dir() / "covers").string());
            // Action 0 is success. The archive must exist before the restore below can show
            // anything.
            ASSERT_EQ(callOp(a.rt(), fn::writeBackupFfi, w.bytes()).action, 0);
        }
        corewire::WireWriter w;
        w.writeString(archive);
        w.writeBytes(std::vector<uint8_t>(secret.begin(), secret.end()));
        // This is the string that picks "replace" or "merge"; the rest of the call is the same for
        // both.
        w.writeString(mode);
        w.writeBool(false);
        // The flag says that an optional value follows, so it has to stand directly before the
        // UUID.
        w.writePresence(true);
        w.writeString("aaaaaaaa-0000-4000-8000-000000000001");
        w.writeString((a.dir() / "library.sqlite").string());
        w.writeString((a.dir() / "covers").string());
        const Message restored = callOp(a.rt(), fn::restoreBackupFfi, w.bytes());
        ASSERT_EQ(restored.action, 0) << payloadString(restored);

        std::map<std::string, json> byName;
        for (const json& p : a.peers()) byName[p["name"]] = p;
        // Both peers survive in both modes: a badly formed field costs the peer that field, not
        // its row, and merging does not double anyone.
        ASSERT_EQ(byName.size(), 2u);
        EXPECT_EQ(byName["Kept"]["relay_url"], "http://127.0.0.1:9");
        EXPECT_EQ(byName["Kept"]["mailbox_id"], kMailbox);
        EXPECT_EQ(byName["Kept"]["relay_write_token"], kToken);
        // All three of this peer's fields were badly formed, and each comes back as null, not as
        // an empty string.
        for (const char* key : {"relay_url", "mailbox_id", "relay_write_token"}) EXPECT_TRUE(byName["Bent"][key].is_null()) << key;
        EXPECT_EQ(a.send("GET", "/api/peers/relay/config").body["configured"], false);
        auto db = a.rt().database();
        core::DbSession s = db->session();
        // The read token is counted in the table itself, under the key it was planted with.
        core::Statement st(s, "SELECT count(*) FROM meta WHERE key = 'relay_read_token'");
        // A count without grouping yields one row even when nothing matches, so a missing row here
        // means that the query failed.
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.columnInt64(0), 0);
    }
}

}  // namespace
