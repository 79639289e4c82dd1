// The feedback intake over real HTTP on 127.0.0.1: what it accepts, what it refuses, and that
// an accepted report is stored under the issue key it answers.

#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "hub/feedback_routes.h"
#include "hub/feedback_store.h"
#include "hub/hub_sql.h"

namespace {

using nlohmann::json;

// Posts reports to the feedback route of a real server and then looks straight into the store to
// see what was kept, since the HTTP answer holds no more than the key or an error. Each test
// starts with an empty database in its own directory, and the expected keys FB-1 and FB-2 depend
// on that. Route, store and database build on each other in that order, so teardown takes them
// down from the server inwards.
class FeedbackHub : public ::testing::Test {
protected:
    void SetUp() override {
        _dir = std::filesystem::temp_directory_path() / ("hub-feedback-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(_dir);
        _db = hub::sql::openDatabase(_dir / "hub.sqlite");
        _store = std::make_unique<hub::FeedbackStore>(*_db);
        hub::registerFeedbackRoutes(_server, *_store);
        _port = _server.start("127.0.0.1", 0);
        _client = std::make_unique<httplib::Client>("127.0.0.1", _port);
    }
    void TearDown() override {
        // Stops requests before the store they write to is gone; the directory can be removed once
        // the database is closed.
        _server.stop();
        _store.reset();
        _db.reset();
        std::filesystem::remove_all(_dir);
    }

    // Returns 0 when the server gave no answer, so a lost connection fails the status check.
    int post(const std::string& body, json* out = nullptr) {
        auto r = _client->Post("/api/feedback", body, "application/json");
        if (!r) return 0;
        if (out) *out = json::parse(r->body, nullptr, false);
        return r->status;
    }

    // A report that is accepted as it stands. The refusal cases change one field of it at a time,
    // so each refusal has a single cause.
    static json report() {
        return json{{"type", "bug"},
                    {"title", "Crash"},
                    {"description", "It closes.\n\nSteps to reproduce:\n1. open"},
                    {"context", {{"app_version", "1.2.0"}, {"os", "Linux"}, {"language", "fr"}}}};
    }

    std::filesystem::path _dir;
    std::unique_ptr<core::Database> _db;
    std::unique_ptr<hub::FeedbackStore> _store;
    hub::http::Server _server;
    int _port = 0;
    std::unique_ptr<httplib::Client> _client;
};

TEST_F(FeedbackHub, AStoredReportAnswersItsIssueKey) {
    json out;
    ASSERT_EQ(post(report().dump(), &out), 201);
    ASSERT_TRUE(out["issueKey"].is_string());
    const std::string key = out["issueKey"];
    EXPECT_EQ(key, "FB-1");
    const auto stored = _store->find(key);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->report.type, "bug");
    EXPECT_EQ(stored->report.title, "Crash");
    EXPECT_EQ(stored->report.description, "It closes.\n\nSteps to reproduce:\n1. open");
    EXPECT_EQ(stored->report.appVersion, "1.2.0");
    EXPECT_EQ(stored->report.os, "Linux");
    EXPECT_EQ(stored->report.language, "fr");
    // The sender gives no time, so the hub has to fill this in itself.
    EXPECT_FALSE(stored->receivedAt.empty());

    json feature = report();
    feature["type"] = "feature";
    ASSERT_EQ(post(feature.dump(), &out), 201);
    EXPECT_EQ(out["issueKey"], "FB-2");
    EXPECT_EQ(_store->count(), 2);
    EXPECT_FALSE(_store->find("FB-9"));
    // A key without its prefix finds nothing, just like a key that was not given out; neither
    // throws.
    EXPECT_FALSE(_store->find("9"));
}

TEST_F(FeedbackHub, RefusesWhatIsNotAReport) {
    struct Case {
        const char* name;
        std::string body;
        int status;
        const char* error;
    };
    // Replaces a field and does not remove it: with nullptr the "no type" and "no description"
    // cases send the key with a JSON null.
    auto with = [](const char* key, json value) {
        json r = report();
        r[key] = std::move(value);
        return r.dump();
    };
    // A wrong value inside the context is reported as the field "context", not as "os". The last
    // case sends 300 * 1024 = 307,200 characters and is refused by size, before any field is
    // named.
    const Case cases[] = {
        {"not json", "hello", 400, "expected a JSON object"},
        {"a list", "[1]", 400, "expected a JSON object"},
        {"other type", with("type", "question"), 400, "invalid field \"type\""},
        {"no type", with("type", nullptr), 400, "invalid field \"type\""},
        {"blank title", with("title", "  \n"), 400, "invalid field \"title\""},
        {"number title", with("title", 3), 400, "invalid field \"title\""},
        {"no description", with("description", nullptr), 400, "invalid field \"description\""},
        {"context text", with("context", "Linux"), 400, "invalid field \"context\""},
        {"context number", with("context", json{{"os", 1}}), 400, "invalid field \"context\""},
        {"too large", with("description", std::string(300 * 1024, 'x')), 413, "too large"},
    };
    for (const Case& c : cases) {
        json out;
        EXPECT_EQ(post(c.body, &out), c.status) << c.name;
        EXPECT_EQ(out.value("error", ""), c.error) << c.name;
    }
    // A refusal must leave nothing behind, not even a partly filled report.
    EXPECT_EQ(_store->count(), 0);
}

TEST_F(FeedbackHub, ReportsOutliveTheStore) {
    ASSERT_EQ(post(report().dump()), 201);
    // The server still runs but its route now has no store, so this test must not post again.
    _store.reset();
    _db.reset();
    const auto db = hub::sql::openDatabase(_dir / "hub.sqlite");
    hub::FeedbackStore reopened(*db);
    EXPECT_EQ(reopened.count(), 1);
    // The second key proves that numbering goes on from what the file holds and does not restart
    // with each store.
    EXPECT_EQ(reopened.add({"feature", "t", "d", "", "", ""}), "FB-2");
}

}  // namespace
