// The hub's account routes on a loopback port over a temporary store: what a device without a
// valid token, or of an account that is gone, gets; and blobs paged and kept from their sender.

#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "hub/account_routes.h"
#include "hub/account_store.h"
#include "hub/hub_sql.h"
#include "hub/login_lockout.h"

namespace {

using nlohmann::json;

// Runs the account routes on a real server over a new SQLite file for each test.
// registerAccountRoutes adds the handlers to _server and hands back the store they work on, so the
// store and the database under it have to outlive the running server. Tests talk to it through
// send() and signup(), which report the HTTP status through a pointer and return the parsed body.
class AccountRoutesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep test processes running side by side out of each
        // other's database; remove_all clears what an earlier run with the same pair left behind.
        _dir = std::filesystem::temp_directory_path() / ("hub-account-" + std::to_string(::getpid()) + "-" +
                                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(_dir);
        _db = hub::sql::openDatabase(_dir / "hub.sqlite");
        _store = hub::registerAccountRoutes(_server, *_db);
        // Port 0 lets the system pick a free port, and start() returns the one it got, which
        // send() then connects to.
        _port = _server.start("127.0.0.1", 0);
    }
    void TearDown() override {
        // The order matters: the server stops first so that no handler is running when the store
        // goes, the store goes before the database it was built on, and the files are deleted
        // last.
        _server.stop();
        _store.reset();
        _db.reset();
        std::filesystem::remove_all(_dir);
    }

    // Makes one request with a client of its own. Any method other than GET and POST is sent as
    // DELETE, and body is used for POST alone, so callers pass nullptr elsewhere. An empty token
    // leaves the Authorization header out. Without a reply, *status is 0 and the result is a null
    // json.
    json send(const std::string& method, const std::string& path, const json& body, int* status,
              const std::string& token = {}) {
        httplib::Client c("127.0.0.1", _port);
        httplib::Headers h;
        if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
        auto r = method == "GET"    ? c.Get(path, h)
                 : method == "POST" ? c.Post(path, h, body.dump(), "application/json")
                                    : c.Delete(path, h);
        *status = r ? r->status : 0;
        // With exceptions turned off, a body that is not JSON comes back as a discarded value and
        // fails the caller's comparison instead of throwing here.
        return r ? json::parse(r->body, nullptr, false) : json();
    }

    // Only the address varies. The lockout test logs in with this same auth_key as its right key,
    // so the two have to change together.
    json signup(const std::string& email, int* status) {
        return send("POST", "/account/v1/accounts",
                    json{{"email", email},
                         {"key_salt", "c2FsdHNhbHRzYWx0c2FsdA=="},
                         {"auth_key", "YXO5lDfieMI9kMvhCEcceGIzr4Z0"},
                         {"wrapped_key", "d3JhcHBlZGtleXdyYXBwZWRrZXk="},
                         {"recovery_wrapped_key", "cmVjb3Zlcnlyd3JhcHBlZGtleQ=="},
                         {"device_name", "laptop"}},
                    status);
    }

    std::filesystem::path _dir;
    hub::http::Server _server;
    std::unique_ptr<core::Database> _db;
    std::shared_ptr<hub::AccountStore> _store;
    int _port = 0;
};

TEST_F(AccountRoutesTest, AccountsAreOnePerAddressAndTokensAreChecked) {
    int status = 0;
    const json a = signup("Reader@Example.org", &status);
    ASSERT_EQ(status, 201);
    // Differs from the first address in case and outer spaces only, and must still count as the
    // same account.
    EXPECT_EQ(signup("  reader@example.org ", &status)["error"], "E_ACCOUNT_EXISTS");
    EXPECT_EQ(status, 409);
    signup("not-an-address", &status);
    EXPECT_EQ(status, 400);

    const std::string base = "/account/v1/accounts/" + a["account_id"].get<std::string>();
    const std::string token = a["device_token"];
    // A null error marks the case that succeeds, where the status alone is checked. The third case
    // sends a valid token to an account id that does not exist and expects 404, not 401.
    const struct {
        std::string path;
        std::string token;
        int status;
        const char* error;
    } cases[] = {
        {base + "/devices", "", 401, "Device not enrolled"},
        {base + "/devices", std::string(64, 'a'), 401, "Device not enrolled"},
        {"/account/v1/accounts/" + std::string(32, '0') + "/devices", token, 404, "Account not found"},
        {base + "/devices", token, 200, nullptr},
    };
    for (const auto& c : cases) {
        const json r = send("GET", c.path, nullptr, &status, c.token);
        EXPECT_EQ(status, c.status) << c.path;
        if (c.error) {
            EXPECT_EQ(r["error"], c.error);
        }
    }
    int loginStatus = 0;
    const json wrong = send("POST", "/account/v1/login",
                            json{{"email", "reader@example.org"}, {"auth_key", "d3TdrwoiEWq2me7sR2cblIpvo31c"},
                                 {"device_name", "x"}},
                            &loginStatus);
    EXPECT_EQ(loginStatus, 401);
    EXPECT_EQ(wrong["error"], "Wrong passphrase");
}

TEST_F(AccountRoutesTest, BlobsGoToTheOtherDevicesOnlyAndRemovedDevicesAreRefused) {
    int status = 0;
    const json a = signup("reader@example.org", &status);
    const std::string base = "/account/v1/accounts/" + a["account_id"].get<std::string>();
    const std::string tokenA = a["device_token"];
    // The second device is enrolled with the first one's token and receives a token of its own.
    const json b = send("POST", base + "/devices", json{{"device_name", "tablet"}}, &status, tokenA);
    ASSERT_EQ(status, 201);
    const std::string tokenB = b["device_token"];
    for (int i = 0; i < 3; ++i) {
        send("POST", base + "/blobs", json{{"lane", "books"}, {"blob", "sealed-" + std::to_string(i)}}, &status, tokenA);
        EXPECT_EQ(status, 201);
    }
    // The three blobs came from this device, so its own page is empty although after=0 asks from
    // the start.
    EXPECT_TRUE(send("GET", base + "/blobs?after=0", nullptr, &status, tokenA)["blobs"].empty());
    // Three blobs are waiting and the limit is 2, so the page holds sealed-0 and sealed-1 and
    // has_more is true.
    const json page = send("GET", base + "/blobs?after=0&limit=2", nullptr, &status, tokenB);
    ASSERT_EQ(page["blobs"].size(), 2u);
    EXPECT_EQ(page["has_more"], true);
    // The seq of the last blob received is the cursor for the next page. It is exclusive: asking
    // after sealed-1 returns sealed-2 alone.
    const json rest = send("GET", base + "/blobs?after=" + std::to_string(page["blobs"][1]["seq"].get<int64_t>()),
                           nullptr, &status, tokenB);
    ASSERT_EQ(rest["blobs"].size(), 1u);
    EXPECT_EQ(rest["blobs"][0]["blob"], "sealed-2");

    // The reply to a removal lists the devices that remain, here just the first.
    const json left = send("DELETE", base + "/devices/" + b["device_id"].get<std::string>(), nullptr, &status, tokenA);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(left["devices"].size(), 1u);
    // The account still exists, so the removed device gets 401 for its token and not 404.
    send("GET", base + "/blobs?after=0", nullptr, &status, tokenB);
    EXPECT_EQ(status, 401);
}

}  // namespace

namespace {

TEST_F(AccountRoutesTest, TenWrongPassphrasesLockTheAddressForAWhile) {
    int status = 0;
    signup("reader@example.org", &status);
    ASSERT_EQ(status, 201);
    signup("other@example.org", &status);
    // Returns the status with the error text, which is empty when the reply has no error field, as
    // after a successful login.
    const auto login = [&](const char* email, const char* key) {
        int s = 0;
        const json r = send("POST", "/account/v1/login", json{{"email", email}, {"auth_key", key}, {"device_name", "x"}}, &s);
        return std::make_pair(s, r.value("error", std::string()));
    };
    const char* wrongKey = "d3TdrwoiEWq2me7sR2cblIpvo31c";
    const char* rightKey = "YXO5lDfieMI9kMvhCEcceGIzr4Z0";
    // The attempt that reaches the limit is still answered 401; the lock shows from the next
    // attempt on.
    for (int i = 0; i < hub::LoginLockout::kMaxFailures; ++i) ASSERT_EQ(login("reader@example.org", wrongKey).first, 401) << i;
    // The right passphrase too, and in another spelling of the address.
    for (const char* email : {"reader@example.org", "Reader@Example.org"}) {
        const auto [s, error] = login(email, rightKey);
        EXPECT_EQ(s, 429) << email;
        EXPECT_EQ(error, "too many wrong passphrases, try again later");
    }
    // The same caller can still log in to another account, so the lock does not cover everything
    // that caller does.
    EXPECT_EQ(login("other@example.org", rightKey).first, 201);
}

TEST_F(AccountRoutesTest, AnAddressWithoutAnAccountLooksLikeOneWithAWrongPassphrase) {
    int status = 0;
    signup("reader@example.org", &status);
    ASSERT_EQ(status, 201);
    const auto prelogin = [&](const char* email) {
        int s = 0;
        json r = send("POST", "/account/v1/prelogin", json{{"email", email}}, &s);
        EXPECT_EQ(s, 200) << email;
        return r;
    };
    const json real = prelogin("reader@example.org");
    const json stranger = prelogin("nobody@example.org");
    // The made-up answer must match the real one in shape: an account id of 32 characters and a
    // salt as long as the one signup() sends.
    for (const json* r : {&real, &stranger}) {
        EXPECT_EQ(r->value("account_id", "").size(), 32u) << r->dump();
        EXPECT_EQ(r->value("key_salt", "").size(), std::string("c2FsdHNhbHRzYWx0c2FsdA==").size()) << r->dump();
    }
    // Case and outer spaces are ignored here as at signup. An answer that changed between two asks
    // would show that the account does not exist.
    EXPECT_EQ(prelogin(" Nobody@Example.org"), stranger) << "the same decoy at every ask";
    // One fixed decoy for all unknown addresses would give them away just as well.
    EXPECT_NE(prelogin("someone@example.org"), stranger);
    // Kept across a restart of the hub.
    _server.stop();
    // Store and database are let go before the same file is opened again, so the second hub sees
    // only what was written to disk.
    _store.reset();
    _db.reset();
    hub::http::Server again;
    _db = hub::sql::openDatabase(_dir / "hub.sqlite");
    _store = hub::registerAccountRoutes(again, *_db);
    // send() reads _port, so setting it points prelogin at the second server.
    _port = again.start("127.0.0.1", 0);
    EXPECT_EQ(prelogin("nobody@example.org"), stranger);

    for (const char* email : {"reader@example.org", "nobody@example.org"}) {
        const json r = send("POST", "/account/v1/login",
                            json{{"email", email}, {"auth_key", "d3TdrwoiEWq2me7sR2cblIpvo31c"}, {"device_name", "x"}},
                            &status);
        EXPECT_EQ(status, 401) << email;
        EXPECT_EQ(r.value("error", ""), "Wrong passphrase") << email;
    }
    // This server is local to the test and uses _store, so it stops before TearDown releases the
    // store. TearDown then calls stop() on _server a second time.
    again.stop();
}

// Works on the counter directly and passes every time in, so whole windows go by without waiting.
TEST(LoginLockout, CountsFailuresWithinTheWindowAndForgetsThemAfter) {
    using namespace std::chrono;
    const auto t0 = hub::LoginLockout::Clock::time_point{} + hours(1);
    const auto window = hub::LoginLockout::kWindow;
    const std::string from = "203.0.113.5";
    hub::LoginLockout lockout;
    // One failure short of the limit, all within seconds of t0, so nothing is locked yet.
    for (int i = 0; i < hub::LoginLockout::kMaxFailures - 1; ++i) lockout.failed("a", from, t0 + seconds(i));
    EXPECT_EQ(lockout.lockedFor("a", from, t0 + seconds(10)).count(), 0);
    // Failures spread wider than the window do not add up.
    lockout.failed("a", from, t0 + window + minutes(1));
    // The earlier failures are now more than a window old, so the one just added counts alone.
    EXPECT_EQ(lockout.lockedFor("a", from, t0 + window + minutes(1)).count(), 0);
    // These come a minute after that single failure and together with it reach the limit: 1 +
    // (kMaxFailures - 1).
    for (int i = 0; i < hub::LoginLockout::kMaxFailures - 1; ++i) lockout.failed("a", from, t0 + window + minutes(2));
    const auto last = t0 + window + minutes(2);
    // The lock runs from the last failure, not the first: one minute after it, the window less one
    // minute remains.
    EXPECT_EQ(lockout.lockedFor("a", from, last + minutes(1)), duration_cast<seconds>(window - minutes(1)));
    EXPECT_EQ(lockout.lockedFor("b", from, last).count(), 0);
    EXPECT_EQ(lockout.lockedFor("a", "198.51.100.9", last).count(), 0) << "another caller";
    // An IPv4 address written in its IPv6-mapped form must share the count of the plain form, or a
    // caller would get a second set of tries.
    EXPECT_EQ(lockout.lockedFor("a", "::ffff:203.0.113.5", last + minutes(1)), duration_cast<seconds>(window - minutes(1)))
        << "the same caller, spelt otherwise";
    // The end is exclusive: exactly one window after the last failure nothing remains.
    EXPECT_EQ(lockout.lockedFor("a", from, last + window).count(), 0);
    // A success clears the count.
    for (int i = 0; i < hub::LoginLockout::kMaxFailures - 1; ++i) lockout.failed("c", from, t0);
    // Without the reset, the failure that follows would be number kMaxFailures and would lock the
    // account.
    lockout.succeeded("c", from);
    lockout.failed("c", from, t0);
    EXPECT_EQ(lockout.lockedFor("c", from, t0).count(), 0);
}

}  // namespace
