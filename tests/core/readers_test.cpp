// Household readers on a real temporary library: the readers' table, the current reader, and
// the import of readings with its report.

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/db/books_store.h"
#include "core/db/database.h"
#include "core/db/readers_store.h"
#include "core/db/schema.h"
#include "core_test_support.h"

namespace {

using core::ReadersStore;

// Gives each test a new database brought up to the current schema. The session comes from the
// database and the file lies in the directory, so the members must stay declared in this order.
class ReadersStoreTest : public ::testing::Test {
protected:
    void SetUp() override { core::applyMigrations(_s, core::schemaSteps()); }

    // Every store made here works on the one session, as do the BooksStore objects and count(), so
    // each sees what the others wrote.
    ReadersStore store() { return ReadersStore(_s, core::utcNowText); }

    // Runs a query that yields one row and returns its first column, so it serves for a single
    // value such as a rating too.
    int64_t count(const char* sql) {
        core::Statement st(_s, sql);
        st.step();
        return st.columnInt64(0);
    }

    core_test::TempDir _dir;
    core::Database _db{_dir.path() / "library.db"};
    core::DbSession _s = _db.session();
};

TEST_F(ReadersStoreTest, ReadersTable) {
    auto s = store();
    const auto ann = s.create("  Ann ");
    const auto bob = s.create("Bob");
    EXPECT_EQ(ann.name, "Ann");
    EXPECT_EQ(s.list(), (std::vector<corewire::CoreReader>{ann, bob}));
    EXPECT_FALSE(s.current());

    struct Refusal {
        const char* what;
        std::function<void()> call;
    };
    // Names are compared after trimming and without regard to case: "   " is empty, and "ann" and
    // "ANN" both clash with "Ann".
    const Refusal refusals[] = {
        {"empty name", [&] { s.create("   "); }},
        {"taken name", [&] { s.create("ann"); }},
        {"rename to a taken name", [&] { s.rename(bob.id, "ANN"); }},
        {"unknown reader", [&] { s.setCurrent("nobody"); }},
        {"rename unknown", [&] { s.rename("nobody", "X"); }},
        {"delete unknown", [&] { s.remove("nobody"); }},
    };
    for (const Refusal& r : refusals) EXPECT_THROW(r.call(), std::runtime_error) << r.what;

    s.rename(bob.id, "Bobby");
    s.rename(bob.id, "bobby");  // its own name in another case
    s.setCurrent(bob.id);
    EXPECT_EQ(s.current()->name, "bobby");
    s.clearCurrent();
    EXPECT_FALSE(s.current());
    // Made current again so that the removal below has to clear it.
    s.setCurrent(bob.id);

    core::BooksStore(_s).create({.title = "Dune", .owned = true});
    s.remove(bob.id);
    EXPECT_FALSE(s.current());
    EXPECT_EQ(s.list().size(), 1u);
    EXPECT_EQ(count("SELECT count(*) FROM books"), 1);
}

TEST_F(ReadersStoreTest, ImportReportsMatchedCreatedAmbiguousAndSkipped) {
    core::BooksStore books(_s);
    books.create({.title = "Dune", .author = "Frank Herbert", .isbn = "9780441013593", .owned = true});
    books.create({.title = "Emma", .author = "Jane Austen", .owned = true});
    books.create({.title = "Emma", .author = "Someone Else", .owned = true});
    auto s = store();
    EXPECT_THROW(s.importReadings("[]"), std::runtime_error);  // no current reader
    const auto ann = s.create("Ann");
    s.setCurrent(ann.id);

    // The first entry matches by ISBN despite its title: 0-441-01359-7 without hyphens and its
    // check digit, with 978 in front, gives 978044101359 and the new check digit 3. The second
    // matches by trimmed, caseless title and author. "Emma" alone fits two books and is ambiguous,
    // "Kindred" is created, and the last two are skipped, having no title or being no object.
    const std::string file = R"json({"format": "shelvio-export", "version": 1, "books": [
        {"title": "Dune (another spelling)", "isbn": "0-441-01359-7", "reading_status": "read", "user_rating": 9},
        {"title": " emma ", "author": "jane austen", "reading_status": "reading"},
        {"title": "Emma"},
        {"title": "Kindred", "author": "Octavia Butler", "finished_reading_at": "2025-01-02"},
        {"isbn": "9999999999999"},
        42
    ]})json";
    const auto report = s.importReadings(file);
    EXPECT_EQ(report.matched, 2u);
    EXPECT_EQ(report.created, 1u);
    EXPECT_EQ(report.ambiguous, 1u);
    EXPECT_EQ(report.ambiguousItems, std::vector<std::string>{"Emma"});
    EXPECT_EQ(report.skipped, 2u);
    // Two matched and one created; the ambiguous entry stores no reading.
    EXPECT_EQ(count("SELECT count(*) FROM reader_readings"), 3);
    EXPECT_EQ(count("SELECT count(*) FROM books WHERE title = 'Kindred' AND owned = 0"), 1);
    EXPECT_EQ(count("SELECT r.user_rating FROM reader_readings r JOIN books b ON b.id = r.book_id WHERE b.title = 'Dune'"), 9);

    // Importing again replaces the readings rather than adding to them.
    s.importReadings(file);
    EXPECT_EQ(count("SELECT count(*) FROM reader_readings"), 3);

    // Ann is still the current reader, so these two fail because of the file.
    EXPECT_THROW(s.importReadings("{not json"), std::runtime_error);
    EXPECT_THROW(s.importReadings(R"({"books": 3})"), std::runtime_error);

    s.remove(ann.id);
    EXPECT_EQ(count("SELECT count(*) FROM reader_readings"), 0);
    // The three books from the start and "Kindred", which the second import matched instead of
    // creating again. Removing the reader takes the readings but no book.
    EXPECT_EQ(count("SELECT count(*) FROM books"), 4);
}

}  // namespace
