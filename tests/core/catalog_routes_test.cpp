// The catalogue routes of the core's HTTP server, over real sockets on 127.0.0.1 against a
// temporary database, with the public book services played by local fake servers.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/db/database.h"
#include "core/db/search_settings_store.h"
#include "core/http/http_server.h"
#include "core/ops/ops.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"
#include "metadata_fake_sources.h"

namespace {

using nlohmann::json;
using metadata_test::FakeReply;
using metadata_test::FakeSource;

// What a test sees of one HTTP exchange. A status of 0 means no reply arrived at all, and a body
// that was not JSON is held as a discarded value, for which is_object() is false. Only send()
// fills the notices; importFile() leaves them empty.
struct CatalogReply {
    int status = 0;
    json body;
    std::string notices;
};

// Each test gets its own runtime, database file, server and client, so books made in one test are
// not there in the next. Tests talk to the server through send() and importFile(), and reach into
// the runtime directly only to store search settings.
class CatalogRoutesTest : public ::testing::Test {
protected:
    void SetUp() override {
        _rt.setPostFn(&core_test::MessageLog::post);
        _rt.openDatabase(_dir.path() / "library.sqlite");
        _rt.httpServer().setBindHost("127.0.0.1");
        // Port 0 asks the system for a free one; start() hands back the port really bound, which
        // the client needs.
        const uint16_t port = _rt.httpServer().start(0);
        _client = std::make_unique<httplib::Client>("127.0.0.1", port);
        // The client presents the owner's secret on all its requests, so these tests see the
        // routes as the owner does.
        _client->set_bearer_token_auth(_rt.httpServer().ownerSecret());
        // Thirty seconds and no microseconds: a route that never answers ends as a failed result,
        // which send() reports, instead of hanging the run.
        _client->set_read_timeout(30, 0);
    }
    void TearDown() override {
        // The client goes first, so it holds no connection while the server shuts down.
        _client.reset();
        _rt.shutdown();
    }

    // Any method other than GET, POST, PUT and PATCH is sent as DELETE, so a misspelt name in a
    // case table would delete. The body is dropped for GET and DELETE. With no reply the test is
    // marked failed and status 0 returned, which lets the caller go on to its own checks.
    CatalogReply send(const std::string& method, const std::string& path, const std::string& body = "") {
        httplib::Result r = method == "GET"      ? _client->Get(path)
                            : method == "POST"   ? _client->Post(path, body, "application/json")
                            : method == "PUT"    ? _client->Put(path, body, "application/json")
                            : method == "PATCH"  ? _client->Patch(path, body, "application/json")
                                                 : _client->Delete(path);
        CatalogReply out;
        if (!r) {
            ADD_FAILURE() << method << " " << path << ": no reply";
            return out;
        }
        out.status = r->status;
        // With exceptions off, text that is not JSON gives a discarded value instead of throwing
        // here, so the caller's message can still show the status.
        out.body = json::parse(r->body, nullptr, false);
        // An absent header reads as an empty string, so "" means that no notice was sent.
        out.notices = r->get_header_value("x-shelvio-notices");
        return out;
    }

    // Returns the new book's id. The status check does not stop the test, and an object without an
    // id gives an empty string, so a caller that builds paths from the id may want to assert on it
    // first.
    std::string createBook(const json& book) {
        const CatalogReply r = send("POST", "/api/books", book.dump());
        EXPECT_EQ(r.status, 201) << r.body;
        return r.body.value("id", "");
    }

    // Posts the content as a multipart form with one part named "file". The content type is the
    // same for all formats, so the file name and the bytes are all that tell the server what it
    // was given. Unless a test passes its own query, the books are imported as owned.
    CatalogReply importFile(const std::string& collectionId, const std::string& fileName, const std::string& content,
                     const std::string& query = "?owned=true") {
        const httplib::MultipartFormDataItems items = {{"file", content, fileName, "application/octet-stream"}};
        httplib::Result r = _client->Post("/api/collections/" + collectionId + "/books" + query, items);
        CatalogReply out;
        if (!r) {
            ADD_FAILURE() << "import " << fileName << ": no reply";
            return out;
        }
        out.status = r->status;
        out.body = json::parse(r->body, nullptr, false);
        return out;
    }

    std::string createCollection(const std::string& name) {
        const CatalogReply r = send("POST", "/api/collections", json{{"name", name}}.dump());
        EXPECT_EQ(r.status, 201) << r.body;
        return r.body.value("id", "");
    }

    // Takes the "total" of the unfiltered list, not the length of the returned page. A reply
    // without it gives -1, which no expected count can equal.
    int64_t bookCount() { return send("GET", "/api/books").body.value("total", int64_t{-1}); }

    // Maps source names to base URLs and must run before the request that is to use them. A failed
    // assertion leaves only this helper, not the calling test, though the test is still marked
    // failed.
    void pointSourcesAt(const json& urls) { ASSERT_EQ(send("PUT", "/api/integrations/sources", urls.dump()).status, 200); }

    // Declared before the runtime and so destroyed after it: the directory must outlive the
    // database opened inside it.
    core_test::TempDir _dir;
    core::Runtime _rt{core_test::allOps(), 2};
    std::unique_ptr<httplib::Client> _client;
};

TEST_F(CatalogRoutesTest, BookLifeCycleKeepsWhatAnEditLeavesOut) {
    // Year and page count are sent as text on purpose: "circa 1965" must be stored as the number
    // 1965 and "412" as 412.
    const std::string id = createBook({{"title", "Dune"},
                                       {"author", "Frank Herbert"},
                                       {"isbn", "9780441013593"},
                                       {"subjects", {"Fiction > SF"}},
                                       {"publication_year", "circa 1965"},
                                       {"page_count", "412"},
                                       {"owned", true}});
    ASSERT_FALSE(id.empty());

    CatalogReply got = send("GET", "/api/books/" + id);
    ASSERT_EQ(got.status, 200);
    EXPECT_EQ(got.body["publication_year"], 1965);
    EXPECT_EQ(got.body["page_count"], 412);
    EXPECT_EQ(got.body["subjects"], json::array({"Fiction > SF"}));

    // A PUT merges. The title and ISBN are not in the body and must stay, while an explicit null
    // clears the author, so leaving a key out and sending null are different requests.
    const CatalogReply edited = send("PUT", "/api/books/" + id, json{{"reading_status", "read"}, {"author", nullptr}}.dump());
    ASSERT_EQ(edited.status, 200) << edited.body;
    EXPECT_EQ(edited.body["title"], "Dune");
    EXPECT_EQ(edited.body["isbn"], "9780441013593");
    EXPECT_EQ(edited.body["reading_status"], "read");
    EXPECT_TRUE(edited.body["author"].is_null());

    // The title filter takes a fragment in any case: "dun" finds "Dune".
    const CatalogReply listed = send("GET", "/api/books?title=dun");
    ASSERT_EQ(listed.status, 200);
    ASSERT_EQ(listed.body["books"].size(), 1u);
    // The subject was stored as the path "Fiction > SF", and its last part alone is enough to find
    // the book.
    EXPECT_EQ(send("GET", "/api/books?tag=SF").body["total"], 1);
    EXPECT_EQ(send("GET", "/api/books?title=zzz").body["books"], json::array());

    EXPECT_EQ(send("DELETE", "/api/books/" + id).status, 200);
    EXPECT_EQ(send("GET", "/api/books/" + id).status, 404);
    // Deleting twice is not a silent success: the second call finds nothing and says so.
    EXPECT_EQ(send("DELETE", "/api/books/" + id).status, 404);
}

// Every refused request names its fault and leaves the library unchanged.
TEST_F(CatalogRoutesTest, RefusedRequestsWriteNothing) {
    // Stored with hyphens so that the 409 cases below can use other spellings. 9782070360024 is
    // the same number without them, and 2070360024 is its ten-digit form: the shared digits
    // 207036002 followed by a check digit, which is 4 in both.
    const std::string book = createBook({{"title", "Kept"}, {"isbn", "978-2-07-036002-4"}});
    // The count is read, not assumed, so the comparison at the end holds however many copies a new
    // book starts with.
    const std::string copies = std::to_string(send("GET", "/api/books/" + book + "/copies").body["total"].get<int>());
    struct Case {
        const char* method;
        std::string path;
        std::string body;
        int status;
        // A fragment the error text must contain. Where a field is at fault it includes the
        // quotation marks, so the message has to name the field and not merely use the word.
        const char* errorPart;
    };
    // Bodies that cannot be parsed or have a wrong type give 400, unknown ids in most cases 404,
    // and a second book with the same ISBN 409. The exception is library_id: 7 has the right type
    // but names no library and gives 400, as does "1", which is text. Field cases for new books
    // carry a valid title, so only the field under test can be the cause.
    const Case cases[] = {
        {"POST", "/api/books", "{not json", 400, "invalid JSON"},
        {"POST", "/api/books", "[1, 2]", 400, "JSON object"},
        {"POST", "/api/books", R"({"title": 5})", 400, "\"title\""},
        {"POST", "/api/books", R"({"title": "T", "owned": "yes"})", 400, "\"owned\""},
        {"POST", "/api/books", R"({"title": "T", "subjects": ["a", 1]})", 400, "\"subjects\""},
        {"POST", "/api/books", R"({"title": "T", "price": "12"})", 400, "\"price\""},
        {"POST", "/api/books", R"({"title": "T", "publication_year": true})", 400, "\"publication_year\""},
        // One edition, one book: its ISBN in either spelling is the library's already.
        {"POST", "/api/books", R"({"title": "Again", "isbn": "9782070360024"})", 409, "ISBN 9782070360024 is already in the library"},
        {"POST", "/api/books", R"({"title": "Again", "isbn": "2070360024", "owned": false})", 409, "already in the library"},
        {"PUT", "/api/books/" + book, R"({"isbn": 9780})", 400, "\"isbn\""},
        {"PUT", "/api/books/no-such-book", R"({"title": "X"})", 404, "Book not found"},
        {"PATCH", "/api/books/reorder", R"({"book_ids": "x"})", 400, "\"book_ids\""},
        {"PATCH", "/api/books/reorder", R"({"book_ids": ["no-such-book"]})", 404, "Book not found"},
        {"POST", "/api/copies", R"({"book_id": "no-such-book"})", 404, "Book not found"},
        {"POST", "/api/copies", R"({"book_id": ")" + book + R"(", "library_id": 7})", 400, "does not exist"},
        {"POST", "/api/copies", R"({"book_id": ")" + book + R"(", "library_id": "1"})", 400, "\"library_id\""},
        {"PUT", "/api/copies/no-such-copy", R"({"status": "lost"})", 404, "Copy not found"},
        {"GET", "/api/books/no-such-book/copies", "", 404, "Book not found"},
        {"POST", "/api/tags", R"({"parent_id": null})", 400, "\"name\""},
        {"POST", "/api/tags", R"({"name": "Child", "parent_id": "no-such-shelf"})", 404, "Shelf not found"},
        {"DELETE", "/api/tags/no-such-shelf", "", 404, "Shelf not found"},
        {"POST", "/api/collections", R"({"name": 3})", 400, "\"name\""},
        {"DELETE", "/api/collections/no-such-collection", "", 404, "Collection not found"},
        {"POST", "/api/collections/no-such-collection/books/" + book, "", 404, "Collection not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body);
        const CatalogReply r = send(c.method, c.path, c.body);
        EXPECT_EQ(r.status, c.status) << r.body;
        // The is_object() test comes first so that "error" is never looked up in a list or a
        // discarded value. It is an assertion because the next line converts the field to a
        // string.
        ASSERT_TRUE(r.body.is_object() && r.body["error"].is_string()) << r.body;
        EXPECT_NE(r.body["error"].get<std::string>().find(c.errorPart), std::string::npos) << r.body;
    }
    // The checks run once, after all the cases, so a stray write by any of them shows here: an
    // extra book, a changed title, a copy, a shelf or a collection.
    EXPECT_EQ(bookCount(), 1);
    EXPECT_EQ(send("GET", "/api/books/" + book).body["title"], "Kept");
    EXPECT_EQ(std::to_string(send("GET", "/api/books/" + book + "/copies").body["total"].get<int>()), copies);
    EXPECT_EQ(send("GET", "/api/books/tags").body, json::array());
    EXPECT_EQ(send("GET", "/api/collections").body, json::array());
}

TEST_F(CatalogRoutesTest, CopiesGoToTheDefaultLibraryAndFollowTheirBook) {
    const std::string book = createBook({{"title", "Lent"}});
    // A null library_id is accepted and means the default library, whose id is 1.
    const CatalogReply created = send("POST", "/api/copies",
                               json{{"book_id", book}, {"library_id", nullptr}, {"is_temporary", false}, {"status", "available"}}.dump());
    ASSERT_EQ(created.status, 201) << created.body;
    const json copy = created.body["copy"];
    EXPECT_EQ(copy["library_id"], 1);
    EXPECT_EQ(copy["book_id"], book);
    const std::string copyId = copy["id"];

    const CatalogReply borrowed = send("POST", "/api/copies",
                                json{{"book_id", book}, {"library_id", 1}, {"status", "borrowed"},
                                     {"lender_display_name", "Ann"}}.dump());
    ASSERT_EQ(borrowed.status, 201);

    const CatalogReply listed = send("GET", "/api/books/" + book + "/copies");
    // Two copies were posted and two are listed, so a book created without "owned" brings no copy
    // of its own.
    EXPECT_EQ(listed.body["total"], 2);

    const CatalogReply updated = send("PUT", "/api/copies/" + copyId, json{{"notes", "signed"}}.dump());
    ASSERT_EQ(updated.status, 200);
    EXPECT_EQ(updated.body["copy"]["notes"], "signed");
    // Copies merge like books: a PUT with only notes leaves the status as it was.
    EXPECT_EQ(updated.body["copy"]["status"], "available");

    // Of the two copies only the borrowed one is listed, and its entry carries the book's title
    // beside the lender's name.
    const CatalogReply lent = send("GET", "/api/copies/borrowed");
    ASSERT_EQ(lent.body["loans"].size(), 1u);
    EXPECT_EQ(lent.body["loans"][0]["lender_display_name"], "Ann");
    EXPECT_EQ(lent.body["loans"][0]["title"], "Lent");

    EXPECT_EQ(send("DELETE", "/api/copies/" + copyId).status, 200);
    EXPECT_EQ(send("GET", "/api/books/" + book + "/copies").body["total"], 1);
}

TEST_F(CatalogRoutesTest, ShelvesCarryTheirPathAndCollectionsTheirOrigin) {
    const CatalogReply parent = send("POST", "/api/tags", json{{"name", "Fiction"}, {"parent_id", nullptr}}.dump());
    ASSERT_EQ(parent.status, 201) << parent.body;
    const std::string parentId = parent.body["tag"]["id"];
    const CatalogReply child = send("POST", "/api/tags", json{{"name", "Poetry"}, {"parent_id", parentId}}.dump());
    ASSERT_EQ(child.status, 201);
    // The path holds the shelves above, not the shelf itself: Poetry under Fiction has the path
    // "Fiction".
    EXPECT_EQ(child.body["tag"]["path"], "Fiction");
    // A shelf may share its parent's name, giving Fiction > Poetry > Poetry.
    EXPECT_EQ(send("POST", "/api/tags", json{{"name", "Poetry"}, {"parent_id", child.body["tag"]["id"]}}.dump()).status, 201);
    // Poetry lies under Fiction, so putting Fiction under Poetry would close a loop and cut both
    // off from the top level.
    const CatalogReply moved = send("PUT", "/api/tags/" + parentId, json{{"name", "Fiction"}, {"parent_id", child.body["tag"]["id"]}}.dump());
    EXPECT_EQ(moved.status, 400) << moved.body;

    const CatalogReply shelves = send("GET", "/api/books/tags");
    ASSERT_EQ(shelves.body.size(), 3u);

    const CatalogReply collection = send("POST", "/api/collections",
                                  json{{"name", "Classics"}, {"description", nullptr}, {"source", "curated:classics"}}.dump());
    ASSERT_EQ(collection.status, 201) << collection.body;
    EXPECT_EQ(collection.body["source"], "curated:classics");
    const std::string book = createBook({{"title", "Iliad"}});
    const std::string cid = collection.body["id"];
    // Adding is repeatable: 201 when the book joins the collection, 200 when it is already there,
    // and the total below stays at 1.
    EXPECT_EQ(send("POST", "/api/collections/" + cid + "/books/" + book).status, 201);
    EXPECT_EQ(send("POST", "/api/collections/" + cid + "/books/" + book).status, 200);
    const CatalogReply all = send("GET", "/api/collections");
    ASSERT_EQ(all.body.size(), 1u);
    EXPECT_EQ(all.body[0]["total_books"], 1);
    EXPECT_EQ(send("DELETE", "/api/collections/" + cid).status, 200);
}

// Each format adds the library's matching books and creates the others; rows that name no book
// are reported, not imported.
TEST_F(CatalogRoutesTest, ImportAddsMatchedAndNewBooksToTheCollection) {
    // Each file below names this book by its ISBN, in one spelling or another, so each must match
    // it instead of creating a second Dune.
    createBook({{"title", "Dune"}, {"author", "Frank Herbert"}, {"isbn", "9780441013593"}});
    struct Case {
        const char* fileName;
        std::string content;
        // Matched and created books together. In list.txt the ISBN line matches Dune and
        // "Foundation", trimmed of its spaces, is created, which makes 2; the blank line counts as
        // nothing.
        int64_t imported;
        // Entries that give no book. In list.json the object and the ISBN string are both accepted
        // forms, so only the bare number 5 is an error.
        size_t errors;
        const char* createdTitle;
    };
    // The CSV packs several reading rules together: a byte order mark before the header,
    // semicolons as separators, CRLF line ends, and a quoted field holding a semicolon and doubled
    // quotes, which reads as Petit; "Prince". 0-441-01359-7 is the ten-digit form of Dune's ISBN.
    // The two errors are 12345, which is no ISBN, and 9780306406157, which is well formed but has
    // no title and is not in the library. The blank last row is ignored.
    const Case cases[] = {
        {"list.csv",
         "\xEF\xBB\xBFTitle;Author;ISBN\r\nDune;;0-441-01359-7\r\n\"Petit; \"\"Prince\"\"\";Saint-Exup\xC3\xA9ry;\r\n"
         ";;12345\r\n;;9780306406157\r\n\r\n",
         2, 2, "Petit; \"Prince\""},
        {"list.txt", "9780441013593\n  Foundation  \n\n", 2, 0, "Foundation"},
        {"list.json", R"({"books": [{"title": "Emma", "author": "Jane Austen"}, "978-0-441-01359-3", 5]})", 2, 1, "Emma"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        const std::string cid = createCollection(c.fileName);
        // Read again for each file, because the one before has left a new book behind.
        const int64_t before = bookCount();
        const CatalogReply r = importFile(cid, c.fileName, c.content);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.body["imported"], c.imported);
        ASSERT_TRUE(r.body["errors"].is_array());
        EXPECT_EQ(r.body["errors"].size(), c.errors) << r.body;
        // One more, not two: the matched book must not be created again.
        EXPECT_EQ(bookCount(), before + 1);
        const json books = send("GET", "/api/books").body["books"];
        const auto created = std::find_if(books.begin(), books.end(), [&](const json& b) { return b["title"] == c.createdTitle; });
        ASSERT_NE(created, books.end()) << books;
        EXPECT_EQ((*created)["owned"], true);
        // The same file again finds every book it named already in the collection.
        const CatalogReply again = importFile(cid, c.fileName, c.content);
        // The created book must now be matched as well, and by its title, since neither
        // "Foundation" nor the new CSV row carries an ISBN.
        EXPECT_EQ(again.body["imported"], 0);
        EXPECT_EQ(bookCount(), before + 1);
    }
    // Each collection ends with two books, Dune and the one its own file created, even after the
    // second import.
    for (const json& collection : send("GET", "/api/collections").body) EXPECT_EQ(collection["total_books"], 2);
}

TEST_F(CatalogRoutesTest, RefusedImportsWriteNothing) {
    const std::string cid = createCollection("Target");
    struct Case {
        std::string collection;
        const char* fileName;
        std::string content;
        const char* query;
        int status;
        const char* errorPart;
    };
    // Each case has one fault. The byte C0 can never occur in UTF-8; the large file is one byte
    // over 5 MiB, at 5242881 bytes, so it marks the exact limit. The last two send a file that
    // would be accepted and fail on the query value or the collection alone.
    const Case cases[] = {
        {cid, "list.csv", "Name;Year\nDune;1965\n", "", 400, "\"title\" column"},
        {cid, "list.json", "{\"title\": \"Dune\"}", "", 400, "list of books"},
        {cid, "list.json", "[{", "", 400, "not valid JSON"},
        {cid, "list.xlsx", "PK", "", 400, "unsupported file type"},
        {cid, "list.txt", "Dune \xC0\n", "", 400, "UTF-8"},
        {cid, "list.txt", std::string(5 * 1024 * 1024 + 1, 'a'), "", 400, "too large"},
        {cid, "list.txt", "Dune\n", "?owned=yes", 400, "\"owned\""},
        {"no-such-collection", "list.txt", "Dune\n", "", 404, "Collection not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fileName) + " " + c.query);
        // The query is passed even when empty, which replaces the helper's default of
        // "?owned=true".
        const CatalogReply r = importFile(c.collection, c.fileName, c.content, c.query);
        EXPECT_EQ(r.status, c.status) << r.body;
        ASSERT_TRUE(r.body.is_object() && r.body["error"].is_string()) << r.body;
        EXPECT_NE(r.body["error"].get<std::string>().find(c.errorPart), std::string::npos) << r.body;
    }
    const CatalogReply noFile = send("POST", "/api/collections/" + cid + "/books", "{}");
    EXPECT_EQ(noFile.status, 415) << noFile.body;  // not a form: refused before it is read
    EXPECT_EQ(bookCount(), 0);
    EXPECT_EQ(send("GET", "/api/collections").body[0]["total_books"], 0);
}

// The owned catalogue pages as other libraries read it: never a private or a not-owned book.
// What callers off this machine reach is the caller rule's (peers_test.cpp).
TEST_F(CatalogRoutesTest, OwnedCataloguePagesWithoutPrivateBooks) {
    createBook({{"title", "First"}, {"owned", true}});
    createBook({{"title", "Second"}, {"owned", true}, {"private", true}});
    createBook({{"title", "Third"}, {"owned", true}});
    createBook({{"title", "Not owned"}, {"owned", false}});
    // Two of the four books qualify. Pages count from 1, so page 2 with a limit of 1 holds the
    // second of them, while the total still counts both.
    const CatalogReply paged = send("GET", "/api/books?owned_only=true&limit=1&page=2");
    EXPECT_EQ(paged.body["total"], 2);
    ASSERT_EQ(paged.body["books"].size(), 1u);
    EXPECT_EQ(send("GET", "/api/books?limit=x").status, 400);
    // Without the filter the owner sees all four, the private one included.
    EXPECT_EQ(send("GET", "/api/books").body["total"], 4);
}

TEST_F(CatalogRoutesTest, ReorderSetsTheListOrder) {
    const std::string a = createBook({{"title", "A"}});
    const std::string b = createBook({{"title", "B"}});
    // B before A is the reverse of both title order and creation order.
    ASSERT_EQ(send("PATCH", "/api/books/reorder", json{{"book_ids", {b, a}}}.dump()).status, 200);
    const json books = send("GET", "/api/books").body["books"];
    ASSERT_EQ(books.size(), 2u);
    EXPECT_EQ(books[0]["id"], b);
    EXPECT_EQ(books[1]["id"], a);
}

TEST_F(CatalogRoutesTest, LookupAsksTheSourcesAndCleansThePath) {
    // The source knows the book only under the bare 13-digit key, so a 200 below shows that
    // hyphens, slash and question mark were removed before the source was asked.
    FakeSource openLibrary([](const httplib::Request& req) {
        if (req.get_param_value("bibkeys") == "ISBN:9782070408504") {
            return FakeReply{200, R"({"ISBN:9782070408504": {"title": "L'Étranger", "authors": [{"name": "Albert Camus"}],
                "publishers": [{"name": "Gallimard"}], "publish_date": "1972", "number_of_pages": 186,
                "cover": {"large": "http://covers.example/l.jpg"}}})"};
        }
        // An empty object is a real answer, "no such book", and leads to 404. A source that cannot
        // be reached is a different case.
        return FakeReply{200, "{}"};
    });
    // Inventaire is down throughout, so one source's answer has to be enough, for a found book and
    // for a 404 alike.
    pointSourcesAt({{"openlibrary", openLibrary.url()}, {"inventaire", metadata_test::unreachableUrl()}});

    struct Case {
        std::string path;
        int status;
    };
    // %2F and %3F decode to "978/2070408504?", which must clean up to 9782070408504. 9780000000002
    // has a correct check digit but is unknown to the source, while 12 is too short for an ISBN;
    // both give 404.
    const Case cases[] = {
        {"/api/lookup/9782070408504?lang=fr,en", 200},
        {"/api/lookup/978-2-07-040850-4", 200},
        {"/api/lookup/978%2F2070408504%3F", 200},  // a "/" and a "?" typed into the ISBN
        {"/api/lookup/9780000000002", 404},
        {"/api/lookup/12", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const CatalogReply r = send("GET", c.path);
        ASSERT_EQ(r.status, c.status) << r.body;
        if (c.status != 200) continue;
        EXPECT_EQ(r.body["title"], "L'Étranger");
        EXPECT_EQ(r.body["authors"], json::array({"Albert Camus"}));
        EXPECT_EQ(r.body["publisher"], "Gallimard");
        // The source sends the date as text, and the reply must carry the year as a number.
        EXPECT_EQ(r.body["publication_year"], 1972);
        EXPECT_EQ(r.body["page_count"], 186);
        EXPECT_EQ(r.body["cover_url"], "http://covers.example/l.jpg");
    }
}

TEST_F(CatalogRoutesTest, LookupWithEverySourceDownIsNoAnswer) {
    // With nobody left to ask, the route must not claim that the book does not exist: 502 here,
    // against 404 when a source answers and has no match.
    pointSourcesAt({{"openlibrary", metadata_test::unreachableUrl()}, {"inventaire", metadata_test::unreachableUrl()}});
    EXPECT_EQ(send("GET", "/api/lookup/9782070408504").status, 502);
}

TEST_F(CatalogRoutesTest, UnifiedSearchSendsTheQuotaNotice) {
    FakeSource openLibrary([](const httplib::Request&) {
        return FakeReply{200, R"({"docs": [{"title": "Dune", "author_name": ["Frank Herbert"], "first_publish_year": 1965,
            "isbn": ["0441013597", "9780441013593"], "cover_i": 42, "language": ["eng"]}]})"};
    });
    // Status 429 stands for a used-up quota. It must not fail the search, only add a notice to the
    // results of the others.
    FakeSource google([](const httplib::Request&) { return FakeReply{429, R"({"error": {"message": "Quota exceeded"}})"}; });
    pointSourcesAt({{"openlibrary", openLibrary.url()},
                    {"openlibrary_covers", "http://covers.test"},
                    {"inventaire", metadata_test::unreachableUrl()},
                    {"google_books", google.url()}});
    // Google Books on, with a key.
    corewire::CoreSearchSettings settings;
    settings.fallbackPreferences.set("google_books", true);
    settings.apiKeys.set("google_books", "k-123");
    {
        // The inner block closes the session, and then releases the database handle, before the
        // search request is sent.
        auto db = _rt.database();
        core::DbSession s = db->session();
        core::SearchSettingsStore(s, db->path()).set(settings);
    }

    const CatalogReply r = send("GET", "/api/integrations/search_unified?title=dune&lang=en");
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_EQ(r.body.size(), 1u);
    EXPECT_EQ(r.body[0]["title"], "Dune");
    EXPECT_EQ(r.body[0]["author"], "Frank Herbert");
    // The source lists a ten-digit and a 13-digit ISBN, and the 13-digit one is reported although
    // it comes second.
    EXPECT_EQ(r.body[0]["isbn"], "9780441013593");
    EXPECT_EQ(r.body[0]["source"], "openlibrary");
    // The source's three-letter "eng" is turned into the two-letter code.
    EXPECT_EQ(r.body[0]["language"], "en");
    // Built from the covers address set above and the cover number 42.
    EXPECT_EQ(r.body[0]["cover_url"], "http://covers.test/b/id/42-L.jpg");
    EXPECT_EQ(r.notices, "google_books_quota");
    // front() needs at least one recorded request, so this has to be an assertion. It also shows
    // that Google Books was really asked.
    ASSERT_FALSE(google.targets().empty());
    EXPECT_NE(google.targets().front().find("intitle:dune"), std::string::npos);

    EXPECT_EQ(send("GET", "/api/integrations/search_unified?q=x&source=nowhere").status, 400);
    const CatalogReply onlyOl = send("GET", "/api/integrations/search_unified?q=dune&source=openlibrary");
    EXPECT_EQ(onlyOl.body.size(), 1u);
    // Limited to Open Library, the search brings no quota notice.
    EXPECT_EQ(onlyOl.notices, "");
}

}  // namespace
