// The operation log's stored form on a real database: what is left out of it, how compact its
// entries are, bulk writes as one entry, and the retention rule.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "core/db/database.h"
#include "core/db/migrations.h"
#include "core/db/operation_log.h"
#include "core/db/peers_store.h"
#include "core/db/schema.h"
#include "core_test_support.h"

namespace {

using namespace core_test;
using core::DbSession;
using core::Statement;
using nlohmann::json;

// Tests the log directly on a database, without the runtime or its ops. Rows written through
// exec() or a store are logged by the database's triggers, and count() and newest() read the
// result back. Each helper opens its own session, so tests close the block with their own session
// and transaction before calling one.
class OperationLogForm : public ::testing::Test {
protected:
    void SetUp() override {
        DbSession s = _db.session();
        // The tables must exist before the sync, which sets up triggers for the ones it finds.
        // What the migrations write comes before those triggers, so tests start from an empty log.
        core::applyMigrations(s, core::schemaSteps());
        core::syncOperationLogTriggers(s);
    }

    int64_t count(const std::string& sql) {
        DbSession s = _db.session();
        Statement st(s, sql);
        // A query without a row gives -1, which no count can be.
        return st.step() ? st.columnInt64(0) : -1;
    }
    void exec(const std::string& sql) {
        DbSession s = _db.session();
        s.exec(sql.c_str());
    }
    // The payload of the newest entry of this entity type and operation.
    json newest(const std::string& type, const std::string& operation) {
        DbSession s = _db.session();
        Statement st(s, "SELECT payload FROM operation_log WHERE entity_type = ?1 AND operation = ?2 ORDER BY id DESC LIMIT 1");
        st.bindText(1, type).bindText(2, operation);
        // No entry and a NULL payload both come back as JSON null, which equals none of the
        // objects the tests expect.
        if (!st.step()) return json();
        return st.isNull(0) ? json(nullptr) : json::parse(st.columnText(0));
    }

    // Declared before _db and so destroyed after it, since the database file lies in this
    // directory.
    TempDir _dir;
    core::Database _db{_dir.path() / "library.sqlite"};
};

TEST_F(OperationLogForm, APeersCachedCatalogueIsNotThisLibrarysChange) {
    int64_t peer = 0;
    {
        DbSession s = _db.session();
        // The clock passed in returns a fixed time, so nothing here depends on when the test runs.
        core::PeersStore store(s, [] { return std::string("2026-01-01T00:00:00Z"); });
        peer = store.upsert({.name = "Other", .url = "http://127.0.0.1:1"}, core::kPeerAccepted, false).id;
        json books = json::array();
        for (int i = 0; i < 30; ++i) books.push_back({{"id", "b" + std::to_string(i)}, {"title", "Book " + std::to_string(i)}});
        core::Transaction tx(s);
        // The same 30 books are stored twice, as when a catalogue is fetched again; if this table
        // were logged, that alone would add dozens of entries.
        store.replaceBooks(peer, books, 7, std::nullopt);
        store.replaceBooks(peer, books, 8, std::nullopt);
        const json one = {{"id", "b1"}, {"title", "Renamed"}};
        // The operation holds a pointer to the book, so `one` has to live until the call returns.
        store.applyOperations(peer, {{.remove = true, .bookId = "b2"}, {.bookId = "b1", .book = &one}});
        tx.commit();
        // 30 books less the removed b2; renaming b1 doesn't change the count.
        EXPECT_EQ(store.bookCount(peer), 29);
    }
    EXPECT_EQ(count("SELECT count(*) FROM operation_log WHERE entity_type = 'peer_books'"), 0);
    // The table has no log trigger at all, so its rows aren't merely filtered out after being
    // logged.
    EXPECT_EQ(count("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'peer_books'"
                    " AND name LIKE 'oplog%'"),
              0);
    // The peer itself is this library's data.
    EXPECT_GE(count("SELECT count(*) FROM operation_log WHERE entity_type = 'peers'"), 1);
}

// Books and wishes share the table peer_books and are told apart by its wanted column. The test
// makes sure that the count goes by that column and by peer, not by how an id looks.
TEST_F(OperationLogForm, APeersBookCountLeavesItsWishesOut) {
    int64_t peer = 0;
    {
        DbSession s = _db.session();
        core::PeersStore store(s, [] { return std::string("2026-01-01T00:00:00Z"); });
        peer = store.upsert({.name = "Other", .url = "http://127.0.0.1:1"}, core::kPeerAccepted, false).id;
        const int64_t other = store.upsert({.name = "Third", .url = "http://127.0.0.1:2"}, core::kPeerAccepted, false).id;
        json books = json::array();
        // Two ids start like a wish's, with and without the colon, and the other two sort before
        // and after them, so a count by prefix or by id range would come out wrong.
        for (const char* id : {"a", "wish:x", "wisher", "z"}) books.push_back({{"id", id}, {"title", id}});
        core::Transaction tx(s);
        store.replaceBooks(peer, books, 1, std::nullopt);
        // The other peer has a book with the same id "a", so ids need to be unique only within one
        // peer.
        store.replaceBooks(other, json::array({{{"id", "a"}, {"title", "a"}}}), 1, std::nullopt);
        store.replaceWishes(peer, {{"9780000000002", "Wanted"}, {"9780000000019", "Also"}});
        tx.commit();
        // A book of the peer whose id looks like a wish's is still one of its books.
        EXPECT_EQ(store.bookCount(peer), 4);
        EXPECT_EQ(store.bookCount(other), 1);
    }
    // Reads the stored rows directly, so the expected 4 and 2 don't rest on bookCount().
    EXPECT_EQ(count("SELECT count(*) FROM peer_books WHERE peer_id = " + std::to_string(peer) + " AND wanted = 0"), 4);
    EXPECT_EQ(count("SELECT count(*) FROM peer_books WHERE peer_id = " + std::to_string(peer) + " AND wanted = 1"), 2);
}

TEST_F(OperationLogForm, EntriesKeepTheRowsLabelAndAnUpdatesChangedFieldsOnly) {
    // Long enough that an entry with the whole row in it would break the length check at the end.
    const std::string summary(2000, 's');
    exec("INSERT INTO books (id, title, author, summary, created_at, updated_at, owned)"
         " VALUES ('b1', 'Dune', 'Frank Herbert', '" + summary + "', '2026-01-01', '2026-01-01', 1)");
    exec("INSERT INTO copies (id, book_id, created_at, updated_at) VALUES ('c1', 'b1', 'x', 'x')");
    // Changes two of the columns and leaves the summary alone, which must then stay out of the
    // entry.
    exec("UPDATE books SET title = 'Dune Messiah', author = NULL WHERE id = 'b1'");
    // Each secret value contains the word "secret" and no column name does, so a single LIKE at
    // the end finds a leak in any entry.
    exec("INSERT INTO hub_registration (id, node_id, write_token, recovery_code, updated_at)"
         " VALUES (1, 'node-1', 'secret-write-token', 'secret-code', 'x')");
    exec("UPDATE hub_registration SET write_token = 'other-secret-token' WHERE id = 1");
    // By now the title is Dune Messiah, and the delete's label has to be that last value, not the
    // one first inserted.
    exec("DELETE FROM books WHERE id = 'b1'");

    struct Case {
        const char* name;
        const char* type;
        const char* operation;
        json payload;
    };
    // Nested braces of key and value become JSON objects, which compare equal whatever the order
    // of their keys. An update has the label beside "changed", so a new title appears in both.
    const Case cases[] = {
        {"an insert keeps the label, not the row", "books", "INSERT", {{"title", "Dune"}}},
        {"the keys of the rows it belongs to are labels", "copies", "INSERT", {{"book_id", "b1"}, {"library_id", 0}}},
        {"an update keeps the changed fields, a cleared one as null",
         "books",
         "UPDATE",
         {{"title", "Dune Messiah"}, {"changed", {{"title", "Dune Messiah"}, {"author", nullptr}}}}},
        {"a delete keeps the label", "books", "DELETE", {{"title", "Dune Messiah"}}},
        {"a secret is never a label", "hub_registration", "INSERT", {{"node_id", "node-1"}}},
        {"a changed secret is named, its value hidden",
         "hub_registration",
         "UPDATE",
         {{"node_id", "node-1"}, {"changed", {{"write_token", "(hidden)"}}}}},
    };
    // Each pair of type and operation was written once above, so the newest entry is the one
    // meant.
    for (const Case& c : cases) EXPECT_EQ(newest(c.type, c.operation), c.payload) << c.name;
    EXPECT_EQ(count("SELECT count(*) FROM operation_log WHERE payload LIKE '%secret%'"), 0);
    // The longest payload equals the longest one under 200 characters only if none is longer.
    EXPECT_EQ(count("SELECT max(length(payload)) FROM operation_log"), count("SELECT max(length(payload)) FROM operation_log WHERE length(payload) < 200"));
}

TEST_F(OperationLogForm, ABulkWriteIsOneEntryPerTableAndOperation) {
    {
        DbSession s = _db.session();
        core::Transaction tx(s);
        // Opened inside the transaction, so that the rows, their counts and the final entries are
        // committed or rolled back together.
        core::OperationLogBulk bulk(s, "import");
        {
            // A bulk inside the bulk is part of it.
            core::OperationLogBulk inner(s, "inner");
            for (int i = 0; i < 300; ++i) {
                Statement st(s, "INSERT INTO readers (id, name, created_at) VALUES (?1, 'R', 'x')");
                st.bindText(1, "r" + std::to_string(i));
                st.run();
            }
        }
        // Ids compare as text: r0 and r1, r10 to r19 and r100 to r199 sort before r2, which makes
        // 2 + 10 + 100 = 112 rows.
        s.exec("UPDATE readers SET name = 'S' WHERE id < 'r2'");
        // Must come before the commit, so that the summary entries belong to the same transaction
        // as the rows.
        bulk.finish();
        tx.commit();
    }
    // One entry for the 300 inserts and one for the 112 updates, instead of 412.
    EXPECT_EQ(count("SELECT count(*) FROM operation_log WHERE entity_type = 'readers'"), 2);
    EXPECT_EQ(newest("readers", "INSERT"), (json{{"bulk", "import"}, {"rows", 300}}));
    EXPECT_EQ(newest("readers", "UPDATE"), (json{{"bulk", "import"}, {"rows", 112}}));
    // Nothing may stay in meta under this key prefix once the bulk is over.
    EXPECT_EQ(count("SELECT count(*) FROM meta WHERE key LIKE 'operation_log_bulk%'"), 0);
    // Afterwards every row is logged again, one by one.
    exec("INSERT INTO readers (id, name, created_at) VALUES ('after', 'A', 'x')");
    EXPECT_EQ(newest("readers", "INSERT"), (json{{"name", "A"}}));

    // A bulk rolled back leaves neither its rows' counts nor its entries.
    {
        DbSession s = _db.session();
        core::Transaction tx(s);
        core::OperationLogBulk bulk(s, "import");
        // The block ends with neither finish() nor commit(), so the delete is rolled back as the
        // locals go out of scope.
        s.exec("DELETE FROM readers");
    }
    // The 300 readers of the bulk and the one added after it are all back.
    EXPECT_EQ(count("SELECT count(*) FROM readers"), 301);
    EXPECT_EQ(count("SELECT count(*) FROM operation_log WHERE operation = 'DELETE'"), 0);
}

TEST_F(OperationLogForm, RetentionKeepsTheNewestEntriesWithinTheSettingsAndEveryPinnedOne) {
    // Two entries of the same old date that differ in the pinned flag, so whatever treats them
    // differently is the pin.
    exec("INSERT INTO operation_log (entity_type, entity_id, operation, status, pinned, created_at) VALUES"
         " ('books', 'old', 'INSERT', 'applied', 0, '2001-01-01T00:00:00.000Z'),"
         " ('books', 'pinned', 'INSERT', 'applied', 1, '2001-01-01T00:00:00.000Z')");
    for (int i = 0; i < 40; ++i) exec("INSERT INTO readers (id, name, created_at) VALUES ('r" + std::to_string(i) + "', 'R', 'x')");
    // 2 entries by hand + 40 readers = 42. The cases then leave 42, 41, 11 and 11: the pinned
    // entry comes on top of the 10 that are kept by number.
    const int64_t all = count("SELECT count(*) FROM operation_log");

    struct Case {
        const char* name;
        core::OperationLogRetention rule;
        int64_t left;
        bool oldLeft;
    };
    // Each case applies to what the one before left.
    const Case cases[] = {
        {"no limits keep everything", {.keepEntries = 0, .keepDays = 0}, all, true},
        {"the default age drops the old entry", {}, all - 1, false},
        {"a number keeps the newest and the pinned one", {.keepEntries = 10, .keepDays = 0}, 11, false},
        {"a negative number is no limit", {.keepEntries = -5, .keepDays = 0}, 11, false},
    };
    for (const Case& c : cases) {
        DbSession s = _db.session();
        core::OperationLogStore store(s);
        // Setting a rule also applies it at once; the count right after depends on that.
        store.setRetention(c.rule);
        // A comparison in SQLite yields 0 or 1, so each sum counts the matching rows.
        Statement left(s, "SELECT count(*), sum(entity_id = 'old'), sum(entity_id = 'pinned') FROM operation_log");
        left.step();
        EXPECT_EQ(left.columnInt64(0), c.left) << c.name;
        EXPECT_EQ(left.columnInt64(1) == 1, c.oldLeft) << c.name;
        EXPECT_EQ(left.columnInt64(2), 1) << c.name;
    }
    {
        DbSession s = _db.session();
        // The rule is stored in the database and read here by a new session. The -5 of the last
        // case comes back as 0, the value for no limit.
        EXPECT_EQ(core::OperationLogStore(s).retention().keepEntries, 0);
        core::OperationLogStore(s).setRetention({.keepEntries = 1500, .keepDays = 0});
    }
    // The rule holds while entries are written, whoever writes them, not only when applied.
    for (int round = 0; round < 3; ++round) {
        DbSession s = _db.session();
        core::Transaction tx(s);
        for (int i = 0; i < 1000; ++i) {
            // ?1 stands in both places, so one bound value serves as id and name.
            Statement st(s, "INSERT INTO tags (id, name, created_at, updated_at) VALUES (?1, ?1, 'x', 'x')");
            st.bindText(1, "t" + std::to_string(round) + "-" + std::to_string(i));
            st.run();
        }
        tx.commit();
    }
    // 1500 newest + 1 pinned, and up to 1000 more because pruning needn't follow every single
    // write. Without pruning the three rounds would leave over 3000.
    EXPECT_LE(count("SELECT count(*) FROM operation_log"), 1501 + 1000);
    EXPECT_EQ(count("SELECT count(*) FROM operation_log WHERE entity_id = 'pinned'"), 1);
}

TEST_F(OperationLogForm, EntriesOfTheEarlierWholeRowFormStayReadableAndSearchable) {
    // An entry with the whole row as its payload. It is dated now, so the default age limit
    // doesn't reach it.
    exec("INSERT INTO operation_log (entity_type, entity_id, operation, payload, status, created_at) VALUES"
         " ('books', 'b0', 'INSERT', '{\"id\":\"b0\",\"title\":\"Old Form\",\"summary\":\"long\"}', 'applied',"
         " strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))");
    // Opening again replaces the triggers and keeps the entry.
    {
        DbSession s = _db.session();
        core::syncOperationLogTriggers(s);
    }
    exec("INSERT INTO books (id, title, created_at, updated_at, owned) VALUES ('b1', 'New Form', 'x', 'x', 1)");
    DbSession s = _db.session();
    core::OperationLogStore store(s);
    // Search looks into the payload text, so it finds a title whether the payload is a whole row
    // or only a label.
    EXPECT_EQ(store.list({.search = std::string("Old Form")}).size(), 1u);
    EXPECT_EQ(store.list({.search = std::string("New Form")}).size(), 1u);
    EXPECT_EQ(store.list({.entityType = std::string("books")}).size(), 2u);
    // The entry by hand and the insert of b1; the second sync adds none of its own.
    EXPECT_EQ(store.stats().total, 2u);
}

}  // namespace
