// Hostile nesting over real HTTP on 127.0.0.1: every route of the hub that reads a body without
// a login refuses one nested past the JSON bounds with 400, and the hub goes on serving.

#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "corewire/json_bounds.h"
#include "hub/account_routes.h"
#include "hub/directory_routes.h"
#include "hub/directory_store.h"
#include "hub/feedback_routes.h"
#include "hub/feedback_store.h"
#include "hub/hub_http.h"
#include "hub/hub_routes.h"
#include "hub/hub_sql.h"
#include "hub/mailbox_store.h"
#include "support/hub_node_proof.h"

namespace {

using nlohmann::json;

// Builds objects nested levels deep around the number 1: two levels give {"a":{"a":1}}. Each level
// costs 6 bytes, so 30,000 levels make 180,001 bytes and 60,000 make 360,001.
std::string nestedBody(size_t levels) {
    std::string s;
    for (size_t i = 0; i < levels; ++i) s += "{\"a\":";
    s += "1";
    s.append(levels, '}');
    return s;
}

// Both tests walk this list, so a new route that reads a body without a login belongs here.
const char* const kOpenBodyRoutes[] = {
    "/api/relay/mailbox",  "/directory/v1/nodes",   "/directory/v1/nodes/node-a/recover",
    "/api/feedback",        "/account/v1/accounts",  "/account/v1/prelogin",
    "/account/v1/login",
};

// Feedback takes at most 256 KiB: its own size limit answers first.
bool sizeLimitedBelow(const char* path, size_t bytes) { return std::string(path) == "/api/feedback" && bytes > 256 * 1024; }

// Registers the hub's mailbox, directory, feedback and account routes on one server over one
// database, as nesting has to be refused on all of them. One client serves a whole test.
class HubDeepBodies : public ::testing::Test {
protected:
    void SetUp() override {
        _dir = std::filesystem::temp_directory_path() / ("hub-deep-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(_dir);
        _db = hub::sql::openDatabase(_dir / "hub.sqlite");
        _mailboxes = std::make_unique<hub::MailboxStore>(*_db);
        _directory = std::make_unique<hub::DirectoryStore>(*_db);
        _feedback = std::make_unique<hub::FeedbackStore>(*_db);
        hub::registerHubRoutes(_server, *_mailboxes);
        hub::registerDirectoryRoutes(_server, *_directory);
        hub::registerFeedbackRoutes(_server, *_feedback);
        _accounts = hub::registerAccountRoutes(_server, *_db);
        _port = _server.start("127.0.0.1", 0);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_GT(_port, 0);
        _client = std::make_unique<httplib::Client>("127.0.0.1", _port);
    }
    void TearDown() override {
        // Stops the handlers before the stores they use go, and drops the stores before their
        // database.
        _server.stop();
        _accounts.reset();
        _feedback.reset();
        _directory.reset();
        _mailboxes.reset();
        _db.reset();
        std::filesystem::remove_all(_dir);
    }

    std::filesystem::path _dir;
    std::unique_ptr<core::Database> _db;
    std::unique_ptr<hub::MailboxStore> _mailboxes;
    std::unique_ptr<hub::DirectoryStore> _directory;
    std::unique_ptr<hub::FeedbackStore> _feedback;
    std::shared_ptr<hub::AccountStore> _accounts;
    hub::http::Server _server;
    int _port = 0;
    std::unique_ptr<httplib::Client> _client;
};

TEST_F(HubDeepBodies, SixtyThousandLevelsAnswer400AndTheHubKeepsServing) {
    // Built from the constant, so the expected text follows a change of the limit.
    const json refused = {{"error", "JSON nested deeper than " + std::to_string(corewire::kJsonMaxDepth) + " levels"}};
    // 30,000 levels fit within every route's size limit.
    for (const size_t levels : {30000, 60000}) {
        const std::string deep = nestedBody(levels);
        for (const char* path : kOpenBodyRoutes) {
            SCOPED_TRACE(std::string(path) + " " + std::to_string(levels));
            const auto r = _client->Post(path, deep, "application/json");
            // No reply at all is what a crashed hub would look like, for example after running out
            // of stack while parsing.
            ASSERT_TRUE(r);
            // Of the two sizes only the larger exceeds 256 KiB (262,144 bytes), so feedback
            // answers 400 at 30,000 levels and 413 at 60,000.
            if (sizeLimitedBelow(path, deep.size())) {
                EXPECT_EQ(r->status, 413);
                continue;
            }
            EXPECT_EQ(r->status, 400);
            EXPECT_EQ(json::parse(r->body, nullptr, false), refused);
        }
    }
    const auto health = _client->Get("/api/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    const json node = {{"node_id", "node-a"},         {"display_name", "A"},        {"book_count", 0},
                       {"is_listed", false},          {"requires_approval", false}, {"accept_from", "anyone"},
                       {"allow_borrowing", false}};
    // Beyond the health check, a normal registration shows that bodies are still parsed and rows
    // still written.
    const auto made =
        _client->Post("/directory/v1/nodes", test_support::withKeyProof(*_client, node).dump(), "application/json");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->status, 201);
}

// At the cap a body is read as usual: an object without the fields a route needs.
TEST_F(HubDeepBodies, BodiesAtTheCapAreReadAsUsual) {
    // Exactly the permitted depth, which pins the limit from the other side: one level less
    // allowed and this test fails.
    const std::string atCap = nestedBody(corewire::kJsonMaxDepth);
    for (const char* path : kOpenBodyRoutes) {
        SCOPED_TRACE(path);
        const auto r = _client->Post(path, atCap, "application/json");
        ASSERT_TRUE(r);
        // The recover route names node-a, which is not registered in this test's new database, so
        // 404 is accepted beside 400.
        EXPECT_TRUE(r->status == 400 || r->status == 404) << r->status;
        const json body = json::parse(r->body, nullptr, false);
        ASSERT_TRUE(body.is_object());
        // The status alone cannot tell a refusal for depth from one for missing fields, since both
        // may be 400; the error text can. value() throws on anything but an object, hence the
        // assertion before it.
        EXPECT_EQ(body.value("error", "").find("nested deeper"), std::string::npos) << body.dump();
    }
}

}  // namespace
