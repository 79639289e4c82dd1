// The account routes over real HTTP on 127.0.0.1, against a real temporary library: contacts,
// loans, sales, configuration and profile, user status and goal, leaderboard, reset, export and
// import.

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>

#include "core/db/books_store.h"
#include "core/db/copies_store.h"
#include "core/db/database.h"
#include "core/db/meta_values.h"
#include "core/db/search_settings_store.h"
#include "core/http/http_server.h"
#include "core/ops/ops.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"

namespace {

using namespace core_test;
using nlohmann::json;

// The parsed body serves checks on values. The raw text is kept for what parsing loses: the order
// of keys, the CSV format and whether a string occurs anywhere in the reply. A status of 0 means
// that no reply came.
struct AccountReply {
    int status = 0;
    json body;
    std::string raw;
};

class AccountRoutesTest : public ::testing::Test {
protected:
    // The bind address has to be set before the server starts. Port 0 lets the system choose a
    // free port, so tests running side by side do not collide, and start() returns the port that
    // send() must use.
    void SetUp() override {
        _rt.setPostFn(&MessageLog::post);
        _rt.openDatabase(_dir.path() / "library.db");
        _rt.httpServer().setBindHost("127.0.0.1");
        _port = _rt.httpServer().start(0);
    }
    void TearDown() override { _rt.shutdown(); }

    // Opens a new connection per request and signs in as the owner. A method other than GET, PUT
    // or DELETE is sent as POST, and the body is ignored for GET and DELETE.
    AccountReply send(const std::string& method, const std::string& path, const std::string& body = "") {
        httplib::Client c("127.0.0.1", _port);
        c.set_bearer_token_auth(_rt.httpServer().ownerSecret());
        httplib::Result r = method == "GET"    ? c.Get(path)
                            : method == "PUT"  ? c.Put(path, body, "application/json")
                            : method == "DELETE" ? c.Delete(path)
                                                 : c.Post(path, body, "application/json");
        // A transport failure is reported here, and the empty reply lets the test go on: its
        // status 0 then fails the caller's own check.
        if (!r) {
            ADD_FAILURE() << method << " " << path << " got no reply";
            return {};
        }
        // With exceptions turned off, a body that is not JSON gives a discarded value instead of
        // throwing. The CSV export relies on this.
        AccountReply out{r->status, json::parse(r->body, nullptr, false), r->body};
        return out;
    }
    // Sends a JSON value as text. A std::string argument picks the overload above and goes out
    // untouched, which the tests for broken JSON and for import need.
    AccountReply send(const std::string& method, const std::string& path, const json& body) { return send(method, path, body.dump()); }

    // A book with one copy, straight into the store.
    std::string addCopy(const std::string& title) {
        // The handle is held in a local declared before the session, so the session is closed
        // before the handle is let go.
        auto db = _rt.database();
        core::DbSession s = db->session();
        // Books made here share one ISBN and differ in title alone, so tests that add two books
        // also rely on the store accepting a repeated ISBN.
        const auto book = core::BooksStore(s).create({.title = title, .isbn = "9780306406157", .owned = true});
        return core::CopiesStore(s).create({.bookId = *book.id}).id;
    }

    // A table name cannot be a bound parameter in SQL, so it is joined into the statement. Pass
    // fixed names from the test code. A count gives exactly one row, even for an empty table, so a
    // single step is enough.
    int64_t rows(const char* table) {
        auto db = _rt.database();
        core::DbSession s = db->session();
        core::Statement st(s, std::string("SELECT count(*) FROM ") + table);
        st.step();
        return st.columnInt64(0);
    }

    // Members are destroyed in reverse order, so the runtime goes before the folder that holds its
    // database file. Keep this declared first.
    TempDir _dir;
    core::Runtime _rt{allOps(), 2};
    uint16_t _port = 0;
};

TEST_F(AccountRoutesTest, BadJsonIsRefusedWithAClearError) {
    // The contact x does not exist, yet its route must answer 400 and not 404: the body is checked
    // before the contact is looked up.
    const std::pair<const char*, const char*> routes[] = {
        {"POST", "/api/contacts"}, {"PUT", "/api/contacts/x"}, {"POST", "/api/loans"},     {"POST", "/api/sales"},
        {"PUT", "/api/profile"},   {"POST", "/api/setup"},     {"POST", "/api/library/config"},
        {"PUT", "/api/user/config"}, {"POST", "/api/import"},  {"POST", "/api/auth/login"}};
    for (const auto& [method, path] : routes) {
        // The first body does not parse at all. The second is valid JSON but an array, which
        // covers routes that would go on to read fields from it.
        for (const char* body : {"{not json", "[1,2]"}) {
            const AccountReply r = send(method, path, std::string(body));
            EXPECT_EQ(r.status, 400) << method << " " << path << " " << body;
            // The type is tested first because looking up a text key in a JSON array is an error.
            EXPECT_TRUE(r.body.is_object() && r.body["error"].is_string()) << r.raw;
        }
    }
}

TEST_F(AccountRoutesTest, ContactsAreCreatedReadUpdatedAndDeleted) {
    // No type is given, so the reply shows the default, borrower.
    const AccountReply created = send("POST", "/api/contacts", json{{"name", "Ann"}, {"email", "ann@example.org"}, {"latitude", 1.5}});
    ASSERT_EQ(created.status, 201) << created.raw;
    EXPECT_EQ(created.body["message"], "Contact created successfully");
    const std::string id = created.body["contact"]["id"];
    EXPECT_EQ(created.body["contact"]["type"], "borrower");
    // A second contact of another type, so that the filter below has something to leave out.
    send("POST", "/api/contacts", json{{"name", "Lib"}, {"type", "library"}});

    EXPECT_EQ(send("GET", "/api/contacts").body["contacts"].size(), 2u);
    const AccountReply libraries = send("GET", "/api/contacts?type=library");
    ASSERT_EQ(libraries.body["contacts"].size(), 1u);
    EXPECT_EQ(libraries.body["contacts"][0]["name"], "Lib");
    EXPECT_EQ(send("GET", "/api/contacts/" + id).body["contact"]["email"], "ann@example.org");

    const AccountReply updated = send("PUT", "/api/contacts/" + id, json{{"name", "Anne"}});
    ASSERT_EQ(updated.status, 200) << updated.raw;
    EXPECT_EQ(updated.body["contact"]["name"], "Anne");
    EXPECT_EQ(updated.body["message"], "Contact updated successfully");

    struct Case {
        std::string method, path;
        json body;
        int status;
    };
    // A null body stands for a request without one. The cases cover a latitude of the wrong type,
    // an unknown id for reading and for updating, and a query value that is not a number.
    const Case refusals[] = {{"POST", "/api/contacts", json{{"name", "X"}, {"latitude", "north"}}, 400},
                             {"GET", "/api/contacts/missing", nullptr, 404},
                             {"PUT", "/api/contacts/missing", json{{"name", "X"}}, 404},
                             {"GET", "/api/contacts?library_id=abc", nullptr, 400}};
    for (const Case& c : refusals) {
        EXPECT_EQ(send(c.method, c.path, c.body.is_null() ? std::string() : c.body.dump()).status, c.status) << c.path;
    }
    EXPECT_EQ(send("DELETE", "/api/contacts/" + id).body["message"], "Contact deleted successfully");
    // Reading the contact again shows that the delete took effect, which the message alone does
    // not.
    EXPECT_EQ(send("GET", "/api/contacts/" + id).status, 404);
}

TEST_F(AccountRoutesTest, LoansAreCreatedListedByStatusAndReturned) {
    const std::string copy = addCopy("Dune");
    const std::string contact = send("POST", "/api/contacts", json{{"name", "Ann"}}).body["contact"]["id"];
    // An explicit null for the notes is accepted and means there are none. The due date, in
    // contrast, is required, as the next request shows.
    const json loan = {{"copy_id", copy}, {"contact_id", contact}, {"loan_date", "2026-06-01"}, {"due_date", "2026-06-21"}, {"notes", nullptr}};

    json noDue = loan;
    noDue.erase("due_date");
    const AccountReply refused = send("POST", "/api/loans", noDue);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body["error"], "due_date is required");
    // The refused request must not leave a row behind.
    EXPECT_EQ(rows("loans"), 0);

    const AccountReply created = send("POST", "/api/loans", loan);
    ASSERT_EQ(created.status, 201) << created.raw;
    EXPECT_EQ(created.body["message"], "Loan created successfully");
    const std::string id = created.body["loan"]["id"];
    EXPECT_EQ(send("POST", "/api/loans", loan).status, 400);  // the copy is out already

    const AccountReply active = send("GET", "/api/loans?status=active");
    ASSERT_EQ(active.body["loans"].size(), 1u);
    // A reference into the reply above, which therefore has to stay alive while the fields are
    // checked.
    const json& l = active.body["loans"][0];
    // The list calls it uuid where the create reply says id, and both must hold the same value.
    EXPECT_EQ(l["uuid"], id);
    EXPECT_EQ(l["book_title"], "Dune");
    EXPECT_EQ(l["contact_name"], "Ann");
    EXPECT_EQ(l["library_id"], 0);
    // The contact still has a book out, so deleting it is a conflict and the loan keeps its
    // borrower.
    EXPECT_EQ(send("DELETE", "/api/contacts/" + contact).status, 409);

    EXPECT_EQ(send("POST", "/api/loans/" + id + "/return").body["message"], "Loan returned successfully");
    // A loan can be returned once. The second attempt is refused and must not add a second
    // returned loan, which the counts below confirm.
    EXPECT_EQ(send("POST", "/api/loans/" + id + "/return").status, 400);
    EXPECT_TRUE(send("GET", "/api/loans?status=active").body["loans"].empty());
    EXPECT_EQ(send("GET", "/api/loans?status=returned").body["loans"].size(), 1u);
    EXPECT_EQ(send("GET", "/api/loans").body["loans"].size(), 1u);
}

TEST_F(AccountRoutesTest, SalesMarkTheCopySoldAndFeedTheStatistics) {
    // Asked for before the first sale, when the average has no sales to divide by and must come
    // out as 0. The comparison is by value, so 0 and 0.0 count as equal here.
    const json zero = send("GET", "/api/statistics/sales").body;
    EXPECT_EQ(zero, (json{{"total_sales", 0}, {"sales_count", 0}, {"total_revenue", 0.0}, {"average_price", 0.0}}));
    const std::string a = addCopy("A");
    const std::string b = addCopy("B");
    const AccountReply sold = send("POST", "/api/sales", json{{"copy_id", a}, {"sale_price", 4.0}, {"contact_id", nullptr}, {"notes", nullptr}});
    ASSERT_EQ(sold.status, 201) << sold.raw;
    EXPECT_TRUE(sold.body["sale"]["contact_id"].is_null());
    // The price is written as a whole number here and as 4.0 above, and both forms must be
    // accepted.
    send("POST", "/api/sales", json{{"copy_id", b}, {"sale_price", 8}, {"contact_id", nullptr}, {"notes", "cash"}});
    // The three refusals differ in status: 409 for a copy already sold, 404 for an unknown copy
    // and 400 for a missing price. Copy b is sold by now as well, so the last one also shows that
    // the body is checked before the state of the copy.
    EXPECT_EQ(send("POST", "/api/sales", json{{"copy_id", a}, {"sale_price", 1.0}}).status, 409);
    EXPECT_EQ(send("POST", "/api/sales", json{{"copy_id", "missing"}, {"sale_price", 1.0}}).status, 404);
    EXPECT_EQ(send("POST", "/api/sales", json{{"copy_id", b}}).status, 400);

    const json stats = send("GET", "/api/statistics/sales").body;
    EXPECT_EQ(stats["sales_count"], 2);
    EXPECT_EQ(stats["total_sales"], 2);
    // The accepted sales add up to 4 + 8 = 12, and 12 / 2 = 6 is the average. A refused sale that
    // had been counted would change these figures.
    EXPECT_DOUBLE_EQ(stats["total_revenue"].get<double>(), 12.0);
    EXPECT_DOUBLE_EQ(stats["average_price"].get<double>(), 6.0);
    auto db = _rt.database();
    core::DbSession s = db->session();
    // Read from the store and not through a route, to show that the sale changed the copy itself.
    EXPECT_EQ(core::CopiesStore(s).get(a).status, "sold");
}

TEST_F(AccountRoutesTest, SetupProfileAndRenameKeepWhatTheyDoNotChange) {
    // The optional fields are sent as explicit nulls, which setup has to treat as not given
    // instead of refusing them for their type.
    const json setupBody = {{"library_name", "Home"}, {"library_description", nullptr}, {"profile_type", "individual"},
                            {"theme", nullptr},       {"latitude", nullptr},            {"longitude", nullptr},
                            {"share_location", nullptr}};
    const AccountReply setup = send("POST", "/api/setup", setupBody);
    ASSERT_EQ(setup.status, 200) << setup.raw;
    EXPECT_EQ(setup.body["success"], true);
    EXPECT_TRUE(setup.body["user_id"].is_number_integer());
    EXPECT_TRUE(setup.body["library_id"].is_number_integer());
    EXPECT_EQ(send("POST", "/api/setup", json{{"library_name", ""}}).status, 400);

    const AccountReply profile = send("PUT", "/api/profile",
                               json{{"description", "Our books"},
                                    {"share_location", true},
                                    {"avatar_config", {{"style", "x"}}},
                                    {"api_keys", {{"google_books", "SECRET-KEY"}}},
                                    {"enabled_modules", {"gamification", "loans"}}});
    ASSERT_EQ(profile.status, 200) << profile.raw;
    // A text where a boolean belongs is refused. The config read further down still shows true, so
    // the refused body changed nothing.
    EXPECT_EQ(send("PUT", "/api/profile", json{{"share_location", "yes"}}).status, 400);

    // The rename body as the application sends it: nulls and empties elsewhere.
    const AccountReply renamed = send("POST", "/api/library/config",
                               json{{"name", "Shelves"}, {"description", nullptr}, {"profile_type", nullptr}, {"tags", json::array()},
                                    {"latitude", nullptr}, {"longitude", nullptr}});
    ASSERT_EQ(renamed.status, 200) << renamed.raw;
    // There is no name in this body, so it is refused as a whole. Its description must not be
    // stored, and the check for "Our books" below would reveal it.
    EXPECT_EQ(send("POST", "/api/library/config", json{{"description", "x"}}).status, 400);

    const AccountReply config = send("GET", "/api/config");
    ASSERT_EQ(config.status, 200);
    const json& c = config.body;
    // The new name has to appear under both keys, while the description, sharing and profile type
    // from the earlier requests survive the nulls of the rename.
    EXPECT_EQ(c["name"], "Shelves");
    EXPECT_EQ(c["library_name"], "Shelves");
    EXPECT_EQ(c["description"], "Our books");
    EXPECT_EQ(c["share_location"], true);
    // None of the requests set this, so the value is the default.
    EXPECT_EQ(c["show_borrowed_books"], true);
    EXPECT_EQ(c["profile_type"], "individual");
    EXPECT_EQ(c["avatar_config"]["style"], "x");
    EXPECT_EQ(c["enabled_modules"], (json{"gamification", "loans"}));
    // Just the presence of these keys is tested: they have to be there even when there is no value
    // to report.
    for (const char* key : {"latitude", "longitude", "relay_url", "mailbox_id", "relay_write_token", "ed25519_public_key",
                            "x25519_public_key", "library_uuid"}) {
        EXPECT_TRUE(c.contains(key)) << key;
    }
    // The search runs over the raw text, so a key leaking under any field name would be found.
    EXPECT_EQ(config.raw.find("SECRET-KEY"), std::string::npos);
    // Opens a new session per call and so reads what is stored now. On the way it also checks that
    // the key has not been written into the stored profile, where it would sit next to ordinary
    // profile data.
    const auto keys = [&] {
        auto db = _rt.database();
        core::DbSession s = db->session();
        EXPECT_EQ(core::meta::read(s, "profile_json").value_or("").find("SECRET-KEY"), std::string::npos);
        return core::SearchSettingsStore(s, db->path()).get().apiKeys;
    };
    // Fatal, because the next line dereferences the result.
    ASSERT_TRUE(keys().find("google_books"));
    EXPECT_EQ(*keys().find("google_books"), "SECRET-KEY");

    // Keys merge: a new one joins, an empty one goes, the others stay.
    send("PUT", "/api/profile", json{{"api_keys", {{"isbndb", "K2"}}}});
    // After the request above, both google_books and isbndb are stored. The empty text removes
    // google_books and leaves isbndb. The fallback preferences travel in the same body and must
    // not disturb the merge.
    send("PUT", "/api/profile", json{{"api_keys", {{"google_books", ""}}}, {"fallback_preferences", {{"bnf", false}}}});
    EXPECT_FALSE(keys().find("google_books"));
    ASSERT_TRUE(keys().find("isbndb"));
    EXPECT_EQ(send("PUT", "/api/profile", json{{"api_keys", "K"}}).status, 400);
}

TEST_F(AccountRoutesTest, UserStatusGoalAndLeaderboardHaveTheApplicationsShapes) {
    // One owned book, which is the 1 expected below as the collector track's current count.
    addCopy("Owned");
    const AccountReply status = send("GET", "/api/user/status");
    ASSERT_EQ(status.status, 200) << status.raw;
    const json& s = status.body;
    // The four tracks share one shape, so a key missing from a single track is caught.
    for (const char* track : {"collector", "reader", "lender", "cataloguer"}) {
        for (const char* key : {"level", "progress", "current", "next_threshold"}) EXPECT_TRUE(s["tracks"][track].contains(key));
    }
    EXPECT_EQ(s["tracks"]["collector"]["current"], 1);
    EXPECT_TRUE(s["recent_achievements"].is_array());
    for (const char* key : {"streak", "config", "level", "loans_count", "edits_count", "next_level_progress", "badge_url"}) {
        EXPECT_TRUE(s.contains(key)) << key;
    }

    EXPECT_EQ(send("PUT", "/api/user/config", json{{"reading_goal_yearly", 24}}).body["message"], "Config updated successfully");
    // Read back through another route, so the goal must have been stored and not just echoed.
    EXPECT_EQ(send("GET", "/api/user/status").body["config"]["reading_goal_yearly"], 24);
    EXPECT_EQ(send("PUT", "/api/user/config", json{{"reading_goal_yearly", "many"}}).status, 400);

    const json board = send("GET", "/api/gamification/leaderboard").body;
    // Plain reading carries no refresh time. That key appears in the reply to a refresh, which is
    // how the two are told apart.
    EXPECT_FALSE(board.contains("last_refreshed"));
    // The library has no peers here, so the board holds its own entry alone, marked as its own and
    // without a peer id.
    ASSERT_EQ(board["collector"].size(), 1u);
    EXPECT_EQ(board["collector"][0]["is_self"], true);
    EXPECT_TRUE(board["collector"][0]["peer_id"].is_null());
    EXPECT_TRUE(send("POST", "/api/gamification/refresh-leaderboard").body.contains("last_refreshed"));

    // The list sent here replaces the enabled modules. It leaves out gamification, which turns the
    // feature off. The checks above ran with no list sent, so the feature is on by default.
    send("PUT", "/api/profile", json{{"enabled_modules", {"loans"}}});
    // The user status is refused as well, although its path does not mention gamification.
    for (const auto& [method, path] : {std::pair{"GET", "/api/gamification/leaderboard"},
                                       std::pair{"POST", "/api/gamification/refresh-leaderboard"},
                                       std::pair{"GET", "/api/user/status"}}) {
        const AccountReply off = send(method, path);
        EXPECT_EQ(off.status, 403) << path;
        EXPECT_EQ(off.body["error"], "gamification is disabled") << path;
    }
}

TEST_F(AccountRoutesTest, AContactNeedsAFirstOrAFamilyName) {
    struct Case {
        json body;
        int status;
    };
    // The name field alone holds the family name, and either name is enough. Blanks and tabs count
    // as empty, so the fourth case fails although both fields are present. A missing field and an
    // empty one are refused alike.
    const Case cases[] = {{json{{"first_name", "Ann"}}, 201},
                          {json{{"name", ""}, {"first_name", "Ann"}}, 201},
                          {json{{"name", "Smith"}}, 201},
                          {json{{"name", " "}, {"first_name", "\t"}}, 400},
                          {json{{"name", ""}}, 400},
                          {json::object(), 400}};
    for (const Case& c : cases) {
        const AccountReply r = send("POST", "/api/contacts", c.body);
        EXPECT_EQ(r.status, c.status) << c.body.dump() << " " << r.raw;
        if (c.status == 400) {
            EXPECT_EQ(r.body["error"], "Contact name must not be empty") << c.body.dump();
        }
    }
    // The first two cases both store Ann with an empty name, so it does not matter which of them
    // the list puts first. The name comes back as an empty text and not as null.
    const json firstOnly = send("GET", "/api/contacts").body["contacts"][0];
    EXPECT_EQ(firstOnly["first_name"], "Ann");
    EXPECT_EQ(firstOnly["name"], "");
}

// Whether `keys` ("name" texts) appear in `raw` one after the other, in this order.
bool inOrder(const std::string& raw, std::initializer_list<const char*> keys) {
    // Where the last match began. In {"a":1,"b":2} it moves from 1 for a to 7 for b, and asking
    // for b and then a fails because no a follows position 7.
    size_t at = 0;
    for (const char* key : keys) {
        // The quotes and the colon are part of the search text, so level does not match inside
        // next_level_progress. The search starts at the previous match and not behind it, so do
        // not list the same key twice in a row.
        at = raw.find(std::string("\"") + key + "\":", at);
        if (at == std::string::npos) return false;
    }
    return true;
}

TEST_F(AccountRoutesTest, StatusAndLeaderboardKeysComeInTheirFixedOrder) {
    // The raw text is needed because the JSON type used here sorts object keys when it parses,
    // which would hide the order the server wrote.
    const std::string status = send("GET", "/api/user/status").raw;
    // Some keys come twice: the second current belongs to the streak and the second level to the
    // top-level object. Keys of the later tracks are left out, as they would repeat those of the
    // collector.
    EXPECT_TRUE(inOrder(status, {"tracks", "collector", "level", "progress", "current", "next_threshold", "reader",
                                 "lender", "cataloguer", "streak", "current", "longest", "recent_achievements",
                                 "config", "achievements_style", "reading_goal_yearly", "reading_goal_progress",
                                 "total_books_read", "level", "loans_count", "edits_count", "next_level_progress",
                                 "badge_url"}))
        << status;
    // The refresh reply is used because it includes last_refreshed, which has to come last.
    const std::string board = send("POST", "/api/gamification/refresh-leaderboard").raw;
    EXPECT_TRUE(inOrder(board, {"collector", "library_name", "level", "current", "is_self", "peer_id", "reader",
                                "lender", "cataloguer", "last_refreshed"}))
        << board;
    // Matches from the first character, so it also fixes the compact form without spaces and
    // collector as the first track.
    EXPECT_EQ(board.rfind("{\"collector\":[{\"library_name\":", 0), 0u) << board;
}

TEST_F(AccountRoutesTest, ExportImportAndResetRoundTrip) {
    addCopy("Dune");
    // The title holds the separator and quotation marks, the two things that force a CSV field to
    // be quoted.
    addCopy("Emma; or \"the novel\"");
    send("POST", "/api/setup", json{{"library_name", "Home"}});
    send("POST", "/api/contacts", json{{"name", "Ann"}});

    const AccountReply exported = send("GET", "/api/export");
    ASSERT_EQ(exported.status, 200);
    EXPECT_EQ(exported.body["format"], "shelvio-export");
    ASSERT_EQ(exported.body["books"].size(), 2u);
    const AccountReply csv = send("GET", "/api/export/csv");
    // Compares the text before the first CRLF, including the three bytes of the UTF-8 byte order
    // mark. A hex escape runs on over following hex digits: it ends here because t is not one, so
    // a first column starting with a to f would need a split literal.
    EXPECT_EQ(csv.raw.substr(0, csv.raw.find("\r\n")), "\xEF\xBB\xBFtitle;authors;isbn;publisher;publication_year;language;"
                                                      "ownership_status;reading_status;user_rating;price;tags;added_at");
    // The field is wrapped in quotation marks and the inner ones are doubled, so the semicolon in
    // the title does not split it.
    EXPECT_NE(csv.raw.find("\"Emma; or \"\"the novel\"\"\""), std::string::npos);

    const AccountReply reset = send("POST", "/api/reset");
    ASSERT_EQ(reset.status, 200) << reset.raw;
    EXPECT_EQ(reset.body, (json{{"success", true}, {"message", "All data has been reset"}}));
    for (const char* table : {"books", "copies", "contacts"}) EXPECT_EQ(rows(table), 0) << table;
    EXPECT_TRUE(send("GET", "/api/config").body["name"].is_null());
    // The reset does not leave this table empty: one row of settings has to exist afterwards.
    EXPECT_EQ(rows("loan_settings"), 1);

    struct Case {
        json body;
        int status;
    };
    // A document that is not a usable export gets 422: a foreign format, version 99, or no books
    // list. The last case has a books list but a number as the title, so it is taken for an export
    // with bad content and gets 400.
    const Case incompatible[] = {{json{{"format", "other"}, {"books", json::array()}}, 422},
                                 {json{{"format", "shelvio-export"}, {"version", 99}, {"books", json::array()}}, 422},
                                 {json{{"items", json::array()}}, 422},
                                 {json{{"books", {{{"title", 5}}}}}, 400}};
    for (const Case& c : incompatible) EXPECT_EQ(send("POST", "/api/import", c.body).status, c.status) << c.body.dump();
    // Checked after the refusals together, so a book stored by any one of them would show.
    EXPECT_EQ(rows("books"), 0);

    // The exported text is sent back byte for byte. The tables were emptied in between, so the two
    // books counted below must come from the import.
    const AccountReply imported = send("POST", "/api/import", exported.raw);
    ASSERT_EQ(imported.status, 200) << imported.raw;
    EXPECT_EQ(imported.body["imported"], 2);
    EXPECT_EQ(rows("books"), 2);
}

}  // namespace
