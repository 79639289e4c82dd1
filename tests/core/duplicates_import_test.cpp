// Duplicate merges and the completion import through the core's ops: a merge keeps every copy,
// loan and note; a completion run fills only empty fields and journals what it wrote.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/db/database.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_backup.h"
#include "corewire/records/core_book.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"

namespace {

using namespace core_test;
namespace fn = corewire::fn;
using corewire::WireReader;
using corewire::WireWriter;

class DuplicatesImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        _rt.setPostFn(&MessageLog::post);
        // Opens the database through the op, so the later calls run on the schema that the core
        // itself set up.
        ASSERT_EQ(callOp(_rt, fn::initBackend, stringArg((_dir.path() / "core.db").string())).action,
                  CORE_ACTION_SUCCESS);
    }
    void TearDown() override { _rt.shutdown(); }

    // Each helper here takes its own short session and gives it up on return, since an op called
    // while the test still held the connection would wait for it. `d` is declared first so that it
    // outlives the session.
    void exec(const std::string& sql) {
        auto d = _rt.database();
        core::DbSession s = d->session();
        s.exec(sql.c_str());
    }
    // For queries that surely return a row, such as count(*); the result of step() is not looked
    // at.
    int64_t count(const std::string& sql) {
        auto d = _rt.database();
        core::DbSession s = d->session();
        core::Statement st(s, sql);
        st.step();
        return st.columnInt64(0);
    }
    std::string text(const std::string& sql) {
        auto d = _rt.database();
        core::DbSession s = d->session();
        core::Statement st(s, sql);
        return st.step() ? st.columnText(0) : "<none>";
    }
    // Empty strings become NULL. `isbn` also goes into isbn_norm unchanged, so it must already be
    // bare digits; `created` fills all three dates. `extra` is raw SQL for the publisher, with
    // quotes of its own ("'Ace'"), and no other value may contain an apostrophe.
    void book(const std::string& id, const std::string& title, const std::string& author, const std::string& isbn,
              const std::string& created, int owned = 1, const std::string& extra = "NULL") {
        const auto q = [](const std::string& v) { return v.empty() ? std::string("NULL") : "'" + v + "'"; };
        exec("INSERT INTO books (id, title, author, isbn, isbn_norm, created_at, updated_at, added_at, owned,"
             " publisher) VALUES (" + q(id) + ", " + q(title) + ", " + q(author) + ", " + q(isbn) + ", " + q(isbn) +
             ", " + q(created) + ", " + q(created) + ", " + q(created) + ", " + std::to_string(owned) + ", " + extra +
             ")");
    }
    corewire::CoreDuplicateScan scan() {
        const Message m = callOp(_rt, fn::scanDuplicateBooks);
        EXPECT_EQ(m.action, CORE_ACTION_SUCCESS);
        WireReader r(m.payload);
        return corewire::sse_decode_core_duplicate_scan(r);
    }
    uint32_t surplus() {
        const Message m = callOp(_rt, fn::countDuplicateSurplus);
        WireReader r(m.payload);
        return r.readU32();
    }
    corewire::CoreImportCompletionReport complete(const std::vector<corewire::CoreImportRow>& rows) {
        WireWriter w;
        corewire::sse_encode_list_core_import_row(rows, w);
        const Message m = callOp(_rt, fn::importCompleteFromRows, w.bytes());
        EXPECT_EQ(m.action, CORE_ACTION_SUCCESS);
        WireReader r(m.payload);
        return corewire::sse_decode_core_import_completion_report(r);
    }

    // Declared before the runtime, so the folder is removed only after the runtime is gone.
    TempDir _dir;
    core::Runtime _rt{allOps()};
};

// b1, b2 and b3 share an ISBN and form the certain group; p1 and p2 have none and match by title
// and author once case and repeated spaces are ignored, which makes them only probable. "solo"
// must stay out of both.
TEST_F(DuplicatesImportTest, MergeKeepsEveryCopyLoanAndNote) {
    book("b1", "Dune", "Frank Herbert", "9780441013593", "2024-01-01", 1, "NULL");
    book("b2", "Dune", "", "9780441013593", "2024-02-01", 0, "'Ace'");
    book("b3", "Dune ", "frank herbert", "9780441013593", "2024-03-01", 0);
    book("p1", "Emma", "Jane Austen", "", "2024-01-01");
    book("p2", "emma", "Jane  Austen", "", "2024-01-02");
    book("solo", "Other", "", "", "2024-01-01");
    exec("INSERT INTO contacts (id, contact_type, name, created_at, updated_at) VALUES ('c', 'borrower', 'Ada', 'x', 'x');"
         "INSERT INTO copies (id, book_id, created_at, updated_at) VALUES ('k1', 'b1', 'x', 'x'), ('k2', 'b2', 'x', 'x'),"
         " ('k3', 'b3', 'x', 'x');"
         "INSERT INTO loans (id, copy_id, contact_id, loan_date, due_date, created_at, updated_at)"
         " VALUES ('l2', 'k2', 'c', 'd', 'd', 'x', 'x');"
         "INSERT INTO book_notes (book_id, content, created_at, updated_at) VALUES ('b2', 'note two', 'x', 'x'),"
         " ('b3', 'note three', 'x', 'x'), ('b1', 'note one', 'x', 'x');"
         "INSERT INTO collections (id, name, created_at, updated_at) VALUES ('col', 'C', 'x', 'x');"
         "INSERT INTO collection_books VALUES ('col', 'b3', 2, 'x');");

    const auto s = scan();
    ASSERT_EQ(s.certainGroups.size(), 1u);
    EXPECT_EQ(s.certainBookCount, 3u);
    EXPECT_EQ(s.certainGroups[0].kept.id, "b1");  // owned and most complete
    EXPECT_EQ(s.certainGroups[0].others.size(), 2u);
    EXPECT_EQ(s.certainGroups[0].kept.dateText, "2024-01-01");
    ASSERT_EQ(s.probableGroups.size(), 1u);
    EXPECT_EQ(s.probableGroups[0].others.size(), 1u);
    // Three books less the kept one. The probable pair would make it 3 if it counted.
    EXPECT_EQ(surplus(), 2u);

    const Message m = callOp(_rt, fn::mergeDuplicateBooks);
    ASSERT_EQ(m.action, CORE_ACTION_SUCCESS);
    WireReader r(m.payload);
    const auto report = corewire::sse_decode_core_merge_report(r);
    // b2 and b3 go, and their copies k2 and k3 move to b1, which then has three with its own k1.
    EXPECT_EQ(report.books, 2u);
    EXPECT_EQ(report.copies, 2u);
    EXPECT_EQ(count("SELECT count(*) FROM books WHERE id IN ('b2', 'b3')"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM copies WHERE book_id = 'b1'"), 3);
    // The loan belongs to k2, so it can only survive if that copy is moved and not deleted with
    // b2.
    EXPECT_EQ(count("SELECT count(*) FROM loans"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM book_notes WHERE book_id = 'b1'"), 3);
    // The collection entry of b3 now points to b1 and keeps its volume number 2.
    EXPECT_EQ(text("SELECT book_id || ':' || volume_number FROM collection_books"), "b1:2");
    EXPECT_EQ(text("SELECT publisher FROM books WHERE id = 'b1'"), "Ace");  // taken from the merged book
    EXPECT_EQ(surplus(), 0u);

    // The probable group is merged by its key.
    WireWriter w;
    // The key was scanned before the first merge and still holds, as that merge left p1 and p2
    // alone.
    w.writeString(s.probableGroups[0].key);
    const Message g = callOp(_rt, fn::mergeDuplicateGroup, w.bytes());
    ASSERT_EQ(g.action, CORE_ACTION_SUCCESS);
    // Six at first, two gone in the certain merge and one now: b1, solo and one of the Emma pair
    // remain.
    EXPECT_EQ(count("SELECT count(*) FROM books"), 3);
    EXPECT_TRUE(scan().probableGroups.empty());

    WireWriter unknown;
    // A key that matches no group is an error, not a merge of nothing.
    unknown.writeString("isbn:nothing");
    EXPECT_EQ(callOp(_rt, fn::mergeDuplicateGroup, unknown.bytes()).action, CORE_ACTION_ERROR);
}

// Equal title and author are not enough when both books have an ISBN and the two differ.
TEST_F(DuplicatesImportTest, DifferentEditionsAreNoDuplicates) {
    book("a", "Dune", "Frank Herbert", "9780441013593", "2024-01-01");
    book("b", "Dune", "Frank Herbert", "9782266320481", "2024-01-02");
    const auto s = scan();
    EXPECT_TRUE(s.certainGroups.empty());
    EXPECT_TRUE(s.probableGroups.empty());
}

TEST_F(DuplicatesImportTest, CompletionFillsOnlyEmptyFieldsAndReportsEveryRow) {
    book("dune", "Dune", "", "", "2024-01-01");
    book("emma", "Emma", "Jane Austen", "9780141439587", "2024-01-01");
    book("twin1", "Twin", "", "", "2024-01-01");
    book("twin2", "Twin", "", "", "2024-01-01");
    // In order: title, author, ISBN, publisher, year. The first row finds "Dune" despite its case,
    // "Twin" fits two books, and the last two rows count as the same title and so spoil each
    // other.
    const std::vector<corewire::CoreImportRow> rows = {
        {"dune", std::string("Frank Herbert"), std::string("978-0441013593"), std::string("Ace"), 1965},
        {"Emma", std::string("Someone Else"), std::string("9780141439587"), std::string("Penguin"), std::nullopt},
        {"Twin", std::nullopt, std::nullopt, std::string("P"), std::nullopt},
        {"Nowhere", std::nullopt, std::nullopt, std::nullopt, 2000},
        {"Repeated", std::nullopt, std::nullopt, std::nullopt, 2001},
        {"repeated", std::nullopt, std::nullopt, std::nullopt, 2002},
    };
    const auto report = complete(rows);
    // Each row ends in one count: 2 completed, 1 without a match and 3 ambiguous make 6.
    EXPECT_EQ(report.rowsRead, 6);
    EXPECT_EQ(report.completed, 2);
    EXPECT_EQ(report.fieldsWritten, 5);  // dune: author, isbn, publisher, year; emma: publisher
    EXPECT_EQ(report.noMatch, 1);
    EXPECT_EQ(report.ambiguous, 3);
    // Twin, Nowhere and both Repeated rows, in file order. The repeated title is reported as
    // ambiguous in the file although the library has no such book either.
    ASSERT_EQ(report.skipped.size(), 4u);
    EXPECT_EQ(report.skipped[0].reason, "ambiguous_in_library");
    EXPECT_EQ(report.skipped[1].reason, "no_match");
    EXPECT_EQ(report.skipped[2].reason, "ambiguous_in_file");
    EXPECT_EQ(text("SELECT author || '|' || isbn_norm || '|' || publisher || '|' || publication_year FROM books"
                   " WHERE id = 'dune'"),
              "Frank Herbert|9780441013593|Ace|1965");
    EXPECT_EQ(text("SELECT author FROM books WHERE id = 'emma'"), "Jane Austen");
    // One journal row for each field written, under the batch id of the report.
    EXPECT_EQ(count("SELECT count(*) FROM metadata_fill_journal WHERE batch_id = '" + report.batchId + "'"), 5);
}

TEST_F(DuplicatesImportTest, NoIsbnClusterIsTheBusiestDayWithoutIsbn) {
    auto cluster = [&] {
        const Message m = callOp(_rt, fn::importNoIsbnCluster);
        EXPECT_EQ(m.action, CORE_ACTION_SUCCESS);
        WireReader r(m.payload);
        return corewire::sse_decode_opt_core_no_isbn_cluster(r);
    };
    // An empty library has no cluster. After that, May 1 has one book without an ISBN and May 2
    // has two, as d has an ISBN and does not count. b and c differ in their time, so only the date
    // part makes the day.
    EXPECT_FALSE(cluster());
    book("a", "A", "", "", "2024-05-01T10:00:00Z");
    book("b", "B", "", "", "2024-05-02T10:00:00Z");
    book("c", "C", "", "", "2024-05-02T11:00:00Z");
    book("d", "D", "", "9780441013593", "2024-05-02T12:00:00Z");
    const auto c = cluster();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->day, "2024-05-02");
    EXPECT_EQ(c->count, 2);
}

}  // namespace

namespace {

// What the spreadsheet batch did with each book: the failure text, else 0 added, 1 completed,
// 2 unchanged.
struct BatchOutcome {
    std::optional<std::string> failure;
    int32_t outcome = -1;
};

// `notes` runs beside `books`, one entry for each, empty where a book has no note. The reply is a
// count and then, for each book, a failure text that may be absent and an outcome; they must be
// read in exactly this order.
std::vector<BatchOutcome> importBatch(core::Runtime& rt, const std::vector<corewire::CoreBook>& books,
                                      const std::vector<std::optional<std::string>>& notes) {
    WireWriter w;
    corewire::sse_encode_list_core_book(books, w);
    w.writeCount(notes.size());
    for (const auto& n : notes) corewire::writeOptString(w, n);
    const Message m = callOp(rt, fn::importSpreadsheetBooks, w.bytes());
    EXPECT_EQ(m.action, CORE_ACTION_SUCCESS);
    WireReader r(m.payload);
    std::vector<BatchOutcome> out(static_cast<size_t>(r.readI32()));
    for (BatchOutcome& o : out) {
        o.failure = corewire::readOptString(r);
        o.outcome = r.readI32();
    }
    return out;
}

// A batch of books is one transaction; a book whose statement fails is left out alone and
// named in its place of the reply.
TEST_F(DuplicatesImportTest, ABatchOfBooksKeepsTheGoodOnesBesideARefusedOne) {
    // RAISE(ABORT) undoes the failing statement but leaves the transaction open, so the other
    // books of the batch can still be committed.
    exec("CREATE TRIGGER refuse_one BEFORE INSERT ON books WHEN NEW.title = 'Refused'"
         " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    const std::vector<corewire::CoreBook> books = {corewire::makeCoreBook("Kept", true, false),
                                                   corewire::makeCoreBook("Refused", true, false),
                                                   corewire::makeCoreBook("Kept too", false, false)};
    const std::vector<BatchOutcome> out = importBatch(_rt, books, {std::nullopt, std::nullopt, std::string("kept note")});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_FALSE(out[0].failure.has_value());
    EXPECT_EQ(out[0].outcome, 0);
    ASSERT_TRUE(out[1].failure.has_value());
    EXPECT_NE(out[1].failure->find("refused by the test"), std::string::npos) << *out[1].failure;
    EXPECT_FALSE(out[2].failure.has_value());
    EXPECT_EQ(count("SELECT count(*) FROM books"), 2);
    // The book after the refused one keeps its own flag and note, so the places in the two lists
    // did not shift.
    EXPECT_EQ(count("SELECT count(*) FROM books WHERE title = 'Kept too' AND owned = 0"), 1);
    EXPECT_EQ(text("SELECT n.content FROM book_notes n JOIN books b ON b.id = n.book_id WHERE b.title = 'Kept too'"),
              "kept note");
}

// A row whose ISBN the library holds (in either spelling) fills only what that book lacks,
// adds its note once, and adds no second book; a row that brings nothing new leaves it as it is.
TEST_F(DuplicatesImportTest, ABatchCompletesTheBookWithItsIsbnInsteadOfDoublingIt) {
    book("dune", "Dune", "Frank Herbert", "9780441013593", "2024-01-01", 1, "NULL");
    book("emma", "Emma", "", "9780141439587", "2024-01-01", 1, "'Penguin'");
    const auto row = [](const char* title, const char* isbn) {
        corewire::CoreBook b = corewire::makeCoreBook(title, true, false);
        b.isbn = std::string(isbn);
        return b;
    };
    // The ISBN-10 form of Dune's number: without its check digit 7, with 978 in front and a new
    // check digit 3, it is 9780441013593. Title and author differ from the stored ones, to show
    // that those stay.
    corewire::CoreBook dune = row("Dune (again)", "0441013597");
    dune.author = std::string("Someone Else");
    dune.publisher = std::string("Ace");
    dune.publicationYear = 1965;
    dune.subjects = std::string("[\"Sci-fi\"]");
    dune.readingStatus = std::string("read");
    // The stored ISBN with hyphens. The publisher is already Penguin and the row brings nothing
    // else that is missing, so the outcome is 2, unchanged.
    corewire::CoreBook emma = row("Emma", "978-0-14-143958-7");
    emma.publisher = std::string("Other");
    const corewire::CoreBook fresh = row("Neuromancer", "9780441569595");
    const std::vector<BatchOutcome> first =
        importBatch(_rt, {dune, emma, fresh}, {std::string("Signed copy"), std::nullopt, std::nullopt});
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].outcome, 1);
    EXPECT_EQ(first[1].outcome, 2);
    EXPECT_EQ(first[2].outcome, 0);
    EXPECT_EQ(count("SELECT count(*) FROM books"), 3);
    // Title and author are still the library's; the other four were not set by the seed and come
    // from the row.
    EXPECT_EQ(text("SELECT title || '|' || author || '|' || publisher || '|' || publication_year || '|' || subjects"
                   " || '|' || reading_status FROM books WHERE id = 'dune'"),
              "Dune|Frank Herbert|Ace|1965|[\"Sci-fi\"]|read");
    EXPECT_EQ(text("SELECT publisher FROM books WHERE id = 'emma'"), "Penguin");
    EXPECT_EQ(count("SELECT count(*) FROM book_notes WHERE book_id = 'dune' AND content = 'Signed copy'"), 1);

    // The same rows again: nothing left to fill, the note already there, no book added.
    const std::vector<BatchOutcome> again =
        importBatch(_rt, {dune, emma, fresh}, {std::string("Signed copy"), std::nullopt, std::nullopt});
    ASSERT_EQ(again.size(), 3u);
    // Neuromancer too: its ISBN entered the library in the first run, so it is now matched instead
    // of added.
    for (const BatchOutcome& o : again) EXPECT_EQ(o.outcome, 2);
    EXPECT_EQ(count("SELECT count(*) FROM books"), 3);
    EXPECT_EQ(count("SELECT count(*) FROM book_notes"), 1);
}

}  // namespace
