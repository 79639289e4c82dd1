// Metadata-fill runs through the runtime's dispatch on a temporary library, with the public book
// services played by local servers that answer fixtures, 404s, malformed JSON and nothing at all.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/db/books_store.h"
#include "core/db/database.h"
#include "core/db/meta_values.h"
#include "core/db/search_settings_store.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_book.h"
#include "corewire/records/core_metadata_fill.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "metadata_fake_sources.h"

namespace {

using namespace core_test;
using corewire::WireReader;
using corewire::WireWriter;
using metadata_test::FakeReply;
using metadata_test::FakeSource;
namespace fn = corewire::fn;

// The ISBN put on a book decides how its lookup ends, because the fake Open Library chooses its
// reply by it: a full record for this one, an empty object for the next, and a request blocked on
// the gate for the third. A test shapes a run by choosing which of these its books carry and in
// what order it adds them.
const char* kFound = "9782070360024";     // Open Library knows it
const char* kUnknown = "9780306406157";   // no source knows it
const char* kSlow = "9781861972712";      // held back by the test

// Holds requests back until opened; never longer than a minute, so a failing test still ends.
class Gate final {
public:
    // Runs on the fake server's thread. It notes that a request has arrived before it blocks, and
    // the shared condition variable is notified so that waitUntilHeld() can wake; wait_for
    // releases the mutex meanwhile, so open() can get in.
    void wait() {
        std::unique_lock lock(_m);
        _waiting = true;
        _changed.notify_all();
        _changed.wait_for(lock, std::chrono::minutes(1), [this] { return _open; });
    }
    // Called from the test thread, to make sure a run has really reached the held book before the
    // test looks at progress or stops the core. On timeout it returns silently, and the
    // expectations that follow are what fail.
    void waitUntilHeld() {
        std::unique_lock lock(_m);
        _changed.wait_for(lock, std::chrono::minutes(1), [this] { return _waiting; });
    }
    // A one-way latch: nothing sets _open back, so requests for the slow ISBN that come after this
    // pass straight through. Calling it twice is harmless, which lets TearDown() call it after a
    // test already has.
    void open() {
        std::lock_guard lock(_m);
        _open = true;
        _changed.notify_all();
    }

private:
    std::mutex _m;
    std::condition_variable _changed;
    // Stays true after the first held request, so waitUntilHeld() can tell the first arrival but
    // not a second one.
    bool _waiting = false;
    bool _open = false;
};

// The rfind with position 0 is a prefix test: "ISBN:9782070360024" gives "9782070360024". A
// request without that parameter or prefix gives an empty string, which matches none of the
// fixtures and so gets the empty object.
std::string isbnOf(const httplib::Request& req) {
    const std::string keys = req.get_param_value("bibkeys");
    return keys.rfind("ISBN:", 0) == 0 ? keys.substr(5) : std::string();
}

// Each test gets its own temporary library, two fake servers and a runtime pointed at them.
// Helpers reach the core in two ways: through call(), which dispatches an operation as wire bytes,
// and through a database session, to prepare or check rows directly.
class MetadataFillTest : public ::testing::Test {
protected:
    // The servers have to exist before open(), which stores their URLs, and the ports are known
    // once the servers are bound.
    void SetUp() override {
        _openLibrary = std::make_unique<FakeSource>([this](const httplib::Request& req) -> FakeReply {
            const std::string isbn = isbnOf(req);
            if (isbn == kFound)
                return {200, R"({"ISBN:9782070360024": {"title": "L'Étranger", "publishers": [{"name": "Gallimard"}],
                    "number_of_pages": 185, "publish_date": "1972"}})"};
            if (isbn == kSlow) {
                _gate.wait();
                // Once released, the slow book is one that Open Library does not know, so it ends
                // unfilled like kUnknown.
                return {200, "{}"};
            }
            return {200, "{}"};
        });
        // Inventaire (and the rest) answer malformed JSON or 404 by turns.
        _others = std::make_unique<FakeSource>([this](const httplib::Request&) -> FakeReply {
            // The HTTP server may handle requests on several threads, and the counter is shared by
            // every source routed here. The first call gets the malformed body, the second the
            // 404, and so on.
            std::lock_guard lock(_mutex);
            return ++_otherCalls % 2 ? FakeReply{200, "{not json"} : FakeReply{404, R"({"error": "no"})"};
        });
        open();
    }
    // The gate opens first so that no handler stays blocked: the fake servers are joined when the
    // fixture is destroyed, and a held request would delay that by up to a minute.
    void TearDown() override {
        _gate.open();
        if (_rt) _rt->shutdown();
    }

    // Also used by restart(), so it must work on a library that already has books and a run in it.
    // The servers outlive the runtime, so the URLs written the second time are the same ones.
    void open() {
        _rt = std::make_unique<core::Runtime>(allOps(), 2);
        _rt->setPostFn(&MessageLog::post);
        _rt->openDatabase(_dir.path() / "library.sqlite");
        auto db = _rt->database();
        core::DbSession s = db->session();
        core::SearchSettingsStore store(s, db->path());
        store.setSourceUrl("openlibrary", _openLibrary->url());
        // Covers go to a fixed local port that no fake serves, so a cover lookup in these tests is
        // not expected to find anything.
        store.setSourceUrl("openlibrary_covers", "http://127.0.0.1:9");
        for (const char* name : {"inventaire", "bnf", "google_books"}) store.setSourceUrl(name, _others->url());
    }
    // A core stopped mid-way and started again on the same library.
    void restart() {
        _rt->shutdown();
        // Destroys the old runtime before the new one is built; the assignment in open() alone
        // would construct the second while the first still existed.
        _rt.reset();
        open();
    }

    void setMeta(const std::string& key, const std::string& value) {
        auto db = _rt->database();
        core::DbSession s = db->session();
        core::meta::write(s, key, value);
    }

    Message call(int32_t funcId, const std::vector<uint8_t>& args = {}) { return callOp(*_rt, funcId, args); }

    // Checks for success, then decodes the payload. It uses EXPECT because a function that returns
    // a value cannot use ASSERT, so decoding goes on even after a failure; on an error reply the
    // payload text is added to the failure message.
    template <typename Decode>
    auto ok(const Message& m, Decode decode) {
        EXPECT_EQ(m.action, CORE_ACTION_SUCCESS) << (m.action == CORE_ACTION_ERROR ? payloadString(m) : "");
        WireReader r(m.payload);
        return decode(r);
    }

    // Even with complete set, publisher and page count stay empty, so every book made here has at
    // least two gaps for a run to fill. Without it, the summary, cover and year are missing too.
    // The author is always set.
    std::string addBook(const std::string& title, const std::optional<std::string>& isbn, bool complete = true) {
        corewire::CoreBook b = corewire::makeCoreBook(title, true, false);
        b.isbn = isbn;
        b.author = "Someone";
        if (complete) {
            b.summary = "A summary";
            b.coverUrl = "http://127.0.0.1:9/c.jpg";
            b.publicationYear = 1942;
        }
        auto db = _rt->database();
        core::DbSession s = db->session();
        return *core::BooksStore(s).create(b).id;
    }

    corewire::CoreBook book(const std::string& id) {
        auto db = _rt->database();
        core::DbSession s = db->session();
        return core::BooksStore(s).get(id);
    }

    // The wire order is languages, limit, scope, unlike the parameter order here, and must match
    // what the operation reads. Returns the batch id, which is how the tests tell a resumed run
    // from a new one.
    std::string start(std::optional<uint32_t> limit = std::nullopt, std::optional<std::string> scope = std::nullopt,
                      std::optional<std::string> languages = std::nullopt) {
        WireWriter w;
        corewire::writeOptString(w, languages);
        corewire::writeOpt(w, limit, [](WireWriter& ww, uint32_t v) { ww.writeU32(v); });
        corewire::writeOptString(w, scope);
        return ok(call(fn::metadataFillStart, w.bytes()), [](WireReader& r) { return r.readString(); });
    }

    // Empty when the library has had no run yet, which the first test checks before it starts one.
    std::optional<corewire::CoreFillProgress> progress() {
        return ok(call(fn::metadataFillProgress), corewire::sse_decode_opt_core_fill_progress);
    }

    // Polls as the application does until the run is no longer "running" (bounded).
    corewire::CoreFillProgress settled() {
        // 3000 polls 20 ms apart allow about a minute. A missing progress record is treated like a
        // running one and polled again; when the time is up the test is marked failed and an empty
        // record is returned.
        for (int i = 0; i < 3000; ++i) {
            const auto p = progress();
            if (p && p->status != "running") return *p;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "the run never settled";
        return {};
    }

    std::vector<corewire::CoreFilledBook> recent() {
        WireWriter w;
        w.writeU32(50);
        return ok(call(fn::metadataFillRecent, w.bytes()), corewire::sse_decode_list_core_filled_book);
    }

    // Returns the raw message so that the caller can decode the outcome word itself: "superseded"
    // and "not_found" also arrive as successful replies.
    Message undoField(int64_t journalId) {
        WireWriter w;
        w.writeI64(journalId);
        return call(fn::metadataFillUndoField, w.bytes());
    }

    int64_t count(int32_t funcId, const std::vector<uint8_t>& args = {}) {
        return ok(call(funcId, args), [](WireReader& r) { return r.readI64(); });
    }

    // Members are destroyed in reverse order, so the runtime goes first, then the servers, and
    // last the gate, mutex and directory. The server handlers use _gate and _mutex, so those must
    // stay declared above the servers.
    TempDir _dir;
    Gate _gate;
    std::mutex _mutex;
    int _otherCalls = 0;
    std::unique_ptr<FakeSource> _openLibrary;
    std::unique_ptr<FakeSource> _others;
    std::unique_ptr<core::Runtime> _rt;
};

TEST_F(MetadataFillTest, RunFillsEmptyFieldsSurvivesARestartAndIsUndoneFieldByField) {
    const std::string found = addBook("L'Étranger", kFound);
    const std::string unknown = addBook("Nobody knows", kUnknown);
    const std::string slow = addBook("Held back", kSlow);
    const std::string complete = addBook("Complete already", "9780140449136");
    {
        // Nothing empty: not in the run.
        auto db = _rt->database();
        core::DbSession s = db->session();
        // Fills the two fields that addBook() leaves empty, which is why the run's total is 3
        // although four books were added.
        core::Statement st(s, "UPDATE books SET publisher = 'P', page_count = 10 WHERE id = ?1");
        st.bindText(1, complete).run();
    }
    EXPECT_FALSE(progress().has_value());

    const std::string batch = start();
    // The third book's request is held: the core stops while the run is mid-way.
    _gate.waitUntilHeld();
    auto during = progress();
    ASSERT_TRUE(during);
    EXPECT_EQ(during->status, "running");
    EXPECT_EQ(during->total, 3);
    EXPECT_EQ(during->currentTitle, std::optional<std::string>("Held back"));
    // The restart comes before the gate opens, so the third book cannot finish in the old runtime.
    // That is what makes done exactly 2 below: one book filled, one unknown, and the held one not
    // counted.
    restart();
    _gate.open();

    auto cut = progress();
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->batchId, batch);
    EXPECT_EQ(cut->status, "interrupted");
    EXPECT_EQ(cut->done, 2);
    EXPECT_EQ(cut->filled, 1);
    EXPECT_FALSE(cut->currentTitle.has_value());

    // Starting again resumes the same run, counting on from where it stopped.
    EXPECT_EQ(start(), batch);
    const auto end = settled();
    EXPECT_EQ(end.batchId, batch);
    EXPECT_EQ(end.status, "done");
    EXPECT_EQ(end.total, 3);
    EXPECT_EQ(end.done, 3);
    EXPECT_EQ(end.filled, 1);
    // Only the sum is checked, because the reply a book gets from the other sources depends on a
    // call counter shared by all of them, and malformed JSON and a 404 need not be counted alike.
    EXPECT_EQ(end.skipped + end.errored, 2);
    EXPECT_FALSE(end.missingField.has_value());

    // Only the empty fields were written: two of them.
    const auto filled = book(found);
    EXPECT_EQ(filled.publisher, std::optional<std::string>("Gallimard"));
    EXPECT_EQ(filled.pageCount, std::optional<int32_t>(185));
    // The fixture says 1972, but the book already had 1942, and a fill does not replace an
    // existing value.
    EXPECT_EQ(filled.publicationYear, std::optional<int32_t>(1942));
    EXPECT_EQ(filled.title, "L'Étranger");
    EXPECT_FALSE(book(unknown).publisher.has_value());
    EXPECT_FALSE(book(slow).publisher.has_value());

    auto changed = recent();
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].bookId, found);
    ASSERT_EQ(changed[0].fields.size(), 2u);
    // Both values carry the first batch id although the run was finished by a second runtime.
    for (const auto& f : changed[0].fields) EXPECT_EQ(f.batchId, batch);

    // One value back; one the user changed since; one undone already.
    const auto byField = [&](const std::string& name) {
        for (const auto& f : changed[0].fields)
            if (f.field == name) return f;
        ADD_FAILURE() << name;
        return corewire::CoreFilledField{};
    };
    const auto publisher = byField("publisher");
    const auto pages = byField("page_count");
    EXPECT_EQ(publisher.value, "Gallimard");
    EXPECT_EQ(pages.value, "185");
    {
        auto db = _rt->database();
        core::DbSession s = db->session();
        // Simulates an edit by the user after the run: the journal holds 185 and the book now
        // holds 190, so undoing this field must leave the 190 alone.
        core::Statement st(s, "UPDATE books SET page_count = 190 WHERE id = ?1");
        st.bindText(1, found).run();
    }
    // The order matters: the publisher is undone first, so its second appearance finds no entry
    // left to revert. Afterwards recent() is empty, so the superseded entry is no longer listed
    // either.
    const struct {
        int64_t journalId;
        const char* result;
    } undos[] = {{publisher.journalId, "reverted"}, {pages.journalId, "superseded"}, {publisher.journalId, "not_found"}};
    for (const auto& u : undos)
        EXPECT_EQ(ok(undoField(u.journalId), [](WireReader& r) { return r.readString(); }), u.result);
    EXPECT_FALSE(book(found).publisher.has_value());
    EXPECT_EQ(book(found).pageCount, std::optional<int32_t>(190));
    EXPECT_TRUE(recent().empty());
}

TEST_F(MetadataFillTest, CancelStopsARunningRunAndDiscardsAnInterruptedOne) {
    // The slow book is added first so that the run is held before any book is finished, hence the
    // done count of 0 after cancelling.
    addBook("Held back", kSlow);
    addBook("L'Étranger", kFound);
    const std::string first = start();
    _gate.waitUntilHeld();
    ASSERT_EQ(call(fn::metadataFillCancel).action, CORE_ACTION_SUCCESS);
    EXPECT_EQ(progress()->status, "cancelled");
    EXPECT_EQ(progress()->done, 0);

    // Not resumed: a new run, a batch of one, which stops as interrupted; cancelling then
    // discards it.
    const std::string second = start(1);
    EXPECT_NE(second, first);
    _gate.open();
    auto p = settled();
    EXPECT_EQ(p.status, "interrupted");
    EXPECT_EQ(p.done, 1);
    ASSERT_EQ(call(fn::metadataFillCancel).action, CORE_ACTION_SUCCESS);
    EXPECT_EQ(progress()->status, "cancelled");
    EXPECT_NE(start(), second);
    // Lets the third run finish before the fixture is taken down.
    settled();
}

TEST_F(MetadataFillTest, TimedOutSourcesCountAsErroredAndUndoRunRevertsTheRest) {
    // Must be set before the run starts. The gate stays shut until the run has settled, so the
    // slow book can only end by this 300 ms limit, which is what the errored count of 1 shows.
    setMeta("metadata_source_timeout_ms", "300");
    const std::string found = addBook("L'Étranger", kFound);
    addBook("Held back", kSlow);
    const std::string batch = start(std::nullopt, "publisher");
    const auto end = settled();
    _gate.open();
    EXPECT_EQ(end.status, "done");
    EXPECT_EQ(end.missingField, std::optional<std::string>("publisher"));
    EXPECT_EQ(end.filled, 1);
    EXPECT_EQ(end.errored, 1);
    // Scoped to the publisher: the empty page count stays empty.
    EXPECT_EQ(book(found).publisher, std::optional<std::string>("Gallimard"));
    EXPECT_FALSE(book(found).pageCount.has_value());

    WireWriter w;
    w.writeString(batch);
    w.writeString(found);
    // The run wrote one value to this book, so undoing the book reverts 1 field. Undoing the whole
    // run afterwards finds nothing left and returns 0, which is a success and not an error.
    EXPECT_EQ(ok(call(fn::metadataFillUndoBook, w.bytes()), [](WireReader& r) { return r.readU32(); }), 1u);
    WireWriter again;
    again.writeString(batch);
    EXPECT_EQ(ok(call(fn::metadataFillUndoRun, again.bytes()), [](WireReader& r) { return r.readU32(); }), 0u);
    EXPECT_FALSE(book(found).publisher.has_value());
}

// Every field but the ISBN: still to complete, so the books with an ISBN left to complete are
// the incomplete ones less those without ISBN.
TEST_F(MetadataFillTest, ABookWithoutIsbnIsIncomplete) {
    corewire::CoreBook full = corewire::makeCoreBook("Full but no ISBN", true, false);
    full.author = "Someone";
    full.summary = "A summary";
    full.publisher = "Folio";
    full.pageCount = 120;
    full.publicationYear = 1942;
    full.coverUrl = "http://127.0.0.1:9/c.jpg";
    {
        auto db = _rt->database();
        core::DbSession s = db->session();
        core::BooksStore(s).create(full);
    }
    const auto stats = ok(call(fn::metadataFillStats), corewire::sse_decode_core_completeness_stats);
    EXPECT_EQ(stats.ownedTotal, 1);
    EXPECT_EQ(stats.incomplete, 1);
    EXPECT_EQ(stats.complete, 0);
    EXPECT_EQ(stats.noIsbn, 1);
    // The ISBN makes the book incomplete but is not counted among the empty fields, so one
    // incomplete book goes with zero empty fields here.
    EXPECT_EQ(stats.emptyFields, 0);
    WireWriter w;
    // The arguments are an optional limit, an optional scope and the flag for books without ISBN,
    // in that order.
    corewire::writeOpt(w, std::optional<uint32_t>(), [](WireWriter& ww, uint32_t v) { ww.writeU32(v); });
    corewire::writeOptString(w, std::nullopt);
    w.writeBool(false);
    const auto list = ok(call(fn::metadataFillIncomplete, w.bytes()), corewire::sse_decode_list_core_incomplete_book_detail);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].missing, std::vector<std::string>{"isbn"});
}

TEST_F(MetadataFillTest, StatsIncompleteAndCounts) {
    addBook("Complete", "9780140449136");
    const std::string noIsbn = addBook("No ISBN", std::nullopt);
    addBook("Bare", kUnknown, false);
    {
        corewire::CoreBook wished = corewire::makeCoreBook("Wished", false, true);
        auto db = _rt->database();
        core::DbSession s = db->session();
        core::BooksStore(s).create(wished);  // not owned: not counted
    }
    const auto stats = ok(call(fn::metadataFillStats), corewire::sse_decode_core_completeness_stats);
    EXPECT_EQ(stats.ownedTotal, 3);
    EXPECT_EQ(stats.incomplete, 3);  // every book here lacks publisher and page count
    EXPECT_EQ(stats.complete, 0);
    EXPECT_EQ(stats.noIsbn, 1);
    ASSERT_EQ(stats.gaps.size(), 6u);
    EXPECT_EQ(stats.gaps[0], (corewire::CoreFieldGap{"title", 0}));
    EXPECT_EQ(stats.gaps[5], (corewire::CoreFieldGap{"cover_url", 1}));
    // Counted by book, the same 9: two gaps each for "Complete" and "No ISBN" (publisher and page
    // count), and five for "Bare", which also lacks summary, year and cover.
    EXPECT_EQ(stats.emptyFields, 0 + 1 + 3 + 3 + 1 + 1);

    const struct {
        std::optional<std::string> scope;
        bool withoutIsbn;
        size_t expected;
    } cases[] = {{std::nullopt, false, 3}, {std::nullopt, true, 1}, {"cover_url", false, 1}, {"publisher", false, 3}};
    for (const auto& c : cases) {
        WireWriter w;
        corewire::writeOpt(w, std::optional<uint32_t>(), [](WireWriter& ww, uint32_t v) { ww.writeU32(v); });
        corewire::writeOptString(w, c.scope);
        w.writeBool(c.withoutIsbn);
        const auto list = ok(call(fn::metadataFillIncomplete, w.bytes()), corewire::sse_decode_list_core_incomplete_book_detail);
        EXPECT_EQ(list.size(), c.expected) << c.scope.value_or("-") << c.withoutIsbn;
        if (c.withoutIsbn && !list.empty()) {
            EXPECT_EQ(list[0].id, noIsbn);
            // The ISBN is listed after the other missing fields, here publisher and page count.
            EXPECT_EQ(list[0].missing.back(), "isbn");
        }
    }
    WireWriter scope;
    corewire::writeOptString(scope, std::optional<std::string>("page_count"));
    // The book without an ISBN is counted too: lacking one does not keep it out of a run.
    EXPECT_EQ(count(fn::metadataFillProcessable, scope.bytes()), 3);
    EXPECT_EQ(count(fn::metadataFillBooksWithoutAuthor), 0);
    EXPECT_EQ(count(fn::metadataFillCoversSourcesHaveNot), 0);

    // A cover run over the bare book: no source knows it, so none has its cover.
    start(std::nullopt, "cover_url");
    EXPECT_EQ(settled().status, "done");
    EXPECT_EQ(count(fn::metadataFillCoversSourcesHaveNot), 1);
    WireWriter cover;
    corewire::writeOptString(cover, std::optional<std::string>("cover_url"));
    EXPECT_EQ(count(fn::metadataFillProcessable, cover.bytes()), 0);  // not asked again
    WireWriter bad;
    // A scope that is not one of the known field names must be refused with an error, not answered
    // with a count of 0.
    corewire::writeOptString(bad, std::optional<std::string>("price; DROP TABLE books"));
    EXPECT_EQ(call(fn::metadataFillProcessable, bad.bytes()).action, CORE_ACTION_ERROR);
}

TEST(MetadataFillRecords, EqualityAndText) {
    corewire::CoreFilledBook a{"b1", "T", std::nullopt, {{1, "r", "publisher", "G"}}};
    corewire::CoreFilledBook b = a;
    EXPECT_EQ(a, b);
    // Changes a value inside the nested field list, so the comparison has to look into the fields
    // and not just at the book's own members.
    b.fields[0].value = "H";
    EXPECT_NE(a, b);
    corewire::CoreFillProgress p{"r", "running", 3, 1, 1, 0, 0, "T", std::nullopt};
    EXPECT_EQ(corewire::toString(p).rfind("CoreFillProgress(batchId: ", 0), 0u);
    WireWriter w;
    // A round trip through the wire format, with one optional set and one empty, so that both
    // forms are encoded and read back.
    corewire::sse_encode_opt_core_fill_progress(p, w);
    const std::vector<uint8_t> bytes = w.bytes();
    WireReader r(bytes);
    EXPECT_EQ(corewire::sse_decode_opt_core_fill_progress(r), std::optional(p));
}

}  // namespace
