// The suggestion routes of the core's HTTP server: the same scoring as the op table, with the
// series, the reasons in their order, the limit and the refusals.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/http/http_server.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"

namespace {

using nlohmann::json;

// Each test gets a runtime with a new database in its own temporary directory, and a client that
// calls as the owner over real HTTP.
class RecommendationRoutesTest : public ::testing::Test {
protected:
    void SetUp() override {
        _rt.setPostFn(&core_test::MessageLog::post);
        _rt.openDatabase(_dir.path() / "library.sqlite");
        _rt.httpServer().setBindHost("127.0.0.1");
        // Port 0 leaves the choice of a free port to the system, so the client has to be built
        // from the port that comes back.
        _port = _rt.httpServer().start(0);
        _client = std::make_unique<httplib::Client>("127.0.0.1", _port);
        _client->set_bearer_token_auth(_rt.httpServer().ownerSecret());
    }
    void TearDown() override {
        _client.reset();
        _rt.shutdown();
    }

    // Whatever is not GET goes out as a POST. Without a reply the test is marked failed and the
    // caller gets status 0 with a null body; a body that is not JSON becomes a discarded value
    // instead of an exception.
    std::pair<int, json> send(const std::string& method, const std::string& path, const std::string& body = "") {
        httplib::Result r = method == "GET" ? _client->Get(path) : _client->Post(path, body, "application/json");
        if (!r) {
            ADD_FAILURE() << path << ": no reply";
            return {0, json()};
        }
        return {r->status, json::parse(r->body, nullptr, false)};
    }
    std::string book(const json& fields) {
        const auto [status, body] = send("POST", "/api/books", fields.dump());
        EXPECT_EQ(status, 201) << body;
        return body.value("id", "");
    }

    // Members are destroyed in reverse order, so the client and the runtime are gone before the
    // directory that holds the database.
    core_test::TempDir _dir;
    core::Runtime _rt{core_test::allOps(), 2};
    uint16_t _port = 0;
    std::unique_ptr<httplib::Client> _client;
};

TEST_F(RecommendationRoutesTest, SeriesRatingsAndRefusals) {
    // The liked book: rating 10, with an author and a subject that the next book shares, and a
    // year two before it (1969 and 1971).
    const std::string loved = book({{"title", "The Left Hand"}, {"author", "Ann Kell"}, {"reading_status", "read"},
                                    {"user_rating", 10}, {"publication_year", 1969}, {"subjects", {"SF"}}});
    const std::string next = book({{"title", "The Right Hand"}, {"author", "Ann Kell"}, {"publication_year", 1971},
                                   {"reading_status", "to_read"}, {"subjects", {"SF"}}});
    const std::string disliked = book({{"title", "Grey"}, {"author", "Bo Dull"}, {"reading_status", "read"}, {"user_rating", 2}});
    const std::string byDisliked = book({{"title", "Greyer"}, {"author", "Bo Dull"}});
    // Shares no author, subject or year with the others, so only the series can bring it into the
    // list.
    const std::string sameSeries = book({{"title", "Interlude"}, {"author", "Cy Other"}});
    const auto [created, series] = send("POST", "/api/collections", json{{"name", "Hands"}, {"source", "series"}}.dump());
    ASSERT_LT(created, 300) << series;
    // The id is taken from the top of the reply or, failing that, from a nested "collection"
    // object.
    const std::string seriesId = series.value("id", series.contains("collection") ? series["collection"].value("id", "") : "");
    ASSERT_FALSE(seriesId.empty()) << series;
    for (const auto& id : {loved, sameSeries}) {
        const auto [status, body] = send("POST", "/api/collections/" + seriesId + "/books/" + id);
        ASSERT_LT(status, 300) << body;
    }

    const auto [status, personal] = send("GET", "/api/recommendations");
    ASSERT_EQ(status, 200) << personal;
    const json& list = personal["recommendations"];
    // Five books exist and two are suggested: the two already read are left out as well.
    ASSERT_EQ(list.size(), 2u) << personal;  // nothing by the disliked author
    EXPECT_EQ(list[0]["book"]["id"], next);
    std::vector<std::string> codes;
    for (const auto& r : list[0]["reasons"]) codes.push_back(r["code"]);
    // Compared as a whole vector, so a changed order of the reasons fails just as a missing one
    // does.
    EXPECT_EQ(codes, (std::vector<std::string>{"same_author", "shared_subject", "highly_rated", "in_reading_pile", "close_period"}));
    EXPECT_EQ(list[1]["book"]["id"], sameSeries);
    EXPECT_EQ(list[1]["reasons"][0]["code"], "same_series");
    EXPECT_EQ(list[1]["reasons"][0]["value"], "Hands");
    EXPECT_EQ(personal["top_authors"], json({"Ann Kell"}));
    // Matches the two books that are read and rated, the disliked one included.
    EXPECT_EQ(personal["basis_book_count"], 2);
    (void)byDisliked;
    (void)disliked;

    EXPECT_EQ(send("GET", "/api/recommendations?limit=1").second["recommendations"].size(), 1u);
    // A limit that is not a number is refused, not replaced by a default.
    EXPECT_EQ(send("GET", "/api/recommendations?limit=x").first, 400);
    EXPECT_EQ(send("GET", "/api/books/no-such-book/recommendations").first, 404);
    const auto [similarStatus, similar] = send("GET", "/api/books/" + loved + "/recommendations");
    ASSERT_EQ(similarStatus, 200);
    // Interlude is in the same series as the loved book, yet the book by the same author still
    // comes first.
    EXPECT_EQ(similar["recommendations"][0]["book"]["id"], next);
    const auto [inputsStatus, inputs] = send("GET", "/api/discovery/lookup-inputs");
    ASSERT_EQ(inputsStatus, 200);
    EXPECT_EQ(inputs["series_lookups"][0]["collection_id"], seriesId);

    httplib::Client stranger("127.0.0.1", _port);
    const auto r = stranger.Get("/api/recommendations");
    ASSERT_TRUE(r);
    EXPECT_NE(r->status, 200);  // the owner's only
}

}  // namespace
