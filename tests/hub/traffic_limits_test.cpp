// Per-address limits on the hub's write routes: what is counted, under which key, for how long,
// and the refusal a caller over its limit gets from the real server before its body is read.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "hub/hub_http.h"
#include "hub/hub_routes.h"
#include "hub/hub_sql.h"
#include "hub/mailbox_store.h"
#include "hub/traffic_limits.h"
#include "corewire/relay_protocol.h"
#include "support/raw_http.h"

namespace {

using hub::TrafficLimits;
using hub::TrafficRule;
using std::chrono::seconds;

// Both 2001:db8 rows share their first four groups and so one key. An IPv4 address written in IPv6
// form is counted as the plain IPv4 address, and text that is no address serves as its own key.
TEST(TrafficLimits, CallersAreCountedByAddressAndIpv6ByItsBlock) {
    const struct {
        const char* address;
        const char* key;
    } cases[] = {
        {"203.0.113.5", "203.0.113.5"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff::9", "2001:db8:1:2::/64"},
        {"::ffff:198.51.100.7", "198.51.100.7"},
        {"not an address", "not an address"},
    };
    for (const auto& c : cases) EXPECT_EQ(TrafficLimits::callerKey(c.address), c.key) << c.address;
}

TEST(TrafficLimits, CountsAndBytesPerWindowPerCaller) {
    // The two numbers in a rule are requests and bytes per window; the 0 in the uploads rule means
    // its requests are not counted. admit returns nothing when it lets a request through and the
    // time to wait when it refuses, so EXPECT_FALSE means admitted.
    TrafficLimits limits({{"creation", "POST", "/things", 2, 0, seconds(60)},
                          {"uploads", "POST", "/things/([0-9]+)/parts", 0, 1000, seconds(60)}});
    // Times are passed in as offsets from t0, so windows run out without the test sleeping.
    const auto t0 = TrafficLimits::Clock::now();
    const std::string a = "203.0.113.5";
    EXPECT_FALSE(limits.admit("POST", "/things", a, 0, t0));
    EXPECT_FALSE(limits.admit("POST", "/things", a, 0, t0));
    const auto wait = limits.admit("POST", "/things", a, 0, t0 + seconds(10));
    ASSERT_TRUE(wait) << "a third creation within the window";
    // The window opened at t0 and lasts 60 seconds; asked 10 seconds in, the caller has 50 left to
    // wait.
    EXPECT_EQ(*wait, seconds(50));
    EXPECT_FALSE(limits.admit("GET", "/things", a, 0, t0)) << "another method is another route";
    EXPECT_FALSE(limits.admit("POST", "/other", a, 0, t0)) << "routes without a rule are free";
    EXPECT_FALSE(limits.admit("POST", "/things", "203.0.113.6", 0, t0)) << "another caller has its own count";
    EXPECT_TRUE(limits.admit("POST", "/things", "2001:db8::1", 0, t0) == std::nullopt);
    EXPECT_TRUE(limits.admit("POST", "/things", "2001:db8::2", 0, t0) == std::nullopt);
    EXPECT_TRUE(limits.admit("POST", "/things", "2001:db8::3", 0, t0)) << "one /64 is one caller";
    EXPECT_FALSE(limits.admit("POST", "/things", a, 0, t0 + seconds(60))) << "a new window";

    EXPECT_FALSE(limits.admit("POST", "/things/1/parts", a, 600, t0));
    // 600 + 600 = 1200 bytes is over 1000. The refused request is not charged, so the 400 that
    // follow bring the total to exactly 1000 and pass.
    EXPECT_TRUE(limits.admit("POST", "/things/2/parts", a, 600, t0)) << "the volume is the caller's, across ids";
    EXPECT_FALSE(limits.admit("POST", "/things/2/parts", a, 400, t0));
}

TEST(TrafficLimits, LoopbackIsCountedOnlyWhenAsked) {
    const std::vector<TrafficRule> rules = {{"creation", "POST", "/things", 1, 0, seconds(60)}};
    for (const bool counted : {false, true}) {
        TrafficLimits limits(rules, counted);
        for (const char* address : {"127.0.0.1", "::1", "::ffff:127.0.0.1"}) {
            // The rule allows one request, so this call uses up the allowance, and the next is
            // refused exactly when loopback is counted.
            limits.admit("POST", "/things", address, 0);
            EXPECT_EQ(limits.admit("POST", "/things", address, 0).has_value(), counted) << address;
        }
    }
}

TEST(TrafficLimits, TheServerRefusesACallerOverItsLimitBeforeTheBody) {
    const auto dir = std::filesystem::temp_directory_path() / ("hub-limits-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    {
        // The inner block ends the server, store and database before the directory is removed.
        const auto db = hub::sql::openDatabase(dir / "hub.sqlite");
        hub::MailboxStore store(*db);
        hub::http::Server server;
        server.setTrafficLimits(std::make_shared<TrafficLimits>(
            std::vector<TrafficRule>{{"mailbox creation", "POST", std::string(corewire::relay::kMailboxRoot), 2, 0, seconds(3600)}}, true));
        hub::registerHubRoutes(server, store);
        const int port = server.start("127.0.0.1", 0);
        ASSERT_GT(port, 0);
        const auto create = [&](const std::string& id) {
            const std::string body = nlohmann::json{{"mailbox_id", id},
                                                    {"read_token", std::string(32, 'r')},
                                                    {"write_token", std::string(32, 'w')}}
                                         .dump();
            return raw_http::roundTrip(static_cast<uint16_t>(port),
                                       "POST " + std::string(corewire::relay::kMailboxRoot) + " HTTP/1.1\r\nHost: hub\r\nContent-Type: "
                                       "application/json\r\nContent-Length: " +
                                           std::to_string(body.size()) + "\r\n\r\n" + body);
        };
        EXPECT_EQ(create("first").status, 201);
        EXPECT_EQ(create("second").status, 201);
        const raw_http::RawReply refused = create("third");
        EXPECT_EQ(refused.status, 429);
        EXPECT_NE(refused.headers.find("Retry-After: "), std::string::npos) << refused.headers;
        EXPECT_EQ(refused.parsed().value("error", ""), "too many requests, try again later");
        // The request did not ask for the connection to be closed, so this is the server's doing.
        // A body left unread on an open connection would be taken for the start of the next
        // request.
        EXPECT_TRUE(refused.closes());
        // The refused mailbox was never made: its owner cannot read it.
        const raw_http::RawReply read = raw_http::roundTrip(
            static_cast<uint16_t>(port), "GET " + corewire::relay::messagesPath("third") + " HTTP/1.1\r\nHost: hub\r\nAuthorization: "
                                         "Bearer " + std::string(32, 'r') + "\r\n\r\n");
        // The rule names POST only, so this GET is answered although the caller is over its limit.
        // The token is the one sent with the creation, so a mailbox that existed would not give
        // 404.
        EXPECT_EQ(read.status, 404);
        server.stop();
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
