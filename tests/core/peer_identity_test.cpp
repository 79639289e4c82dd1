// A peer is its key. Real cores on loopback: a library connected by invitation, then callers on
// the same machine (where the address proves nothing) that name it without its key: a handshake
// that would take it over, loan offers, status changes and reads in its name, unsigned or
// signed by another key, and strangers with and without an invitation.

#include <gtest/gtest.h>

#include <httplib.h>

#include <ctime>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/database.h"
#include "core/db/meta_values.h"
#include "core/http/http_server.h"
#include "core/http/peer_auth.h"
#include "core/identity/identity_store.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"
#include "corewire/function_ids.h"

// Named: the tests are compiled in batches, where another file's helpers share the unnamed namespace.
namespace peer_identity_test {

using namespace core_test;
using nlohmann::json;
namespace fn = corewire::fn;

struct Reply {
    int status = 0;
    json body;
};

class Library final {
public:
    Library(const std::string& name, const std::string& uuid) : _name(name), _uuid(uuid) {
        _port = openServedLibrary(_rt, _dir.path() / "library.sqlite", name, uuid);
    }
    ~Library() { _rt.shutdown(); }

    // As the library's owner: the run's owner secret.
    Reply send(const std::string& method, const std::string& path, const json& body = nullptr) {
        return exchange(method, path, body.is_null() ? "" : body.dump(), {{"Authorization", "Bearer " + _rt.httpServer().ownerSecret()}});
    }
    // As any other process on this machine: no owner secret, only the given headers.
    Reply call(const std::string& method, const std::string& path, const std::string& body = "",
               const httplib::Headers& headers = {}) {
        return exchange(method, path, body, headers);
    }

    // The signature headers of this library on a request to `toUuid`, made `age` seconds ago.
    httplib::Headers signature(const std::string& toUuid, const std::string& method, const std::string& path,
                               const core::http::QueryPairs& query, const std::string& body, int64_t age = 0) {
        const int64_t at = static_cast<int64_t>(std::time(nullptr)) - age;
        auto db = _rt.database();
        core::DbSession s = db->session();
        const std::string text = core::http::peerRequestSigningText(method, path, query, at, _uuid, toUuid, body);
        return {{"X-Shelvio-Library", _uuid},
                {"X-Shelvio-Timestamp", std::to_string(at)},
                {"X-Shelvio-Signature", core::identity::sign(s, db->path(), text)}};
    }

    json config() { return send("GET", "/api/config").body; }
    // What this library's application sends about it when it connects.
    json hello() {
        const json own = config();
        json out{{"name", _name}, {"url", url()}};
        for (const char* key : {"library_uuid", "ed25519_public_key", "x25519_public_key", "relay_url", "mailbox_id",
                                "relay_write_token"}) {
            if (own.contains(key) && own[key].is_string()) out[key] = own[key];
        }
        return out;
    }
    // The peers this library stores under `uuid`, in the order stored.
    std::vector<json> peersNamed(const std::string& uuid) {
        std::vector<json> out;
        const json all = send("GET", "/api/peers").body["data"];
        for (const json& p : all) {
            if (p["library_uuid"] == uuid) out.push_back(p);
        }
        return out;
    }
    size_t notifications(const std::string& type) {
        auto db = _rt.database();
        core::DbSession s = db->session();
        core::Statement st(s, "SELECT count(*) FROM notifications WHERE event_type = ?1");
        st.bindText(1, type);
        st.step();
        return static_cast<size_t>(st.columnInt64(0));
    }
    void setValidation(bool on) {
        const json modules = on ? json::array({"network", "connection_validation"}) : json::array({"network"});
        ASSERT_EQ(send("PUT", "/api/profile", json{{"enabled_modules", modules}}).status, 200);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    const std::string& name() const { return _name; }
    const std::string& uuid() const { return _uuid; }

private:
    Reply exchange(const std::string& method, const std::string& path, const std::string& body,
                   const httplib::Headers& headers) {
        httplib::Client client("127.0.0.1", _port);
        client.set_read_timeout(30, 0);
        auto r = method == "GET"    ? client.Get(path, headers)
                 : method == "POST" ? client.Post(path, headers, body, "application/json")
                 : method == "PUT"  ? client.Put(path, headers, body, "application/json")
                                    : client.Delete(path, headers);
        Reply out;
        if (!r) return out;
        out.status = r->status;
        out.body = json::parse(r->body, nullptr, false);
        return out;
    }

    TempDir _dir;
    core::Runtime _rt{allOps(), 2};
    std::string _name;
    std::string _uuid;
    uint16_t _port = 0;
};

constexpr const char* kIdentityKeys[] = {"library_uuid", "ed25519_public_key", "x25519_public_key",
                                         "relay_url",    "mailbox_id",         "relay_write_token"};

// `from` reads `to`'s invitation and connects as its application does: the handshake at `to`
// with the invitation's secret, then `to` recorded at home with what it answered.
Reply connectByInvitation(Library& from, Library& to) {
    json hello = from.hello();
    hello["invite_secret"] = to.config()["invite_secret"];
    const Reply reply = to.call("POST", "/api/peers/incoming", hello.dump());
    json record{{"name", to.name()}, {"url", to.url()}};
    for (const char* key : kIdentityKeys) {
        if (reply.body.is_object() && reply.body.contains(key) && reply.body[key].is_string()) record[key] = reply.body[key];
    }
    EXPECT_EQ(from.send("POST", "/api/peers/connect", record).status, 200);
    return reply;
}

// What the takeover probes compare: the peer's keys, address, relay fields and status.
json heldFields(const json& peer) {
    json out;
    for (const char* key : {"id", "url", "ed25519_public_key", "x25519_public_key", "relay_url", "mailbox_id",
                            "relay_write_token", "connection_status", "name"}) {
        out[key] = peer[key];
    }
    return out;
}

constexpr const char* kAlice = "aaaaaaaa-0000-4000-8000-000000000001";
constexpr const char* kBob = "bbbbbbbb-0000-4000-8000-000000000002";
constexpr const char* kMallory = "dddddddd-0000-4000-8000-000000000004";

enum class Signed { No, ByMallory, ByBobStale, ByBob };

struct TakeoverCase {
    const char* name;
    bool malloryKeys;      // Mallory's keys under Bob's UUID, else Bob's own (public) keys
    bool otherAddress;     // Mallory's address
    bool otherRelay;       // Mallory's relay fields
    Signed signature;
    int status;
    bool rivalPending;     // a pending library under Bob's UUID appears beside Bob
    bool addressChanged;   // Bob's stored address is Mallory's afterwards
};

// Mallory, on the same machine, tells Alice she is Bob: never with Bob's record as the result.
TEST(PeerIdentity, AHandshakeNeverTakesOverAConnectedLibrary) {
    const TakeoverCase cases[] = {
        {"other keys, address and relay", true, true, true, Signed::No, 200, true, false},
        {"other keys signed by them", true, true, true, Signed::ByMallory, 200, true, false},
        {"Bob's keys, other address", false, true, false, Signed::No, 403, false, false},
        {"Bob's keys, other relay fields", false, false, true, Signed::No, 403, false, false},
        {"Bob's keys, other address, another signature", false, true, false, Signed::ByMallory, 403, false, false},
        {"Bob's keys, other address, a stale signature", false, true, false, Signed::ByBobStale, 403, false, false},
        {"Bob's keys, nothing new", false, false, false, Signed::No, 200, false, false},
        {"Bob moves, signed by Bob", false, true, false, Signed::ByBob, 200, false, true},
    };
    for (const bool validation : {false, true}) {
        for (const TakeoverCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (validation ? ", validation on" : ", validation off"));
            Library alice("Alice's books", kAlice);
            Library bob("Bob's books", kBob);
            Library mallory("Mallory's books", kMallory);
            for (Library* lib : {&alice, &bob}) {
                ASSERT_EQ(lib->send("POST", "/api/peers/relay/setup", json{{"relay_url", "http://127.0.0.1:9"}}).status, 200);
            }
            ASSERT_EQ(mallory.send("POST", "/api/peers/relay/setup", json{{"relay_url", "http://127.0.0.1:8"}}).status, 200);
            ASSERT_EQ(connectByInvitation(bob, alice).body["status"], "accepted");
            if (validation) alice.setValidation(true);
            const json before = heldFields(alice.peersNamed(kBob).at(0));
            const size_t requests = alice.notifications("connection_request");

            const json bobs = bob.hello();
            const json mallorys = mallory.hello();
            json hello = bobs;
            hello["name"] = "Bob's books (new)";
            if (c.malloryKeys) {
                for (const char* key : {"ed25519_public_key", "x25519_public_key"}) hello[key] = mallorys[key];
            }
            if (c.otherAddress) hello["url"] = mallory.url();
            if (c.otherRelay) {
                for (const char* key : {"relay_url", "mailbox_id", "relay_write_token"}) hello[key] = mallorys[key];
            }
            const std::string body = hello.dump();
            httplib::Headers headers;
            if (c.signature == Signed::ByMallory) {
                // Mallory's signature under Bob's name.
                headers = mallory.signature(kAlice, "POST", "/api/peers/incoming", {}, body);
                for (auto& [k, v] : headers) {
                    if (k == "X-Shelvio-Library") v = kBob;
                }
            }
            if (c.signature == Signed::ByBobStale) headers = bob.signature(kAlice, "POST", "/api/peers/incoming", {}, body, 1000);
            if (c.signature == Signed::ByBob) headers = bob.signature(kAlice, "POST", "/api/peers/incoming", {}, body);
            const Reply r = alice.call("POST", "/api/peers/incoming", body, headers);
            EXPECT_EQ(r.status, c.status) << r.body;
            // A connection that proved nothing never gets the mailbox's write token.
            if (c.signature != Signed::ByBob) {
                EXPECT_FALSE(r.body.contains("relay_write_token")) << r.body;
            }

            const std::vector<json> named = alice.peersNamed(kBob);
            ASSERT_FALSE(named.empty());
            json after = heldFields(named[0]);
            if (c.addressChanged) {
                EXPECT_EQ(after["url"], mallory.url());
                EXPECT_EQ(after["name"], "Bob's books (new)");
                after["url"] = before["url"];
                after["name"] = before["name"];
            }
            EXPECT_EQ(after, before);
            ASSERT_EQ(named.size(), c.rivalPending ? 2u : 1u);
            if (c.rivalPending) {
                EXPECT_EQ(named[1]["connection_status"], "pending");
                EXPECT_EQ(named[1]["ed25519_public_key"], mallorys["ed25519_public_key"]);
                EXPECT_EQ(named[1]["url"], mallory.url());
                EXPECT_EQ(alice.notifications("connection_request"), requests + 1);
                // Asking again keeps one rival, not one more per request.
                EXPECT_EQ(alice.call("POST", "/api/peers/incoming", body, headers).status, 200);
                EXPECT_EQ(alice.peersNamed(kBob).size(), 2u);
            }
        }
    }
}

// The user accepts the library that came with other keys under a known UUID (a reinstalled
// library, say): it takes the old record's place, which keeps what was lent through it.
TEST(PeerIdentity, AcceptingNewKeysReplacesTheOldOnesOnTheSameRecord) {
    Library alice("Alice's books", kAlice);
    Library bob("Bob's books", kBob);
    Library newBob("Bob's books", kBob);  // another install under the same UUID, other keys
    connectByInvitation(bob, alice);
    const json old = alice.peersNamed(kBob).at(0);
    ASSERT_EQ(alice.call("POST", "/api/peers/incoming", newBob.hello().dump()).body["status"], "pending");
    const json rival = alice.peersNamed(kBob).at(1);
    ASSERT_EQ(alice.send("PUT", "/api/peers/" + std::to_string(rival["id"].get<int>()) + "/status",
                         json{{"status", "accepted"}}).status,
              200);
    const std::vector<json> named = alice.peersNamed(kBob);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0]["id"], old["id"]);
    EXPECT_EQ(named[0]["connection_status"], "accepted");
    EXPECT_EQ(named[0]["ed25519_public_key"], newBob.hello()["ed25519_public_key"]);
    EXPECT_EQ(named[0]["url"], newBob.url());
}

struct PeerCall {
    const char* name;
    std::string method;
    std::string path;
    core::http::QueryPairs query;
    json body;
    int refused;  // the status of a caller that is not proven to be Bob
};

// Every route that acts for a connected library, called from this machine in Bob's name:
// without a signature, with another library's, or with a stale one of Bob's it is refused and
// changes nothing; with Bob's own it is answered.
TEST(PeerIdentity, LoopbackCallersActForALibraryOnlyWithItsSignature) {
    Library alice("Alice's books", kAlice);
    Library bob("Bob's books", kBob);
    Library mallory("Mallory's books", kMallory);
    connectByInvitation(bob, alice);
    connectByInvitation(alice, bob);
    connectByInvitation(mallory, alice);  // a connected library too, but not Bob
    ASSERT_EQ(alice.send("POST", "/api/books", json{{"title", "Dune"}, {"isbn", "9780441013593"}, {"owned", true}}).status, 201);
    ASSERT_EQ(alice.send("POST", "/api/books", json{{"title", "Emma"}, {"isbn", "9780141439587"}, {"owned", false},
                                                     {"reading_status", "wanting"}}).status,
              201);
    // A request of Bob's that Alice holds, for the status changes and the state read.
    const std::string held(32, 'b');
    {
        const std::string body = json{{"request_id", held}, {"library_uuid", kBob}, {"book_isbn", "9780441013593"}}.dump();
        ASSERT_EQ(alice.call("POST", "/api/peers/borrow_requests", body,
                             bob.signature(kAlice, "POST", "/api/peers/borrow_requests", {}, body)).status,
                  200);
    }
    const std::string offered(32, 'e');
    const PeerCall calls[] = {
        {"loan offer", "POST", "/api/peers/loan_offers", {},
         {{"request_id", offered}, {"library_uuid", kBob}, {"book_isbn", "9780000000002"}, {"book_title", "Forged"}}, 403},
        {"status change", "POST", "/api/peers/borrow_requests/" + held + "/status", {},
         {{"library_uuid", kBob}, {"status", "cancelled"}}, 404},
        {"borrow request", "POST", "/api/peers/borrow_requests", {},
         {{"request_id", std::string(32, 'c')}, {"library_uuid", kBob}, {"book_isbn", "9780441013593"}}, 403},
        {"request state", "GET", "/api/peers/borrow_requests/" + held, {{"library_uuid", kBob}}, nullptr, 404},
        {"wish list", "GET", "/api/peers/wishlist", {{"library_uuid", kBob}}, nullptr, 403},
        {"catalogue sync", "POST", "/api/peers/sync_by_url", {}, {{"url", bob.url()}}, 403},
    };
    for (const PeerCall& c : calls) {
        SCOPED_TRACE(c.name);
        std::string target = c.path;
        for (size_t i = 0; i < c.query.size(); ++i) target += (i ? "&" : "?") + c.query[i].first + "=" + c.query[i].second;
        const std::string body = c.body.is_null() ? "" : c.body.dump();
        const json before = alice.send("GET", "/api/peers/requests").body;
        const json beforeOut = alice.send("GET", "/api/peers/requests/outgoing").body;

        httplib::Headers asMallory = mallory.signature(kAlice, c.method, c.path, c.query, body);
        for (auto& [k, v] : asMallory) {
            if (k == "X-Shelvio-Library") v = kBob;
        }
        const httplib::Headers probes[] = {
            {},
            asMallory,
            mallory.signature(kAlice, c.method, c.path, c.query, body),  // Mallory in her own name
            bob.signature(kAlice, c.method, c.path, c.query, body, 1000),
            bob.signature(kMallory, c.method, c.path, c.query, body),     // made for another library
            bob.signature(kAlice, c.method, c.path, c.query, body + " "),  // not this body
        };
        for (const httplib::Headers& headers : probes) {
            const Reply r = alice.call(c.method, target, body, headers);
            EXPECT_EQ(r.status, c.refused) << r.body;
            EXPECT_FALSE(r.body.contains("books")) << r.body;
        }
        EXPECT_EQ(alice.send("GET", "/api/peers/requests").body, before);
        EXPECT_EQ(alice.send("GET", "/api/peers/requests/outgoing").body, beforeOut);

        const Reply r = alice.call(c.method, target, body, bob.signature(kAlice, c.method, c.path, c.query, body));
        // The peer is told at once that its sync runs.
        EXPECT_EQ(r.status, c.path == "/api/peers/sync_by_url" ? 202 : 200) << r.body;
    }
    // What the signed calls did.
    bool offerStored = false;
    for (const json& r : alice.send("GET", "/api/peers/requests/outgoing").body) offerStored |= r["id"] == offered;
    EXPECT_TRUE(offerStored);
    bool cancelled = false;
    for (const json& r : alice.send("GET", "/api/peers/requests").body) cancelled |= r["id"] == held && r["status"] == "cancelled";
    EXPECT_TRUE(cancelled);
}

enum class Invitation { None, Valid, Used, Wrong };

struct StrangerCase {
    const char* name;
    bool validation;
    Invitation invitation;
    const char* status;
};

// With connection validation off a library connects at once only with an invitation of this
// library, whose secret serves once; any other waits for the user, and nobody but the invited
// gets the mailbox's write token. With validation on every one waits.
TEST(PeerIdentity, AStrangerWaitsUnlessItPresentsAnInvitation) {
    const StrangerCase cases[] = {
        {"no invitation", false, Invitation::None, "pending"},
        {"an invitation", false, Invitation::Valid, "accepted"},
        {"a used invitation", false, Invitation::Used, "pending"},
        {"a made-up secret", false, Invitation::Wrong, "pending"},
        {"an invitation, validation on", true, Invitation::Valid, "pending"},
    };
    for (const StrangerCase& c : cases) {
        SCOPED_TRACE(c.name);
        Library alice("Alice's books", kAlice);
        Library carol("Carol's corner", "cccccccc-0000-4000-8000-000000000003");
        ASSERT_EQ(alice.send("POST", "/api/peers/relay/setup", json{{"relay_url", "http://127.0.0.1:9"}}).status, 200);
        alice.setValidation(c.validation);
        const json secret = alice.config()["invite_secret"];
        ASSERT_TRUE(secret.is_string());
        // The peers' view of the configuration never shows it.
        EXPECT_FALSE(carol.call("GET", "/api/config").body.contains("invite_secret"));
        if (c.invitation == Invitation::Used) {
            Library dan("Dan's den", "eeeeeeee-0000-4000-8000-000000000005");
            json first = dan.hello();
            first["invite_secret"] = secret;
            ASSERT_EQ(alice.call("POST", "/api/peers/incoming", first.dump()).body["status"], "accepted");
            EXPECT_NE(alice.config()["invite_secret"], secret);  // the next invitation carries another
        }
        json hello = carol.hello();
        if (c.invitation == Invitation::Valid || c.invitation == Invitation::Used) hello["invite_secret"] = secret;
        if (c.invitation == Invitation::Wrong) hello["invite_secret"] = std::string(32, '0');
        const Reply r = alice.call("POST", "/api/peers/incoming", hello.dump());
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.body["status"], c.status);
        EXPECT_EQ(r.body.contains("relay_write_token"), std::string(c.status) == "accepted");
        const std::vector<json> stored = alice.peersNamed(carol.uuid());
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0]["connection_status"], c.status);
        EXPECT_EQ(alice.notifications("connection_request"), std::string(c.status) == "pending" ? 1u : 0u);
        // A pending stranger reaches no route that acts for a connected library.
        const std::string ask = json{{"request_id", std::string(32, 'a')}, {"book_isbn", "9780441013593"}}.dump();
        EXPECT_EQ(alice.call("POST", "/api/peers/borrow_requests", ask,
                             carol.signature(kAlice, "POST", "/api/peers/borrow_requests", {}, ask)).status,
                  std::string(c.status) == "accepted" ? 200 : 403);
    }
}

}  // namespace peer_identity_test
