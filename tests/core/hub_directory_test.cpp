// Two libraries (two real cores on temporary databases) and one real shelvio-hub on 127.0.0.1:
// registration, the listing and its filters, follows and their approval, contact cards, a
// published catalogue, borrow requests, the notifications these raise, the write token
// revoked by a recovery elsewhere, and how the database keeps the credentials.

#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/db/database.h"
#include "core/http/http_server.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_book.h"
#include "corewire/records/core_hub.h"
#include "corewire/records/core_notification.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "hub/directory_routes.h"
#include "hub/directory_store.h"
#include "hub/hub_routes.h"
#include "hub/hub_sql.h"
#include "hub/mailbox_store.h"

namespace {

using namespace core_test;
namespace fn = corewire::fn;
using corewire::WireReader;
using corewire::WireWriter;

// A real hub served in-process from a temporary database. One database backs both the mailbox
// store and the directory store, and one server carries the routes of both. Tests pass url() to
// each library, then use seen() to search what went over the wire.
class DirectoryHub final {
public:
    // Initialisers run in declaration order: the folder has to exist before the database is opened
    // in it, and the database before the two stores that take a reference to it.
    DirectoryHub() : _db(hub::sql::openDatabase(_dir.path() / "hub.sqlite")), _mailboxes(*_db), _directory(*_db) {
        hub::registerHubRoutes(_server, _mailboxes);
        hub::registerDirectoryRoutes(_server, _directory);
        // Set before start(), so the first request is recorded too. Only the path and the reply
        // body are kept: a token sent in a request header does not appear in seen(), which is what
        // lets a test count how often the hub itself sent one.
        _server.setLogger([this](const hub::http::Request& req, const hub::http::Response& res) {
            // The logger runs while the server handles requests, and the test reads _seen from its
            // own thread, hence the lock on both sides.
            std::lock_guard lock(_mutex);
            _seen += req.path + " " + res.body + "\n";
        });
        // Port 0 asks the system for a free port, so tests running side by side do not collide;
        // start() returns the port that url() then uses.
        _port = _server.start("127.0.0.1", 0);
    }
    ~DirectoryHub() {
        // The logger writes to _seen under _mutex, and both are declared after _server and so
        // destroyed before it. The server has to stop here, while they still exist.
        _server.stop();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    // Every path and reply body the hub sent.
    std::string seen() {
        // Returns a copy made under the lock, so the caller can search it while requests go on.
        std::lock_guard lock(_mutex);
        return _seen;
    }

private:
    // Declared first so that it is destroyed last: the folder has to outlive the database file
    // opened in it.
    TempDir _dir;
    std::unique_ptr<core::Database> _db;
    hub::MailboxStore _mailboxes;
    hub::DirectoryStore _directory;
    hub::http::Server _server;
    int _port = 0;
    std::mutex _mutex;
    std::string _seen;
};

// What an operation answered. Action 0 is success with an encoded result, 1 is a failure whose
// payload is one string; the 0xFF default is neither, so an unfilled reply passes for no outcome.
struct DirectoryReply {
    uint8_t action = 0xFF;
    std::vector<uint8_t> payload;
    std::string error() const {
        WireReader r(payload);
        // The payload is read as a string only for a failure. For a success the text is empty, so
        // the result can be streamed into an assertion message in both cases.
        return action == 1 ? r.readString() : std::string();
    }
};

// One library: its own runtime on its own temporary database, driven through the same encoded
// operations a client would call. The uuid is not given to the backend; it goes out only as the
// node id in params(), so two members can claim the same uuid while holding separate databases and
// keys.
class DirectoryMember final {
public:
    DirectoryMember(const std::string& name, const std::string& uuid, const std::string& hubUrl) : _uuid(uuid), _name(name) {
        // Comes before the first operation, because replies are posted through this function.
        _rt.setPostFn(&MessageLog::post);
        // The database is opened first, since the hub address and the library name set next are
        // stored by the library. The checks are EXPECT because a constructor cannot use gtest's
        // ASSERT macros, which return from the function.
        EXPECT_EQ(callOp(_rt, fn::initBackend, stringArg((_dir.path() / "library.sqlite").string())).action, 0);
        EXPECT_EQ(callOp(_rt, fn::setHubUrlFfi, stringArg(hubUrl)).action, 0);
        EXPECT_EQ(callOp(_rt, fn::updateLibraryNameFfi, stringArg(name)).action, 0);
    }
    // Shuts the runtime down before the members go; _dir is declared before _rt, so the folder is
    // removed only after the runtime is destroyed.
    ~DirectoryMember() { _rt.shutdown(); }

    // Runs an operation and returns its reply whatever the outcome, for tests that expect a
    // refusal. The arguments carry no names on the wire, so the callback has to write them in the
    // order the operation reads them.
    DirectoryReply call(int32_t id, const std::function<void(WireWriter&)>& args = {}) {
        WireWriter w;
        if (args) args(w);
        const Message m = callOp(_rt, id, w.bytes());
        return {m.action, m.payload};
    }
    template <typename Decode>
    auto ok(int32_t id, Decode decode, const std::function<void(WireWriter&)>& args = {}) {
        // For calls that have to succeed. The check is EXPECT rather than ASSERT because the
        // function returns a value, so a failure is reported with the operation's id and error
        // text and the test carries on. The return type is whatever the decoder yields.
        const DirectoryReply r = call(id, args);
        EXPECT_EQ(r.action, 0) << "op " << id << ": " << r.error();
        WireReader reader(r.payload);
        return decode(reader);
    }

    // The registration the tests share, varied by three flags. The rest follows from the member's
    // name and uuid, so a test can work out what the hub should hold for it.
    corewire::CoreRegisterParams params(bool listed, bool approval, bool borrowing) const {
        corewire::CoreRegisterParams p;
        p.nodeId = _uuid;
        p.displayName = _name;
        p.bookCount = 1;
        p.isListed = listed;
        p.requiresApproval = approval;
        p.acceptFrom = listed ? "everyone" : "anyone";
        // Lower case and padded on purpose: the profile read back from the hub has to say \"FR\",
        // and the country filter \"FR\" has to find it.
        p.locationCountry = " fr ";
        // Gives Alice, whose uuid starts with 'a', another city than everyone else, so the city
        // filter has something to tell apart: 69123 finds Bob and leaves Alice out.
        p.locationCityId = _uuid[0] == 'a' ? 75056 : 69123;
        p.allowBorrowing = borrowing;
        // Derived from the name, so a test can spell out the key it expects, as in
        // \"x25519-of-Bob's shelf\".
        p.x25519PublicKey = "x25519-of-" + _name;
        // A marker with a recognisable text: the test searches everything the hub sent for it and
        // has to find nothing.
        p.relayWriteToken = "relay-write-token-never-sent";
        return p;
    }
    // Takes the parameters instead of building them, so a test can choose the flags or register
    // with another member's data.
    DirectoryReply registerOn(const corewire::CoreRegisterParams& p) {
        return call(fn::hubDirectoryRegister, [&](WireWriter& w) { corewire::sse_encode_core_register_params(p, w); });
    }
    std::vector<corewire::CoreNotification> notifications() {
        return ok(fn::notificationsList, corewire::sse_decode_list_core_notification, [](WireWriter& w) {
            w.writePresence(false);
            w.writeU64(0);
            w.writeU64(100);
        });
    }
    std::vector<std::string> eventTypes() {
        std::vector<std::string> out;
        // Flattens each notification to type:title:body so that a whole list compares in one
        // assertion, order included. A missing body leaves a trailing colon, as in
        // \"new_follower:Bob's shelf:\".
        for (const auto& n : notifications()) out.push_back(n.eventType + ":" + n.title + ":" + n.body.value_or(""));
        return out;
    }
    // Empty when the library holds no usable token, for instance after a refused registration; the
    // operation itself still succeeds, as ok() requires.
    std::optional<std::string> writeToken() {
        return ok(fn::hubDirectoryExportWriteToken, [](WireReader& r) { return corewire::readOptString(r); });
    }
    std::optional<std::string> recoveryCode() {
        return ok(fn::hubDirectoryGetRecoveryCode, [](WireReader& r) { return corewire::readOptString(r); });
    }
    const std::string& uuid() const { return _uuid; }
    core::Runtime& runtime() { return _rt; }
    std::filesystem::path db() const { return _dir.path() / "library.sqlite"; }
    // As at the next start: the database closed and opened again.
    void reopen() {
        // Keeps the same runtime and file, so whatever initBackend does to an existing database
        // runs again. The sealing test depends on that.
        _rt.closeDatabase();
        EXPECT_EQ(callOp(_rt, fn::initBackend, stringArg(db().string())).action, 0);
    }
    // Values of the first row of `sql`, as text.
    std::vector<std::string> row(const std::string& sql) {
        // Reads the table directly instead of through an operation, which shows a value as it is
        // stored rather than as the library hands it out. The session and the statement are
        // released before the database handle, in reverse order of declaration.
        auto d = _rt.database();
        core::DbSession s = d->session();
        core::Statement st(s, sql);
        std::vector<std::string> out;
        // With no matching row the result is an empty vector, so callers check its size before
        // indexing.
        if (st.step()) {
            for (int c = 0; c < st.columnCount(); ++c) out.push_back(st.columnText(c));
        }
        return out;
    }
    // Writes behind the operations' back, to put the database in a state they would not produce
    // themselves.
    void exec(const std::string& sql) {
        auto d = _rt.database();
        core::DbSession s = d->session();
        s.exec(sql.c_str());
    }

private:
    // Declared before _rt so that the folder outlives the runtime that has the database open in
    // it.
    TempDir _dir;
    core::Runtime _rt{allOps(), 2};
    std::string _uuid;
    std::string _name;
};

// One page of the directory as seen by `lib`. A filter left as nullopt is written as absent; the
// order of the five writes has to match what the operation reads.
std::vector<corewire::CoreHubProfile> listing(DirectoryMember& lib, int64_t limit, int64_t offset,
                                              std::optional<std::string> country, std::optional<std::string> search,
                                              std::optional<int64_t> city) {
    return lib.ok(fn::hubDirectoryList, corewire::sse_decode_list_core_hub_profile, [&](WireWriter& w) {
        w.writeI64(limit);
        w.writeI64(offset);
        corewire::writeOptString(w, country);
        corewire::writeOptString(w, search);
        corewire::writeOptI64(w, city);
    });
}

// Keeps the order of the listing, so comparing the result with a vector checks the sorting as well
// as the content.
std::vector<std::string> names(const std::vector<corewire::CoreHubProfile>& profiles) {
    std::vector<std::string> out;
    for (const auto& p : profiles) out.push_back(p.displayName);
    return out;
}

// Captures a copy, so the writer stays valid after the string it was made from is gone. Unlike
// stringArg, which gives callOp its encoded bytes, this gives call() and ok() a function that
// writes them.
auto stringArgOf(const std::string& s) {
    return [s](WireWriter& w) { w.writeString(s); };
}

// The first letter matters: params() picks the city by it.
const std::string kA = "aaaaaaaa-0000-4000-8000-00000000000a";
const std::string kB = "bbbbbbbb-0000-4000-8000-00000000000b";

// The hub answers 404 for a catalogue both when it knows no such library and when the library
// is unlisted and the reader does not follow it: the reader is told which, in words the peer
// book list explains. The hub names an unlisted library only to the libraries it is paired
// with; to any other it is as unknown.
TEST(HubDirectory, ACatalogueTheHubRefusesIsExplainedAndUnlistedLibrariesAreNamed) {
    const std::string kC = "cccccccc-0000-4000-8000-00000000000c";
    DirectoryHub hub;
    DirectoryMember a("Alice's books", kA, hub.url());
    DirectoryMember b("Bob's shelf", kB, hub.url());
    DirectoryMember c("Carol's attic", kC, hub.url());
    // None of the three asks for approval, so the follows further down are active at once. Only C
    // is unlisted, and that alone accounts for the different answers B gets.
    ASSERT_EQ(a.registerOn(a.params(true, false, false)).action, 0);
    ASSERT_EQ(b.registerOn(b.params(true, false, false)).action, 0);
    ASSERT_EQ(c.registerOn(c.params(false, false, false)).action, 0);
    // A and C publish one book each. Both catalogues therefore have something to show, and an
    // empty answer for C means a refusal rather than an empty library.
    for (DirectoryMember* lib : {&a, &c}) {
        corewire::CoreBook book = corewire::makeCoreBook("Dune", true, false);
        book.isbn = "9780441172719";
        ASSERT_EQ(lib->call(fn::createBook, [&](WireWriter& w) { corewire::sse_encode_core_book(book, w); }).action, 0);
        EXPECT_EQ(lib->ok(fn::hubDirectorySyncCatalog, [](WireReader& r) { return r.readI32(); }), 1);
    }

    // The reader is B in each case, so what changes between the calls below is only who follows
    // whom.
    const auto catalogOf = [&](const std::string& node) {
        return b.ok(fn::hubDirectoryGetCatalogDetailed, corewire::sse_decode_core_hub_catalog_result, stringArgOf(node));
    };
    const auto namesFor = [](DirectoryMember& reader, const std::vector<std::string>& nodes) {
        // The answer is a map from node id to name. An id the hub does not name is missing from
        // it, not present with an empty name.
        return reader.ok(fn::hubDirectoryNames,
                         [](WireReader& r) { return corewire::readMap(r, [](WireReader& rr) { return rr.readString(); }); },
                         [&](WireWriter& w) { corewire::writeStringList(w, nodes); });
    };
    // An error of nullopt means the catalogue was read; otherwise it is the exact word the reader
    // is given.
    struct Case {
        const char* what;
        std::string node;
        size_t entries;
        std::optional<std::string> error;
    };
    const auto expectCatalogues = [&](std::initializer_list<Case> cases) {
        for (const Case& k : cases) {
            SCOPED_TRACE(k.what);
            const auto result = catalogOf(k.node);
            // The entry list is there even when the hub refuses: it is empty and the error says
            // why, so both fields are checked each time.
            EXPECT_EQ(result.entries->size(), k.entries);
            EXPECT_EQ(result.error, k.error);
            EXPECT_EQ(result.source, "hub");
        }
    };
    // The unlisted C gets exactly the answer of the made-up \"nobody\", so B cannot tell from it
    // that C exists.
    expectCatalogues({
        {"a listed library", kA, 1, std::nullopt},
        {"an unknown library", "nobody", 0, "catalog_unavailable"},
        {"an unlisted library not paired with the reader", kC, 0, "catalog_unavailable"},
    });
    // Asking for the name gives nothing away either.
    EXPECT_TRUE(namesFor(b, {kC}).empty());

    // C follows B (no approval asked): B is told that following C back would open the catalogue.
    EXPECT_EQ(c.ok(fn::hubDirectoryFollow, corewire::sse_decode_core_hub_follow, stringArgOf(kB)).status, "active");
    // One direction is enough to change the explanation but not the access: still no entries, yet
    // the error is now follow_required instead of catalog_unavailable.
    expectCatalogues({{"an unlisted library following the reader", kC, 0, "follow_required"}});
    // Once B follows C, C's catalogue reads.
    EXPECT_EQ(b.ok(fn::hubDirectoryFollow, corewire::sse_decode_core_hub_follow, stringArgOf(kC)).status, "active");
    expectCatalogues({{"an unlisted library the reader follows", kC, 1, std::nullopt}});

    // Of three ids asked, two come back. C is named because it is now paired with B, and the
    // unknown id is dropped without failing the whole call.
    const auto named = namesFor(b, {kA, "nobody", kC});
    ASSERT_EQ(named.size(), 2u);
    ASSERT_TRUE(named.find(kA));
    EXPECT_EQ(*named.find(kA), "Alice's books");
    ASSERT_TRUE(named.find(kC));
    EXPECT_EQ(*named.find(kC), "Carol's attic");
    EXPECT_FALSE(named.find("nobody"));
    EXPECT_TRUE(namesFor(b, {}).empty());
    // A, paired with neither, is named the listed library only.
    const auto toA = namesFor(a, {kB, kC});
    // The answer depends on who asks: B was given C's name just above, while A gets one name out
    // of two.
    EXPECT_EQ(toA.size(), 1u);
    EXPECT_TRUE(toA.find(kB));
    EXPECT_FALSE(toA.find(kC));
}

// The whole story in one test, and the steps build on each other: the notification lists near the
// end are the sum of what was done before them, so adding or moving a follow or a borrow request
// changes what they have to contain.
TEST(HubDirectory, TwoLibrariesFindFollowAndReadEachOther) {
    DirectoryHub hub;
    DirectoryMember a("Alice's books", kA, hub.url());
    DirectoryMember b("Bob's shelf", kB, hub.url());

    // Unregistered: absent, not an error.
    EXPECT_FALSE(a.ok(fn::hubDirectoryGetConfig, corewire::sse_decode_opt_core_directory_config));

    const DirectoryReply ra = a.registerOn(a.params(true, false, false));
    ASSERT_EQ(ra.action, 0) << ra.error();
    // B asks for approval and lends, A does neither. This one difference gives both kinds of
    // follow and both answers to a borrow request further down.
    const DirectoryReply rb = b.registerOn(b.params(true, true, true));
    ASSERT_EQ(rb.action, 0) << rb.error();
    const auto configB = b.ok(fn::hubDirectoryGetConfig, corewire::sse_decode_opt_core_directory_config);
    ASSERT_TRUE(configB);
    EXPECT_EQ(*configB, (corewire::CoreDirectoryConfig{kB, true, true, "everyone", true}));
    ASSERT_TRUE(a.writeToken());
    ASSERT_TRUE(a.recoveryCode());
    // Twelve characters without separators; the recovery test relies on this when it splits the
    // code into three groups of four.
    EXPECT_EQ(a.recoveryCode()->size(), 12u);
    // Registering again updates, with the same credentials.
    const std::string tokenBefore = *a.writeToken();
    ASSERT_EQ(a.registerOn(a.params(true, false, false)).action, 0);
    // Since the token is kept, the hub has no reason to send it a second time, which the count at
    // the end of this test checks.
    EXPECT_EQ(*a.writeToken(), tokenBefore);

    // The listing, its filters and paging.
    struct Case {
        // One listing query and the names it has to return, in order.
        const char* name;
        int64_t limit, offset;
        std::optional<std::string> country, search;
        std::optional<int64_t> city;
        std::vector<std::string> expected;
    };
    // Two libraries are registered, so limit 1 with offset 1 skips Alice and returns Bob, and
    // offset 2 is past the end and gives an empty list, not an error. A \"%\" treated as an SQL
    // LIKE wildcard would match both names; taken as text it matches neither. B is the one asking
    // and still finds itself in the results.
    const Case cases[] = {
        {"all", 20, 0, std::nullopt, std::nullopt, std::nullopt, {"Alice's books", "Bob's shelf"}},
        {"second page of one", 1, 1, std::nullopt, std::nullopt, std::nullopt, {"Bob's shelf"}},
        {"past the end", 20, 2, std::nullopt, std::nullopt, std::nullopt, {}},
        {"search", 20, 0, std::nullopt, "shelf", std::nullopt, {"Bob's shelf"}},
        {"search with a quote", 20, 0, std::nullopt, "Alice's", std::nullopt, {"Alice's books"}},
        {"wildcards are plain text", 20, 0, std::nullopt, "%", std::nullopt, {}},
        {"country", 20, 0, "FR", std::nullopt, std::nullopt, {"Alice's books", "Bob's shelf"}},
        {"other country", 20, 0, "DE", std::nullopt, std::nullopt, {}},
        {"city", 20, 0, std::nullopt, std::nullopt, 69123, {"Bob's shelf"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names(listing(b, c.limit, c.offset, c.country, c.search, c.city)), c.expected) << c.name;
    }
    const auto profile = b.ok(fn::hubDirectoryGetProfile, corewire::sse_decode_core_hub_profile, stringArgOf(kA));
    EXPECT_EQ(profile.displayName, "Alice's books");
    // Registered as \" fr \": the spaces are gone and the letters are capitals.
    EXPECT_EQ(profile.locationCountry, "FR");
    EXPECT_EQ(profile.x25519PublicKey, "x25519-of-Alice's books");
    EXPECT_EQ(profile.allowBorrowing, false);
    EXPECT_TRUE(profile.lastSeenAt);

    // A publishes its catalogue: owned, non-private books with an ISBN.
    for (auto [title, isbn, isPrivate] : {std::tuple{"Dune", "9780441172719", false},
                                          std::tuple{"Diary", "9780000000002", true},
                                          std::tuple{"No ISBN", "", false}}) {
        // Each of the last two books breaks one condition: \"Diary\" has an ISBN but is private,
        // the third is public but has no ISBN. Only \"Dune\" may be published.
        corewire::CoreBook book = corewire::makeCoreBook(title, true, isPrivate);
        // Tests the first character, so the book without an ISBN keeps the field unset.
        if (*isbn) book.isbn = isbn;
        book.author = "Frank Herbert";
        ASSERT_EQ(a.call(fn::createBook, [&](WireWriter& w) { corewire::sse_encode_core_book(book, w); }).action, 0);
    }
    // One of three books went out, which is the count the operation returns.
    EXPECT_EQ(a.ok(fn::hubDirectorySyncCatalog, [](WireReader& r) { return r.readI32(); }), 1);
    const auto catalog = b.ok(fn::hubDirectoryGetCatalog, corewire::sse_decode_list_core_catalog_entry, stringArgOf(kA));
    ASSERT_EQ(catalog.size(), 1u);
    EXPECT_EQ(catalog[0].isbn, "9780441172719");
    EXPECT_EQ(catalog[0].title, "Dune");
    EXPECT_EQ(catalog[0].author, "Frank Herbert");
    // The detailed form reports a refusal inside a successful reply, so ok() accepts it and the
    // error is read from the result.
    const auto detailed =
        b.ok(fn::hubDirectoryGetCatalogDetailed, corewire::sse_decode_core_hub_catalog_result, stringArgOf("nobody"));
    EXPECT_TRUE(detailed.entries->empty());
    EXPECT_EQ(detailed.error, "catalog_unavailable");

    // B follows A at once (no approval); A sees a new follower, once.
    const auto followBA = b.ok(fn::hubDirectoryFollow, corewire::sse_decode_core_hub_follow, stringArgOf(kA));
    EXPECT_EQ(followBA.status, "active");
    // Read twice on purpose: if the second read raised the notification again, the list compared
    // near the end would hold two new_follower entries.
    for (int i = 0; i < 2; ++i) {
        const auto followers = a.ok(fn::hubDirectoryListFollowers, corewire::sse_decode_list_core_hub_follow);
        ASSERT_EQ(followers.size(), 1u);
        EXPECT_EQ(followers[0].followerDisplayName, "Bob's shelf");
        EXPECT_EQ(followers[0].followerX25519PublicKey, "x25519-of-Bob's shelf");
    }
    // A follows B, who approves it and hands A its sealed card.
    EXPECT_EQ(a.ok(fn::hubDirectoryFollow, corewire::sse_decode_core_hub_follow, stringArgOf(kB)).status, "pending");
    const auto pending = b.ok(fn::hubDirectoryPendingRequests, corewire::sse_decode_list_core_hub_follow);
    // The id of this follow is needed twice more, to approve it and later to change its card.
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_TRUE(pending[0].resolvedAt == std::nullopt);
    const auto approved = b.ok(fn::hubDirectoryResolveFollow, corewire::sse_decode_core_hub_follow, [&](WireWriter& w) {
        // The follow's id, the decision, then the optional card for the follower. The card is
        // plain text here, and it has to reach A unchanged.
        w.writeI64(pending[0].id);
        w.writeString("approve");
        corewire::writeOptString(w, std::string("sealed-card-for-alice"));
    });
    EXPECT_EQ(approved.status, "active");
    // A is the follower, so the card turns up in its list of those it follows.
    const auto following = a.ok(fn::hubDirectoryListFollowing, corewire::sse_decode_list_core_hub_follow);
    ASSERT_EQ(following.size(), 1u);
    EXPECT_EQ(following[0].encryptedContact, "sealed-card-for-alice");
    // B withdraws the card.
    b.ok(fn::hubDirectorySyncContacts, [](WireReader& r) { return r.readI32(); }, [&](WireWriter& w) {
        // Names the follow whose card changes; the list after it holds the replacement for that
        // follow.
        corewire::writeList(w, std::vector<int64_t>{pending[0].id}, [](WireWriter& ww, int64_t v) { ww.writeI64(v); });
        corewire::writeStringList(w, {""});
    });
    // The card has to be absent: an optional holding an empty string would still count as true and
    // fail here.
    EXPECT_FALSE(a.ok(fn::hubDirectoryListFollowing, corewire::sse_decode_list_core_hub_follow)[0].encryptedContact);

    // Borrowing through the hub: only from a library that lends.
    const DirectoryReply refused = b.call(fn::hubDirectoryCreateBorrowRequest, [](WireWriter& w) {
        // The lender, the ISBN, then the title. The book is in A's published catalogue, so the
        // refusal comes from A not lending and not from the book being unknown.
        w.writeString(kA);
        w.writeString("9780441172719");
        w.writeString("Dune");
    });
    EXPECT_EQ(refused.action, 1);
    // rfind with position 0 can match only at the start of the text, so this is a starts-with
    // test; the same form is used for the other error checks.
    EXPECT_EQ(refused.error().rfind("Hub error 403:", 0), 0u) << refused.error();
    const auto request = a.ok(fn::hubDirectoryCreateBorrowRequest, corewire::sse_decode_core_hub_borrow_request,
                              [](WireWriter& w) {
                                  // B has published no catalogue, and the request is accepted all
                                  // the same: it does not depend on the book being listed there.
                                  w.writeString(kB);
                                  w.writeString("9780000000001");
                                  w.writeString("Hyperion");
                              });
    EXPECT_EQ(request.status, "pending");
    EXPECT_EQ(request.lenderDisplayName, "Bob's shelf");
    ASSERT_EQ(b.ok(fn::hubDirectoryIncomingBorrowRequests, corewire::sse_decode_list_core_hub_borrow_request).size(), 1u);
    const auto accepted = b.ok(fn::hubDirectoryResolveBorrowRequest, corewire::sse_decode_core_hub_borrow_request,
                               [&](WireWriter& w) {
                                   // The lender decides on the request by the id the borrower was
                                   // given, so both sides share one id.
                                   w.writeI64(request.id);
                                   w.writeString("accept");
                               });
    EXPECT_EQ(accepted.status, "accepted");
    // A decided request can no longer be withdrawn.
    EXPECT_EQ(a.call(fn::hubDirectoryCancelBorrowRequest, [&](WireWriter& w) { w.writeI64(request.id); }).error().rfind(
                  "Hub error 409:", 0),
              0u);
    // The refused withdrawal left the request as it was, and the borrower sees the lender's
    // decision.
    EXPECT_EQ(a.ok(fn::hubDirectoryOutgoingBorrowRequests, corewire::sse_decode_list_core_hub_borrow_request)[0].status,
              "accepted");

    // What each side was told, once each, newest first.
    EXPECT_EQ(a.eventTypes(), (std::vector<std::string>{"borrow_accepted:Hyperion:Bob's shelf",
                                                        "new_follower:Bob's shelf:", "welcome:Welcome to Shelvio:"}));
    // Each side is told only what the other did: B hears nothing of its own follow, of its
    // approval or of accepting the request.
    EXPECT_EQ(b.eventTypes(), (std::vector<std::string>{"borrow_request:Hyperion:Alice's books",
                                                        "follow_request:Alice's books:",
                                                        "welcome:Welcome to Shelvio:"}));

    // Unfollowing ends it on both sides.
    EXPECT_EQ(b.call(fn::hubDirectoryUnfollow, stringArgOf(kA)).action, 0);
    // Only B acted, and the follower is gone from A's list too.
    EXPECT_TRUE(a.ok(fn::hubDirectoryListFollowers, corewire::sse_decode_list_core_hub_follow).empty());

    // The hub never sent a credential it was given, nor the relay's token.
    const std::string seen = hub.seen();
    EXPECT_EQ(seen.find("relay-write-token-never-sent"), std::string::npos);
    size_t echoes = 0;
    // Counts the occurrences by searching again from one past the last hit. The requests carrying
    // the token in a header are not in `seen`, so the one expected hit is the reply to the first
    // registration.
    for (size_t at = seen.find(*a.writeToken()); at != std::string::npos; at = seen.find(*a.writeToken(), at + 1)) ++echoes;
    EXPECT_EQ(echoes, 1u) << "the token travels once, in the reply that made it";
}

// The hub answers a list page by page; the lender still sees every request, newest first.
TEST(HubDirectory, BorrowRequestListsAreReadWholeAcrossPages) {
    DirectoryHub hub;
    DirectoryMember a("Alice's books", kA, hub.url());
    DirectoryMember b("Bob's shelf", kB, hub.url());
    ASSERT_EQ(a.registerOn(a.params(true, false, false)).action, 0);
    ASSERT_EQ(b.registerOn(b.params(true, false, true)).action, 0);
    // The titles run from \"Book 0\" to \"Book 102\", so the newest-first list has to begin with
    // \"Book 102\" and end with \"Book 0\".
    constexpr int kRequests = 103;  // one page of the hub's cap, and some
    for (int i = 0; i < kRequests; ++i) {
        const DirectoryReply r = a.call(fn::hubDirectoryCreateBorrowRequest, [&](WireWriter& w) {
            w.writeString(kB);
            // Starting at 1000 keeps the number at four digits, so each ISBN is distinct and 13
            // digits long: 9780000001000 for the first, 9780000001102 for the last.
            w.writeString("978000000" + std::to_string(1000 + i));
            w.writeString("Book " + std::to_string(i));
        });
        ASSERT_EQ(r.action, 0) << r.error();
    }
    // The same requests seen from both ends: incoming for the lender B, outgoing for the borrower
    // A.
    for (const int32_t op : {fn::hubDirectoryIncomingBorrowRequests, fn::hubDirectoryOutgoingBorrowRequests}) {
        DirectoryMember& who = op == fn::hubDirectoryIncomingBorrowRequests ? b : a;
        const auto all = who.ok(op, corewire::sse_decode_list_core_hub_borrow_request);
        // A list cut off after one page would come out shorter than 103, and a page read twice
        // would make it longer.
        ASSERT_EQ(all.size(), static_cast<size_t>(kRequests)) << op;
        EXPECT_EQ(all.front().bookTitle, "Book 102");
        EXPECT_EQ(all.back().bookTitle, "Book 0");
    }
    // The pages themselves: newest first, keyed by the last id seen.
    const auto token = b.writeToken();
    ASSERT_TRUE(token);
    // Talks to the hub directly, since the library's own operations join the pages and would hide
    // them. No reply or a status other than 200 gives a null value.
    const auto page = [&](const std::string& query) {
        const std::string url = hub.url();
        httplib::Client c(url);
        const auto r = c.Get("/directory/v1/borrow-requests/incoming" + query, {{"Authorization", "Bearer " + *token}});
        return r && r->status == 200 ? nlohmann::json::parse(r->body) : nlohmann::json();
    };
    // With a limit of 2 the page holds \"Book 102\" and \"Book 101\", and 101 more remain, so
    // has_more is true.
    const auto first = page("?limit=2");
    ASSERT_EQ(first["requests"].size(), 2u);
    EXPECT_TRUE(first["has_more"].get<bool>());
    EXPECT_EQ(first["requests"][1]["book_title"], "Book 101");
    // `before` leaves out the id it names: continuing from the id of \"Book 101\" starts at \"Book
    // 100\", with nothing repeated or skipped.
    const auto next = page("?limit=2&before=" + std::to_string(first["requests"][1]["id"].get<int64_t>()));
    EXPECT_EQ(next["requests"][0]["book_title"], "Book 100");
    EXPECT_EQ(page("?limit=0"), nlohmann::json()) << "refused";
}

// Two members with the same uuid and name stand for one library on two devices. Each has its own
// database, so what one stores or loses does not show in the other except through the hub.
TEST(HubDirectory, RevokedWriteTokenGives401AndTheRecoveryCodeBringsItBack) {
    DirectoryHub hub;
    DirectoryMember a("Alice's books", kA, hub.url());
    DirectoryMember elsewhere("Alice's books", kA, hub.url());
    ASSERT_EQ(a.registerOn(a.params(false, false, false)).action, 0);
    const std::string code = *a.recoveryCode();
    const std::string oldToken = *a.writeToken();

    // A wrong code is refused like a wrong token.
    const DirectoryReply wrong = elsewhere.call(fn::hubDirectoryRecover, [&](WireWriter& w) {
        w.writeString(kA);
        w.writeString("AAAA-BBBB-CCCC");
    });
    EXPECT_EQ(wrong.error().rfind("Hub error 401:", 0), 0u) << wrong.error();
    // The error must not repeat the code that was typed, since errors end up on screens and in
    // logs.
    EXPECT_EQ(wrong.error().find("AAAA"), std::string::npos);

    // The library recovered on another device: this device's token is revoked.
    const std::string typed = code.substr(0, 4) + "-" + code.substr(4, 4) + " " + code.substr(8);
    // The code was typed with a dash and a space, as ABCDEFGHIJKL would become ABCD-EFGH IJKL. It
    // is accepted, so the separators do not count.
    const auto recovered = elsewhere.ok(fn::hubDirectoryRecover, corewire::sse_decode_core_directory_config, [&](WireWriter& w) {
        w.writeString(kA);
        w.writeString(typed);
    });
    EXPECT_EQ(recovered.nodeId, kA);
    // Recovering makes a new token, and with it the one the first device still stores stops
    // working.
    EXPECT_NE(*elsewhere.writeToken(), oldToken);

    // A library that holds a token the hub no longer accepts gets an error here; registering does
    // not quietly replace the token.
    const DirectoryReply refused = a.registerOn(a.params(true, false, false));
    ASSERT_EQ(refused.action, 1);
    EXPECT_NE(refused.error().find("Hub error 401:"), std::string::npos) << refused.error();
    EXPECT_EQ(refused.error().find(oldToken), std::string::npos);
    // Publishing the catalogue meets the same refusal, so the revocation is not limited to
    // registering.
    EXPECT_EQ(a.call(fn::hubDirectorySyncCatalog).error().rfind("Hub error 401:", 0), 0u);

    // The recovery path: the stored code gives a fresh token, and registering works again.
    ASSERT_EQ(a.call(fn::hubDirectoryRecover, [&](WireWriter& w) {
                   w.writeString(kA);
                   w.writeString(code);
               }).action,
              0);
    // A recovery replaces the token but not the code: it served on both devices and is still the
    // one stored.
    EXPECT_EQ(a.recoveryCode(), code);
    EXPECT_EQ(a.registerOn(a.params(true, false, false)).action, 0);
    // The first registration was unlisted and the second attempt was refused, so the name in the
    // listing shows that this last registration took effect.
    EXPECT_EQ(names(listing(a, 20, 0, std::nullopt, std::nullopt, std::nullopt)), std::vector<std::string>{"Alice's books"});

    // The operation log holds the registration's writes, never its credentials.
    const auto entries = a.ok(fn::operationLogList, corewire::sse_decode_list_core_operation_log_entry, [](WireWriter& w) {
        // Only entries about the registration are asked for. Three optional arguments are left out
        // and the last two are given; each one needs its presence flag, or the reader would take
        // the next value for it.
        corewire::writeOptString(w, std::string("hub_registration"));
        for (int i = 0; i < 3; ++i) w.writePresence(false);
        w.writePresence(true);
        w.writeU64(0);
        w.writePresence(true);
        w.writeU64(50);
    });
    ASSERT_GE(entries.size(), 2u);
    for (const auto& e : entries) {
        EXPECT_EQ(e.payload.value_or("").find(*a.writeToken()), std::string::npos);
        EXPECT_EQ(e.payload.value_or("").find(oldToken), std::string::npos);
        EXPECT_EQ(e.payload.value_or("").find(code), std::string::npos);
        // The uuid has to be there, which shows that the payloads are really filled in. Without
        // this, empty payloads would pass the three checks above.
        EXPECT_NE(e.payload.value_or("").find(kA), std::string::npos);
    }

    // Purging forgets the registration; importing the token brings it back with the hub's settings.
    const std::string token = *a.writeToken();
    // The token was copied just before, because purging removes it from this library; the hub
    // keeps its side of the registration.
    ASSERT_EQ(a.call(fn::hubDirectoryPurgeConfig).action, 0);
    EXPECT_FALSE(a.ok(fn::hubDirectoryGetConfig, corewire::sse_decode_opt_core_directory_config));
    ASSERT_EQ(a.call(fn::hubDirectoryImportWriteToken, [&](WireWriter& w) {
                   w.writeString(kA);
                   w.writeString(token);
               }).action,
              0);
    const auto back = a.ok(fn::hubDirectoryGetConfig, corewire::sse_decode_opt_core_directory_config);
    ASSERT_TRUE(back);
    // Nothing was left locally, so these values came from the hub: listed, as in the last accepted
    // registration.
    EXPECT_EQ(*back, (corewire::CoreDirectoryConfig{kA, true, false, "everyone", false}));
}

// The registration proves the library's key: a library that lost its write token and its
// recovery code registers again with it, and another library naming the same UUID, with a key
// of its own, is refused and takes nothing.
TEST(HubDirectory, ALibraryThatLostItsCredentialsRegistersAgainWithItsKey) {
    DirectoryHub hub;
    DirectoryMember a("Alice's books", kA, hub.url());
    ASSERT_EQ(a.registerOn(a.params(true, false, false)).action, 0);
    // Kept to show later that it no longer opens anything.
    const std::string lost = *a.writeToken();

    // Same name and uuid, but a database of its own and so a key of its own: the key is all that
    // sets it apart from A.
    DirectoryMember impostor("Alice's books", kA, hub.url());
    const DirectoryReply refused = impostor.registerOn(impostor.params(true, false, false));
    ASSERT_EQ(refused.action, 1);
    EXPECT_EQ(refused.error().rfind("Hub error 401:", 0), 0u) << refused.error();
    // A refused registration leaves no token behind.
    EXPECT_FALSE(impostor.writeToken());
    EXPECT_EQ(a.call(fn::hubDirectorySyncCatalog).action, 0) << "the library's token still holds";

    // Drops the token and the recovery code, so the next registration has nothing but the
    // library's key to show for itself.
    ASSERT_EQ(a.call(fn::hubDirectoryPurgeConfig).action, 0);
    const DirectoryReply again = a.registerOn(a.params(true, false, false));
    ASSERT_EQ(again.action, 0) << again.error();
    const auto fresh = a.writeToken();
    ASSERT_TRUE(fresh);
    // The hub does not hand the old token back: it makes another, so whoever holds the lost one is
    // shut out.
    EXPECT_NE(*fresh, lost);
    EXPECT_EQ(a.call(fn::hubDirectorySyncCatalog).action, 0);
    // The lost token, wherever it went, writes nothing any more.
    httplib::Client client(hub.url());
    // Asks the hub directly, because the library itself no longer has the old token to send.
    const auto old = client.Get("/directory/v1/nodes/" + kA + "/config", {{"Authorization", "Bearer " + lost}});
    ASSERT_TRUE(old);
    EXPECT_EQ(old->status, 401);
    // Registering again did not loosen the tie between the uuid and A's key: the other library is
    // refused as before.
    EXPECT_EQ(impostor.registerOn(impostor.params(true, false, false)).error().rfind("Hub error 401:", 0), 0u);
}

TEST(HubDirectory, TheCredentialsAreKeptSealedAndAnEarlierVersionsPlainOnesAreSealedOnOpening) {
    DirectoryHub hub;
    DirectoryMember a("Alice's books", kA, hub.url());
    ASSERT_EQ(a.registerOn(a.params(false, false, false)).action, 0);
    const std::string token = *a.writeToken();
    const std::string code = *a.recoveryCode();
    // Run once after registering and once after reopening, with the same token and code both
    // times: sealing changes how they are stored, not what they are.
    const auto sealedOnly = [&](const char* when) {
        SCOPED_TRACE(when);
        // Read straight from the table, because the operations return the unsealed values.
        const std::vector<std::string> stored = a.row("SELECT write_token, recovery_code FROM hub_registration");
        ASSERT_EQ(stored.size(), 2u);
        for (const std::string& value : stored) EXPECT_EQ(value.rfind("sealed:", 0), 0u) << value;
        EXPECT_EQ(stored[0].find(token), std::string::npos);
        EXPECT_EQ(stored[1].find(code), std::string::npos);
        // And what the library hands out and sends is the credential itself.
        EXPECT_EQ(a.writeToken(), token);
        EXPECT_EQ(a.recoveryCode(), code);
        // The hub checks the token on this call, so its success shows that the unsealed value is
        // what gets sent.
        EXPECT_EQ(a.call(fn::hubDirectoryListFollowers).action, 0) << a.call(fn::hubDirectoryListFollowers).error();
    };
    sealedOnly("registered");

    // Puts the unsealed values back in the row, as an earlier version would have left them.
    a.exec("UPDATE hub_registration SET write_token = '" + token + "', recovery_code = '" + code + "'");
    // Counted after the update and before reopening, so a difference can only come from the
    // opening itself.
    const std::vector<std::string> logged = a.row("SELECT count(*) FROM operation_log");
    a.reopen();
    sealedOnly("opened after an earlier version");
    // Sealing what was there is no change of the user's.
    EXPECT_EQ(a.row("SELECT count(*) FROM operation_log"), logged);

    // A database that travels without the key beside it keeps the registration, not its credentials.
    std::filesystem::remove(a.db().parent_path() / "identity.kek");
    // The very next read comes back empty, without reopening the database. It is an empty answer
    // rather than an error, since ok() requires success.
    EXPECT_FALSE(a.writeToken());
    EXPECT_FALSE(a.recoveryCode());
    EXPECT_TRUE(a.ok(fn::hubDirectoryGetConfig, corewire::sse_decode_opt_core_directory_config));
}

TEST(HubDirectory, AnUnreachableHubIsNoRefusal) {
    // No hub is expected to listen on this port, so the connection fails before any answer can
    // come.
    DirectoryMember a("Alice's books", kA, "http://127.0.0.1:9");
    const DirectoryReply r = a.registerOn(a.params(false, false, false));
    ASSERT_EQ(r.action, 1);
    EXPECT_EQ(r.error().rfind("Hub unreachable:", 0), 0u) << r.error();
    // A hub that could not be asked must not look like one that refused the token, since the two
    // call for different remedies.
    EXPECT_EQ(r.error().find("401"), std::string::npos);
    // The temporary library lives until the end of the statement, and the reply is a value of its
    // own, so it can be read on the next line.
    const DirectoryReply unset = DirectoryMember("B", kB, "").registerOn(a.params(false, false, false));
    EXPECT_EQ(unset.error().rfind("Hub unreachable:", 0), 0u) << unset.error();
}

}  // namespace

namespace {

// Installing a write credential asks the hub first: a forged, revoked or foreign token, or a
// hub that cannot be reached, fails with the hub's refusal and leaves the library unregistered.
TEST(HubDirectory, AWriteCredentialIsInstalledOnlyOnceTheHubAcceptsIt) {
    DirectoryHub hub;
    DirectoryMember owner("Alice's books", kA, hub.url());
    DirectoryMember other("Bob's books", kB, hub.url());
    ASSERT_EQ(owner.registerOn(owner.params(true, false, false)).action, 0);
    ASSERT_EQ(other.registerOn(other.params(false, false, false)).action, 0);
    // Taken before the recovery below, which replaces it: this gives the test a token that was
    // once valid for this very library.
    const std::string revoked = *owner.writeToken();
    const std::string code = *owner.recoveryCode();
    ASSERT_EQ(owner.call(fn::hubDirectoryRecover, [&](WireWriter& w) {
                   w.writeString(kA);
                   w.writeString(code);
               }).action,
              0);
    const std::string current = *owner.writeToken();
    ASSERT_NE(current, revoked);

    // One attempt to install a token and how it has to end.
    struct Case {
        const char* name;
        std::string hubUrl;
        std::string token;
        const char* errorPrefix;  // nullptr: installed
    };
    // The two cases where the hub cannot be reached use the current token, so the token cannot be
    // what fails. Bob's token is valid for his own library and is refused because it is presented
    // for Alice's uuid.
    const Case cases[] = {
        {"forged", hub.url(), std::string(64, 'f'), "Hub error 401:"},
        {"revoked by a recovery", hub.url(), revoked, "Hub error 401:"},
        {"another library's", hub.url(), *other.writeToken(), "Hub error 401:"},
        {"hub down", "http://127.0.0.1:9", current, "Hub unreachable:"},
        {"no hub address", "", current, "Hub unreachable:"},
        {"current", hub.url(), current, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new library for each case, with nothing registered: a configuration found afterwards
        // can only come from this import.
        DirectoryMember restored("Alice's books", kA, c.hubUrl);
        const DirectoryReply r = restored.call(fn::hubDirectoryImportWriteToken, [&](WireWriter& w) {
            w.writeString(kA);
            w.writeString(c.token);
        });
        const auto config = restored.ok(fn::hubDirectoryGetConfig, corewire::sse_decode_opt_core_directory_config);
        if (!c.errorPrefix) {
            ASSERT_EQ(r.action, 0) << r.error();
            ASSERT_TRUE(config);
            // This library never registered, so its settings were fetched from the hub during the
            // import.
            EXPECT_EQ(*config, (corewire::CoreDirectoryConfig{kA, true, false, "everyone", false}));
            // Unlike a recovery, an import keeps the token it was given.
            EXPECT_EQ(restored.writeToken(), current);
            continue;
        }
        ASSERT_EQ(r.action, 1);
        EXPECT_EQ(r.error().rfind(c.errorPrefix, 0), 0u) << r.error();
        // The refused token is not repeated in the error text.
        EXPECT_EQ(r.error().find(c.token), std::string::npos);
        EXPECT_FALSE(config);
        EXPECT_FALSE(restored.writeToken());
    }
}

// A library this one follows in the directory and that follows it back connects at once, with
// validation off and no invitation; one that only follows it, or presents another key than the
// one it registered, waits for the user.
TEST(HubDirectory, ALibraryPairedInTheDirectoryIsConnectedAtOnce) {
    DirectoryHub hub;
    DirectoryMember a("Alice's books", kA, hub.url());
    DirectoryMember b("Bob's shelf", kB, hub.url());
    DirectoryMember c("Carol's corner", "cccccccc-0000-4000-8000-00000000000c", hub.url());
    for (DirectoryMember* lib : {&a, &b, &c}) ASSERT_EQ(lib->registerOn(lib->params(true, false, false)).action, 0);
    // Set before start(), so that the server listens on the loopback address only.
    a.runtime().httpServer().setBindHost("127.0.0.1");
    const uint16_t port = a.runtime().httpServer().start(0);
    // Introduces a library to A's own server, not through the hub, and returns the status A gives
    // it. The key is a separate argument so that a caller can present one that differs from what
    // it registered.
    const auto hello = [&](const std::string& uuid, const std::string& name, const std::string& x25519) {
        httplib::Client client("127.0.0.1", port);
        const nlohmann::json body{{"name", name}, {"url", ""}, {"library_uuid", uuid}, {"x25519_public_key", x25519}};
        const auto r = client.Post("/api/peers/incoming", body.dump(), "application/json");
        EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no reply");
        // A reply without a status gives an empty string, which matches neither \"pending\" nor
        // \"accepted\".
        return r ? nlohmann::json::parse(r->body).value("status", "") : std::string();
    };
    // Only one direction so far: B and C follow A.
    for (DirectoryMember* follower : {&b, &c}) {
        ASSERT_EQ(follower->ok(fn::hubDirectoryFollow, corewire::sse_decode_core_hub_follow, stringArgOf(kA)).status, "active");
    }
    EXPECT_EQ(hello(kB, "Bob's shelf", "x25519-of-Bob's shelf"), "pending");  // Alice does not follow Bob yet
    // A now follows both, so B and C stand in the same position and differ below only in the key
    // they present.
    for (DirectoryMember* followed : {&b, &c}) {
        ASSERT_EQ(a.ok(fn::hubDirectoryFollow, corewire::sse_decode_core_hub_follow, stringArgOf(followed->uuid())).status,
                  "active");
    }
    // The same introduction that had to wait a moment ago. Only A's follow has changed in between,
    // and the earlier pending request does not stand in the way.
    EXPECT_EQ(hello(kB, "Bob's shelf", "x25519-of-Bob's shelf"), "accepted");
    // The pairing is mutual here too, but the hub holds \"x25519-of-Carol's corner\" for this
    // uuid, so a follow in both directions is not enough on its own.
    EXPECT_EQ(hello(c.uuid(), "Carol's corner", "x25519-of-someone-else"), "pending");
}

}  // namespace
