// The core's HTTP server against requests a hostile page or client sends: foreign host names,
// web-page origins, form bodies, oversized bodies and fields, idle connections, and what they
// could do to the library (deleting a lent book, doubling the catalogue on a second import).
// Real HTTP on 127.0.0.1 against a real temporary library.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/auth/auth_store.h"
#include "core/db/books_store.h"
#include "core/db/copies_store.h"
#include "core/db/database.h"
#include "core/http/http_server.h"
#include "core/http/json_util.h"
#include "core/http/route_table.h"
#include "core/ops/ops.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"
#include "support/raw_http.h"

namespace {

using namespace core_test;
using namespace raw_http;
using nlohmann::json;

struct Req {
    std::string method = "GET";
    std::string path = "/api/health";
    std::vector<std::string> headers;  // "Name: value"
    std::string body;
    bool hostHeader = true;
    // Presents the owner secret, as the application does (servers without logins).
    bool asOwner = true;
};

class HostileRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        _rt.setPostFn(&MessageLog::post);
        _rt.openDatabase(_dir.path() / "library.db");
        _rt.httpServer().setBindHost("127.0.0.1");
        _rt.httpServer().setLoginRequired(_loginRequired);
        _port = _rt.httpServer().start(0);
    }
    void TearDown() override { _rt.shutdown(); }

    RawReply send(const Req& r) {
        std::string text = r.method + " " + r.path + " HTTP/1.1\r\n";
        if (r.hostHeader) text += "Host: 127.0.0.1:" + std::to_string(_port) + "\r\n";
        if (r.asOwner && !_loginRequired) text += "Authorization: Bearer " + _rt.httpServer().ownerSecret() + "\r\n";
        for (const std::string& h : r.headers) text += h + "\r\n";
        if (!r.body.empty() || r.method != "GET") text += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
        text += "Connection: close\r\n\r\n" + r.body;
        return roundTrip(_port, text);
    }

    RawReply sendJson(const std::string& method, const std::string& path, const json& body) {
        return send({method, path, {"Content-Type: application/json"}, body.dump()});
    }

    int64_t books() {
        auto db = _rt.database();
        core::DbSession s = db->session();
        return core::BooksStore(s).count();
    }

    std::string addBook(const std::string& title, const std::string& isbn = "") {
        corewire::CoreBook b = corewire::makeCoreBook(title, true, false);
        if (!isbn.empty()) b.isbn = isbn;
        auto db = _rt.database();
        core::DbSession s = db->session();
        return *core::BooksStore(s).create(b).id;
    }

    TempDir _dir;
    core::Runtime _rt{allOps(), 2};
    uint16_t _port = 0;
    bool _loginRequired = false;
};

// DNS rebinding: a page whose own name resolves to 127.0.0.1 reaches the server with that
// name as Host. Peers call the peer routes by address.
TEST_F(HostileRequestsTest, OnlyThisMachinesNamesAreServed) {
    addBook("Dune");
    struct Case {
        std::string path;
        std::string host;
        int status;
    };
    const std::string port = ":" + std::to_string(_port);
    const Case cases[] = {
        {"/api/books", "evil.example" + port, 403},
        {"/api/books", "evil.example", 403},
        {"/api/books", "localhost.evil.example" + port, 403},
        {"/api/books", "198.51.100.7" + port, 403},  // an address, but not a peer route
        {"/api/books", "127.0.0.1" + port, 200},
        {"/api/books", "localhost" + port, 200},
        {"/api/books", "LOCALHOST.", 200},
        {"/api/books", "[::1]" + port, 200},
        {"/api/health", "evil.example" + port, 403},
        {"/api/health", "198.51.100.7" + port, 200},  // how other libraries call
    };
    for (const Case& c : cases) {
        const RawReply r = send({"GET", c.path, {"Host: " + c.host}, "", false});
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.host << " " << r.body;
        if (c.status == 403) {
            EXPECT_EQ(r.parsed()["error"], "forbidden: unknown host name");
        }
    }
}

// A form on any web page can post to the server; browsers name the page in Origin and can only
// send form encodings without asking first.
TEST_F(HostileRequestsTest, WebPagesAndPlainFormsCannotChangeTheLibrary) {
    addBook("Dune");
    struct Case {
        std::string what;
        Req request;
        int status;
    };
    const Case cases[] = {
        {"cross-origin form reset",
         {"POST", "/api/reset", {"Origin: https://evil.example", "Content-Type: application/x-www-form-urlencoded"}, "a=1"},
         403},
        {"cross-origin JSON reset", {"POST", "/api/reset", {"Origin: https://evil.example", "Content-Type: application/json"}, "{}"}, 403},
        {"sandboxed page", {"POST", "/api/reset", {"Origin: null"}, ""}, 403},
        {"same-host page", {"DELETE", "/api/books/x", {"Origin: http://127.0.0.1"}, ""}, 403},
        {"form without origin", {"POST", "/api/reset", {"Content-Type: application/x-www-form-urlencoded"}, "a=1"}, 415},
        {"empty form", {"POST", "/api/reset", {"Content-Type: application/x-www-form-urlencoded"}, ""}, 415},
        {"text/plain body", {"POST", "/api/books", {"Content-Type: text/plain"}, R"({"title":"X"})"}, 415},
        {"multipart to a JSON route", {"POST", "/api/books", {"Content-Type: multipart/form-data; boundary=b"}, "--b--"}, 415},
        {"JSON without a type", {"POST", "/api/books", {}, R"({"title":"X"})"}, 415},
        {"JSON to the file import", {"POST", "/api/collections/c/books", {"Content-Type: application/json"}, "{}"}, 415},
    };
    for (const Case& c : cases) {
        const RawReply r = send(c.request);
        EXPECT_EQ(r.status, c.status) << c.what << " " << r.body;
    }
    EXPECT_EQ(books(), 1);

    // What the application sends goes through: JSON with its type (parameters and case aside),
    // and bodyless calls without one.
    EXPECT_EQ(send({"POST", "/api/books", {"Content-Type: Application/JSON; charset=utf-8"}, R"({"title":"X"})"}).status, 201);
    EXPECT_EQ(send({"GET", "/api/books", {"Origin: https://evil.example"}, ""}).status, 200);  // unreadable to the page
    const RawReply reset = send({"POST", "/api/reset", {}, ""});
    EXPECT_EQ(reset.status, 200) << reset.body;
    EXPECT_EQ(books(), 0);
}

// Refused from the head alone: the body is never sent, yet the answer comes.
TEST_F(HostileRequestsTest, OversizedBodiesAreRefusedBeforeTheyAreRead) {
    struct Case {
        std::string path;
        std::string type;
        size_t length;
        int status;
    };
    const Case cases[] = {
        {"/api/books", "application/json", core::http::kDefaultMaxBodyBytes + 1, 413},
        {"/api/books", "application/json", 300u * 1024 * 1024, 413},
        {"/api/import", "application/json", 65u * 1024 * 1024, 413},
        {"/api/collections/c/books", "multipart/form-data; boundary=b", 6u * 1024 * 1024, 413},
    };
    for (const Case& c : cases) {
        const std::string head = "POST " + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + c.type +
                                 "\r\nContent-Length: " + std::to_string(c.length) + "\r\n\r\n";
        const RawReply r = roundTrip(_port, head);
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.length;
        EXPECT_NE(r.body.find("request body too large"), std::string::npos) << r.body;
    }
    // A chunked body has no length to refuse up front: it is not taken at all.
    const std::string big(core::http::kDefaultMaxBodyBytes + 10, ' ');
    std::string chunked = "POST /api/books HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                          "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", big.size());
    chunked += size + big + "\r\n0\r\n\r\n";
    EXPECT_EQ(roundTrip(_port, chunked).status, 411);
    EXPECT_EQ(books(), 0);
}

TEST_F(HostileRequestsTest, FieldsHaveABoundedLength) {
    const std::string longTitle(core::http::kMaxTextFieldBytes + 1, 'a');
    const RawReply tooLong = sendJson("POST", "/api/books", {{"title", longTitle}});
    EXPECT_EQ(tooLong.status, 400);
    EXPECT_EQ(tooLong.parsed()["error"], "invalid field \"title\": at most 65536 bytes");
    EXPECT_EQ(sendJson("POST", "/api/books", {{"title", longTitle.substr(1)}}).status, 201);
    EXPECT_EQ(sendJson("POST", "/api/contacts", {{"name", longTitle}}).status, 400);
    EXPECT_EQ(books(), 1);
}

// Nesting past the JSON bounds is refused before the body is parsed (copies of such a value
// would recurse until the stack ran out), on the routes peers call as on the owner's, and in an
// imported file; the server goes on serving.
TEST_F(HostileRequestsTest, DeeplyNestedJsonAnswers400) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += i % 2 ? "[" : "{\"a\":";
    for (int i = 100000; i-- > 0;) deep += i % 2 ? "]" : "}";
    const std::string refusal = "JSON nested deeper than 100 levels";
    for (const char* path : {"/api/books", "/api/import", "/api/peers/incoming", "/api/peers/sync_by_url"}) {
        const RawReply r = send({"POST", path, {"Content-Type: application/json"}, deep});
        EXPECT_EQ(r.status, 400) << path;
        EXPECT_EQ(r.parsed(), json({{"error", refusal}})) << path;
    }
    const std::string id = sendJson("POST", "/api/collections", {{"name", "Deep"}}).parsed()["id"];
    const std::string file = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"list.json\"\r\n"
                             "Content-Type: application/json\r\n\r\n" + deep + "\r\n--XyZ--\r\n";
    const RawReply imported =
        send({"POST", "/api/collections/" + id + "/books", {"Content-Type: multipart/form-data; boundary=XyZ"}, file});
    EXPECT_EQ(imported.status, 400);
    EXPECT_EQ(imported.parsed(), json({{"error", "the file is refused: " + refusal}}));
    EXPECT_EQ(send({"GET", "/api/health"}).status, 200);
    EXPECT_EQ(sendJson("POST", "/api/books", {{"title", "Dune"}}).status, 201);
    EXPECT_EQ(books(), 1);
}

// A few idle connections must not starve the rest.
TEST_F(HostileRequestsTest, IdleConnectionsDoNotFreezeTheServer) {
    std::vector<int> idle;
    for (size_t i = 0; i + 4 < core::http::HttpServer::kMinWorkers; ++i) {
        const int fd = connectTo(_port);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    // A half-sent request, as a slow client leaves it.
    ::send(idle.front(), "GET /api/health HTTP/1.1\r\nHo", 28, MSG_NOSIGNAL);
    const RawReply r = send({"GET", "/api/health"});
    EXPECT_EQ(r.status, 200);
    for (const int fd : idle) ::close(fd);
    // Connections waiting for a worker queue in the kernel: room for more than five of them.
    if (std::system("command -v ss >/dev/null 2>&1") == 0) {
        const std::string command = "ss -ltnH 'sport = :" + std::to_string(_port) + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        char line[512] = {};
        const bool read = pipe && std::fgets(line, sizeof line, pipe);
        if (pipe) ::pclose(pipe);
        ASSERT_TRUE(read);
        std::string state;
        long queued = 0;
        long backlog = 0;
        std::istringstream(line) >> state >> queued >> backlog;
        EXPECT_EQ(backlog, core::http::HttpServer::kListenBacklog) << line;
    }
}

// A request line or header longer than a connection may buffer is refused while it arrives:
// the server keeps none of it and goes on answering.
TEST_F(HostileRequestsTest, OversizedHeadsAreRefusedAsTheyArrive) {
    const std::string huge(2u * 1024 * 1024, 'a');
    std::string manyHeaders;
    while (manyHeaders.size() < huge.size()) manyHeaders += "X-Filler: " + std::to_string(manyHeaders.size()) + "\r\n";
    const std::string heads[] = {
        "GET /api/books?q=" + huge + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "GET /api/books HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " + huge + "\r\n\r\n",
        "GET /api/books HTTP/1.1\r\nHost: 127.0.0.1\r\n" + manyHeaders + "\r\n",
    };
    for (const std::string& head : heads) {
        EXPECT_TRUE(raw_http::refusedAndClosed(_port, head));
        EXPECT_EQ(send({"GET", "/api/health"}).status, 200);
    }
}

// A refusal sent before the body is read closes the connection: the unread body, here a whole
// second request, is never taken for one.
TEST_F(HostileRequestsTest, ARefusedRequestsBodyIsNeverRunAsARequest) {
    addBook("Dune");
    const std::string smuggled = "POST /api/reset HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
    struct Case {
        std::string what;
        std::string head;  // without Content-Length
        int status;
    };
    const Case cases[] = {
        {"web page", "POST /api/books HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: https://evil.example\r\nContent-Type: application/json\r\n", 403},
        {"form body", "POST /api/books HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n", 415},
        {"foreign host name", "POST /api/books HTTP/1.1\r\nHost: evil.example\r\nContent-Type: application/json\r\n", 403},
        {"unknown route", "POST /api/nothing-here HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n", 404},
    };
    // The body sent with the head, or only once the refusal has come.
    for (const bool afterTheReply : {false, true}) {
        for (const Case& c : cases) {
            const int fd = connectTo(_port);
            ASSERT_GE(fd, 0);
            const std::string head = c.head + "Content-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n";
            sendAll(fd, afterTheReply ? head : head + smuggled);
            const RawReply r = readReply(fd);
            if (afterTheReply) sendAll(fd, smuggled);
            EXPECT_EQ(r.status, c.status) << c.what << " " << r.body;
            EXPECT_TRUE(r.closes()) << c.what << " " << r.headers;
            EXPECT_TRUE(closedByServer(fd)) << c.what;
            ::close(fd);
        }
    }
    // Longer than the route takes: the smuggled request is the start of a body never read.
    const int fd = connectTo(_port);
    ASSERT_GE(fd, 0);
    sendAll(fd, "POST /api/books HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(core::http::kDefaultMaxBodyBytes + 1) + "\r\n\r\n" + smuggled);
    EXPECT_EQ(readReply(fd).status, 413);
    EXPECT_TRUE(closedByServer(fd));
    ::close(fd);
    EXPECT_EQ(books(), 1);
}

// Slow senders wait on the server's I/O threads, not on its workers, and are dropped once idle
// for the server's timeout.
TEST_F(HostileRequestsTest, SlowSendersNeitherHoldTheServerNorStay) {
    _rt.httpServer().stop();
    _rt.httpServer().setIdleTimeout(1);
    _port = _rt.httpServer().start(0);
    std::vector<int> slow;
    for (size_t i = 0; i < core::http::HttpServer::kMaxWorkers + 8; ++i) {
        const int fd = connectTo(_port);
        ASSERT_GE(fd, 0);
        sendAll(fd, "POST /api/books HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nX-Slow: 1");
        slow.push_back(fd);
    }
    EXPECT_EQ(sendJson("POST", "/api/books", {{"title", "Dune"}}).status, 201);
    for (const int fd : slow) {
        EXPECT_TRUE(closedByServer(fd));
        ::close(fd);
    }
    EXPECT_EQ(books(), 1);
}

// Connections kept alive between requests hold no worker: more of them than there are workers
// do not keep a create waiting, however long the server lets them idle.
TEST_F(HostileRequestsTest, IdleKeepAliveConnectionsDoNotKeepACreateWaiting) {
    _rt.httpServer().stop();
    _rt.httpServer().setIdleTimeout(60);
    _port = _rt.httpServer().start(0);
    const std::string health = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<int> kept;
    for (size_t i = 0; i < core::http::HttpServer::kMaxWorkers + 8; ++i) {
        const int fd = connectTo(_port);
        ASSERT_GE(fd, 0);
        sendAll(fd, health);
        ASSERT_EQ(readReply(fd).status, 200);
        kept.push_back(fd);
    }
    EXPECT_EQ(sendJson("POST", "/api/books", {{"title", "Dune"}}).status, 201);
    // Each stays usable for its next request.
    for (const int fd : {kept.front(), kept.back()}) {
        sendAll(fd, health);
        EXPECT_EQ(readReply(fd).status, 200);
    }
    for (const int fd : kept) ::close(fd);
    EXPECT_EQ(books(), 1);
}

TEST_F(HostileRequestsTest, ABookWithALentOrBorrowedCopyIsNotDeleted) {
    const std::string lent = addBook("Lent");
    const std::string borrowed = addBook("Borrowed");
    std::string lentCopy;
    std::string borrowedCopy;
    {
        auto db = _rt.database();
        core::DbSession s = db->session();
        lentCopy = core::CopiesStore(s).create({.bookId = lent}).id;
        borrowedCopy = core::CopiesStore(s).create({.bookId = borrowed, .status = "borrowed"}).id;
    }
    const json contact = sendJson("POST", "/api/contacts", {{"name", "Ann"}}).parsed()["contact"];
    ASSERT_EQ(sendJson("POST", "/api/loans",
                       {{"copy_id", lentCopy}, {"contact_id", contact["id"]}, {"loan_date", "2026-06-01"},
                        {"due_date", "2026-06-21"}})
                  .status,
              201);
    struct Case {
        std::string book;
        std::string error;
    };
    const Case cases[] = {{lent, "Copy is currently lent: " + lentCopy},
                          {borrowed, "Copy is currently borrowed: " + borrowedCopy}};
    for (const Case& c : cases) {
        const RawReply r = send({"DELETE", "/api/books/" + c.book});
        EXPECT_EQ(r.status, 409) << r.body;
        EXPECT_EQ(r.parsed()["error"], c.error);
    }
    EXPECT_EQ(books(), 2);
    const json loans = send({"GET", "/api/loans"}).parsed();
    ASSERT_TRUE(loans.is_object()) << loans;
    EXPECT_EQ(loans["loans"].size(), 1u) << loans;
}

TEST_F(HostileRequestsTest, ImportingAnExportTwiceUpdatesInsteadOfDoubling) {
    addBook("Dune", "978-0-306-40615-7");
    addBook("Emma", "9780306406157");  // two books of one ISBN stay two
    const std::string ubik = addBook("Ubik", "9780000000002");
    const json exported = send({"GET", "/api/export"}).parsed();
    ASSERT_EQ(exported["books"].size(), 3u);

    for (int round = 0; round < 2; ++round) {
        const RawReply r = sendJson("POST", "/api/import", exported);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(books(), 3) << round;
    }
    // Into an empty library the books come back under their own ids and dates.
    ASSERT_EQ(send({"POST", "/api/reset"}).status, 200);
    ASSERT_EQ(sendJson("POST", "/api/import", exported).status, 200);
    EXPECT_EQ(books(), 3);
    const json again = send({"GET", "/api/export"}).parsed();
    for (const json& before : exported["books"]) {
        const auto it = std::find_if(again["books"].begin(), again["books"].end(),
                                     [&](const json& b) { return b["id"] == before["id"]; });
        ASSERT_NE(it, again["books"].end()) << before["id"];
        EXPECT_EQ((*it)["created_at"], before["created_at"]);
        EXPECT_EQ((*it)["updated_at"], before["updated_at"]);
        EXPECT_EQ((*it)["title"], before["title"]);
    }
    // A file from elsewhere (no ids) meets the books by ISBN.
    json foreign = {{"format", "shelvio-export"}, {"books", {{{"title", "Ubik (new cover)"}, {"isbn", "978-0-00-000000-2"}}}}};
    ASSERT_EQ(sendJson("POST", "/api/import", foreign).status, 200);
    EXPECT_EQ(books(), 3);
    EXPECT_EQ(send({"GET", "/api/books/" + ubik}).parsed()["title"], "Ubik (new cover)");
}

// A large file goes in by batches: readers get the database between them, and stopping the
// server ends the import instead of waiting for its end.
TEST_F(HostileRequestsTest, ALongImportLetsReadersInAndStopsAtShutdown) {
    const std::string id = sendJson("POST", "/api/collections", {{"name", "Big"}}).parsed()["id"];
    constexpr int kRows = 40000;
    std::string file = "title\n";
    for (int i = 0; i < kRows; ++i) file += "Book " + std::to_string(i) + "\n";
    const std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"list.csv\"\r\n"
                             "Content-Type: text/csv\r\n\r\n" + file + "\r\n--XyZ--\r\n";
    RawReply reply;
    std::thread import([&] {
        reply = send({"POST", "/api/collections/" + id + "/books", {"Content-Type: multipart/form-data; boundary=XyZ"}, body});
    });
    int64_t seen = 0;
    for (int attempt = 0; attempt < 60000 && seen == 0; ++attempt) {
        {
            auto db = _rt.database();
            core::DbSession s = db->session();
            core::Statement st(s, "SELECT count(*) FROM collection_books");
            st.step();
            seen = st.columnInt64(0);
        }
        if (seen == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(seen, 0);
    EXPECT_LT(seen, kRows);  // read while the import was still running
    _rt.httpServer().stop();
    import.join();
    EXPECT_EQ(reply.status, 503) << reply.body;
    EXPECT_NE(reply.body.find("the server is shutting down"), std::string::npos) << reply.body;
    EXPECT_LT(books(), kRows);
}

TEST_F(HostileRequestsTest, CsvCellsThatLookLikeFormulasStayText) {
    for (const char* title : {"=HYPERLINK(\"http://x\")", "+1", "-2", "@SUM(A1)", "Plain"}) addBook(title);
    const RawReply csv = send({"GET", "/api/export/csv"});
    ASSERT_EQ(csv.status, 200);
    for (const char* cell : {"\n\"'=HYPERLINK(\"\"http://x\"\")\";", "\n'+1;", "\n'-2;", "\n'@SUM(A1);", "\nPlain;"}) {
        EXPECT_NE(csv.body.find(cell), std::string::npos) << cell << "\n" << csv.body;
    }
}

TEST_F(HostileRequestsTest, AFullDiskAnswersUnavailableWithAClearText) {
    {
        auto db = _rt.database();
        core::DbSession s = db->session();
        core::Statement pages(s, "PRAGMA page_count");
        pages.step();
        const std::string limit = "PRAGMA max_page_count = " + std::to_string(pages.columnInt64(0));
        s.exec(limit.c_str());
    }
    const std::string summary(60000, 's');
    RawReply r;
    for (int i = 0; i < 20 && r.status != 503; ++i) r = sendJson("POST", "/api/books", {{"title", "Big"}, {"summary", summary}});
    EXPECT_EQ(r.status, 503) << r.body;
    EXPECT_NE(r.parsed()["error"].get<std::string>().find("the disk holding the library is full"), std::string::npos) << r.body;
}

TEST_F(HostileRequestsTest, TheDatabaseFileIsTheUsersAlone) {
    struct stat st {};
    ASSERT_EQ(::stat((_dir.path() / "library.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The standalone server's logins.
class HostileLoginTest : public HostileRequestsTest {
protected:
    HostileLoginTest() {
        _loginRequired = true;
        core::auth::setAuthSettings(core::auth::AuthSettings{.clock = [this] { return _clock.load(); },
                                                             .opsLimit = crypto_pwhash_OPSLIMIT_MIN,
                                                             .memLimit = crypto_pwhash_MEMLIMIT_MIN,
                                                             .sessionLifetimeSeconds = 3600,
                                                             .maxFailureRows = 20});
    }
    ~HostileLoginTest() override { core::auth::setAuthSettings(core::auth::defaultAuthSettings()); }
    void SetUp() override {
        HostileRequestsTest::SetUp();
        auto db = _rt.database();
        core::DbSession s = db->session();
        core::auth::AuthStore(s, db->path()).createUser("ada", "pw");
    }

    std::string login() {
        const RawReply r = sendJson("POST", "/api/auth/login", {{"username", "ada"}, {"password", "pw"}});
        return r.status == 200 ? r.parsed()["token"].get<std::string>() : std::string();
    }
    int statusWith(const std::string& token, const std::string& method = "GET", const std::string& path = "/api/config") {
        return send({method, path, {"Authorization: Bearer " + token}, ""}).status;
    }

    std::atomic<int64_t> _clock = 1'800'000'000;
};

TEST_F(HostileLoginTest, TokensExpireAndCanBeRevoked) {
    const std::string token = login();
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(statusWith(token), 200);
    _clock += 3599;
    EXPECT_EQ(statusWith(token), 200);
    _clock += 1;
    EXPECT_EQ(statusWith(token), 401);

    const std::string second = login();
    EXPECT_EQ(statusWith(second, "POST", "/api/auth/logout"), 200);
    EXPECT_EQ(statusWith(second), 401);
    EXPECT_EQ(statusWith(second, "POST", "/api/auth/logout"), 401);
}

TEST_F(HostileLoginTest, TheLoginCheckComesBeforeTheBody) {
    const std::string head = "POST /api/books HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                             "Content-Length: 1000000\r\n\r\n";
    EXPECT_EQ(roundTrip(_port, head).status, 401);
}

// Without a token the smuggled body of a refused request is never read as a request either.
TEST_F(HostileLoginTest, ARefusedLoginsBodyIsNeverRunAsARequest) {
    addBook("Dune");
    const std::string token = login();
    const std::string smuggled = "POST /api/reset HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                                 "\r\nContent-Length: 0\r\n\r\n";
    const int fd = connectTo(_port);
    ASSERT_GE(fd, 0);
    sendAll(fd, "POST /api/books HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(smuggled.size()) + "\r\n\r\n");
    const RawReply r = readReply(fd);
    sendAll(fd, smuggled);
    EXPECT_EQ(r.status, 401);
    EXPECT_TRUE(r.closes()) << r.headers;
    EXPECT_TRUE(closedByServer(fd));
    ::close(fd);
    EXPECT_EQ(books(), 1);
}

// Logins beyond those allowed to wait for their password check are turned away at once with
// 503, not counted as failures, while the others log in.
TEST_F(HostileLoginTest, LoginsBeyondTheWaitingOnesAreTurnedAway) {
    core::auth::AuthSettings settings = core::auth::currentAuthSettings();
    // A hash slow enough for logins sent together to overlap.
    settings.opsLimit = 3;
    settings.memLimit = 32u * 1024 * 1024;
    settings.maxWaitingLoginsPerAddress = 1;
    core::auth::setAuthSettings(settings);
    {
        auto db = _rt.database();
        core::DbSession s = db->session();
        core::auth::AuthStore(s, db->path()).createUser("bob", "slow");
    }
    constexpr int kTogether = 6;
    int busy = 0;
    int ok = 0;
    for (int round = 0; round < 10 && busy == 0; ++round) {
        std::vector<RawReply> replies(kTogether);
        std::vector<int> sockets;
        std::string request;
        {
            const std::string body = json{{"username", "bob"}, {"password", "slow"}}.dump();
            request = "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                      "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        }
        for (int i = 0; i < kTogether; ++i) sockets.push_back(connectTo(_port));
        for (const int fd : sockets) sendAll(fd, request);
        for (int i = 0; i < kTogether; ++i) {
            replies[i] = readReply(sockets[i]);
            ::close(sockets[i]);
        }
        for (const RawReply& r : replies) {
            ASSERT_TRUE(r.status == 200 || r.status == 503) << r.status << " " << r.body;
            if (r.status == 503) {
                ++busy;
                EXPECT_EQ(r.parsed()["error"], "busy");
                EXPECT_NE(r.headers.find("Retry-After: 1"), std::string::npos) << r.headers;
            } else {
                ++ok;
            }
        }
    }
    EXPECT_GT(busy, 0);
    EXPECT_GT(ok, 0);
    auto db = _rt.database();
    core::DbSession s = db->session();
    core::Statement failures(s, "SELECT count(*) FROM login_failures");
    ASSERT_TRUE(failures.step());
    EXPECT_EQ(failures.columnInt64(0), 0);
}

// Failures count per name and caller, so a stranger's attempts never lock the owner out, and
// the table of failed names stays bounded.
TEST_F(HostileLoginTest, AStrangerCannotLockTheOwnerOut) {
    auto db = _rt.database();
    const auto attempt = [&](const std::string& name, const std::string& password, const std::string& from) {
        return core::auth::logIn(*db, name, password, std::nullopt, from).result;
    };
    for (int i = 0; i < core::auth::kFreeFailures; ++i) attempt("ada", "guess", "10.0.0.9");
    EXPECT_EQ(attempt("ada", "pw", "10.0.0.9"), core::auth::LoginResult::Locked);
    EXPECT_EQ(attempt("ada", "pw", "127.0.0.1"), core::auth::LoginResult::Ok);
    EXPECT_FALSE(login().empty());

    for (int i = 0; i < 50; ++i) attempt("name" + std::to_string(i), "x", "10.0.0.9");
    core::DbSession s = db->session();
    core::Statement count(s, "SELECT count(*), sum(username = 'ada') FROM login_failures");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.columnInt64(0), 20);
    EXPECT_EQ(count.columnInt64(1), 1);  // the lock still running is kept over stale names
}

}  // namespace
