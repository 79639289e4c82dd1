// What the hub allows one caller, over a real shelvio-hub process on 127.0.0.1 that runs behind
// a reverse proxy on the same host (--trusted-proxy 127.0.0.1): the callers are named in
// "X-Forwarded-For", as that proxy names them, with addresses of the documentation ranges that
// only ever travel in the header. Also: a registration proves the library's key, an unlisted
// node's name is its peers' only, and a page of account blobs stays small.

#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hub/hub_http.h"
#include "hub/key_challenges.h"
#include "support/hub_node_proof.h"
#include "support/hub_process_plain.h"

namespace {

using nlohmann::json;
using test_support::NodeKey;
using test_support::PlainHubProcess;

// What came back from one request. The defaults matter: a request without a response keeps status
// 0, which equals no status a test expects, so a hub that is down shows up as a failed comparison.
// error() returns an empty string when the body is not a JSON object.
struct Reply {
    int status = 0;
    json body;
    std::string retryAfter;
    std::string error() const { return body.is_object() ? body.value("error", std::string()) : std::string(); }
};

// SetUp gives each test its own directory and hub process, so counts and registrations from one
// test don't reach the next. Within a test the counts add up, which is why many tests here switch
// addresses or nodes between steps.
class HubLimits : public ::testing::Test {
protected:
    void SetUp() override {
        _dir = std::filesystem::temp_directory_path() / ("hub-limits-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(_dir);
        _hub = &startHub("proxied", {"--trusted-proxy", "127.0.0.1"});
    }
    void TearDown() override {
        // The process objects are destroyed before the directory goes, because the hubs were
        // started with directories inside it.
        _hubs.clear();
        std::filesystem::remove_all(_dir);
    }

    // The returned reference stays valid when further hubs are added: the vector may move its
    // unique_ptrs, but the objects they own stay where they are. The check is an EXPECT because a
    // fatal ASSERT can't be used in a function that returns a value.
    PlainHubProcess& startHub(const std::string& name, std::vector<std::string> args) {
        std::filesystem::create_directories(_dir / name);
        _hubs.push_back(std::make_unique<PlainHubProcess>(SHELVIO_HUB_PATH, _dir / name, std::move(args)));
        EXPECT_TRUE(_hubs.back()->started());
        return *_hubs.back();
    }

    // A request that the proxy forwards for `caller` (none: the proxy's own).
    static Reply call(PlainHubProcess& hub, const std::string& method, const std::string& path,
                      const std::string& caller, const json& body = nullptr, const std::string& token = {}) {
        httplib::Client client("127.0.0.1", hub.port());
        httplib::Headers headers;
        if (!caller.empty()) headers.emplace("X-Forwarded-For", caller);
        if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
        const std::string text = body.is_null() ? "" : body.dump();
        // The body travels with POST only, and a method other than GET or POST goes out as DELETE.
        const auto r = method == "GET"    ? client.Get(path, headers)
                       : method == "POST" ? client.Post(path, headers, text, "application/json")
                                          : client.Delete(path, headers);
        Reply out;
        // Without a response the result holds nothing to read, so the defaults of Reply are
        // returned instead.
        if (!r) return out;
        out.status = r->status;
        // Passing false turns exceptions off: text that is not JSON yields a discarded value, not
        // a throw. Such a value is no object, so error() handles it, but calling value() on it
        // directly would throw.
        out.body = json::parse(r->body, nullptr, false);
        out.retryAfter = r->get_header_value("Retry-After");
        return out;
    }
    Reply call(const std::string& method, const std::string& path, const std::string& caller,
               const json& body = nullptr, const std::string& token = {}) {
        return call(*_hub, method, path, caller, body, token);
    }

    // The display name is derived from the id, so "hidden" becomes "Library hidden". The test of
    // unlisted names spells out these strings, so changing the prefix here breaks its
    // expectations.
    static json settings(const std::string& id, bool listed, bool approval = false, bool borrowing = false) {
        return json{{"node_id", id},         {"display_name", "Library " + id}, {"book_count", 0},
                    {"is_listed", listed},   {"requires_approval", approval},   {"accept_from", "anyone"},
                    {"allow_borrowing", borrowing}};
    }
    // Asks the default hub for a new challenge on each call, since a challenge is good for a
    // single registration. The result is meant for that hub, not for another one a test has
    // started.
    json proved(const json& registration, const NodeKey& key) {
        httplib::Client client("127.0.0.1", _hub->port());
        return test_support::withKeyProof(registration, key, test_support::hubChallenge(client));
    }
    // A new node; its write token and recovery code.
    std::pair<std::string, std::string> registerNode(const json& registration, const NodeKey& key = NodeKey()) {
        // Sent without a caller, so registrations arrive as the proxy's own requests and use up
        // nothing of the addresses the tests count.
        const Reply r = call("POST", "/directory/v1/nodes", "", proved(registration, key));
        EXPECT_EQ(r.status, 201) << r.body.dump();
        // A missing field becomes an empty string. A test that depends on the token or code checks
        // that it is not empty before going on.
        return {r.body.value("write_token", std::string()), r.body.value("recovery_code", std::string())};
    }

    std::filesystem::path _dir;
    // Owns the hubs, the default one first; _hub merely points at that first element.
    std::vector<std::unique_ptr<PlainHubProcess>> _hubs;
    PlainHubProcess* _hub = nullptr;
};

TEST(ForwardedCaller, OnlyATrustedProxyNamesTheCaller) {
    const std::vector<std::string> trusted = {"127.0.0.1", "::1"};
    const struct {
        const char* name;
        const char* peer;
        // One element per header line, and a line may itself hold several addresses separated by
        // commas.
        std::vector<std::string> forwarded;
        const char* caller;
    } cases[] = {
        {"a caller off the machine names itself", "203.0.113.9", {"198.51.100.1"}, "203.0.113.9"},
        {"the proxy without the header is its own caller", "127.0.0.1", {}, "127.0.0.1"},
        {"the proxy names its client", "127.0.0.1", {"198.51.100.1"}, "198.51.100.1"},
        {"what the client claimed left of it is ignored", "127.0.0.1", {"192.0.2.7, 198.51.100.1"}, "198.51.100.1"},
        {"a chain of trusted proxies", "::1", {"198.51.100.1, 127.0.0.1"}, "198.51.100.1"},
        {"header lines read in order", "127.0.0.1", {"192.0.2.7", "198.51.100.1"}, "198.51.100.1"},
        {"v4-mapped proxy and bracketed IPv6 client", "::ffff:127.0.0.1", {"[2001:db8::5]"}, "2001:db8::5"},
        {"no address where the proxy writes one", "127.0.0.1", {"198.51.100.1, unknown"}, "127.0.0.1"},
        {"an empty header", "127.0.0.1", {""}, "127.0.0.1"},
    };
    for (const auto& c : cases) EXPECT_EQ(hub::http::forwardedCaller(c.peer, c.forwarded, trusted), c.caller) << c.name;
    EXPECT_EQ(hub::http::forwardedCaller("127.0.0.1", {"198.51.100.1"}, {}), "127.0.0.1") << "no proxy trusted";
}

// The time is passed in with each call, so expiry is tested without waiting.
TEST(KeyChallenges, EachIsGoodOnceAndForAWhile) {
    hub::KeyChallenges challenges;
    const auto t0 = hub::KeyChallenges::Clock::now();
    const auto first = challenges.issue(t0);
    const auto second = challenges.issue(t0);
    // Both results are dereferenced below, so an empty one has to stop the test here.
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(challenges.redeem(*first, t0 + std::chrono::seconds(10)));
    EXPECT_FALSE(challenges.redeem(*first, t0 + std::chrono::seconds(11))) << "spent";
    // The second challenge was never redeemed, so its age alone can refuse it. The end of the
    // lifetime is exclusive: at exactly t0 + kLifetime it no longer counts.
    EXPECT_FALSE(challenges.redeem(*second, t0 + hub::KeyChallenges::kLifetime)) << "expired";
    EXPECT_FALSE(challenges.redeem("made-up", t0));
}

// Recovery codes are the counted route here: each wrong one costs the hub an Argon2 check.
TEST_F(HubLimits, BehindAProxyEveryCallerIsCountedByTheAddressItForwards) {
    const auto [token, code] = registerNode(settings("node-a", false));
    ASSERT_FALSE(code.empty());
    const std::string recover = "/directory/v1/nodes/node-a/recover";
    const json wrong{{"recovery_code", "WRONGWRONG12"}};
    // The two callers are counted apart: after the first has used up its 20 attempts, the proxy
    // itself still gets 20 of its own.
    for (const std::string caller : {"203.0.113.1", ""}) {
        SCOPED_TRACE(caller.empty() ? "the proxy itself, on loopback" : caller);
        // Twenty wrong codes are answered as wrong; the 21st request is the first to be refused
        // for its number.
        for (int i = 0; i < 20; ++i) ASSERT_EQ(call("POST", recover, caller, wrong).status, 401) << i;
        const Reply refused = call("POST", recover, caller, wrong);
        EXPECT_EQ(refused.status, 429);
        EXPECT_FALSE(refused.retryAfter.empty());
        // The right code gets 429 as well, so the limit comes before the costly hash check. It
        // also leaves the code unused, which the successful recovery from another address below
        // relies on.
        EXPECT_EQ(call("POST", recover, caller, json{{"recovery_code", code}}).status, 429)
            << "before the code is checked";
    }
    EXPECT_EQ(call("POST", recover, "203.0.113.2", json{{"recovery_code", code}}).status, 200) << "another caller";

    // Without the option loopback is not counted and the header is not read; from an address
    // that is no trusted proxy the header is not read either, and the connection's address counts.
    struct Setup {
        const char* name;
        std::vector<std::string> args;
        // Whether the requests are expected to run into the limit.
        bool counted;
    };
    const Setup setups[] = {{"no proxy", {}, false}, {"another proxy", {"--trusted-proxy", "127.0.0.2"}, true}};
    for (const Setup& s : setups) {
        SCOPED_TRACE(s.name);
        PlainHubProcess& hub = startHub(s.name, s.args);
        int refused = 0;
        // Every request claims a different address, .1 to .25. If the header were read, no claimed
        // address would come near 20 attempts and nothing would be refused. Counted by the
        // connection's address, 25 requests less 20 admitted leave 5 refused.
        for (int i = 0; i < 25; ++i) {
            const std::string claimed = "198.51.100." + std::to_string(i + 1);
            // This hub has no node registered, and none is needed: the test looks at 429 alone and
            // ignores what else the route answers.
            refused += call(hub, "POST", "/directory/v1/nodes/nobody/recover", claimed, wrong).status == 429 ? 1 : 0;
        }
        EXPECT_EQ(refused, s.counted ? 5 : 0);
    }
}

TEST_F(HubLimits, FollowsAndBorrowRequestsAreLimitedPerNodeAndPerCaller) {
    const std::string lender = registerNode(settings("lender", true, false, true)).first;
    ASSERT_FALSE(lender.empty());
    std::vector<std::string> tokens;
    // Reader 0 fills the count per node, readers 1 and 2 together fill the count per address, and
    // reader 3 stays unused until the end to tell the two apart.
    for (int i = 0; i < 4; ++i) tokens.push_back(registerNode(settings("reader-" + std::to_string(i), true)).first);
    struct Route {
        const char* path;
        json body;
        int admitted;
    };
    const Route routes[] = {
        {"/directory/v1/borrow-requests",
         json{{"lender_node_id", "lender"}, {"isbn", "9780441172719"}, {"book_title", "Dune"}}, 201},
        {"/directory/v1/follows", json{{"node_id", "lender"}}, 201},
    };
    // The second route uses the same nodes and addresses as the first and is admitted just as
    // often, so the counts are kept per route. Repeating the same body is admitted too and still
    // counts.
    for (const Route& route : routes) {
        SCOPED_TRACE(route.path);
        // One node from ever new addresses: its own count holds it.
        for (int i = 0; i < 120; ++i) {
            const std::string caller = "198.51.100." + std::to_string(i % 200 + 1);
            ASSERT_EQ(call("POST", route.path, caller, route.body, tokens[0]).status, route.admitted) << i;
        }
        // Request 121 of this node, from an address not used before: the node's count is what
        // refuses it.
        const Reply node = call("POST", route.path, "192.0.2.200", route.body, tokens[0]);
        EXPECT_EQ(node.status, 429);
        EXPECT_FALSE(node.retryAfter.empty());
        // Nodes from one address: the address's count holds them.
        for (int i = 0; i < 240; ++i) {
            // The index i / 120 is 0 for the first 120 requests and 1 for the rest, so readers 1
            // and 2 send 120 each. Neither goes past the limit per node, while the address reaches
            // 240.
            ASSERT_EQ(call("POST", route.path, "203.0.113.50", route.body, tokens[1 + i / 120]).status, route.admitted)
                << i;
        }
        // Reader 3 has sent nothing on this route yet, so this refusal comes from the address. The
        // next line confirms it: the same node is admitted from a neighbouring address.
        EXPECT_EQ(call("POST", route.path, "203.0.113.50", route.body, tokens[3]).status, 429);
        EXPECT_EQ(call("POST", route.path, "203.0.113.51", route.body, tokens[3]).status, route.admitted);
    }
}

TEST_F(HubLimits, WrongPassphrasesLockOnlyTheCallerThatSentThem) {
    const json account{{"email", "owner@example.org"},
                       {"key_salt", "c2FsdHNhbHRzYWx0c2FsdA=="},
                       {"auth_key", "YXO5lDfieMI9kMvhCEcceGIzr4Z0"},
                       {"wrapped_key", "d3JhcHBlZGtleXdyYXBwZWRrZXk="},
                       {"recovery_wrapped_key", "cmVjb3Zlcnlyd3JhcHBlZGtleQ=="},
                       {"device_name", "laptop"}};
    ASSERT_EQ(call("POST", "/account/v1/accounts", "198.51.100.7", account).status, 201);
    // Logs in with the auth_key the account was created with, or with a different one. The hub
    // answers 201 to the first, 401 to the second and 429 to a locked caller.
    const auto login = [&](const std::string& caller, bool right) {
        return call("POST", "/account/v1/login", caller,
                    json{{"email", "owner@example.org"},
                         {"auth_key", right ? "YXO5lDfieMI9kMvhCEcceGIzr4Z0" : "d3TdrwoiEWq2me7sR2cblIpvo31c"},
                         {"device_name", "phone"}});
    };
    const struct {
        const char* name;
        std::function<std::string(int)> guesser;  // the caller of the i-th wrong passphrase
        const char* sameCaller;                   // the guessers' own, afterwards
        int sameCallerStatus;
    } cases[] = {
        {"ten addresses, one guess each", [](int i) { return "203.0.113." + std::to_string(i + 1); }, "203.0.113.1",
         201},
        {"one address", [](int) { return std::string("203.0.113.66"); }, "203.0.113.66", 429},
        {"one IPv6 block", [](int i) { return "2001:db8:1:2::" + std::to_string(i + 1); }, "2001:db8:1:2::ff", 429},
    };
    // The cases share one hub and one account, so wrong attempts on the account add up to 30. Each
    // case guesses from addresses the others don't use, which keeps the counts per caller apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 10; ++i) ASSERT_EQ(login(c.guesser(i), false).status, 401) << i;
        const Reply again = login(c.sameCaller, true);
        EXPECT_EQ(again.status, c.sameCallerStatus);
        if (c.sameCallerStatus == 429) {
            EXPECT_EQ(again.error(), "too many wrong passphrases, try again later");
        }
        // Checked after every case: however many guesses came from elsewhere, the account itself
        // is not locked.
        EXPECT_EQ(login("198.51.100.7", true).status, 201) << "the owner, from their own address";
    }
    // Differs from the locked block in the fourth group alone, so it marks where the shared count
    // ends.
    EXPECT_EQ(login("2001:db8:1:3::1", true).status, 201) << "the next IPv6 block";
}

TEST_F(HubLimits, APageOfAccountBlobsHoldsAtMostFourMebibytes) {
    const json account{{"email", "reader@example.org"},
                       {"key_salt", "c2FsdHNhbHRzYWx0c2FsdA=="},
                       {"auth_key", "YXO5lDfieMI9kMvhCEcceGIzr4Z0"},
                       {"wrapped_key", "d3JhcHBlZGtleXdyYXBwZWRrZXk="},
                       {"recovery_wrapped_key", "cmVjb3Zlcnlyd3JhcHBlZGtleQ=="},
                       {"device_name", "laptop"}};
    const Reply made = call("POST", "/account/v1/accounts", "", account);
    ASSERT_EQ(made.status, 201);
    const std::string base = "/account/v1/accounts/" + made.body.value("account_id", std::string());
    const std::string sender = made.body.value("device_token", std::string());
    // Pairs a second device, so that blobs are sent with one device's token and read with the
    // other's.
    const Reply paired = call("POST", base + "/devices", "", json{{"device_name", "tablet"}}, sender);
    ASSERT_EQ(paired.status, 201);
    const std::string reader = paired.body.value("device_token", std::string());
    constexpr size_t kMiB = 1024 * 1024;
    // Chosen around the cap of 4 MiB: two blobs of 1.5 MiB fit on a page with 3 MiB, a third would
    // make 4.5 MiB. The two of 10 bytes show that small ones still share a page.
    const size_t sizes[] = {3 * kMiB / 2, 3 * kMiB / 2, 3 * kMiB / 2, 4 * kMiB, 10, 10};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        const json blob{{"lane", "books"}, {"blob", std::string(sizes[i], static_cast<char>('a' + i))}};
        ASSERT_EQ(call("POST", base + "/blobs", "", blob, sender).status, 201) << i;
    }
    // The value of "after" is the number of the last blob already read, counted from 1 on this new
    // hub. After 2 comes the third blob with 1.5 MiB; the fourth would bring the page to 5.5 MiB,
    // so it waits. After 3 the 4 MiB blob comes alone, or a reader could never get past it. With
    // limit=1 the number of blobs ends the page, not their size.
    const struct {
        const char* query;
        std::vector<size_t> page;  // the blobs' sizes
        bool more;
    } pages[] = {
        {"after=0", {sizes[0], sizes[1]}, true},
        {"after=2", {sizes[2]}, true},
        {"after=3", {sizes[3]}, true},  // alone past the cap, it still comes
        {"after=4", {10, 10}, false},
        {"after=0&limit=1", {sizes[0]}, true},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.query);
        const Reply r = call("GET", base + "/blobs?" + std::string(p.query), "", nullptr, reader);
        ASSERT_EQ(r.status, 200);
        std::vector<size_t> got;
        for (const json& b : r.body["blobs"]) got.push_back(b.value("blob", std::string()).size());
        EXPECT_EQ(got, p.page);
        // The fallback is the opposite of what is expected, so a reply without has_more fails the
        // check.
        EXPECT_EQ(r.body.value("has_more", !p.more), p.more);
    }
}

TEST_F(HubLimits, ARegistrationProvesTheLibrarysKey) {
    const NodeKey library, stranger, newKey;
    httplib::Client hub("127.0.0.1", _hub->port());
    const auto challenge = [&] { return test_support::hubChallenge(hub); };
    const json node = settings("node-a", true);
    // Built once and sent in two steps: the first use succeeds, the second repeats the same bytes
    // and fails because the challenge is spent. Building it anew for the second step would lose
    // the point of it.
    json spent = test_support::withKeyProof(node, library, challenge());
    // The proof is made for node-x and the id swapped afterwards, so the refusal shows that the
    // signature covers the node's id.
    json forAnotherNode = test_support::withKeyProof(settings("node-x", true), library, challenge());
    forAnotherNode["node_id"] = "node-a";
    // Carried from step to step: the newest write token and recovery code the hub has given out.
    std::string token, code;
    const struct Step {
        const char* name;
        // A function rather than a value, so that it runs when its step does: challenges are then
        // newly issued, and the token is the one the steps before have left.
        std::function<json()> body;
        std::function<std::string()> token;
        int status;
        const char* error;  // nullptr: none
        // Whether the reply has to carry a new write token. A caller that shows a valid token
        // keeps it; one that proves the key without a token gets a new one.
        bool newToken;
    } steps[] = {
        {"a new node without a proof", [&] { return node; }, [] { return std::string(); }, 400,
         "invalid field \"ed25519_public_key\"", false},
        {"signed for another node", [&] { return forAnotherNode; }, [] { return std::string(); }, 401,
         "key proof refused", false},
        {"a challenge the hub never gave", [&] { return test_support::withKeyProof(node, library, "made-up"); },
         [] { return std::string(); }, 401, "key proof refused", false},
        {"the library", [&] { return spent; }, [] { return std::string(); }, 201, nullptr, true},
        {"the same request again", [&] { return spent; }, [] { return std::string(); }, 401, "key proof refused",
         false},
        {"a stranger's key", [&] { return test_support::withKeyProof(node, stranger, challenge()); },
         [] { return std::string(); }, 401, "write token refused", false},
        {"the library, its token lost", [&] { return test_support::withKeyProof(node, library, challenge()); },
         [] { return std::string(); }, 200, nullptr, true},
        {"its token, no proof", [&] { return node; }, [&] { return token; }, 200, nullptr, false},
        {"its token and a new key", [&] { return test_support::withKeyProof(node, newKey, challenge()); },
         [&] { return token; }, 200, nullptr, false},
        {"the old key", [&] { return test_support::withKeyProof(node, library, challenge()); },
         [] { return std::string(); }, 401, "write token refused", false},
        {"the new key", [&] { return test_support::withKeyProof(node, newKey, challenge()); },
         [] { return std::string(); }, 200, nullptr, true},
    };
    // The order is part of the test. The library's first registration yields a token, its second
    // replaces it, the token then brings in the new key, and from there the old key is refused
    // while the new one obtains a third token.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::string before = token;
        const Reply r = call("POST", "/directory/v1/nodes", "", step.body(), step.token());
        EXPECT_EQ(r.status, step.status) << r.body.dump();
        if (step.error) {
            EXPECT_EQ(r.error(), step.error);
        }
        EXPECT_EQ(r.body.contains("write_token"), step.newToken) << r.body.dump();
        // The latest code is kept, as it is needed after the loop.
        if (r.body.contains("recovery_code")) code = r.body["recovery_code"];
        if (!step.newToken) continue;
        token = r.body.value("write_token", std::string());
        // Empty at the first successful registration, when there is no earlier token to be
        // revoked.
        if (!before.empty()) {
            EXPECT_EQ(call("GET", "/directory/v1/nodes/node-a/config", "", nullptr, before).status, 401) << "revoked";
        }
        EXPECT_EQ(call("GET", "/directory/v1/nodes/node-a/config", "", nullptr, token).status, 200);
    }
    // The recovery code moves the node to whoever shows it: the key it leaves takes nothing back.
    ASSERT_EQ(call("POST", "/directory/v1/nodes/node-a/recover", "", json{{"recovery_code", code}}).status, 200);
    // newKey was accepted in the last step of the loop. After the recovery it no longer is,
    // although the proof itself is made with a new challenge.
    EXPECT_EQ(call("POST", "/directory/v1/nodes", "", test_support::withKeyProof(node, newKey, challenge())).status,
              401);
}

// One unlisted node and a node in each relation to it: one follows it, one is followed by it, one
// has its request pending, one has turned it down and one has nothing to do with it. The listed
// stranger serves as a control, its name being visible to whoever is not refused outright.
TEST_F(HubLimits, AnUnlistedNodesNameIsForItsPeersOnly) {
    const std::string hidden = registerNode(settings("hidden", false)).first;
    const std::string follower = registerNode(settings("follower", true)).first;
    const std::string followed = registerNode(settings("followed", true)).first;
    const std::string asked = registerNode(settings("asked", true, true)).first;
    const std::string stranger = registerNode(settings("stranger", true)).first;
    const std::string rejected = registerNode(settings("rejected", true, true)).first;
    ASSERT_EQ(call("POST", "/directory/v1/follows", "", json{{"node_id", "hidden"}}, follower).status, 201);
    ASSERT_EQ(call("POST", "/directory/v1/follows", "", json{{"node_id", "followed"}}, hidden).status, 201);
    // The node asked requires approval and never resolves the request, so it stays pending. That
    // is enough to let it see the name.
    ASSERT_EQ(call("POST", "/directory/v1/follows", "", json{{"node_id", "asked"}}, hidden).status, 201);
    const Reply request = call("POST", "/directory/v1/follows", "", json{{"node_id", "rejected"}}, hidden);
    ASSERT_EQ(request.status, 201);
    // Resolved with the token of the node that received the request, not of the one that sent it.
    ASSERT_EQ(call("POST", "/directory/v1/follows/" + std::to_string(request.body.value("id", 0)) + "/resolve", "",
                   json{{"action", "reject"}}, rejected)
                  .status,
              200);
    const struct {
        const char* name;
        std::string token;
        int status;
        // The complete answer expected, as node id to name. It is null where the request is
        // refused and there are no names to compare.
        json names;
    } cases[] = {
        {"nobody", "", 200, json{{"stranger", "Library stranger"}}},
        {"a stranger", stranger, 200, json{{"stranger", "Library stranger"}}},
        {"a node that turned it down", rejected, 200, json{{"stranger", "Library stranger"}}},
        {"a forged token", std::string(64, 'f'), 401, nullptr},
        {"its follower", follower, 200, json{{"hidden", "Library hidden"}, {"stranger", "Library stranger"}}},
        {"a node it follows", followed, 200, json{{"hidden", "Library hidden"}, {"stranger", "Library stranger"}}},
        {"a node it asked", asked, 200, json{{"hidden", "Library hidden"}, {"stranger", "Library stranger"}}},
        {"itself", hidden, 200, json{{"hidden", "Library hidden"}, {"stranger", "Library stranger"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Asks for three ids at once. No node is registered as "none", and no expected answer
        // mentions it: an unknown id is left out, as is a hidden one, and neither turns the
        // request into an error.
        const Reply r =
            call("GET", "/directory/v1/names?node_id=hidden&node_id=stranger&node_id=none", "", nullptr, c.token);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 200) {
            // Compares the whole object, so a name too many fails the test as much as a missing
            // one.
            EXPECT_EQ(r.body["names"], c.names);
        }
    }
}

}  // namespace
