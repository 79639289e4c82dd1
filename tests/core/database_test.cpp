// The SQLite layer on real files: pragmas, bound parameters, transactions, migrations.

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "core/db/database.h"
#include "core/db/migrations.h"
#include "core/db/schema.h"
#include "core_test_support.h"

namespace {

using namespace core_test;
using core::Database;
using core::DbError;
using core::DbSession;
using core::SchemaStep;
using core::Statement;

class DatabaseTest : public ::testing::Test {
protected:
    std::filesystem::path dbPath() const { return _dir.path() / "core.db"; }

    // The first column of the first row, or -1 when there is no row, which none of the checks here
    // expects, so an empty result fails the comparison.
    static int count(DbSession& s, const char* sql) {
        Statement st(s, sql);
        return st.step() ? st.columnInt(0) : -1;
    }

    static bool hasTable(DbSession& s, const char* name) {
        Statement st(s, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
        st.bindText(1, name);
        return st.step();
    }

    // One folder per test, so a test can close and reopen the same file without meeting another
    // test's data.
    TempDir _dir;
};

TEST_F(DatabaseTest, OpensInWalModeWithForeignKeysAndABusyTimeout) {
    Database db(dbPath());
    DbSession s = db.session();
    // The journal mode is stored in the file, but foreign_keys and busy_timeout belong to the
    // connection, so they have to be set at every opening.
    Statement mode(s, "PRAGMA journal_mode");
    ASSERT_TRUE(mode.step());
    EXPECT_EQ(mode.columnText(0), "wal");
    EXPECT_EQ(count(s, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(count(s, "PRAGMA busy_timeout"), 5000);
}

TEST_F(DatabaseTest, BoundValuesRoundTripVerbatim) {
    Database db(dbPath());
    DbSession s = db.session();
    s.exec("CREATE TABLE t (txt TEXT, i INTEGER, big INTEGER, d REAL)");
    struct Row {
        std::optional<std::string> txt;
        std::optional<int32_t> i;
        std::optional<int64_t> big;
        std::optional<double> d;
    };
    // The edges of each type: the smallest int32 is written as a difference because 2147483648
    // does not fit an int, the explicit length 10 keeps the text after the NUL, and "" beside
    // nullopt shows that empty text does not turn into NULL.
    const Row rows[] = {
        {"plain", 1, 1, 0.5},
        {"'); DROP TABLE t; --", -2147483647 - 1, INT64_MAX, -1e300},
        {std::string("nul\0inside", 10), 0, INT64_MIN, 0.0},
        {"ünïcödé ✓", 2147483647, 0, 3.25},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, 7, std::nullopt},
    };
    for (const Row& r : rows) {
        Statement ins(s, "INSERT INTO t (txt, i, big, d) VALUES (?1, ?2, ?3, ?4)");
        ins.bindOptText(1, r.txt).bindOptInt(2, r.i).bindOptInt64(3, r.big).bindOptDouble(4, r.d).run();
    }
    Statement sel(s, "SELECT txt, i, big, d FROM t ORDER BY rowid");
    for (const Row& r : rows) {
        ASSERT_TRUE(sel.step());
        EXPECT_EQ(sel.columnOptText(0), r.txt);
        EXPECT_EQ(sel.columnOptInt(1), r.i);
        EXPECT_EQ(sel.columnOptInt64(2), r.big);
        EXPECT_EQ(sel.columnOptDouble(3), r.d);
    }
    EXPECT_FALSE(sel.step());
    // The text with DROP TABLE was stored as a value and not run.
    EXPECT_TRUE(hasTable(s, "t"));
}

TEST_F(DatabaseTest, TransactionsCommitOrRollBackAndBadSqlIsRefused) {
    Database db(dbPath());
    DbSession s = db.session();
    s.exec("CREATE TABLE t (v INTEGER NOT NULL)");
    {
        // The inner scope matters: the destructor rolls back a transaction that was not committed,
        // and it must run before the count below.
        core::Transaction tx(s);
        Statement(s, "INSERT INTO t (v) VALUES (1)").run();
    }  // not committed
    EXPECT_EQ(count(s, "SELECT count(*) FROM t"), 0);
    {
        core::Transaction tx(s);
        Statement(s, "INSERT INTO t (v) VALUES (2)").run();
        tx.commit();
    }
    EXPECT_EQ(count(s, "SELECT count(*) FROM t"), 1);

    // A Statement takes one statement only. Had the DELETE run, the count at the end would be 0
    // instead of 1.
    EXPECT_THROW(Statement(s, "SELECT 1; DELETE FROM t"), DbError);
    EXPECT_THROW(Statement(s, "SELEKT 1"), DbError);
    EXPECT_THROW(Statement(s, "INSERT INTO t (v) VALUES (NULL)").run(), DbError);
    EXPECT_EQ(count(s, "SELECT count(*) FROM t"), 1);
}

TEST_F(DatabaseTest, TheCoreSchemaIsAppliedOnceAndRecorded) {
    const auto steps = core::schemaSteps();
    ASSERT_FALSE(steps.empty());
    {
        // Closed at the end of the scope, so the second opening has to find the version in the
        // file.
        Database db(dbPath());
        DbSession s = db.session();
        EXPECT_EQ(core::schemaVersion(s), 0);
        EXPECT_EQ(core::applyMigrations(s, steps), static_cast<int>(steps.size()));
        EXPECT_EQ(core::schemaVersion(s), steps.back().version);
    }
    Database reopened(dbPath());
    DbSession s = reopened.session();
    EXPECT_EQ(core::applyMigrations(s, steps), 0);
    EXPECT_EQ(core::schemaVersion(s), steps.back().version);
}

// Writes before it throws, so a missing rollback would show as a second row in items.
void insertThenFail(DbSession& s) {
    Statement(s, "INSERT INTO items (name) VALUES ('from the failing step')").run();
    throw std::runtime_error("step code gave up");
}

void addSecondItem(DbSession& s) {
    Statement(s, "INSERT INTO items (name) VALUES ('second')").run();
}

// Steps 1 and 2 are kept, step 3 fails in two ways, and the version must stay at 2 with one item.
// A failure therefore undoes the whole of its own step and nothing of the steps before it.
TEST_F(DatabaseTest, AFailingStepRollsBackAloneAndAFixedListResumesAfterTheLastGoodStep) {
    const SchemaStep good[] = {
        {1, "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT)"},
        {2, "CREATE TABLE items (name TEXT NOT NULL); INSERT INTO items (name) VALUES ('first')"},
    };
    struct Case {
        const char* name;
        SchemaStep failing;
        const char* message;
    };
    const Case cases[] = {
        {"bad SQL after a good statement", {3, "CREATE TABLE extra (x); INSERT INTO nowhere VALUES (1)"},
         "no such table: nowhere"},
        {"code that throws after writing", {3, nullptr, &insertThenFail}, "step code gave up"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Database db(dir.path() / "core.db");
        DbSession s = db.session();
        const SchemaStep steps[] = {good[0], good[1], c.failing};
        try {
            core::applyMigrations(s, steps);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const DbError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find("schema step 3 failed"), std::string::npos) << c.name << ": " << text;
            EXPECT_NE(text.find(c.message), std::string::npos) << c.name << ": " << text;
        }
        EXPECT_EQ(core::schemaVersion(s), 2) << c.name;
        EXPECT_FALSE(hasTable(s, "extra")) << c.name;
        EXPECT_EQ(count(s, "SELECT count(*) FROM items"), 1) << c.name;

        // Only step 3 is new to a database at version 2, so one step is applied and items goes
        // from one row to two; running step 2 again would fail on its CREATE TABLE.
        const SchemaStep fixed[] = {good[0], good[1], {3, nullptr, &addSecondItem}};
        EXPECT_EQ(core::applyMigrations(s, fixed), 1) << c.name;
        EXPECT_EQ(core::schemaVersion(s), 3) << c.name;
        EXPECT_EQ(count(s, "SELECT count(*) FROM items"), 2) << c.name;
    }
}

TEST_F(DatabaseTest, RefusesADatabaseNewerThanItsStepsAndStepsOutOfOrder) {
    Database db(dbPath());
    DbSession s = db.session();
    const SchemaStep two[] = {
        {1, "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT)"},
        {2, "CREATE TABLE later (x)"},
    };
    ASSERT_EQ(core::applyMigrations(s, two), 2);
    // The database is at version 2, and this list knows only version 1, as an older program would.
    EXPECT_THROW(core::applyMigrations(s, std::span(two, 1)), DbError);

    const SchemaStep unordered[] = {two[1], two[0]};
    EXPECT_THROW(core::applyMigrations(s, unordered), std::logic_error);
    // A step has either SQL or code, not both. This list also ends below the database's version,
    // yet the error expected is the std::logic_error for a malformed list.
    const SchemaStep bothSet[] = {{1, "SELECT 1", &addSecondItem}};
    EXPECT_THROW(core::applyMigrations(s, bothSet), std::logic_error);
}

}  // namespace

// The second connection: a read held open on it leaves the library's connection free for a
// write, sees what was committed when it began, and writes nothing itself. A working file has
// only its one connection.
TEST_F(DatabaseTest, AReadOnTheSecondConnectionNeitherWaitsForNorHoldsTheFirst) {
    Database db(dbPath());
    {
        DbSession s = db.session();
        s.exec("CREATE TABLE t (v INTEGER)");
        s.exec("INSERT INTO t VALUES (1), (2)");
    }
    DbSession reading = db.readSession();
    Statement rows(reading, "SELECT v FROM t ORDER BY v");
    // A statement that has returned a row and is not finished keeps its read transaction open, and
    // with it the view of the file as it was at this step.
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.columnInt(0), 1);
    {
        // The same thread: one connection would wait for itself here.
        DbSession writing = db.session();
        writing.exec("INSERT INTO t VALUES (3)");
    }
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.columnInt(0), 2);
    // Row 3 is not seen. Reaching the end also finishes the read, so the count below starts a new
    // one and sees three rows, without the refused 4.
    EXPECT_FALSE(rows.step());
    EXPECT_THROW(reading.exec("INSERT INTO t VALUES (4)"), DbError);
    Statement after(reading, "SELECT count(*) FROM t");
    ASSERT_TRUE(after.step());
    EXPECT_EQ(after.columnInt(0), 3);

    Database scratch(_dir.path() / "scratch.db", Database::Scratch{});
    // Here readSession() gives the one connection there is, so writing through it succeeds.
    DbSession own = scratch.readSession();
    own.exec("CREATE TABLE w (v INTEGER)");
    own.exec("INSERT INTO w VALUES (1)");
}
