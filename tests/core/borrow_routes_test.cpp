// Borrowing between two real cores over loopback HTTP: B asks A for a book, A answers, B hears
// it at once or at its next sync, A offers a loan of its own accord, and B gives a book back.

#include <gtest/gtest.h>

#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/database.h"
#include "core/http/http_server.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_wishlist.h"
#include "corewire/wire_reader.h"

namespace {

using namespace core_test;
using nlohmann::json;
namespace fn = corewire::fn;

struct BorrowReply {
    int status = 0;
    json body;
};

class LendingLibrary final {
public:
    LendingLibrary(const std::string& name, const std::string& uuid) : _name(name), _uuid(uuid) {
        _port = openServedLibrary(_rt, _dir.path() / "library.sqlite", name, uuid);
    }
    ~LendingLibrary() { _rt.shutdown(); }
    BorrowReply send(const std::string& method, const std::string& path, const json& body = nullptr) {
        httplib::Client client("127.0.0.1", _port);
        client.set_read_timeout(30, 0);
        // The test is the library's owner: its calls carry the run's owner secret.
        client.set_bearer_token_auth(_rt.httpServer().ownerSecret());
        const std::string text = body.is_null() ? "" : body.dump();
        auto r = method == "GET"    ? client.Get(path)
                 : method == "POST" ? client.Post(path, text, "application/json")
                 : method == "PUT"  ? client.Put(path, text, "application/json")
                                    : client.Delete(path);
        BorrowReply out;
        if (!r) return out;
        out.status = r->status;
        out.body = json::parse(r->body, nullptr, false);
        return out;
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    Message op(int32_t funcId, const std::vector<uint8_t>& args) { return callOp(_rt, funcId, args); }
    const std::string& name() const { return _name; }
    const std::string& uuid() const { return _uuid; }
    void exec(const std::string& sql) {
        auto db = _rt.database();
        core::DbSession s = db->session();
        s.exec(sql.c_str());
    }
    std::vector<std::string> notifications() {
        auto db = _rt.database();
        core::DbSession s = db->session();
        core::Statement st(s, "SELECT event_type FROM notifications ORDER BY id");
        std::vector<std::string> out;
        while (st.step()) out.push_back(st.columnText(0));
        return out;
    }
    // The one active loan, as the loans list shows it.
    json activeLoan() {
        const json loans = send("GET", "/api/loans?status=active").body["loans"];
        return loans.empty() ? json(nullptr) : loans[0];
    }
    // The one borrowed copy, as the borrowed list shows it.
    json borrowedCopy() {
        const json copies = send("GET", "/api/copies/borrowed").body["loans"];
        return copies.empty() ? json(nullptr) : copies[0];
    }
    // The one request of `direction` ("incoming" or "outgoing") with that id.
    json request(const std::string& direction, const std::string& id) {
        const std::string path = direction == "incoming" ? "/api/peers/requests" : "/api/peers/requests/outgoing";
        for (const json& r : send("GET", path).body) {
            if (r["id"] == id) return r;
        }
        return nullptr;
    }

private:
    TempDir _dir;
    core::Runtime _rt{allOps(), 2};
    std::string _name;
    std::string _uuid;
    uint16_t _port = 0;
};

// Each library records the other as a connected peer with its keys, as a handshake on the local
// network does; the id `of` has on `at`.
int64_t connect(LendingLibrary& at, LendingLibrary& of) {
    const json keys = of.send("GET", "/api/config").body;
    const BorrowReply r = at.send("POST", "/api/peers/connect",
                                  json{{"name", of.name()},
                                       {"url", of.url()},
                                       {"library_uuid", of.uuid()},
                                       {"ed25519_public_key", keys["ed25519_public_key"]},
                                       {"x25519_public_key", keys["x25519_public_key"]}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.body.value("id", int64_t{0});
}

std::string addBook(LendingLibrary& lib, const std::string& title, const std::string& isbn) {
    const BorrowReply r = lib.send("POST", "/api/books", json{{"title", title}, {"isbn", isbn}, {"owned", true}});
    EXPECT_EQ(r.status, 201) << r.body;
    return r.body.value("id", "");
}

constexpr const char* kDune = "9780441013593";
constexpr const char* kEmma = "9780141439587";

TEST(BorrowBetweenLibraries, ARequestIsAnsweredAndTheBookGivenBack) {
    LendingLibrary a("Alice's books", "aaaaaaaa-0000-4000-8000-000000000001");
    LendingLibrary b("Bob's books", "bbbbbbbb-0000-4000-8000-000000000002");
    const int64_t bOnA = connect(a, b);
    const int64_t aOnB = connect(b, a);
    const std::string dune = addBook(a, "Dune", kDune);

    // B asks; the same book again is refused while the first request waits.
    BorrowReply r = b.send("POST", "/api/peers/request_by_url",
                           json{{"peer_url", a.url()}, {"book_isbn", "978-0-441-01359-3"}, {"book_title", "Dune"}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body["status"], "pending");
    const std::string id = r.body["request_id"];
    r = b.send("POST", "/api/peers/request_by_url", json{{"peer_url", a.url()}, {"book_isbn", kDune}, {"book_title", "Dune"}});
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.body["error"], "already_requested");

    json onA = a.request("incoming", id);
    ASSERT_TRUE(onA.is_object());
    EXPECT_EQ(onA["status"], "pending");
    EXPECT_EQ(onA["peer_name"], "Bob's books");
    EXPECT_EQ(onA["peer_id"], bOnA);
    EXPECT_EQ(onA["book_id"], dune);
    EXPECT_EQ(onA["book_isbn"], kDune);
    EXPECT_EQ(a.notifications(), std::vector<std::string>{"borrow_request"});
    EXPECT_EQ(b.request("outgoing", id)["status"], "pending");
    EXPECT_EQ(b.request("outgoing", id)["peer_id"], aOnB);

    // A accepts: the loan is recorded on both sides at once. A lends the book's one copy (made
    // now: the book had no copy row) to the contact that stands for B, due after the loan
    // duration; B holds a borrowed copy naming A, with the same due date.
    r = a.send("PUT", "/api/peers/requests/" + id, json{{"status", "accepted"}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body["peer_notified"], true);
    EXPECT_EQ(b.request("outgoing", id)["status"], "accepted");
    EXPECT_EQ(b.notifications(), std::vector<std::string>{"borrow_accepted"});
    const json loan = a.activeLoan();
    ASSERT_TRUE(loan.is_object());
    EXPECT_EQ(loan["contact_name"], "Bob's books");
    EXPECT_EQ(loan["book_id"], dune);
    EXPECT_EQ(a.send("GET", "/api/books/" + dune + "/copies").body["copies"][0]["status"], "loaned");
    const json borrowed = b.borrowedCopy();
    ASSERT_TRUE(borrowed.is_object());
    EXPECT_EQ(borrowed["lender_display_name"], "Alice's books");
    EXPECT_EQ(borrowed["borrow_due_date"], loan["due_date"]);
    EXPECT_EQ(borrowed["title"], "Dune");
    EXPECT_EQ(b.request("outgoing", id)["book_id"], borrowed["book_id"]);
    // Accepting twice lends nothing more.
    EXPECT_EQ(a.send("PUT", "/api/peers/requests/" + id, json{{"status", "accepted"}}).status, 409);
    // A request whose loan runs is not deleted on either side.
    EXPECT_EQ(a.send("DELETE", "/api/peers/requests/" + id).status, 409);
    EXPECT_EQ(b.send("DELETE", "/api/peers/requests/outgoing/" + id).status, 409);

    // B gives the copy back: A is told, the loan and both requests close, B's copy goes.
    r = b.send("POST", "/api/peers/return_book", json{{"copy_id", borrowed["id"]}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body["lender_notified"], true);
    EXPECT_EQ(a.request("incoming", id)["status"], "returned");
    EXPECT_EQ(b.request("outgoing", id)["status"], "returned");
    EXPECT_EQ(a.notifications(), (std::vector<std::string>{"borrow_request", "book_returned"}));
    EXPECT_FALSE(a.activeLoan().is_object());
    EXPECT_EQ(a.send("GET", "/api/books/" + dune + "/copies").body["copies"][0]["status"], "available");
    EXPECT_FALSE(b.borrowedCopy().is_object());

    // A copy borrowed from a person: nobody to tell, and it leaves the borrowed list.
    const std::string bEmma = addBook(b, "Emma", kEmma);
    r = b.send("POST", "/api/copies", json{{"book_id", bEmma}, {"status", "borrowed"}, {"lender_display_name", "Carol"}});
    r = b.send("POST", "/api/peers/return_book", json{{"copy_id", r.body["copy"]["id"]}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body["lender_notified"], false);
    EXPECT_FALSE(b.borrowedCopy().is_object());
    EXPECT_EQ(b.send("POST", "/api/peers/return_book", json{{"copy_id", "no-such-copy"}}).status, 404);

    // A book A does not have is refused at once; by peer id the same road.
    r = b.send("POST", "/api/peers/request", json{{"peer_id", aOnB}, {"book_isbn", "9780000000019"}, {"book_title", "Emma"}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body["status"], "rejected");
    EXPECT_EQ(b.send("POST", "/api/peers/request", json{{"peer_id", 999}, {"book_isbn", kEmma}}).status, 404);
    EXPECT_EQ(b.send("POST", "/api/peers/request_by_url", json{{"peer_url", "http://127.0.0.1:9"}, {"book_isbn", kEmma}}).status,
              404);
}

TEST(BorrowBetweenLibraries, MissedAnswersAreSyncedAndLoansOffered) {
    LendingLibrary a("Alice's books", "aaaaaaaa-0000-4000-8000-000000000001");
    LendingLibrary b("Bob's books", "bbbbbbbb-0000-4000-8000-000000000002");
    const int64_t bOnA = connect(a, b);
    connect(b, a);
    const std::string dune = addBook(a, "Dune", kDune);
    const std::string emma = addBook(a, "Emma", kEmma);

    BorrowReply r = b.send("POST", "/api/peers/request_by_url", json{{"peer_url", a.url()}, {"book_isbn", kDune}});
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string id = r.body["request_id"];
    // A's answer that never reached B (as when B was away): B learns it when it syncs.
    a.exec("UPDATE peer_requests SET status = 'rejected' WHERE id = '" + id + "'");
    r = b.send("POST", "/api/peers/requests/outgoing/sync");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body["checked"], 1);
    EXPECT_EQ(r.body["updated"], 1);
    EXPECT_EQ(b.request("outgoing", id)["status"], "rejected");
    EXPECT_EQ(b.send("POST", "/api/peers/requests/outgoing/sync").body["checked"], 0);

    // A lends Emma of its own accord; with its one copy out, not again.
    r = a.send("POST", "/api/peers/" + std::to_string(bOnA) + "/offer-loan", json{{"book_isbn", kEmma}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body["notification_sent"], true);
    const std::string offered = r.body["request_id"];
    EXPECT_EQ(a.request("incoming", offered)["status"], "accepted");
    EXPECT_EQ(a.request("incoming", offered)["book_id"], emma);
    EXPECT_EQ(b.request("outgoing", offered)["status"], "accepted");
    EXPECT_EQ(b.request("outgoing", offered)["book_title"], "Emma");
    EXPECT_EQ(b.notifications(), (std::vector<std::string>{"borrow_rejected", "loan_offered"}));
    // Its one copy is out with B: neither offered again nor lent on a request.
    r = a.send("POST", "/api/peers/" + std::to_string(bOnA) + "/offer-loan", json{{"book_id", emma}});
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.body["error"], "No available copies");
    r = b.send("POST", "/api/peers/request_by_url", json{{"peer_url", a.url()}, {"book_isbn", kEmma}});
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string asked = r.body["request_id"];
    EXPECT_EQ(a.send("PUT", "/api/peers/requests/" + asked, json{{"status", "accepted"}}).status, 409);
    // With a second copy beside the one out with B, that one can go.
    ASSERT_EQ(a.send("POST", "/api/copies", json{{"book_id", emma}}).status, 201);
    EXPECT_EQ(a.send("PUT", "/api/peers/requests/" + asked, json{{"status", "accepted"}}).status, 200);
    r = a.send("POST", "/api/peers/" + std::to_string(bOnA) + "/offer-loan", json{{"book_id", emma}});
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(a.send("POST", "/api/peers/999/offer-loan", json{{"book_id", dune}}).status, 404);

    // Statuses the application may set, and requests that do not exist.
    EXPECT_EQ(a.send("PUT", "/api/peers/requests/" + id, json{{"status", "lost"}}).status, 400);
    EXPECT_EQ(a.send("PUT", "/api/peers/requests/nothing", json{{"status", "accepted"}}).status, 404);
}

// Whatever one side does to a request reaches the other: the lender marking a loan returned in
// its loans list, a waiting request withdrawn by the borrower or deleted by the lender.
TEST(BorrowBetweenLibraries, EachSideHearsWhatTheOtherDoes) {
    LendingLibrary a("Alice's books", "aaaaaaaa-0000-4000-8000-000000000001");
    LendingLibrary b("Bob's books", "bbbbbbbb-0000-4000-8000-000000000002");
    const int64_t bOnA = connect(a, b);
    connect(b, a);
    addBook(a, "Dune", kDune);
    const std::string emma = addBook(a, "Emma", kEmma);
    const auto ask = [&](const char* isbn) {
        const BorrowReply r = b.send("POST", "/api/peers/request_by_url", json{{"peer_url", a.url()}, {"book_isbn", isbn}});
        EXPECT_EQ(r.status, 200) << r.body;
        return r.body.value("request_id", "");
    };

    // Lent from the book page: B records the borrowed copy; A marks it returned in its list.
    BorrowReply r = a.send("POST", "/api/peers/" + std::to_string(bOnA) + "/offer-loan", json{{"book_id", emma}});
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string offered = r.body["request_id"];
    ASSERT_TRUE(b.borrowedCopy().is_object());
    EXPECT_EQ(b.borrowedCopy()["lender_display_name"], "Alice's books");
    EXPECT_EQ(b.borrowedCopy()["borrow_due_date"], a.activeLoan()["due_date"]);
    r = a.send("POST", "/api/loans/" + a.activeLoan()["id"].get<std::string>() + "/return");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(a.request("incoming", offered)["status"], "returned");
    EXPECT_EQ(b.request("outgoing", offered)["status"], "returned");
    EXPECT_FALSE(b.borrowedCopy().is_object());

    // Withdrawn by B: closed at A.
    const std::string withdrawn = ask(kDune);
    ASSERT_EQ(b.send("DELETE", "/api/peers/requests/outgoing/" + withdrawn).status, 200);
    EXPECT_TRUE(b.request("outgoing", withdrawn).is_null());
    EXPECT_EQ(a.request("incoming", withdrawn)["status"], "cancelled");
    // Deleted by A: refused at B.
    const std::string deleted = ask(kDune);
    ASSERT_EQ(a.send("DELETE", "/api/peers/requests/" + deleted).status, 200);
    EXPECT_TRUE(a.request("incoming", deleted).is_null());
    EXPECT_EQ(b.request("outgoing", deleted)["status"], "rejected");
    // Only the lender answers, and only a waiting request is withdrawn.
    EXPECT_EQ(a.send("POST", "/api/peers/borrow_requests/" + withdrawn + "/status",
                     json{{"library_uuid", b.uuid()}, {"status", "cancelled"}})
                  .status,
              409);
}

TEST(BorrowBetweenLibraries, OnlyAConnectedLibraryIsHeard) {
    LendingLibrary a("Alice's books", "aaaaaaaa-0000-4000-8000-000000000001");
    LendingLibrary b("Bob's books", "bbbbbbbb-0000-4000-8000-000000000002");
    addBook(a, "Dune", kDune);
    const std::string id(32, 'a');
    const json ask{{"request_id", id}, {"library_uuid", b.uuid()}, {"book_isbn", kDune}};
    // B is not A's peer yet: nothing is stored, whatever it asks or claims.
    EXPECT_EQ(a.send("POST", "/api/peers/borrow_requests", ask).status, 403);
    EXPECT_EQ(a.send("POST", "/api/peers/loan_offers", ask).status, 403);
    EXPECT_EQ(a.send("GET", "/api/peers/borrow_requests/" + id + "?library_uuid=" + b.uuid()).status, 404);
    EXPECT_EQ(a.send("POST", "/api/peers/borrow_requests/" + id + "/status",
                     json{{"library_uuid", b.uuid()}, {"status", "accepted"}})
                  .status,
              404);
    EXPECT_TRUE(a.send("GET", "/api/peers/requests").body.empty());
    // Connected, B may ask, but not answer its own request as the lender would.
    connect(a, b);
    json badId = ask;
    badId["request_id"] = "not-an-id";
    EXPECT_EQ(a.send("POST", "/api/peers/borrow_requests", badId).status, 400);
    ASSERT_EQ(a.send("POST", "/api/peers/borrow_requests", ask).status, 200);
    EXPECT_EQ(a.send("POST", "/api/peers/borrow_requests/" + id + "/status",
                     json{{"library_uuid", b.uuid()}, {"status", "accepted"}})
                  .status,
              409);
    EXPECT_EQ(a.request("incoming", id)["status"], "pending");
}

// A library tells the libraries it is connected to what it wants, and nobody else; they keep it
// beside its catalogue and find it among the seekers of a book they own.
TEST(BorrowBetweenLibraries, WishesReachConnectedLibrariesOnly) {
    LendingLibrary a("Alice's books", "aaaaaaaa-0000-4000-8000-000000000001");
    LendingLibrary b("Bob's books", "bbbbbbbb-0000-4000-8000-000000000002");
    addBook(a, "Dune", kDune);
    addBook(b, "Emma", kEmma);
    const auto wish = [&](const json& extra) {
        json book{{"title", "Dune"}, {"isbn", kDune}, {"owned", false}};
        book.update(extra);
        ASSERT_EQ(b.send("POST", "/api/books", book).status, 201);
    };
    wish(json{{"reading_status", "wanting"}});
    wish(json{{"title", "Hidden"}, {"isbn", "9780000000002"}, {"reading_status", "wanting"}, {"private", true}});
    const std::string path = "/api/peers/wishlist?library_uuid=" + a.uuid();
    EXPECT_EQ(b.send("GET", path).status, 403);

    const int64_t bOnA = connect(a, b);
    connect(b, a);
    BorrowReply r = b.send("GET", path);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body["books"], json::parse(R"([{"isbn": "9780441013593", "title": "Dune"}])"));

    const auto seekers = [&] {
        const Message reply = a.op(fn::getWishlistSeekers, stringArg(kDune));
        corewire::WireReader reader(reply.payload);
        return corewire::sse_decode_list_core_wishlist_seeker(reader);
    };
    EXPECT_TRUE(seekers().empty());
    ASSERT_EQ(a.send("POST", "/api/peers/sync_by_url", json{{"url", b.url()}}).status, 200);
    const auto found = seekers();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "Bob's books");
    EXPECT_EQ(found[0].peerId, bOnA);
    // Bob's catalogue as A keeps it holds what Bob owns, not what he wants.
    r = a.send("POST", "/api/peers/cached_books_by_url", json{{"url", b.url()}});
    ASSERT_EQ(r.body["books"].size(), 1u);
    EXPECT_EQ(r.body["books"][0]["title"], "Emma");

    // A wish dropped on B's side is dropped on A's at the next sync.
    b.exec("UPDATE books SET reading_status = 'to_read' WHERE isbn_norm = '9780441013593'");
    ASSERT_EQ(a.send("POST", "/api/peers/sync_by_url", json{{"url", b.url()}}).status, 200);
    EXPECT_TRUE(seekers().empty());
}

}  // namespace
