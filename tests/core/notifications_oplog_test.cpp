// Notifications (list, unread count, mark read, dismiss, prune) and the operation log (one entry
// per written row, whatever wrote it; filters, search, paging and counters) on a real core.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/db/database.h"
#include "core/db/operation_log.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_book.h"
#include "corewire/records/core_notification.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"

namespace {

using namespace core_test;
namespace fn = corewire::fn;
using corewire::WireReader;
using corewire::WireWriter;

// Runs the real core against a database in a temporary directory, fresh for each test. Ops go in
// as encoded bytes through ok() and come back decoded, while sql() writes to the same database
// without an op, so a test can tell what the database logs by itself from what an op does.
class NotificationsAndLog : public ::testing::Test {
protected:
    void SetUp() override {
        _rt.setPostFn(&MessageLog::post);
        // Has to come first: it names the database file that the later ops and sql() work on.
        EXPECT_EQ(callOp(_rt, fn::initBackend, stringArg((_dir.path() / "library.sqlite").string())).action, 0);
    }
    void TearDown() override { _rt.shutdown(); }

    // Encodes the arguments, runs the op, expects action 0 and returns what decode reads from the
    // payload. Without args the op gets an empty buffer. The payload ends with this call, so
    // decode must return data of its own. A failed action is reported but doesn't stop the
    // decoding.
    template <typename Decode>
    auto ok(int32_t id, Decode decode, const std::function<void(WireWriter&)>& args = {}) {
        WireWriter w;
        if (args) args(w);
        const Message m = callOp(_rt, id, w.bytes());
        EXPECT_EQ(m.action, 0) << "op " << id;
        WireReader r(m.payload);
        return decode(r);
    }
    // No category lists every category. The writes must keep this order, and the two numbers go
    // out bare, without the presence flags log() uses.
    std::vector<corewire::CoreNotification> list(std::optional<std::string> category = std::nullopt) {
        return ok(fn::notificationsList, corewire::sse_decode_list_core_notification, [&](WireWriter& w) {
            corewire::writeOptString(w, category);
            w.writeU64(0);
            w.writeU64(100);
        });
    }
    int32_t unread() {
        // The single false flag leaves the op's optional argument out, so the count isn't narrowed
        // to one category.
        return ok(fn::notificationsUnreadCount, [](WireReader& r) { return r.readI32(); },
                  [](WireWriter& w) { w.writePresence(false); });
    }
    corewire::CoreOperationLogStats stats() {
        return ok(fn::operationLogStats, corewire::sse_decode_core_operation_log_stats);
    }
    // An unset field doesn't filter. The defaults let a case name just the fields it is about, in
    // this order; pages count from 0.
    struct Filter {
        std::optional<std::string> entityType, operation, status, search;
        uint64_t page = 0, limit = 50;
    };
    // Encodes the filter in the order the op reads it. Page and limit are always sent as present,
    // so the op's own defaults play no part here.
    std::vector<corewire::CoreOperationLogEntry> log(const Filter& f) {
        return ok(fn::operationLogList, corewire::sse_decode_list_core_operation_log_entry, [&](WireWriter& w) {
            corewire::writeOptString(w, f.entityType);
            corewire::writeOptString(w, f.operation);
            corewire::writeOptString(w, f.status);
            corewire::writeOptString(w, f.search);
            w.writePresence(true);
            w.writeU64(f.page);
            w.writePresence(true);
            w.writeU64(f.limit);
        });
    }
    // Writes on a session of the runtime's own database, past the ops, so a log entry that follows
    // can't come from op code. The local db is destroyed after the session that came from it.
    void sql(const char* text) {
        auto db = _rt.database();
        core::DbSession s = db->session();
        s.exec(text);
    }

    // Declared before _rt and so destroyed after it: the directory outlives the runtime that has a
    // file in it.
    TempDir _dir;
    core::Runtime _rt{allOps(), 2};
};

TEST_F(NotificationsAndLog, NotificationsAreListedCountedReadAndDismissed) {
    // The welcome note, once.
    auto all = list();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].eventType, "welcome");
    EXPECT_FALSE(all[0].readAt);
    EXPECT_EQ(unread(), 1);
    // The offsets of one and two seconds put these rows after the welcome note, which gives
    // newest-first a definite order even when everything runs within one moment.
    sql("INSERT INTO notifications (event_type, category, title, body, created_at) VALUES"
        " ('borrow_request', 'loans', 'Dune', 'Bob', strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '+1 second')),"
        " ('new_follower', 'connections', 'Bob', NULL, strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '+2 seconds'))");
    EXPECT_EQ(unread(), 3);
    ASSERT_EQ(list("loans").size(), 1u);
    EXPECT_EQ(list("loans")[0].body, "Bob");
    all = list();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].eventType, "new_follower");  // newest first

    const int32_t id = all[0].id;
    auto idArg = [&](WireWriter& w) { w.writeI32(id); };
    // The op answers whether it changed anything: true for the unread note, false when it is asked
    // again.
    EXPECT_TRUE(ok(fn::notificationsMarkRead, [](WireReader& r) { return r.readBool(); }, idArg));
    EXPECT_FALSE(ok(fn::notificationsMarkRead, [](WireReader& r) { return r.readBool(); }, idArg));
    // Reading a note doesn't move it, so index 0 is still the same row.
    EXPECT_TRUE(list()[0].readAt);
    EXPECT_EQ(unread(), 2);
    EXPECT_TRUE(ok(fn::notificationsDismiss, [](WireReader& r) { return r.readBool(); }, idArg));
    EXPECT_FALSE(ok(fn::notificationsDismiss, [](WireReader& r) { return r.readBool(); }, idArg));
    // The dismissed note had already been read, so this takes one from the list and none from the
    // unread count.
    EXPECT_EQ(list().size(), 2u);
    // Returns how many notes it changed: the welcome note and the loan request.
    EXPECT_EQ(ok(fn::notificationsMarkAllRead, [](WireReader& r) { return r.readI32(); }), 2);
    EXPECT_EQ(unread(), 0);

    // Pruning: read ones after 30 days, any after 90.
    sql("INSERT INTO notifications (event_type, category, title, read_at, created_at) VALUES"
        " ('old_read', 'loans', 'a', '2020-01-01T00:00:00Z', strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-31 days')),"
        " ('old_unread', 'loans', 'b', NULL, strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-31 days')),"
        " ('ancient', 'loans', 'c', NULL, strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-91 days'))");
    // Two go: old_read, read and 31 days old, and ancient, unread but 91 days old. old_unread is
    // past 30 days too, but being unread it has until day 90.
    EXPECT_EQ(ok(fn::notificationsPrune, [](WireReader& r) { return r.readI32(); }), 2);
    std::vector<std::string> kept;
    for (const auto& n : list()) kept.push_back(n.eventType);
    // Still newest first: one second ahead, now, 31 days ago. new_follower was dismissed earlier.
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(kept, (std::vector<std::string>{"borrow_request", "welcome", "old_unread"}));
    EXPECT_EQ(ok(fn::notificationsDismissAll, [](WireReader& r) { return r.readI32(); }), 3);
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(unread(), 0);
}

// Runs a table of writes in order and compares the log before and after each. The steps depend on
// one another: the book is created, changed and deleted under one uuid, and the note is read
// before it is dismissed.
TEST_F(NotificationsAndLog, EveryWriteLeavesExactlyOneEntry) {
    corewire::CoreBook book = corewire::makeCoreBook("Dune", true, false);
    std::string uuid;
    int32_t welcomeId = list()[0].id;
    struct Write {
        const char* name;
        std::function<void()> run;
        // Null here means that the step must leave no entry.
        const char* entityType;
        const char* operation;
    };
    const Write writes[] = {
        {"create a book",
         [&] {
             // Fills the uuid that the update and delete steps use; they capture it by reference
             // and so see the value set here.
             uuid = *ok(fn::createBook, corewire::sse_decode_core_book,
                        [&](WireWriter& w) { corewire::sse_encode_core_book(book, w); })
                         .id;
         },
         "books", "INSERT"},
        {"update it",
         [&] {
             // Starts from the book as it was sent, not as it was returned, so it is the uuid
             // written ahead of it that picks the row.
             corewire::CoreBook edit = book;
             edit.title = "Dune Messiah";
             ok(fn::updateBookByUuid, corewire::sse_decode_core_book, [&](WireWriter& w) {
                 w.writeString(uuid);
                 corewire::sse_encode_core_book(edit, w);
             });
         },
         "books", "UPDATE"},
        {"delete it", [&] { ok(fn::deleteBookByUuid, [](WireReader&) { return 0; }, [&](WireWriter& w) { w.writeString(uuid); }); },
         "books", "DELETE"},
        {"create a shelf",
         [&] {
             ok(fn::createTag, [](WireReader&) { return 0; }, [](WireWriter& w) {
                 w.writeString("Science fiction");
                 w.writePresence(false);
             });
         },
         "tags", "INSERT"},
        {"read a notification",
         [&] { ok(fn::notificationsMarkRead, [](WireReader& r) { return r.readBool(); }, [&](WireWriter& w) { w.writeI32(welcomeId); }); },
         "notifications", "UPDATE"},
        {"read it again (no change)",
         [&] { ok(fn::notificationsMarkRead, [](WireReader& r) { return r.readBool(); }, [&](WireWriter& w) { w.writeI32(welcomeId); }); },
         nullptr, nullptr},
        {"dismiss it",
         [&] { ok(fn::notificationsDismiss, [](WireReader& r) { return r.readBool(); }, [&](WireWriter& w) { w.writeI32(welcomeId); }); },
         "notifications", "DELETE"},
        {"a write outside any op", [&] { sql("INSERT INTO readers (id, name, created_at) VALUES ('r1', 'Zoé', '2026-01-01')"); },
         "readers", "INSERT"},
    };
    for (const Write& w : writes) {
        // The total is taken right around the write. This also relies on stats() and log() adding
        // no entries themselves.
        const uint64_t before = stats().total;
        w.run();
        const auto after = stats();
        if (!w.entityType) {
            EXPECT_EQ(after.total, before) << w.name;
            continue;
        }
        EXPECT_EQ(after.total, before + 1) << w.name;
        // An empty filter lists newest first, so index 0 is the entry this step has just written.
        const auto newest = log({});
        ASSERT_FALSE(newest.empty());
        EXPECT_EQ(newest[0].entityType, w.entityType) << w.name;
        EXPECT_EQ(newest[0].operation, w.operation) << w.name;
        EXPECT_EQ(newest[0].status, "applied") << w.name;
        EXPECT_FALSE(newest[0].pinned);
    }
    // The insert, update and delete of the book all carry its uuid; index 0 is the delete.
    EXPECT_EQ(log({.entityType = "books"})[0].entityId, uuid);
    // With value_or an entry without payload fails the check instead of dereferencing an empty
    // optional.
    EXPECT_NE(log({.entityType = "books", .operation = "UPDATE"})[0].payload.value_or("").find("Dune Messiah"),
              std::string::npos);
    // Each table appears once and in alphabetical order, though books was written three times and
    // notifications more than once.
    EXPECT_EQ(ok(fn::operationLogEntityTypes, corewire::readStringList),
              (std::vector<std::string>{"books", "notifications", "readers", "tags"}));
}

TEST_F(NotificationsAndLog, TablesAddedLaterAreLoggedAndVirtualOnesLeftAlone) {
    sql("CREATE TABLE later (id TEXT PRIMARY KEY, api_token TEXT, label TEXT)");
    // SQLite allows no triggers on a virtual table, and FTS5 keeps its data in ordinary shadow
    // tables named after it, such as later_search_data. Neither kind may end up in the log.
    sql("CREATE VIRTUAL TABLE later_search USING fts5(body)");
    {
        auto db = _rt.database();
        core::DbSession s = db->session();
        // The table was created after startup, so it has no triggers until this call.
        core::syncOperationLogTriggers(s);
        // Once in step, a second run changes nothing.
        core::syncOperationLogTriggers(s);
    }
    sql("INSERT INTO later VALUES ('x', 'secret-token-value', 'shown')");
    sql("INSERT INTO later_search (body) VALUES ('words')");
    const auto entries = log({.entityType = "later"});
    // Exactly one entry, which also shows that the second sync didn't add a second set of
    // triggers.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].entityId, "x");
    EXPECT_NE(entries[0].payload->find("shown"), std::string::npos);
    // The label column is in the payload, the value of api_token is not.
    EXPECT_EQ(entries[0].payload->find("secret-token-value"), std::string::npos);
    for (const auto& type : ok(fn::operationLogEntityTypes, corewire::readStringList)) {
        // rfind from position 0 matches at the start only, so this is a prefix test that covers
        // the shadow tables as well.
        EXPECT_EQ(type.rfind("later_search", 0), std::string::npos) << type;
    }
    // A column added later reaches the payload after the next sync.
    sql("ALTER TABLE later ADD COLUMN colour TEXT");
    {
        auto db = _rt.database();
        core::DbSession s = db->session();
        core::syncOperationLogTriggers(s);
    }
    sql("UPDATE later SET colour = 'green' WHERE id = 'x'");
    EXPECT_NE(log({.entityType = "later", .operation = "UPDATE"})[0].payload->find("green"), std::string::npos);
}

TEST_F(NotificationsAndLog, FiltersSearchPagingAndCounters) {
    // Enough rows to fill two pages of 50 and start a third.
    for (int i = 0; i < 120; ++i) {
        sql(("INSERT INTO readers (id, name, created_at) VALUES ('r" + std::to_string(i) + "', 'Reader " +
             std::to_string(i) + "', '2026-01-01')")
                .c_str());
    }
    // The doubled quote stores O'Brien. This one name holds the percent sign, underscore and quote
    // that the search cases look for.
    sql("INSERT INTO readers (id, name, created_at) VALUES ('odd', '100% O''Brien_x', '2026-01-01')");
    sql("DELETE FROM readers WHERE id = 'r0'");
    // Written by hand to get a failed and a pending entry. Rows put straight into the log aren't
    // logged in turn, or the total below would be higher.
    sql("INSERT INTO operation_log (entity_type, entity_id, operation, status, error_message, created_at) VALUES"
        " ('books', 'b1', 'UPDATE', 'failed', 'disk full', '2020-01-01T00:00:00Z'),"
        " ('books', 'b2', 'INSERT', 'pending', NULL, '2020-01-01T00:00:00Z')");
    // With the welcome note's insert.
    const auto s = stats();
    // 1 welcome note + 120 readers + 1 odd reader + 1 delete + 2 by hand = 125. The two by hand
    // are dated 2020, which leaves 123 for today.
    EXPECT_EQ(s.total, 125u);
    EXPECT_EQ(s.today, 123u);
    EXPECT_EQ(s.pending, 1u);
    EXPECT_EQ(s.failed, 1u);

    struct Case {
        const char* name;
        Filter filter;
        // The size of the returned page, not of all matches: 122 entries are about readers, but
        // the default limit of 50 caps that case.
        size_t count;
    };
    // Of 125 entries, page 2 starts after 100 and holds 25, and page 3 would start after 150. As a
    // wildcard, the percent sign in 100% would also find Reader 100. The blank search raises its
    // limit to 200 so that all 125 can show.
    const Case cases[] = {
        {"first page", {}, 50},
        {"third page", {.page = 2}, 25},
        {"past the end", {.page = 3}, 0},
        {"entity type", {.entityType = "readers"}, 50},
        {"operation", {.operation = "DELETE"}, 1},
        {"status", {.status = "failed"}, 1},
        {"every filter", {.entityType = "books", .operation = "INSERT", .status = "pending"}, 1},
        {"search in the error", {.search = "disk"}, 1},
        {"search in the payload", {.search = "O'Brien"}, 1},
        {"percent is plain text", {.search = "100%"}, 1},
        {"underscore is plain text", {.search = "n_x"}, 1},
        {"quotes change no SQL", {.search = "' OR 1=1 --"}, 0},
        {"padded search is trimmed", {.search = "  disk  "}, 1},
        {"blank search is none", {.search = "   ", .limit = 200}, 125},
    };
    for (const Case& c : cases) EXPECT_EQ(log(c.filter).size(), c.count) << c.name;
    const auto page0 = log({.limit = 2});
    ASSERT_EQ(page0.size(), 2u);
    EXPECT_GT(page0[0].id, page0[1].id);
    // Pages join without gap or overlap: if page 0 holds ids 125 and 124, page 1 starts at 123.
    EXPECT_EQ(log({.page = 1, .limit = 2})[0].id, page0[1].id - 1);
}

}  // namespace
