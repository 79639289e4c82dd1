// Two real libraries meet: two runtimes, each on its own database and loopback port, connect,
// accept or refuse each other, read each other's catalogues and deltas. The caller rule is
// checked as a function over remote addresses; real traffic goes to 127.0.0.1 only.

#include <gtest/gtest.h>

#include <httplib.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "core/http/caller_rule.h"
#include "core/http/http_server.h"
#include "core/http/peer_auth.h"
#include "core/http/route_table.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_events.h"
#include "corewire/records/core_relay_config.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"

namespace {

using namespace core_test;
using nlohmann::json;
namespace fn = corewire::fn;

// The outcome of one HTTP call. A status of 0 means that no response came, and a body that is not
// JSON is held as a discarded value, so is_object() is false for it.
struct PeerReply {
    int status = 0;
    json body;
    httplib::Headers headers;
};

// One library with its own database, runtime and port, driven over HTTP as its owner through
// send() or as an outsider through sendAsPeer(). The members are destroyed in reverse order, so
// the directory outlives the runtime that keeps its database there.
class PeerLibrary final {
public:
    PeerLibrary(const std::string& name, const std::string& uuid) : _name(name) {
        // The port is known only once the library is being served, so the owner's client is built
        // after this call.
        _port = openServedLibrary(_rt, _dir.path() / "library.sqlite", name, uuid);
        _client = std::make_unique<httplib::Client>("127.0.0.1", _port);
        _client->set_bearer_token_auth(_rt.httpServer().ownerSecret());
        _client->set_read_timeout(30, 0);
    }
    ~PeerLibrary() {
        // The client goes first, while the server it talks to is still up.
        _client.reset();
        _rt.shutdown();
    }

    // Sends as the owner, whose secret the client adds to the request. GET and DELETE ignore the
    // body, and a method not named in the chain goes out as DELETE.
    PeerReply send(const std::string& method, const std::string& path, const std::string& body = "",
               const httplib::Headers& headers = {}) {
        httplib::Result r = method == "GET"     ? _client->Get(path, headers)
                            : method == "POST"  ? _client->Post(path, headers, body, "application/json")
                            : method == "PUT"   ? _client->Put(path, headers, body, "application/json")
                            : method == "PATCH" ? _client->Patch(path, headers, body, "application/json")
                                                : _client->Delete(path, headers);
        PeerReply out;
        // The status stays 0, so a lost connection fails the caller's status check instead of
        // throwing here.
        if (!r) return out;
        out.status = r->status;
        // The false argument turns off parse exceptions, since a reply may have no JSON in it, as
        // with the empty body of a 304.
        out.body = json::parse(r->body, nullptr, false);
        out.headers = r->headers;
        return out;
    }

    // As another library calls: without the owner's secret.
    PeerReply sendAsPeer(const std::string& method, const std::string& path, const std::string& body = "",
                         const httplib::Headers& headers = {}) {
        // A new client for each call, so the bearer token set on _client cannot slip into the
        // request. Anything but GET is sent as POST.
        httplib::Client client("127.0.0.1", _port);
        client.set_read_timeout(30, 0);
        httplib::Result r = method == "GET" ? client.Get(path, headers) : client.Post(path, headers, body, "application/json");
        PeerReply out;
        if (!r) return out;
        out.status = r->status;
        out.body = json::parse(r->body, nullptr, false);
        out.headers = r->headers;
        return out;
    }

    // The request carries the whole list of modules, so "network" is named in both cases and only
    // "connection_validation" comes and goes. A failed ASSERT leaves this helper alone; the
    // calling test runs on.
    void setValidation(bool on) {
        const json modules = on ? json::array({"network", "connection_validation"}) : json::array({"network"});
        ASSERT_EQ(send("PUT", "/api/profile", json{{"enabled_modules", modules}}.dump()).status, 200);
    }

    json peers() { return send("GET", "/api/peers").body["data"]; }
    // Returns the new book's id, or an empty string when the reply is an object without one.
    std::string addBook(json book) { return send("POST", "/api/books", book.dump()).body.value("id", ""); }

    // For calls that do not go over HTTP: the ops sent with callOp and direct use of the database.
    core::Runtime& rt() { return _rt; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    const std::string& name() const { return _name; }

private:
    TempDir _dir;
    core::Runtime _rt{allOps(), 2};
    std::string _name;
    uint16_t _port = 0;
    std::unique_ptr<httplib::Client> _client;
};

// The fields that travel both ways in a handshake: from the caller's configuration into its
// request, and from the reply into the record the caller keeps.
constexpr const char* kIdentityKeys[] = {"library_uuid",  "ed25519_public_key", "x25519_public_key",
                                         "relay_url",     "mailbox_id",         "relay_write_token"};

// What the application of `from` does to connect to `to` with `to`'s invitation: its own
// identity from its own configuration and the invitation's secret in the handshake at the peer,
// then the peer recorded at home.
PeerReply connect(PeerLibrary& from, PeerLibrary& to, json* handshake = nullptr) {
    const json config = from.send("GET", "/api/config").body;
    json hello{{"name", from.name()}, {"url", from.url()}};
    // Keys that are missing or null are left out of the request; a library without a relay, for
    // example, has no mailbox to name.
    for (const char* key : kIdentityKeys) {
        if (config.contains(key) && config[key].is_string()) hello[key] = config[key];
    }
    // Read with the owner's rights at the peer, which stands for the invitation having been handed
    // over. The handshake itself then goes without the owner's secret.
    hello["invite_secret"] = to.send("GET", "/api/config").body["invite_secret"];
    const PeerReply reply = to.sendAsPeer("POST", "/api/peers/incoming", hello.dump());
    if (handshake) *handshake = reply.body;
    json record{{"name", to.name()}, {"url", to.url()}};
    for (const char* key : kIdentityKeys) {
        // The reply may be an error or not JSON at all, hence the is_object() test before any key
        // is looked up. The relay token is copied only if the peer gave one.
        if (reply.body.is_object() && reply.body.contains(key) && reply.body[key].is_string()) record[key] = reply.body[key];
    }
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns one.
    EXPECT_EQ(from.send("POST", "/api/peers/connect", record.dump()).status, 200);
    return reply;
}

// Two libraries that start out as strangers, built anew for each test. The tests compare against
// these uuids as literals, so changing one here means changing it there too.
class TwoLibraries : public ::testing::Test {
protected:
    PeerLibrary a{"Alice's books", "aaaaaaaa-0000-4000-8000-000000000001"};
    PeerLibrary b{"Bob's books", "bbbbbbbb-0000-4000-8000-000000000002"};
};

// What B's owner does once the handshake is over. Nothing is for the case where B has already
// accepted by itself.
enum class Then { Accept, Refuse, DeleteAfterAccept, ApproveAll, Nothing };

struct ConnectCase {
    const char* name;
    bool validationOnB;
    Then then;
    const char* statusOnB;  // nullptr: B no longer lists A
    // The auto_approve flag expected on B's record of A at the end, not a setting made beforehand.
    // It is looked at only when B still lists A.
    bool autoApprove;
};

TEST_F(TwoLibraries, ConnectAcceptRefuseDeleteAndAutoApprove) {
    const ConnectCase cases[] = {
        {"accept", true, Then::Accept, "accepted", false},
        {"refuse", true, Then::Refuse, nullptr, false},
        {"delete", true, Then::DeleteAfterAccept, nullptr, false},
        {"approve all", true, Then::ApproveAll, "accepted", true},
        {"auto-approve on", false, Then::Nothing, "accepted", true},
    };
    for (const ConnectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one pair of libraries, so peers left by the previous case are deleted on
        // both sides. The loop runs over a copy of the list, which the deletions do not disturb.
        for (const json& p : a.peers()) a.send("DELETE", "/api/peers/" + std::to_string(p["id"].get<int>()));
        for (const json& p : b.peers()) b.send("DELETE", "/api/peers/" + std::to_string(p["id"].get<int>()));
        b.setValidation(c.validationOnB);
        // B needs a mailbox before the handshake; without one there would be no write token to
        // give or to hold back, and the token checks below would prove nothing.
        ASSERT_EQ(b.send("POST", "/api/peers/relay/setup", R"({"relay_url":"http://127.0.0.1:9/"})").status, 200);

        json handshake;
        const PeerReply reply = connect(a, b, &handshake);
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(handshake["status"], c.validationOnB ? "pending" : "accepted");
        EXPECT_EQ(handshake["library_uuid"], "bbbbbbbb-0000-4000-8000-000000000002");
        EXPECT_TRUE(handshake["x25519_public_key"].is_string());
        // The mailbox's write token goes to connected libraries only.
        EXPECT_EQ(handshake.contains("relay_write_token"), !c.validationOnB);

        json onB = b.peers();
        ASSERT_EQ(onB.size(), 1u);
        EXPECT_EQ(onB[0]["name"], a.name());
        EXPECT_EQ(onB[0]["url"], a.url());
        EXPECT_EQ(onB[0]["key_exchange_done"], true);
        // Taken before the decision, because refusing or deleting removes the row that holds the
        // id.
        const std::string idOnB = std::to_string(onB[0]["id"].get<int>());
        if (c.validationOnB) EXPECT_EQ(onB[0]["connection_status"], "pending");

        switch (c.then) {
            case Then::Accept:
                EXPECT_EQ(b.send("PUT", "/api/peers/" + idOnB + "/status", R"({"status":"accepted"})").status, 200);
                break;
            case Then::Refuse:
                // A rejection is not kept as a status: the case expects B's list to be empty
                // afterwards, just as after a deletion.
                EXPECT_EQ(b.send("PUT", "/api/peers/" + idOnB + "/status", R"({"status":"rejected"})").status, 200);
                break;
            case Then::DeleteAfterAccept:
                b.send("PUT", "/api/peers/" + idOnB + "/status", R"({"status":"accepted"})");
                EXPECT_EQ(b.send("DELETE", "/api/peers/" + idOnB).status, 200);
                // The first call removed the row, so the same id is now unknown.
                EXPECT_EQ(b.send("DELETE", "/api/peers/" + idOnB).status, 404);
                break;
            case Then::ApproveAll:
                // The result counts the peers that were approved, here the single pending one.
                // This route also leaves auto_approve set on the peer, which accepting by hand
                // does not.
                EXPECT_EQ(b.send("POST", "/api/peers/auto_approve_all").body["approved"], 1);
                break;
            case Then::Nothing: break;
        }

        onB = b.peers();
        if (c.statusOnB) {
            ASSERT_EQ(onB.size(), 1u);
            EXPECT_EQ(onB[0]["connection_status"], c.statusOnB);
            EXPECT_EQ(onB[0]["auto_approve"], c.autoApprove);
        } else {
            EXPECT_TRUE(onB.empty()) << onB;
        }
        // A's record does not follow B's decision: it says accepted even after a refusal. The
        // token in it dates from the handshake, so in the "accept" case it is still missing
        // although B has accepted A since.
        const json onA = a.peers();
        ASSERT_EQ(onA.size(), 1u);
        EXPECT_EQ(onA[0]["name"], b.name());
        EXPECT_EQ(onA[0]["connection_status"], "accepted");
        EXPECT_EQ(onA[0]["library_uuid"], "bbbbbbbb-0000-4000-8000-000000000002");
        EXPECT_EQ(onA[0]["key_exchange_done"], true);
        EXPECT_EQ(onA[0]["relay_write_token"].is_string(), !c.validationOnB);
    }
}

// The second request brings the same uuid, keys and url as the first, so each side must find its
// existing row rather than add another.
TEST_F(TwoLibraries, AskingTwiceUpdatesTheOnePeer) {
    b.setValidation(true);
    connect(a, b);
    connect(a, b);
    EXPECT_EQ(b.peers().size(), 1u);
    EXPECT_EQ(a.peers().size(), 1u);
}

TEST_F(TwoLibraries, IntakeRefusesFieldsOfTheWrongType) {
    const struct {
        const char* body;
        // Looked for in the error text. The quotes are part of it, so "url" cannot be satisfied by
        // a message about "relay_url".
        const char* errorPart;
    } cases[] = {
        {R"({"name": 5})", "\"name\""},
        {R"({"name": ""})", "\"name\""},
        {R"({"name": "x", "url": 7})", "\"url\""},
        {R"({"name": "x", "url": "ftp://host/"})", "\"url\""},
        {R"({"name": "x", "url": "http://h:1/api/books"})", "\"url\""},
        {R"({"name": "x", "ed25519_public_key": [1]})", "\"ed25519_public_key\""},
        {R"({"name": "x", "relay_write_token": {"a": 1}})", "\"relay_write_token\""},
        {R"([1, 2])", "object"},
    };
    for (const auto& c : cases) {
        // No body here carries an invitation secret, yet the error has to name the faulty field,
        // so the fields are checked before a missing invitation can decide the answer.
        const PeerReply r = b.sendAsPeer("POST", "/api/peers/incoming", c.body);
        EXPECT_EQ(r.status, 400) << c.body;
        EXPECT_NE(r.body.value("error", "").find(c.errorPart), std::string::npos) << c.body << " " << r.body;
    }
    // Nothing may be stored from a refused request, not even the valid name that came with a wrong
    // url or key.
    EXPECT_TRUE(b.peers().empty());
}

TEST_F(TwoLibraries, EventsFollowRequestsAndAcceptance) {
    b.setValidation(true);
    const int64_t nudges = newPort();
    const int64_t catalog = newPort();
    const int64_t leaderboard = newPort();
    // The subscribe ops take the port number as decimal text, and an action of 0 means success.
    // All three subscriptions come before connect(), so that no event is missed.
    ASSERT_EQ(callOp(b.rt(), fn::subscribeRelayNudges, stringArg(std::to_string(nudges))).action, 0);
    ASSERT_EQ(callOp(b.rt(), fn::subscribeCatalogChanges, stringArg(std::to_string(catalog))).action, 0);
    ASSERT_EQ(callOp(b.rt(), fn::subscribeLeaderboardChanges, stringArg(std::to_string(leaderboard))).action, 0);

    connect(a, b);
    // Waiting for the nudge first gives meaning to the next check: by then the request has been
    // handled, and it has still sent no catalogue event. A pending peer changes no catalogue.
    EXPECT_EQ(MessageLog::instance().waitFor(nudges, 1).size(), 1u);
    EXPECT_TRUE(MessageLog::instance().messages(catalog).empty());

    const std::string id = std::to_string(b.peers()[0]["id"].get<int>());
    b.send("PUT", "/api/peers/" + id + "/status", R"({"status":"accepted"})");
    const auto events = MessageLog::instance().waitFor(catalog, 1);
    ASSERT_EQ(events.size(), 1u);
    // The event travels as bytes in the wire format. It names the peer by B's own row id, and
    // deltaApplied is false because the cause was a change of status, not a delta.
    corewire::WireReader r(events[0].payload.data(), events[0].payload.size());
    const auto event = corewire::sse_decode_core_catalog_changed_event(r);
    EXPECT_EQ(event.peerId, std::stoi(id));
    EXPECT_FALSE(event.deltaApplied);
    EXPECT_EQ(MessageLog::instance().waitFor(leaderboard, 1).size(), 1u);

    // Acceptance is announced to the nudge subscribers as well, besides the catalogue and
    // leaderboard events.
    EXPECT_EQ(MessageLog::instance().waitFor(nudges, 2).size(), 2u);
}

TEST_F(TwoLibraries, CataloguesSyncAndDeltasFollowChanges) {
    // Of these three books only "Kept" may reach a peer: "Secret" is private and "Wanted" is not
    // owned. That is where the count of 1 after the sync comes from.
    const std::string kept = a.addBook({{"title", "Kept"}, {"owned", true}});
    a.addBook({{"title", "Secret"}, {"owned", true}, {"private", true}});
    a.addBook({{"title", "Wanted"}, {"owned", false}});
    connect(b, a);  // b knows a
    const int peerId = b.peers()[0]["id"].get<int>();

    // Before any full read the core asks for one.
    auto delta = [&] {
        // The argument is the peer's 32-bit id alone. The outcome comes back as text:
        // "reset_required", "not_modified", or "applied:" with the number of changes.
        corewire::WireWriter w;
        w.writeI32(peerId);
        return payloadString(callOp(b.rt(), fn::tryPeerCatalogDeltaDetailed, w.bytes()));
    };
    EXPECT_EQ(delta(), "reset_required");

    // The slash at the end is deliberate: the peer was recorded without one, and the lookup by url
    // must still find it.
    const PeerReply sync = b.send("POST", "/api/peers/sync_by_url", json{{"url", a.url() + "/"}}.dump());
    ASSERT_EQ(sync.status, 200) << sync.body;
    EXPECT_EQ(sync.body["books"], 1);  // never the private or the wished-for book
    // The full read has left B a position to continue from, so the same call no longer asks for a
    // reset.
    EXPECT_EQ(delta(), "not_modified");

    // One book added and one deleted make two changes, hence "applied:2". The second call finds
    // none, which shows that the cursor moved past them.
    const std::string added = a.addBook({{"title", "New"}, {"owned", true}});
    a.send("DELETE", "/api/books/" + kept);
    EXPECT_EQ(delta(), "applied:2");
    EXPECT_EQ(delta(), "not_modified");

    // The etag of a full read gives 304 while nothing changed.
    const PeerReply full = a.send("GET", "/api/books?owned_only=true");
    // httplib compares header names without regard to case, so this finds the header however the
    // server spells it.
    const std::string etag = full.headers.find("etag")->second;
    // The owner is asking here, and still owned_only leaves out the private book. "Kept" is
    // deleted and "Wanted" is not owned, so only "New" remains.
    EXPECT_EQ(full.body["total"], 1);
    EXPECT_EQ(full.body["books"][0]["id"], added);
    EXPECT_EQ(a.send("GET", "/api/books?owned_only=true", "", {{"If-None-Match", etag}}).status, 304);
    // A cursor far beyond the handful of changes made in this test is answered with 410, not with
    // an empty delta.
    EXPECT_EQ(a.send("GET", "/api/books?owned_only=true&since=999999").status, 410);

    // A well-formed url that belongs to no recorded peer gives 404, while a url that is not a
    // string gives 400.
    EXPECT_EQ(b.send("POST", "/api/peers/sync_by_url", json{{"url", "http://127.0.0.1:1"}}.dump()).status, 404);
    EXPECT_EQ(b.send("POST", "/api/peers/sync_by_url", json{{"url", 3}}.dump()).status, 400);
}

TEST_F(TwoLibraries, PeerOpsKeepCursorUuidRelayAndAvatar) {
    connect(b, a);
    const int peerId = b.peers()[0]["id"].get<int>();

    // No relay yet: the absent optional.
    Message relay = callOp(b.rt(), fn::getRelayConfigFfi);
    ASSERT_EQ(relay.action, 0);
    EXPECT_EQ(relay.payload, std::vector<uint8_t>{0});
    // Two slashes at the end go in and none may come out, as the relayUrl check below shows. The
    // op is then called again because the first message is a snapshot.
    b.send("POST", "/api/peers/relay/setup", R"({"relay_url":"http://127.0.0.1:9//"})");
    relay = callOp(b.rt(), fn::getRelayConfigFfi);
    corewire::WireReader rr(relay.payload.data(), relay.payload.size());
    // The presence byte has to be read first: the decoder starts where the reader stands and
    // expects the record itself.
    ASSERT_EQ(rr.readU8(), 1);
    const auto config = corewire::sse_decode_core_relay_config(rr);
    EXPECT_EQ(config.relayUrl, "http://127.0.0.1:9");
    EXPECT_EQ(config.writeToken.size(), 64u);
    const json shown = b.send("GET", "/api/peers/relay/config").body;
    EXPECT_EQ(shown["mailbox_id"], config.mailboxUuid);
    // The op above hands out the write token, but the HTTP reply leaves it out even for the owner.
    EXPECT_FALSE(shown.contains("relay_write_token"));

    corewire::WireWriter cursor;
    // Arguments have no names on the wire, so the order is the contract: the 32-bit peer id, then
    // the 64-bit cursor.
    cursor.writeI32(peerId);
    cursor.writeI64(42);
    EXPECT_EQ(callOp(b.rt(), fn::setPeerDeltaCursor, cursor.bytes()).action, 0);
    EXPECT_EQ(b.peers()[0]["delta_cursor"], 42);
    corewire::WireWriter unknown;
    // B has recorded one peer, so this id matches no row and the op must report failure with
    // action 1.
    unknown.writeI32(peerId + 100);
    unknown.writeI64(1);
    EXPECT_EQ(callOp(b.rt(), fn::setPeerDeltaCursor, unknown.bytes()).action, 1);

    // True only if the op succeeded and its first payload byte is 1, which says that the uuid
    // changed. Connecting already stored A's uuid, so setting it again gives false and a different
    // one gives true.
    auto setUuid = [&](const std::string& uuid) {
        corewire::WireWriter w;
        w.writeI32(peerId);
        w.writeString(uuid);
        const Message m = callOp(b.rt(), fn::updatePeerLibraryUuid, w.bytes());
        return m.action == 0 && !m.payload.empty() && m.payload[0] == 1;
    };
    EXPECT_FALSE(setUuid("aaaaaaaa-0000-4000-8000-000000000001"));
    EXPECT_TRUE(setUuid("cccccccc-0000-4000-8000-000000000003"));

    // Tells whether a new avatar was fetched: false before A has set one, true once after it has,
    // and false again while it stays the same. By now B's record of A holds another uuid, and the
    // pull works all the same.
    auto pull = [&] {
        corewire::WireWriter w;
        w.writeI32(peerId);
        const Message m = callOp(b.rt(), fn::tryPeerAvatarPull, w.bytes());
        return m.action == 0 && m.payload.at(0) == 1;
    };
    EXPECT_FALSE(pull());
    a.send("PUT", "/api/profile", json{{"avatar_config", {{"style", "bottts"}, {"seed", "s"}}}}.dump());
    EXPECT_TRUE(pull());
    EXPECT_FALSE(pull());
    EXPECT_EQ(b.peers()[0]["avatar_config"]["style"], "bottts");
}

// The caller rule, as a function over remote addresses and presented credentials against every
// route of the server: the owner is a caller on this machine with the owner secret; any other
// caller, local or not, reaches the peer routes and the peer views only.
TEST(CallerRule, OnlyTheOwnerReachesOwnerRoutes) {
    core::http::RouteTable table;
    core::http::registerAllRoutes(table);
    // Routes whose own handler runs for any caller; a handler may still refuse, as sync_by_url
    // does with 403. Entries must equal the registered method and pattern, regular expression
    // included, or the loop below expects the route to be closed.
    const std::set<std::pair<int, std::string>> network = {
        {static_cast<int>(core::http::Method::Get), "/api/health"},
        {static_cast<int>(core::http::Method::Post), "/api/peers/incoming"},
        {static_cast<int>(core::http::Method::Post), "/api/peers/sync_by_url"},
        {static_cast<int>(core::http::Method::Post), "/api/peers/borrow_requests"},
        {static_cast<int>(core::http::Method::Get), "/api/peers/borrow_requests/([0-9a-f]{32})"},
        {static_cast<int>(core::http::Method::Post), "/api/peers/borrow_requests/([0-9a-f]{32})/status"},
        {static_cast<int>(core::http::Method::Post), "/api/peers/loan_offers"},
        {static_cast<int>(core::http::Method::Get), "/api/peers/wishlist"},
        {static_cast<int>(core::http::Method::Get), "/api/games/hangman/best"},
        {static_cast<int>(core::http::Method::Get), "/api/games/memory/best"},
        {static_cast<int>(core::http::Method::Get), "/api/games/puzzle/best"},
    };
    // Routes open to everyone, but with a different handler for callers who are not the owner.
    const std::set<std::pair<int, std::string>> peerViews = {
        {static_cast<int>(core::http::Method::Get), "/api/books"},
        {static_cast<int>(core::http::Method::Get), "/api/config"},
    };
    const struct {
        const char* address;
        bool loopback;
    } callers[] = {
        {"127.0.0.1", true},         {"127.8.9.10", true},         {"::1", true},
        {"::ffff:127.0.0.1", true},  {"192.168.1.20", false},      {"10.0.0.7", false},
        {"172.16.4.4", false},       {"169.254.3.3", false},       {"8.8.8.8", false},
        {"::ffff:192.168.1.20", false}, {"fe80::1", false},        {"2001:db8::5", false},
        {"", false},                 {"not an address", false},
    };
    const std::string secret(64, 'a');
    const struct {
        const char* authorization;  // nullptr: none
        // Only the full secret under the Bearer scheme is right. The others are no header, a mere
        // beginning of the secret, the secret under another scheme, and one that differs in its
        // last character.
        bool right;
    } presented[] = {
        {nullptr, false},
        {"Bearer aaaa", false},
        {"Basic aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"Bearer aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", false},
        {"Bearer aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true},
    };
    for (const auto& caller : callers) {
        for (const auto& credential : presented) {
            core::http::Request probe;
            probe.remoteAddr = caller.address;
            if (credential.authorization) probe.headers.emplace_back("authorization", credential.authorization);
            const bool owner = core::http::presentsOwnerSecret(probe, secret);
            EXPECT_EQ(owner, caller.loopback && credential.right)
                << caller.address << " " << (credential.authorization ? credential.authorization : "-");
            // An empty secret makes nobody the owner, whatever the address and header.
            EXPECT_FALSE(core::http::presentsOwnerSecret(probe, ""));
            // By reference, because the checks below compare the address of the handler inside
            // this very route; a copy would have another address.
            for (const core::http::Route& route : table.routes()) {
                core::http::Request request = probe;
                request.method = route.method;
                const auto key = std::make_pair(static_cast<int>(route.method), route.pattern);
                // Three outcomes: the route's own handler, a different one that serves the peer
                // view, or null when this caller may not use the route.
                const core::http::RouteHandler* handler = core::http::handlerForCaller(route, request, owner);
                SCOPED_TRACE(std::string(caller.address) + " " + route.pattern);
                if (network.count(key) || owner) {
                    EXPECT_EQ(handler, &route.handler);
                } else if (peerViews.count(key)) {
                    ASSERT_NE(handler, nullptr);
                    EXPECT_NE(handler, &route.handler);
                } else {
                    EXPECT_EQ(handler, nullptr);
                }
            }
        }
    }
}

// The peer views answer a caller off this machine with what peers may see only.
TEST_F(TwoLibraries, PeerViewsHideWhatPeersMayNotSee) {
    a.addBook({{"title", "Kept"}, {"owned", true}});
    a.addBook({{"title", "Secret"}, {"owned", true}, {"private", true}});
    // Gives A a mailbox and a token, so that their absence from the peer view below shows they
    // were hidden rather than never there.
    a.send("POST", "/api/peers/relay/setup", R"({"relay_url":"http://127.0.0.1:9"})");
    core::http::RouteTable table;
    core::http::registerAllRoutes(table);
    for (const core::http::Route& route : table.routes()) {
        if (route.method != core::http::Method::Get || (route.pattern != "/api/books" && route.pattern != "/api/config")) {
            continue;
        }
        core::http::Request request;
        request.remoteAddr = "192.168.1.20";
        request.path = route.pattern;
        core::http::Response res;
        (*core::http::handlerForCaller(route, request, false))(a.rt(), request, res);
        ASSERT_EQ(res.status, 200);
        const json body = json::parse(res.body);
        if (route.pattern == "/api/books") {
            EXPECT_EQ(body["total"], 1);
            EXPECT_EQ(body["books"][0]["title"], "Kept");
        } else {
            EXPECT_EQ(body["name"], a.name());
            EXPECT_TRUE(body["x25519_public_key"].is_string());
            EXPECT_FALSE(body.contains("relay_write_token"));
            EXPECT_FALSE(body.contains("mailbox_id"));
        }
    }
}

// A sync makes this library fetch from an address: only its owner starts one, or the peer itself
// (by its signature) for its own catalogue; the caller's address, loopback included, is nobody.
TEST_F(TwoLibraries, ASyncIsStartedByTheOwnerOrByThePeerItself) {
    // A third library with valid keys of its own, needed to tell "signed by some peer" from
    // "signed by the peer whose catalogue is meant".
    PeerLibrary c{"Carol's corner", "cccccccc-0000-4000-8000-000000000003"};
    // Both directions, so that B has A and C among its peers and each of them has B.
    connect(b, a);
    connect(a, b);
    connect(c, b);
    connect(b, c);
    const auto signedBy = [&](PeerLibrary& from, const std::string& body) {
        // Signed from the sender's own database and addressed to B. The uuid is the one field of
        // the record filled in, and the method, path and body are bound to the signature.
        core::PeerRecord to;
        to.libraryUuid = "bbbbbbbb-0000-4000-8000-000000000002";
        httplib::Headers headers;
        for (const auto& [k, v] : core::http::signedPeerHeaders(*from.rt().database(), to, "POST", "/api/peers/sync_by_url", body)) {
            headers.emplace(k, v);
        }
        return headers;
    };
    // With two bodies each refusal can differ from the accepted call in a known way: another
    // signer, another library's url, or a signature made for the other body.
    const std::string ofA = json{{"url", a.url()}}.dump();
    const std::string ofC = json{{"url", c.url()}}.dump();
    // The owner gets 200 with the result of the sync, as in the catalogue test; the peer gets 202,
    // which says only that it was started.
    EXPECT_EQ(b.send("POST", "/api/peers/sync_by_url", ofA).status, 200);            // the owner
    EXPECT_EQ(b.sendAsPeer("POST", "/api/peers/sync_by_url", ofA).status, 403);      // anyone on this machine
    EXPECT_EQ(b.sendAsPeer("POST", "/api/peers/sync_by_url", ofA, signedBy(a, ofA)).status, 202);  // A itself: started
    EXPECT_EQ(b.sendAsPeer("POST", "/api/peers/sync_by_url", ofA, signedBy(c, ofA)).status, 403);  // another peer
    EXPECT_EQ(b.sendAsPeer("POST", "/api/peers/sync_by_url", ofC, signedBy(a, ofC)).status, 403);
    EXPECT_EQ(b.sendAsPeer("POST", "/api/peers/sync_by_url", ofA, signedBy(a, ofC)).status, 403);  // not this body
}

}  // namespace
