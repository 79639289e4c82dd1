// Libraries that do not reach each other directly: B reads A's manifest and catalogue pages
// through the relay mailboxes of a real hub on 127.0.0.1. The hub holds only sealed texts.
// Hostile mail: junk in front of a request, requests that do not come from the library they
// name, and floods of answers nobody asked for. A library's own mailbox: created once, against
// a real shelvio-hub process too, and made again only when the hub lost it.

#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/database.h"
#include "core/db/meta_values.h"
#include "core/http/http_server.h"
#include "core/http/relay_link.h"
#include "core/identity/identity_store.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"
#include "corewire/function_ids.h"
#include "corewire/relay_protocol.h"
#include "hub/hub_routes.h"
#include "hub/hub_sql.h"
#include "hub/mailbox_store.h"
#include "hub/traffic_limits.h"
#include "support/hub_process_plain.h"

namespace {

using namespace core_test;
using nlohmann::json;
namespace fn = corewire::fn;

class RelayedLibrary final {
public:
    RelayedLibrary(const std::string& name, const std::string& uuid) : _name(name) {
        _port = openServedLibrary(_rt, _dir.path() / "library.sqlite", name, uuid);
    }
    ~RelayedLibrary() { _rt.shutdown(); }
    json send(const std::string& method, const std::string& path, const json& body = nullptr, int* status = nullptr) {
        httplib::Client client("127.0.0.1", _port);
        client.set_bearer_token_auth(_rt.httpServer().ownerSecret());
        client.set_read_timeout(60, 0);
        const std::string text = body.is_null() ? "" : body.dump();
        auto r = method == "GET"   ? client.Get(path)
                 : method == "PUT" ? client.Put(path, text, "application/json")
                 : method == "DELETE" ? client.Delete(path)
                                   : client.Post(path, text, "application/json");
        if (status) *status = r ? r->status : 0;
        return r ? json::parse(r->body, nullptr, false) : json();
    }
    // A handshake as another library sends it: without this library's owner secret.
    json askToConnect(const json& hello, int* status = nullptr) {
        httplib::Client client("127.0.0.1", _port);
        client.set_read_timeout(60, 0);
        auto r = client.Post("/api/peers/incoming", hello.dump(), "application/json");
        if (status) *status = r ? r->status : 0;
        return r ? json::parse(r->body, nullptr, false) : json();
    }
    const std::string& name() const { return _name; }
    void setValidation(bool on) {
        auto db = _rt.database();
        core::DbSession s = db->session();
        core::meta::write(s, core::meta::kEnabledModules, on ? R"(["connection_validation"])" : "[]");
    }
    // The titles of the stored notifications of `eventType`.
    std::vector<std::string> notificationTitles(const std::string& eventType) {
        auto db = _rt.database();
        core::DbSession s = db->session();
        core::Statement st(s, "SELECT title FROM notifications WHERE event_type = ?1 ORDER BY id");
        st.bindText(1, eventType);
        std::vector<std::string> out;
        while (st.step()) out.push_back(st.columnText(0));
        return out;
    }
    // A signature by this library's own identity.
    std::string sign(const std::string& text) {
        auto db = _rt.database();
        core::DbSession s = db->session();
        return core::identity::sign(s, db->path(), text);
    }

private:
    TempDir _dir;
    core::Runtime _rt{allOps(), 2};
    std::string _name;
    uint16_t _port = 0;
};

class RelayHub final {
public:
    // `limits`: the hub's traffic limits, loopback callers counted; none when empty.
    explicit RelayHub(std::vector<hub::TrafficRule> limits = {})
        : _db(hub::sql::openDatabase(_dir.path() / "hub.sqlite")), _store(*_db) {
        if (!limits.empty()) _server.setTrafficLimits(std::make_shared<hub::TrafficLimits>(std::move(limits), true));
        hub::registerHubRoutes(_server, _store);
        _server.setLogger([this](const hub::http::Request& req, const hub::http::Response&) {
            std::lock_guard lock(_mutex);  // the hub's workers log at once
            _seen += req.body;
        });
        _port = _server.start("127.0.0.1", 0);
    }
    ~RelayHub() {
        _server.stop();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    std::string seen() {
        std::lock_guard lock(_mutex);
        return _seen;
    }
    size_t mailCount(const std::string& mailboxId) {
        bool more = false;
        size_t n = 0;
        for (int64_t after = 0;;) {
            const auto page = _store.messagesAfter(mailboxId, after, 100, &more);
            n += page.size();
            if (page.empty() || !more) return n;
            after = page.back().seq;
        }
    }
    // Deposits as a library holding the mailbox's write token would (the body is the message);
    // the hub's status.
    int deposit(const std::string& mailboxId, const std::string& writeToken, const std::string& payload) {
        httplib::Client client("127.0.0.1", _port);
        const auto r = client.Post(corewire::relay::messagesPath(mailboxId),
                                   httplib::Headers{{"Authorization", "Bearer " + writeToken}}, payload,
                                   "application/octet-stream");
        return r ? r->status : 0;
    }

private:
    TempDir _dir;
    std::unique_ptr<core::Database> _db;
    hub::MailboxStore _store;
    hub::http::Server _server;
    int _port = 0;
    std::mutex _mutex;
    std::string _seen;  // every request body the hub received
};

// Connects `from` to `to` with `to`'s invitation as the application does, both without a
// reachable address: only the relay fields, keys and the invitation's secret travel.
void connectThroughRelay(RelayedLibrary& from, RelayedLibrary& to) {
    const json config = from.send("GET", "/api/config");
    json hello{{"name", from.name()}, {"url", ""}};
    for (const char* key : {"library_uuid", "ed25519_public_key", "x25519_public_key", "relay_url", "mailbox_id",
                            "relay_write_token"}) {
        if (config.contains(key) && config[key].is_string()) hello[key] = config[key];
    }
    hello["invite_secret"] = to.send("GET", "/api/config")["invite_secret"];
    const json reply = to.askToConnect(hello);
    json record = reply;
    record["name"] = to.name();
    record["url"] = "";
    record.erase("status");
    int status = 0;
    from.send("POST", "/api/peers/connect", record, &status);
    ASSERT_EQ(status, 200);
}

// Libraries with a mailbox at the hub, each one connected to the first both ways.
struct RelayedLibraries {
    RelayHub hub;
    std::vector<std::unique_ptr<RelayedLibrary>> libraries;
    explicit RelayedLibraries(const std::vector<std::pair<std::string, std::string>>& namesAndUuids) {
        setenv("SHELVIO_RELAY_WAIT_MS", "20000", 1);
        for (const auto& [name, uuid] : namesAndUuids) {
            libraries.push_back(std::make_unique<RelayedLibrary>(name, uuid));
            int status = 0;
            const json r = libraries.back()->send("POST", "/api/peers/relay/setup", json{{"relay_url", hub.url()}}, &status);
            EXPECT_EQ(status, 200) << r;
        }
        for (size_t i = 1; i < libraries.size(); ++i) {
            connectThroughRelay(*libraries[i], *libraries[0]);
            connectThroughRelay(*libraries[0], *libraries[i]);
        }
    }
    RelayedLibrary& at(size_t i) { return *libraries[i]; }
    const json& config(size_t i) {
        if (configs.size() <= i) configs.resize(libraries.size());
        if (configs[i].is_null()) configs[i] = at(i).send("GET", "/api/config");
        return configs[i];
    }
    std::vector<json> configs;
    size_t mailOf(size_t i) { return hub.mailCount(config(i)["mailbox_id"]); }
    // Seals `payload` for library i and puts it in its mailbox.
    void mailTo(size_t i, const std::string& plain) {
        const json c = config(i);
        ASSERT_EQ(hub.deposit(c["mailbox_id"], c["relay_write_token"],
                              core::identity::seal(c["x25519_public_key"].get<std::string>(), plain)),
                  201);
    }
};

// Polls a library's mailbox, as its application does, while the scope lasts.
class MailboxPoller final {
public:
    explicit MailboxPoller(RelayedLibrary& lib)
        : _thread([this, &lib] {
              while (!_done) {
                  lib.send("POST", "/api/relay/poll_now");
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          }) {}
    ~MailboxPoller() {
        _done = true;
        _thread.join();
    }

private:
    std::atomic<bool> _done{false};
    std::thread _thread;
};

TEST(RelayRoundTrip, BReadsAsManifestAndPagesThroughTheHub) {
    setenv("SHELVIO_RELAY_WAIT_MS", "20000", 1);
    RelayHub hubServer;
    RelayedLibrary a("Alice's books", "aaaaaaaa-0000-4000-8000-000000000001");
    RelayedLibrary b("Bob's books", "bbbbbbbb-0000-4000-8000-000000000002");
    for (RelayedLibrary* lib : {&a, &b}) {
        int status = 0;
        const json r = lib->send("POST", "/api/peers/relay/setup", json{{"relay_url", hubServer.url()}}, &status);
        ASSERT_EQ(status, 200) << r;
        EXPECT_TRUE(r["registered"]);
        EXPECT_FALSE(r.contains("relay_write_token"));
    }
    for (int i = 0; i < 3; ++i) a.send("POST", "/api/books", json{{"title", "Secret title " + std::to_string(i)}, {"owned", true}});
    connectThroughRelay(b, a);
    connectThroughRelay(a, b);
    const int peerA = b.send("GET", "/api/peers")["data"][0]["id"];

    // A polls its mailbox as its application would while B waits.
    std::atomic<bool> done{false};
    std::thread poller([&] {
        while (!done) {
            a.send("POST", "/api/relay/poll_now");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    int status = 0;
    const json manifest = b.send("POST", "/api/peers/relay/library_request",
                                 json{{"peer_id", peerA}, {"request_type", "manifest"}}, &status);
    EXPECT_EQ(status, 200) << manifest;
    EXPECT_EQ(manifest["total"], 3);
    EXPECT_EQ(manifest["library_uuid"], "aaaaaaaa-0000-4000-8000-000000000001");
    const json page1 = b.send("POST", "/api/peers/relay/library_request",
                              json{{"peer_id", peerA}, {"request_type", "page"}, {"cursor", 0}, {"limit", 2}}, &status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(page1["books"].size(), 2u);
    EXPECT_EQ(page1["next_cursor"], 2);
    const json page2 = b.send("POST", "/api/peers/relay/library_request",
                              json{{"peer_id", peerA}, {"request_type", "page"}, {"cursor", 2}, {"limit", 2}}, &status);
    EXPECT_EQ(page2["books"].size(), 1u);
    EXPECT_TRUE(page2["next_cursor"].is_null());
    done = true;
    poller.join();

    // The hub saw sealed texts only, and never a read token in a message.
    EXPECT_EQ(hubServer.seen().find("Secret title"), std::string::npos);
    const json relayStatus = b.send("GET", "/api/relay/status");
    EXPECT_TRUE(relayStatus["reachable"]);
    EXPECT_EQ(relayStatus.dump().find("token"), std::string::npos);

    // A peer without relay fields: 502 peer_unreachable at once.
    const json nobodyPeer = b.send("POST", "/api/peers/connect", json{{"name", "Nobody"}, {"url", "http://127.0.0.1:9"}}, &status);
    ASSERT_EQ(status, 200) << nobodyPeer;
    const int nobody = nobodyPeer["id"];
    b.send("POST", "/api/peers/relay/library_request", json{{"peer_id", nobody}, {"request_type", "page"}}, &status);
    EXPECT_EQ(status, 502);
}

// Borrowing from a library reached only through the relay: the request lands at the lender as
// one that came over the network would, and the lender's answers come back as they would.
TEST(RelayRoundTrip, BorrowRequestsThroughTheRelay) {
    RelayedLibraries net({{"Alice's books", "aaaaaaaa-0000-4000-8000-000000000001"},
                          {"Bob's books", "bbbbbbbb-0000-4000-8000-000000000002"}});
    RelayedLibrary& a = net.at(0);
    RelayedLibrary& b = net.at(1);
    const std::string dune = "9780441013593";
    const std::string emma = "9780141439587";
    a.send("POST", "/api/books", json{{"title", "Dune"}, {"isbn", dune}, {"owned", true}});
    const int peerA = b.send("GET", "/api/peers")["data"][0]["id"];
    int status = 0;
    b.send("PUT", "/api/peers/" + std::to_string(peerA) + "/url", json{{"url", "relay://alice"}}, &status);
    ASSERT_EQ(status, 200);

    // Withdrawing the own request first withdraws it at Alice too, through the relay: asked
    // again, she takes the new one.
    const struct {
        const char* what;
        std::string isbn;
        bool closeOwnFirst;
        int status;
        const char* answer;  // "status" of a 200, "error" of a 409
    } cases[] = {
        {"a book Alice lends", dune, false, 200, "pending"},
        {"the same book, waiting here", dune, false, 409, "already_requested"},
        {"the same book, withdrawn first", dune, true, 200, "pending"},
        {"a book Alice does not have", emma, false, 200, "rejected"},
    };
    {
        MailboxPoller poller(a);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            if (c.closeOwnFirst) {
                const json own = b.send("GET", "/api/peers/requests/outgoing");
                ASSERT_FALSE(own.empty());
                b.send("DELETE", "/api/peers/requests/outgoing/" + own[0]["id"].get<std::string>(), nullptr, &status);
                ASSERT_EQ(status, 200);
            }
            const json r = b.send("POST", "/api/peers/request_by_url",
                                  json{{"peer_url", "relay://alice"}, {"book_isbn", c.isbn}, {"book_title", "Asked for by Bob"}}, &status);
            EXPECT_EQ(status, c.status) << r;
            EXPECT_EQ(r.value(c.status == 200 ? "status" : "error", ""), c.answer) << r;
            if (c.status == 200) EXPECT_EQ(r["request_id"].get<std::string>().size(), 32u);
        }
    }

    // At Alice: the withdrawn request, the waiting one and the refused one, from Bob.
    const json incoming = a.send("GET", "/api/peers/requests");
    ASSERT_EQ(incoming.size(), 3u) << incoming;
    std::map<std::string, std::multiset<std::string>> byIsbn;
    for (const json& r : incoming) {
        byIsbn[r["book_isbn"]].insert(r["status"].get<std::string>());
        EXPECT_EQ(r["peer_name"], "Bob's books");
    }
    EXPECT_EQ(byIsbn, (std::map<std::string, std::multiset<std::string>>{{dune, {"cancelled", "pending"}},
                                                                          {emma, {"rejected"}}}));
    EXPECT_EQ(a.notificationTitles("borrow_request"), (std::vector<std::string>{"Dune", "Dune"}));
    // At Bob: each answered request kept with Alice's answer.
    std::map<std::string, std::string> own;
    for (const json& r : b.send("GET", "/api/peers/requests/outgoing")) own[r["book_isbn"]] += r["status"].get<std::string>() + " ";
    EXPECT_EQ(own, (std::map<std::string, std::string>{{dune, "pending "}, {emma, "rejected "}}));
    // The hub carried sealed texts only.
    EXPECT_EQ(net.hub.seen().find(dune), std::string::npos);
    EXPECT_EQ(net.hub.seen().find("Asked for by Bob"), std::string::npos);
    EXPECT_EQ(net.mailOf(0), 0u);
    EXPECT_EQ(net.mailOf(1), 0u);
}

// Two libraries that know each other only through the relay, or whose addresses no longer
// answer, finish a whole loan there: the request, the approval, the loan on both sides and the
// book given back.
class WholeLoanThroughTheRelay : public testing::TestWithParam<const char*> {};

TEST_P(WholeLoanThroughTheRelay, EndsClosedOnBothSides) {
    RelayedLibraries net({{"Alice's books", "aaaaaaaa-0000-4000-8000-000000000001"},
                          {"Bob's books", "bbbbbbbb-0000-4000-8000-000000000002"}});
    RelayedLibrary& a = net.at(0);
    RelayedLibrary& b = net.at(1);
    const std::string dune = "9780441013593";
    a.send("POST", "/api/books", json{{"title", "Dune"}, {"isbn", dune}, {"owned", true}});
    int status = 0;
    for (RelayedLibrary* lib : {&a, &b}) {
        const int peer = lib->send("GET", "/api/peers")["data"][0]["id"];
        lib->send("PUT", "/api/peers/" + std::to_string(peer) + "/url", json{{"url", GetParam()}}, &status);
        ASSERT_EQ(status, 200);
    }
    const int aOnB = b.send("GET", "/api/peers")["data"][0]["id"];
    const auto eventually = [](const std::function<bool()>& done) {
        for (int i = 0; i < 200 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return done();
    };
    const auto outgoingStatus = [&] {
        const json own = b.send("GET", "/api/peers/requests/outgoing");
        return own.empty() ? std::string() : own[0]["status"].get<std::string>();
    };
    MailboxPoller pollA(a);
    MailboxPoller pollB(b);
    json r = b.send("POST", "/api/peers/request", json{{"peer_id", aOnB}, {"book_isbn", dune}, {"book_title", "Dune"}}, &status);
    ASSERT_EQ(status, 200) << r;
    ASSERT_EQ(r["status"], "pending");
    const std::string id = r["request_id"];

    r = a.send("PUT", "/api/peers/requests/" + id, json{{"status", "accepted"}}, &status);
    ASSERT_EQ(status, 200) << r;
    EXPECT_EQ(r["peer_notified"], true);
    ASSERT_TRUE(eventually([&] { return outgoingStatus() == "accepted"; }));
    ASSERT_TRUE(eventually([&] { return !b.send("GET", "/api/copies/borrowed")["loans"].empty(); }));
    const json borrowed = b.send("GET", "/api/copies/borrowed")["loans"][0];
    const json loan = a.send("GET", "/api/loans?status=active")["loans"][0];
    EXPECT_EQ(borrowed["lender_display_name"], "Alice's books");
    EXPECT_EQ(borrowed["borrow_due_date"], loan["due_date"]);
    EXPECT_EQ(loan["contact_name"], "Bob's books");

    r = b.send("POST", "/api/peers/return_book", json{{"copy_id", borrowed["id"]}}, &status);
    ASSERT_EQ(status, 200) << r;
    EXPECT_EQ(r["lender_notified"], true);
    EXPECT_EQ(outgoingStatus(), "returned");
    ASSERT_TRUE(eventually([&] { return a.send("GET", "/api/loans?status=active")["loans"].empty(); }));
    EXPECT_EQ(a.send("GET", "/api/peers/requests")[0]["status"], "returned");
    EXPECT_TRUE(b.send("GET", "/api/copies/borrowed")["loans"].empty());
}

// No address at all, and an address where nothing listens (the discard port).
INSTANTIATE_TEST_SUITE_P(RelayRoundTrip, WholeLoanThroughTheRelay, testing::Values("relay://cut", "http://127.0.0.1:9"));

TEST(RelayRoundTrip, JunkInFrontOfARequestIsRemovedAndTheRequestAnswered) {
    RelayedLibraries net({{"Alice's books", "aaaaaaaa-0000-4000-8000-000000000001"},
                          {"Bob's books", "bbbbbbbb-0000-4000-8000-000000000002"}});
    RelayedLibrary& a = net.at(0);
    RelayedLibrary& b = net.at(1);
    a.send("POST", "/api/books", json{{"title", "Kept title"}, {"owned", true}});
    const json box = net.config(0);
    const std::string writeToken = box["relay_write_token"];
    // Larger than a page the poller reads whole, and, every byte escaped six-fold in the hub's
    // reply, a page of them larger still.
    const std::string large(1536 * 1024, 'x');
    const std::string escaped(200 * 1024, '\x01');
    const std::string sealedForB =
        core::identity::seal(net.config(1)["x25519_public_key"].get<std::string>(), R"({"type":"library_request"})");
    for (const std::string* junk : {&large, &escaped, &sealedForB}) {
        ASSERT_EQ(net.hub.deposit(box["mailbox_id"], writeToken, *junk), 201);
    }
    net.mailTo(0, "not json");
    net.mailTo(0, R"(["a list"])");

    const int peerA = b.send("GET", "/api/peers")["data"][0]["id"];
    int status = 0;
    json manifest;
    {
        MailboxPoller poller(a);
        manifest = b.send("POST", "/api/peers/relay/library_request",
                          json{{"peer_id", peerA}, {"request_type", "manifest"}}, &status);
    }
    EXPECT_EQ(status, 200) << manifest;
    EXPECT_EQ(manifest["total"], 1);
    EXPECT_EQ(net.mailOf(0), 0u);
    EXPECT_EQ(net.mailOf(1), 0u);
}

TEST(RelayRoundTrip, OnlyARequestSignedByTheLibraryItNamesIsAnswered) {
    RelayedLibraries net({{"Alice's books", "aaaaaaaa-0000-4000-8000-000000000001"},
                          {"Bob's books", "bbbbbbbb-0000-4000-8000-000000000002"},
                          {"Carol's books", "cccccccc-0000-4000-8000-000000000003"}});
    RelayedLibrary& a = net.at(0);
    RelayedLibrary& b = net.at(1);
    RelayedLibrary& c = net.at(2);
    a.send("POST", "/api/books", json{{"title", "Alice's title"}, {"owned", true}});
    const std::string uuidA = "aaaaaaaa-0000-4000-8000-000000000001";
    const std::string uuidB = "bbbbbbbb-0000-4000-8000-000000000002";
    const std::string uuidC = "cccccccc-0000-4000-8000-000000000003";
    auto request = [&](const std::string& to) {
        return json{{"type", "library_request"}, {"request_id", "0123456789abcdef0123456789abcdef"},
                    {"from", uuidB}, {"to", to}, {"request_type", "page"}, {"cursor", 0}, {"limit", 10}};
    };
    auto signedBy = [](RelayedLibrary& signer, json r) {
        r["signature"] = signer.sign(core::http::relayRequestSigningText(r));
        return r;
    };

    struct Forgery {
        const char* name;
        json mail;
    };
    json changedAfterSigning = signedBy(b, request(uuidA));
    changedAfterSigning["limit"] = 200;
    json otherSignature = signedBy(b, request(uuidA));
    otherSignature["signature"] = signedBy(b, request(uuidC))["signature"];
    const Forgery forgeries[] = {
        {"no signature", request(uuidA)},
        {"signed by the sender, not the library named", signedBy(c, request(uuidA))},
        {"the named library's request to another library", signedBy(b, request(uuidC))},
        {"changed after signing", changedAfterSigning},
        {"the signature of another request", otherSignature},
        {"a signature that is not one", [&] {
             json r = request(uuidA);
             r["signature"] = "bm90IGEgc2lnbmF0dXJl";
             return r;
         }()},
    };
    for (const Forgery& f : forgeries) {
        SCOPED_TRACE(f.name);
        net.mailTo(0, f.mail.dump());
        int status = 0;
        const json polled = a.send("POST", "/api/relay/poll_now", nullptr, &status);
        ASSERT_EQ(status, 200) << polled;
        EXPECT_EQ(polled["processed"], 1);
        EXPECT_EQ(polled["answered"], 0);
        EXPECT_EQ(net.mailOf(1), 0u);
        EXPECT_EQ(net.mailOf(2), 0u);
    }

    // The same request signed by the library it names is answered, into that library's mailbox.
    net.mailTo(0, signedBy(b, request(uuidA)).dump());
    const json polled = a.send("POST", "/api/relay/poll_now");
    EXPECT_EQ(polled["answered"], 1);
    EXPECT_EQ(net.mailOf(1), 1u);
    EXPECT_EQ(net.mailOf(2), 0u);
    EXPECT_EQ(net.mailOf(0), 0u);
}

TEST(RelayRoundTrip, UnsolicitedAnswersAreBoundedAndDoNotStopARealOne) {
    RelayedLibraries net({{"Alice's books", "aaaaaaaa-0000-4000-8000-000000000001"},
                          {"Bob's books", "bbbbbbbb-0000-4000-8000-000000000002"}});
    RelayedLibrary& a = net.at(0);
    RelayedLibrary& b = net.at(1);
    a.send("POST", "/api/books", json{{"title", "Alice's title"}, {"owned", true}});
    auto answer = [](int i, const json& body) {
        return json{{"type", "library_response"}, {"request_id", "unasked-" + std::to_string(i)}, {"body", body}}
            .dump();
    };
    const size_t flood = core::http::kMaxKeptAnswers + 8;
    for (size_t i = 0; i < flood; ++i) net.mailTo(1, answer(static_cast<int>(i), json{{"books", json::array()}}));

    // B's own request is answered although the flood is read first.
    const int peerA = b.send("GET", "/api/peers")["data"][0]["id"];
    int status = 0;
    json manifest;
    {
        MailboxPoller poller(a);
        manifest = b.send("POST", "/api/peers/relay/library_request",
                          json{{"peer_id", peerA}, {"request_type", "manifest"}}, &status);
    }
    EXPECT_EQ(status, 200) << manifest;
    EXPECT_EQ(manifest["total"], 1);
    EXPECT_EQ(b.send("GET", "/api/relay/status")["pending_answers"], core::http::kMaxKeptAnswers);

    // By bytes: large answers push out the oldest until what is kept fits.
    const size_t large = core::http::kMaxKeptAnswerBytes * 5 / 16;  // three fit, four do not
    for (int i = 0; i < 4; ++i) net.mailTo(1, answer(1000 + i, std::string(large, 'b')));
    ASSERT_EQ(b.send("POST", "/api/relay/poll_now", nullptr, &status)["processed"], 4);
    EXPECT_EQ(b.send("GET", "/api/relay/status")["pending_answers"], 3);
    EXPECT_EQ(net.mailOf(1), 0u);
}

// A library that knows B only from B's invitation (relay fields, no address) leaves a
// connection request in B's mailbox, as the application does; B reads it at its next poll and
// keeps A as it keeps a library that asks over the network: accepted at once with validation off
// when it carries the secret of B's invitation (once), else pending with a notification. Mail
// cannot change a known library: other keys under its UUID wait as another library, and a
// request that names no library is dropped.
TEST(RelayRoundTrip, AConnectionRequestInTheMailboxIsKeptAsAPeer) {
    const std::string uuidA = "aaaaaaaa-0000-4000-8000-000000000001";
    enum class Secret { None, Valid, Used };
    const struct {
        const char* name;
        bool validation;
        Secret secret;
        const char* status;
    } cases[] = {
        {"validation on", true, Secret::Valid, "pending"},
        {"validation off, invited", false, Secret::Valid, "accepted"},
        {"validation off, no invitation", false, Secret::None, "pending"},
        {"validation off, a used invitation", false, Secret::Used, "pending"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RelayHub hubServer;
        RelayedLibrary a("Alice's books", uuidA);
        RelayedLibrary b("Bob's books", "bbbbbbbb-0000-4000-8000-000000000002");
        for (RelayedLibrary* lib : {&a, &b}) {
            int status = 0;
            lib->send("POST", "/api/peers/relay/setup", json{{"relay_url", hubServer.url()}}, &status);
            ASSERT_EQ(status, 200);
        }
        b.setValidation(c.validation);
        auto requestFrom = [](RelayedLibrary& lib, const json& config) {
            json m{{"type", "connection_request"}, {"name", lib.name()}, {"url", ""}};
            for (const char* key : {"library_uuid", "ed25519_public_key", "x25519_public_key", "relay_url", "mailbox_id",
                                    "relay_write_token"}) {
                if (config.contains(key) && config[key].is_string()) m[key] = config[key];
            }
            return m;
        };
        const json configA = a.send("GET", "/api/config");
        const json configB = b.send("GET", "/api/config");
        const std::string boxB = configB["mailbox_id"];
        const std::string tokenB = configB["relay_write_token"];
        int status = 0;
        json polled;
        json request = requestFrom(a, configA);
        if (c.secret != Secret::None) request["invite_secret"] = configB["invite_secret"];
        if (c.secret == Secret::Used) {
            // Another library came first with the same invitation.
            RelayedLibrary d("Dan's den", "eeeeeeee-0000-4000-8000-000000000005");
            json first = requestFrom(d, d.send("GET", "/api/config"));
            first["invite_secret"] = configB["invite_secret"];
            ASSERT_EQ(hubServer.deposit(boxB, tokenB, first.dump()), 201);
            polled = b.send("POST", "/api/relay/poll_now", nullptr, &status);
            ASSERT_EQ(polled["connection_requests"], 1) << polled;
            ASSERT_EQ(b.send("GET", "/api/peers")["data"][0]["connection_status"], "accepted");
            const json kept = b.send("GET", "/api/peers")["data"];
            for (const json& p : kept) b.send("DELETE", "/api/peers/" + std::to_string(p["id"].get<int>()));
        }
        ASSERT_EQ(hubServer.deposit(boxB, tokenB, request.dump()), 201);

        polled = b.send("POST", "/api/relay/poll_now", nullptr, &status);
        ASSERT_EQ(status, 200) << polled;
        EXPECT_EQ(polled["connection_requests"], 1);
        json peers = b.send("GET", "/api/peers")["data"];
        ASSERT_EQ(peers.size(), 1u) << peers;
        EXPECT_EQ(peers[0]["name"], "Alice's books");
        EXPECT_EQ(peers[0]["url"], "");
        EXPECT_EQ(peers[0]["library_uuid"], uuidA);
        EXPECT_EQ(peers[0]["connection_status"], c.status);
        for (const char* key : {"ed25519_public_key", "x25519_public_key", "relay_url", "mailbox_id", "relay_write_token"}) {
            EXPECT_EQ(peers[0][key], configA[key]) << key;
        }
        EXPECT_EQ(b.notificationTitles("connection_request"),
                  std::string(c.status) == "pending" ? std::vector<std::string>{"Alice's books"} : std::vector<std::string>{});
        EXPECT_EQ(hubServer.mailCount(boxB), 0u);

        // Other keys under Alice's UUID wait beside her; other relay fields without a signature
        // and a request that names no library are dropped.
        json rekey = requestFrom(a, configA);
        rekey["name"] = "Mallory";
        rekey["ed25519_public_key"] = "bWFsbG9yeSdzIHNpZ25pbmcga2V5IGJ5dGVzIDAwMDA=";
        json moved = requestFrom(a, configA);
        moved["name"] = "Mallory";
        moved["mailbox_id"] = "00000000-0000-4000-8000-000000000000";
        json anonymous = requestFrom(a, configA);
        anonymous["name"] = "Mallory";
        anonymous.erase("library_uuid");
        const json junk[] = {rekey, moved, anonymous};
        for (size_t i = 0; i < std::size(junk); ++i) {
            ASSERT_EQ(hubServer.deposit(boxB, tokenB, junk[i].dump()), 201);
            polled = b.send("POST", "/api/relay/poll_now", nullptr, &status);
            EXPECT_EQ(polled["processed"], 1);
            EXPECT_EQ(polled["connection_requests"], i == 0 ? 1 : 0) << i;
        }
        peers = b.send("GET", "/api/peers")["data"];
        ASSERT_EQ(peers.size(), 2u) << peers;
        EXPECT_EQ(peers[0]["ed25519_public_key"], configA["ed25519_public_key"]);
        EXPECT_EQ(peers[0]["mailbox_id"], configA["mailbox_id"]);
        EXPECT_EQ(peers[0]["name"], "Alice's books");
        EXPECT_EQ(peers[0]["connection_status"], c.status);
        EXPECT_EQ(peers[1]["name"], "Mallory");
        EXPECT_EQ(peers[1]["connection_status"], "pending");
    }
}

// A relay limits how many mailboxes one address creates in an hour, and libraries behind one
// router share an address: a library creates its mailbox once and every poll reuses it; only
// when the relay answers that it does not know the mailbox (a hub that lost its file) is it
// created again, and mail reaches it as before.
TEST(RelayMailbox, PollsReuseTheMailboxAndOneTheHubLostIsCreatedAgain) {
    TempDir hubDir;
    test_support::PlainHubProcess hub(SHELVIO_HUB_PATH, hubDir.path());
    ASSERT_TRUE(hub.started());
    RelayedLibrary a("Alice's books", "aaaaaaaa-0000-4000-8000-000000000001");
    int status = 0;
    json setUp = a.send("POST", "/api/peers/relay/setup", json{{"relay_url", hub.url()}}, &status);
    ASSERT_EQ(status, 200) << setUp;
    EXPECT_TRUE(setUp["registered"]);
    const std::string box = setUp["mailbox_id"];
    const std::string created = "POST /api/relay/mailbox 201";
    const std::string createdAgain = "POST /api/relay/mailbox 200";
    const std::string read = "GET " + corewire::relay::messagesPath(box) + " 200";
    for (int poll = 0; poll < 20; ++poll) {
        const json polled = a.send("POST", "/api/relay/poll_now", nullptr, &status);
        ASSERT_EQ(status, 200) << polled;
    }
    // The same relay set up again keeps its mailbox, and does not ask for it anew.
    setUp = a.send("POST", "/api/peers/relay/setup", json{{"relay_url", hub.url()}}, &status);
    ASSERT_EQ(status, 200) << setUp;
    EXPECT_TRUE(setUp["registered"]);
    EXPECT_EQ(setUp["mailbox_id"], box);
    EXPECT_EQ(hub.logged(created), 1) << hub.log();
    EXPECT_EQ(hub.logged(createdAgain), 0) << hub.log();
    EXPECT_EQ(hub.logged(read), 20);

    hub.stop();
    for (const char* file : {"hub.sqlite", "hub.sqlite-wal", "hub.sqlite-shm"}) {
        std::filesystem::remove(hub.dbPath().parent_path() / file);
    }
    hub.start();
    ASSERT_TRUE(hub.started());
    json polled = a.send("POST", "/api/relay/poll_now", nullptr, &status);
    ASSERT_EQ(status, 200) << polled;
    EXPECT_EQ(hub.logged("GET " + corewire::relay::messagesPath(box) + " 404"), 1) << hub.log();
    EXPECT_EQ(hub.logged(created), 1) << hub.log();
    const std::string writeToken = a.send("GET", "/api/config")["relay_write_token"];
    httplib::Client client("127.0.0.1", hub.port());
    const auto deposited = client.Post(corewire::relay::messagesPath(box),
                                       httplib::Headers{{"Authorization", "Bearer " + writeToken}}, "not sealed",
                                       "application/octet-stream");
    ASSERT_TRUE(deposited);
    EXPECT_EQ(deposited->status, 201);
    polled = a.send("POST", "/api/relay/poll_now", nullptr, &status);
    ASSERT_EQ(status, 200) << polled;
    EXPECT_EQ(polled["processed"], 1);
    for (int poll = 0; poll < 5; ++poll) a.send("POST", "/api/relay/poll_now", nullptr, &status);
    EXPECT_EQ(hub.logged(created), 1) << hub.log();
    EXPECT_EQ(hub.logged(createdAgain), 0) << hub.log();
}

// Libraries behind one address share the relay's limit on mailbox creation: polls spend none of
// it, so a second library still gets its mailbox. A set-up the relay refuses is answered as the
// failure it is, and the mailbox it named is not kept, so it is never handed to peers or
// published: the library keeps the relay it had, or none.
TEST(RelayMailbox, PollsSpendNoneOfTheCreationLimitAndARefusedSetUpIsAFailure) {
    RelayHub limited(
        {{"mailbox creation", "POST", std::string(corewire::relay::kMailboxRoot), 2, 0, std::chrono::hours(1)}});
    RelayHub other;
    RelayedLibrary a("Alice's books", "aaaaaaaa-0000-4000-8000-000000000001");
    RelayedLibrary b("Bob's books", "bbbbbbbb-0000-4000-8000-000000000002");
    int status = 0;
    json setUp = a.send("POST", "/api/peers/relay/setup", json{{"relay_url", limited.url()}}, &status);
    ASSERT_EQ(status, 200) << setUp;
    EXPECT_TRUE(setUp["registered"]);
    for (int poll = 0; poll < 10; ++poll) {
        const json polled = a.send("POST", "/api/relay/poll_now", nullptr, &status);
        ASSERT_EQ(status, 200) << polled;
    }
    setUp = b.send("POST", "/api/peers/relay/setup", json{{"relay_url", limited.url()}}, &status);
    ASSERT_EQ(status, 200) << setUp;
    EXPECT_TRUE(setUp["registered"]);

    // The limit is spent now.
    struct Refused {
        const char* name;
        bool hadRelay;
    };
    for (const Refused& c : {Refused{"no relay before", false}, Refused{"another relay before", true}}) {
        SCOPED_TRACE(c.name);
        RelayedLibrary lib("Carol's books", "cccccccc-0000-4000-8000-000000000003");
        json before = json::object();
        if (c.hadRelay) {
            before = lib.send("POST", "/api/peers/relay/setup", json{{"relay_url", other.url()}}, &status);
            ASSERT_EQ(status, 200) << before;
        }
        const json refused = lib.send("POST", "/api/peers/relay/setup", json{{"relay_url", limited.url()}}, &status);
        EXPECT_EQ(status, 502) << refused;
        EXPECT_TRUE(refused.value("error", "").find("(status 429)") != std::string::npos) << refused;
        const json kept = lib.send("GET", "/api/peers/relay/config");
        EXPECT_EQ(kept["configured"], c.hadRelay) << kept;
        const json config = lib.send("GET", "/api/config");
        EXPECT_EQ(config.value("mailbox_id", json()), c.hadRelay ? before["mailbox_id"] : json()) << config;
        EXPECT_EQ(config.value("relay_url", json()), c.hadRelay ? json(other.url()) : json()) << config;
    }
}

}  // namespace
