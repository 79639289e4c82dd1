// Logins of the standalone server: TOTP against the RFC vectors, the login store on a real
// temporary database with a test clock, and the bearer-token rule over real HTTP.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <string>
#include <vector>

#include "core/auth/auth_store.h"
#include "core/auth/totp.h"
#include "core/db/database.h"
#include "core/db/schema.h"
#include "core/http/http_server.h"
#include "core/ops/ops.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"

namespace {

using namespace core_test;
using namespace core::auth;
using nlohmann::json;

// Exercises one-time codes, password logins and bearer tokens at three levels: plain functions,
// the login store, and HTTP requests to a running server. The two fixtures share a clock through
// AuthFixture: the settings it installs read its _clock member, so advancing that member moves
// time for the store, the server and the codes the tests compute. The store tests build a new
// AuthStore for every call, so what one step leaves for the next has to live outside that object.
// The server tests create their user before the server starts and then go through send and login.
std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(Totp, MatchesTheRfc6238Vectors) {
    // RFC 6238 appendix B, SHA-1 key, 8 digits.
    const auto key = bytes("12345678901234567890");
    struct Case {
        // Sixty-four bits are needed here: the last vector, 20000000000, is past the range of a
        // 32-bit integer.
        int64_t time;
        const char* code;
    };
    // With 30-second steps, 59 falls in step 1. The times 1111111109 and 1111111111 are two
    // seconds apart but on either side of the boundary at 1111111110, in steps 37037036 and
    // 37037037, so their codes differ.
    const Case cases[] = {{59, "94287082"},         {1111111109, "07081804"}, {1111111111, "14050471"},
                          {1234567890, "89005924"}, {2000000000, "69279037"}, {20000000000, "65353130"}};
    for (const Case& c : cases) EXPECT_EQ(totpCode(key, c.time, 8), c.code) << c.time;
    // Without a digit count the code has six digits, which are the last six of the long one:
    // 94287082 becomes 287082.
    EXPECT_EQ(totpCode(key, 59), "287082");
}

TEST(Totp, Base32FollowsRfc4648) {
    struct Case {
        const char* plain;
        const char* encoded;
    };
    // Each character carries five bits and no padding is written. The byte of "f" is 01100110,
    // which splits into 01100 (M) and 110 filled up to 11000 (Y), hence "MY" where the padded form
    // would go on with equals signs.
    const Case cases[] = {{"", ""}, {"f", "MY"}, {"fo", "MZXQ"}, {"foo", "MZXW6"}, {"foob", "MZXW6YQ"},
                          {"fooba", "MZXW6YTB"}, {"foobar", "MZXW6YTBOI"}};
    for (const Case& c : cases) {
        EXPECT_EQ(base32Encode(bytes(c.plain)), c.encoded);
        EXPECT_EQ(base32Decode(c.encoded), bytes(c.plain));
    }
    // Decoding is more lenient than encoding: lower case, blanks in between and padding at the end
    // are accepted, as when a user types a secret by hand.
    EXPECT_EQ(base32Decode("mzxw 6ytb oi=="), bytes("foobar"));
    // The alphabet is A to Z and 2 to 7, so the digit 1 makes the whole text undecodable instead
    // of being skipped.
    EXPECT_FALSE(base32Decode("MZ1W"));
}

TEST(Totp, AcceptsOneStepOfDriftAndEachCodeOnce) {
    const auto key = bytes("12345678901234567890");
    const int64_t now = 1111111111;
    struct Case {
        int64_t codeTime;
        // A step number as totpStep returns it, not a time in seconds; none means that no code has
        // been used yet.
        std::optional<int64_t> lastUsed;
        bool accepted;
    };
    // The time now lies in step 37037037. Codes from 30 seconds either way belong to the
    // neighbouring steps and pass, while 60 seconds lands two steps off and fails. With the
    // current step already used its code is refused, and with the step before it used the code
    // still passes.
    const Case cases[] = {{now, std::nullopt, true},          {now - 30, std::nullopt, true},
                          {now + 30, std::nullopt, true},     {now - 60, std::nullopt, false},
                          {now + 60, std::nullopt, false},    {now, totpStep(now), false},
                          {now, totpStep(now) - 1, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(verifyTotp(key, totpCode(key, c.codeTime), now, c.lastUsed).has_value(), c.accepted) << c.codeTime;
    }
    EXPECT_FALSE(verifyTotp(key, "12345", now, std::nullopt));
}

// Cheap hashes and a clock the test moves.
class AuthFixture {
protected:
    // The settings are global and their clock captures this object, so they hold only while the
    // fixture lives. As a base class it is built before the derived fixture's database or runtime,
    // which therefore start under these settings.
    AuthFixture() {
        setAuthSettings(AuthSettings{.clock = [this] { return _clock; },
                                     .opsLimit = crypto_pwhash_OPSLIMIT_MIN,
                                     .memLimit = crypto_pwhash_MEMLIMIT_MIN});
    }
    // Runs after the derived fixture's members are gone and puts the default settings back;
    // otherwise the global clock would go on reading a _clock that no longer exists.
    ~AuthFixture() { setAuthSettings(defaultAuthSettings()); }

    // The code an authenticator shows now for a base32 secret.
    std::string codeFor(const std::string& secret, int64_t offset = 0) const {
        // The offset is in seconds, so 120 gives the code of four steps ahead. The decoded secret
        // is dereferenced unchecked, so it must be valid base32.
        return totpCode(*base32Decode(secret), _clock + offset);
    }

    // A multiple of 30 (step 60000000), so the tests begin exactly at the start of a step and
    // adding 30 lands exactly at the start of the next.
    int64_t _clock = 1'800'000'000;
};

class AuthStoreTest : public ::testing::Test, protected AuthFixture {
protected:
    void SetUp() override { core::applyMigrations(_s, core::schemaSteps()); }
    AuthStore store() { return AuthStore(_s, _dir.path() / "library.db"); }

    // The order of these three members matters: the session ends before the database closes, and
    // the database closes before its folder is removed.
    TempDir _dir;
    core::Database _db{_dir.path() / "library.db"};
    core::DbSession _s = _db.session();
};

TEST_F(AuthStoreTest, PasswordsAreHashedAndTokensIdentifyTheUser) {
    const int64_t id = store().createUser("ada", "correct horse");
    {
        core::Statement st(_s, "SELECT password_hash FROM users");
        ASSERT_TRUE(st.step());
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the stored text begins with the Argon2id marker.
        EXPECT_EQ(st.columnText(0).rfind("$argon2id$", 0), 0u);
    }
    EXPECT_THROW(store().createUser("ada", "other"), std::runtime_error);
    struct Case {
        const char* user;
        const char* password;
        LoginResult result;
    };
    // A wrong password and an unknown name give the same result, so the answer does not tell which
    // names exist.
    const Case cases[] = {{"ada", "wrong", LoginResult::InvalidCredentials},
                          {"nobody", "correct horse", LoginResult::InvalidCredentials},
                          {"ada", "correct horse", LoginResult::Ok}};
    for (const Case& c : cases) EXPECT_EQ(store().login(c.user, c.password).result, c.result) << c.user << c.password;

    const auto ok = store().login("ada", "correct horse");
    ASSERT_EQ(ok.result, LoginResult::Ok);
    EXPECT_EQ(ok.token.rfind("svt_", 0), 0u);
    EXPECT_EQ(store().userForToken(ok.token)->id, id);
    // Two logins of the same user get different tokens, so logging out with one need not touch the
    // other.
    EXPECT_NE(store().login("ada", "correct horse").token, ok.token);
    EXPECT_FALSE(store().userForToken(ok.token + "x"));
    store().logout(ok.token);
    EXPECT_FALSE(store().userForToken(ok.token));
}

TEST_F(AuthStoreTest, TheSecondFactorIsAskedOnceSetUp) {
    const int64_t id = store().createUser("ada", "pw");
    const std::string secret = store().beginMfaSetup(id);
    // Twenty bytes are 160 bits, which makes 32 base32 characters.
    EXPECT_EQ(base32Decode(secret)->size(), 20u);
    // The code is four steps ahead of the clock, outside the one step of drift that is allowed.
    EXPECT_FALSE(store().confirmMfa(id, secret, codeFor(secret, 120)));
    // The code is right for the secret that was set up but is handed in together with another one,
    // so the pair does not match.
    EXPECT_FALSE(store().confirmMfa(id, base32Encode(std::vector<uint8_t>(20, 7)), codeFor(secret)));
    EXPECT_EQ(store().login("ada", "pw").result, LoginResult::Ok);  // not on until confirmed
    ASSERT_TRUE(store().confirmMfa(id, secret, codeFor(secret)));
    EXPECT_TRUE(store().user(id)->mfaEnabled);

    // Moves on to the next step, so the codes below are not the one confirmMfa was given.
    _clock += 30;
    EXPECT_EQ(store().login("ada", "pw").result, LoginResult::MfaRequired);
    EXPECT_EQ(store().login("ada", "pw", "000000").result, LoginResult::InvalidCode);
    // The password is judged before the code: with a wrong password even a right code gives
    // InvalidCredentials. The same code is accepted two lines further on, so this refusal has not
    // used it up.
    EXPECT_EQ(store().login("ada", "wrong", codeFor(secret)).result, LoginResult::InvalidCredentials);
    const std::string code = codeFor(secret);
    EXPECT_EQ(store().login("ada", "pw", code).result, LoginResult::Ok);
    EXPECT_EQ(store().login("ada", "pw", code).result, LoginResult::InvalidCode);  // used once
    core::Statement st(_s, "SELECT mfa_secret FROM users");
    ASSERT_TRUE(st.step());
    // The base32 text handed to the user must not appear in the column, so the secret cannot be
    // read straight from the database.
    EXPECT_EQ(st.columnText(0).find(secret), std::string::npos);
}

TEST_F(AuthStoreTest, RepeatedFailuresLockTheNameForGrowingWindows) {
    store().createUser("ada", "pw");
    for (int i = 0; i < kFreeFailures - 1; ++i) EXPECT_EQ(store().login("ada", "bad").result, LoginResult::InvalidCredentials);
    // The failure that fills the allowance is still answered as a plain wrong password; the lock
    // shows from the next attempt on.
    EXPECT_EQ(store().login("ada", "bad").result, LoginResult::InvalidCredentials);
    struct Step {
        // Seconds added to the clock before this attempt, counted from the previous step and not
        // from the start.
        int64_t advance;
        const char* password;
        LoginResult result;
        int64_t retryAfter;
    };
    // After 29 seconds one second is left, although an attempt was refused in between: tries
    // during a lock do not restart it. One second later the window is over, and the next failure
    // opens one twice as long. After the success one failure no longer locks, which shows that the
    // count started afresh.
    const Step steps[] = {
        {0, "pw", LoginResult::Locked, kFirstLockSeconds},       // even the right password waits
        {29, "pw", LoginResult::Locked, 1},
        {1, "bad", LoginResult::InvalidCredentials, 0},          // window over; failing again doubles it
        {0, "pw", LoginResult::Locked, 2 * kFirstLockSeconds},
        {2 * kFirstLockSeconds, "pw", LoginResult::Ok, 0},       // success clears the count
        {0, "bad", LoginResult::InvalidCredentials, 0},
        {0, "pw", LoginResult::Ok, 0},
    };
    for (const Step& s : steps) {
        _clock += s.advance;
        const auto outcome = store().login("ada", s.password);
        EXPECT_EQ(outcome.result, s.result) << s.advance << s.password;
        EXPECT_EQ(outcome.retryAfterSeconds, s.retryAfter);
    }
    // The name has no user. The check below is an upper bound, so an answer without any wait would
    // pass as well.
    for (int i = 0; i < 30; ++i) store().login("nobody", "bad");
    _clock += 1;
    EXPECT_LE(store().login("nobody", "bad").retryAfterSeconds, kMaxLockSeconds);
}

TEST(BearerToken, ReadsTheAuthorizationHeader) {
    struct Case {
        const char* header;
        std::optional<std::string> token;
    };
    // The scheme is matched in any case and blanks after the token are dropped. A header with a
    // scheme but no token gives none, not an empty token.
    const Case cases[] = {{"Bearer abc", "abc"}, {"bearer abc ", "abc"}, {"Basic abc", std::nullopt},
                          {"Bearer ", std::nullopt}, {"", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(bearerToken(c.header), c.token) << c.header;
}

class StandaloneServerTest : public ::testing::Test, protected AuthFixture {
protected:
    // The session that creates the user is closed before the server starts. The bind host and the
    // login rule are set before start, and port 0 lets the system pick a free port, which start
    // returns for the client to use.
    void SetUp() override {
        _rt.setPostFn(&MessageLog::post);
        auto db = _rt.openDatabase(_dir.path() / "library.db");
        {
            core::DbSession s = db->session();
            AuthStore(s, db->path()).createUser("ada", "pw");
        }
        _rt.httpServer().setBindHost(_host == "127.0.0.1" ? _host : "0.0.0.0");
        _rt.httpServer().setLoginRequired(_loginRequired);
        _port = _rt.httpServer().start(0);
    }
    // Stops the runtime while the database folder, an earlier member of the fixture, still exists.
    void TearDown() override { _rt.shutdown(); }

    // Every call opens its own client, so no connection state passes between requests. GET ignores
    // the body, and any other method name is sent as a POST. The result is empty when no answer
    // came, which callers check before reading it.
    httplib::Result send(const char* method, const std::string& path, const std::string& body = "",
                         const std::string& token = "") {
        httplib::Client c(_host, _port);
        httplib::Headers h;
        if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
        if (std::string(method) == "GET") return c.Get(path, h);
        return c.Post(path, h, body, "application/json");
    }

    // An empty string stands for a failed connection, a status other than 200 and an answer
    // without a token alike, so callers test for emptiness before using the value.
    std::string login(const json& body, const char* path = "/api/auth/login") {
        auto r = send("POST", path, body.dump());
        if (!r || r->status != 200) return "";
        return json::parse(r->body).value("token", "");
    }

    TempDir _dir;
    core::Runtime _rt{allOps(), 2};
    uint16_t _port = 0;
    // SetUp reads this and the flag below, so a value set after it has no effect on the running
    // server.
    std::string _host = "127.0.0.1";
    bool _loginRequired = true;
};

TEST_F(StandaloneServerTest, EveryRouteButHealthAndLoginAsksForAToken) {
    struct Case {
        const char* method;
        const char* path;
        int status;
    };
    const Case open[] = {{"GET", "/api/health", 200}, {"GET", "/api/peers", 401}, {"GET", "/api/user/status", 401},
                         {"POST", "/api/reset", 401}, {"GET", "/api/auth/me", 401}};
    for (const Case& c : open) {
        auto r = send(c.method, c.path, "{}");
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, c.status) << c.path;
        if (c.status == 401) {
            EXPECT_NE(r->body.find("login required"), std::string::npos) << c.path;
        }
    }
    const std::string token = login({{"username", "ada"}, {"password", "pw"}});
    ASSERT_FALSE(token.empty());
    for (const char* path : {"/api/config", "/api/user/status", "/api/auth/me"}) {
        auto r = send("GET", path, "", token);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << path;
    }
    // A token that is not known is refused even on a route that answers without one: it is not
    // treated as a missing token.
    EXPECT_EQ(send("GET", "/api/config", "", "svt_forged")->status, 401);
    // Other libraries log in nowhere: without a token they get what peers get, and no more.
    const auto asPeer = send("GET", "/api/config", "");
    ASSERT_TRUE(asPeer);
    EXPECT_EQ(asPeer->status, 200);
    const json publicConfig = json::parse(asPeer->body);
    // Works as an allow list: a key added to the public answer fails here until it is listed,
    // while a listed key that is absent goes unnoticed.
    for (const auto& [key, value] : publicConfig.items()) {
        EXPECT_TRUE(key == "name" || key == "library_name" || key == "library_uuid" || key == "ed25519_public_key" ||
                    key == "x25519_public_key" || key == "avatar_config")
            << key;
    }
    // The status is 400 and not 401, so the request got past the login rule and was refused for
    // its content.
    EXPECT_EQ(send("POST", "/api/peers/borrow_requests", R"({"request_id": "x"})")->status, 400);
    const json me = json::parse(send("GET", "/api/auth/me", "", token)->body);
    EXPECT_EQ(me["username"], "ada");
    EXPECT_EQ(me["has_password"], true);
    EXPECT_EQ(me["mfa_enabled"], false);
}

TEST_F(StandaloneServerTest, LoginRefusalsHaveClearBodies) {
    struct Case {
        std::string body;
        int status;
        const char* error;
    };
    // The first two bodies differ in what is wrong but must get the same answer. The third lacks
    // its closing brace, so it fails as JSON before any field is looked at.
    const Case cases[] = {{R"({"username":"ada","password":"nope"})", 401, "invalid_credentials"},
                          {R"({"username":"zed","password":"pw"})", 401, "invalid_credentials"},
                          {R"({"username":"ada")", 400, "invalid JSON body"},
                          {R"({"username":"ada"})", 400, "password is required"}};
    for (const Case& c : cases) {
        auto r = send("POST", "/api/auth/login", c.body);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << c.body;
        EXPECT_EQ(json::parse(r->body)["error"], c.error) << c.body;
    }
}

TEST_F(StandaloneServerTest, SecondFactorSetUpThenRequiredAtLogin) {
    const std::string token = login({{"username", "ada"}, {"password", "pw"}});
    auto setup = send("POST", "/api/auth/2fa/setup", "", token);
    ASSERT_TRUE(setup);
    ASSERT_EQ(setup->status, 200);
    const std::string secret = json::parse(setup->body)["secret"];
    // Verification takes the secret back together with a code, and a wrong code is refused with
    // 401.
    EXPECT_EQ(send("POST", "/api/auth/2fa/verify", json{{"secret", secret}, {"code", "000000"}}.dump(), token)->status,
              401);
    EXPECT_EQ(send("POST", "/api/auth/2fa/verify", json{{"secret", secret}, {"code", codeFor(secret)}}.dump(), token)->status,
              200);

    // One step later, so the login below uses another code than the one given to verify.
    _clock += 30;
    auto refused = send("POST", "/api/auth/login", json{{"username", "ada"}, {"password", "pw"}}.dump());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(json::parse(refused->body)["error"], "mfa_required");
    // A wrong code gets 401, unlike the 403 for a missing one, so a client can tell whether to ask
    // for a code or to report a mistake.
    auto wrongCode = send("POST", "/api/auth/login-mfa", json{{"username", "ada"}, {"password", "pw"}, {"code", "123456"}}.dump());
    EXPECT_EQ(wrongCode->status, 401);
    EXPECT_EQ(json::parse(wrongCode->body)["error"], "invalid_code");
    const std::string second =
        login({{"username", "ada"}, {"password", "pw"}, {"code", codeFor(secret)}}, "/api/auth/login-mfa");
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(json::parse(send("GET", "/api/auth/me", "", second)->body)["mfa_enabled"], true);
}

TEST_F(StandaloneServerTest, ALockedNameAnswersTooManyAttempts) {
    for (int i = 0; i < kFreeFailures; ++i) send("POST", "/api/auth/login", R"({"username":"ada","password":"x"})");
    auto r = send("POST", "/api/auth/login", R"({"username":"ada","password":"pw"})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 429);
    // The clock stands still between the last failure and this attempt, so the whole first window
    // is still left.
    EXPECT_EQ(r->get_header_value("Retry-After"), std::to_string(kFirstLockSeconds));
    // Advancing by exactly the announced seconds is enough: the lock is over at its end time, not
    // one second later.
    _clock += kFirstLockSeconds;
    EXPECT_FALSE(login({{"username", "ada"}, {"password", "pw"}}).empty());
}

}  // namespace
