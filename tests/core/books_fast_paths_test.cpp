// The short cuts of the books store must answer exactly what the long way answers: a created
// book's reply against the row read back, the list written straight from the rows against
// encoding the records, and a kept prepared statement against a fresh one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/db/books_store.h"
#include "core/db/database.h"
#include "core/db/migrations.h"
#include "core/db/schema.h"
#include "core_test_support.h"
#include "corewire/records/core_book.h"
#include "corewire/wire_writer.h"

namespace {

using core::BooksStore;
using core::DbSession;
using core::Statement;
using corewire::CoreBook;

// Each test gets its own SQLite file in a fresh temporary directory, already brought to the full
// schema, so rows from one test never reach another.
class BooksFastPaths : public ::testing::Test {
protected:
    BooksFastPaths() : _db(_dir.path() / "books.db") {
        DbSession s = _db.session();
        core::applyMigrations(s, core::schemaSteps());
    }

    // Declared before _db because _db opens a file inside it: members are built in this order and
    // destroyed in reverse, so the database goes before its directory.
    core_test::TempDir _dir;
    core::Database _db;
};

// Every field the application can send, and the ones the store sets itself.
std::vector<CoreBook> variedBooks() {
    std::vector<CoreBook> books;
    books.push_back(corewire::makeCoreBook("Only the three", false, false));
    CoreBook full = corewire::makeCoreBook("Every field ünïcödé", true, true);
    // The test looks the book up by the id in the reply, not by this one, so it holds whichever id
    // the store decides on.
    full.id = "ignored-id";
    full.author = "Ann Author";
    full.isbn = "0-306-40615-2";
    full.summary = "A summary\nover two lines";
    full.publisher = "House";
    full.publicationYear = -44;
    full.coverUrl = "covers/x.jpg";
    full.largeCoverUrl = "covers/x-large.jpg";
    full.readingStatus = "reading";
    full.shelfPosition = 7;
    // A real zero: a path that took it for an unset value would make the reply and the row differ.
    full.userRating = 0;
    full.subjects = R"(["Fiction","Fiction > Classics"])";
    full.createdAt = "1999-01-01T00:00:00.000Z";
    full.updatedAt = "1999-01-02T00:00:00.000Z";
    full.finishedReadingAt = "2024-05-01T12:00:00.000Z";
    full.startedReadingAt = "2024-04-01T12:00:00.000Z";
    full.price = 12.75;
    full.digitalFormats = std::vector<std::string>{"epub", "pdf"};
    full.pageCount = 320;
    full.addedAt = "2020-02-02T02:02:02.000Z";
    full.hubCoverUploadFailedAt = "2021-01-01T00:00:00.000Z";
    full.isBorrowed = true;
    full.isLent = true;
    full.wanted = true;
    full.wishedBy = std::vector<std::string>{"Zoe"};
    books.push_back(full);
    CoreBook odd = corewire::makeCoreBook("", true, false);
    // SQLite stores a bound NaN as NULL, so a reply that merely echoed the price it was given
    // would not equal the row read back.
    odd.price = std::numeric_limits<double>::quiet_NaN();
    // An empty list, as opposed to the list the first book never sets: both paths must agree on
    // what becomes of it.
    odd.digitalFormats = std::vector<std::string>{};
    odd.wanted = false;
    odd.subjects = "not json";
    books.push_back(odd);
    return books;
}

TEST_F(BooksFastPaths, ACreatedBookRepliesWhatReadingItBackGives) {
    DbSession s = _db.session();
    BooksStore store(s, [] { return std::string("2024-01-01T00:00:00.000Z"); });
    for (const CoreBook& book : variedBooks()) {
        SCOPED_TRACE(book.title);
        const CoreBook created = store.create(book);
        // Must be fatal: the next line dereferences the id, which is undefined on an empty
        // optional.
        ASSERT_TRUE(created.id);
        EXPECT_EQ(created, store.get(*created.id)) << corewire::toString(created);
    }
}

TEST_F(BooksFastPaths, TheListWrittenFromTheRowsIsTheEncodedRecords) {
    {
        // The block ends this session and its statements before the loop below opens sessions of
        // its own.
        DbSession s = _db.session();
        BooksStore store(s);
        std::vector<std::string> ids;
        // The ids keep the order of variedBooks, so ids[0] is the book with only the required
        // fields and ids[1] the one with every field.
        for (const CoreBook& book : variedBooks()) ids.push_back(*store.create(book).id);
        // Derived fields: two readers wish the first book (names come out sorted), its copy is
        // borrowed, the second's copy is lent.
        s.exec("INSERT INTO readers (id, name, created_at) VALUES ('r1', 'Zed', 'x'), ('r2', 'Amy', 'x')");
        Statement wish(s, "INSERT INTO reader_wishes (reader_id, book_id) VALUES (?1, ?2)");
        for (const char* reader : {"r1", "r2"}) {
            // SQLite refuses to bind to a statement that has run until it is reset; on the first
            // round the reset does nothing.
            wish.reset();
            wish.bindText(1, reader).bindText(2, ids[0]).run();
        }
        Statement copy(s, "INSERT INTO copies (id, book_id, status, created_at, updated_at) VALUES (?1, ?2, ?3, 'x', 'x')");
        copy.bindText(1, "c1").bindText(2, ids[0]).bindText(3, "borrowed").run();
        copy.reset();
        copy.bindText(1, "c2").bindText(2, ids[1]).bindText(3, "available").run();
        s.exec("INSERT INTO contacts (id, contact_type, name, created_at, updated_at) VALUES ('k1', 'borrower', 'Kim', 'x', 'x')");
        // Copy c2 stays 'available' in its own row, so only this loan records that it is out.
        s.exec("INSERT INTO loans (id, copy_id, contact_id, loan_date, due_date, created_at, updated_at) "
               "VALUES ('l1', 'c2', 'k1', 'x', 'y', 'x', 'x')");
    }
    struct Case {
        std::optional<std::string> title;
        std::optional<std::string> tag;
    };
    // No filter, then a title filter that fits "Every field ünïcödé", then a tag that fits the
    // last part of its subject "Fiction > Classics".
    for (const Case& c : {Case{}, Case{"field", std::nullopt}, Case{std::nullopt, "Classics"}}) {
        DbSession s = _db.session();
        BooksStore store(s);
        const std::vector<CoreBook> records = store.list(c.title, c.tag);
        // With no records both writers would stay empty and the byte comparison would pass without
        // proving anything.
        ASSERT_FALSE(records.empty());
        if (!c.title && !c.tag) {
            // The derived fields are part of what is compared.
            const auto wished = std::find_if(records.begin(), records.end(), [](const CoreBook& b) { return b.wishedBy.has_value(); });
            ASSERT_NE(wished, records.end());
            // Zed's wish was inserted first, so this order can only come from sorting the names.
            EXPECT_EQ(*wished->wishedBy, (std::vector<std::string>{"Amy", "Zed"}));
            EXPECT_EQ(wished->isBorrowed, true);
            EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const CoreBook& b) { return b.isLent == true; }), 1);
        }
        // The records stand back to back with no count in front; encodeEach returns the count
        // instead. Equal bytes therefore require the same row order as well as the same fields.
        corewire::WireWriter expected;
        for (const CoreBook& b : records) corewire::sse_encode_core_book(b, expected);
        corewire::WireWriter written;
        EXPECT_EQ(store.encodeEach(c.title, c.tag, written), int32_t(records.size()));
        EXPECT_EQ(written.bytes(), expected.bytes());
    }
}

TEST_F(BooksFastPaths, AKeptStatementStartsCleanAndNestedUsesGetTheirOwn) {
    DbSession s = _db.session();
    const char* sql = "SELECT ?1, ?2";
    {
        Statement first(s, sql, Statement::Cached{});
        first.bindText(1, "a").bindText(2, "b");
        ASSERT_TRUE(first.step());
        // The same SQL while the first is in use: a statement of its own.
        Statement nested(s, sql, Statement::Cached{});
        // Parameter 2 is left unbound, which SQLite reads as NULL. If this shared the statement of
        // `first`, column 1 would show "b".
        nested.bindText(1, "n");
        ASSERT_TRUE(nested.step());
        EXPECT_EQ(nested.columnText(0), "n");
        EXPECT_TRUE(nested.isNull(1));
        // Read only after `nested` has stepped, to show that the outer statement still stands on
        // its own row.
        EXPECT_EQ(first.columnText(0), "a");
        EXPECT_EQ(first.columnText(1), "b");
    }
    // Taken again from the cache: no binding and no row left from before.
    for (int round = 0; round < 2; ++round) {
        // Round 0 would meet the bindings of the block above, round 1 the "left behind" that round
        // 0 binds just before its statement goes out of scope.
        Statement again(s, sql, Statement::Cached{});
        ASSERT_TRUE(again.step());
        EXPECT_TRUE(again.isNull(0));
        EXPECT_TRUE(again.isNull(1));
        // The statement still stands on a row, and SQLite takes no new binding until it is reset.
        again.reset();
        again.bindText(1, "left behind");
    }
}

}  // namespace
