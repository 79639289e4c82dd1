// The backup and import backend against the real core: the spreadsheet importer's CSV/TXT and
// XLSX roads (real files written by the test), the answers and counts, rows that fail, batches,
// progress and cancel, the caps on workbooks, the backup operations' secret buffers, and the
// same calls over the standalone server.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <tuple>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include "api_family_test_support.h"
#include "backends/backend_error.h"
#include "backends/backends.h"
#include "backends/backup_backend.h"
#include "backends/native_backup_backend.h"
#include "backends/spreadsheet_importer.h"
#include "catalog_backends.h"
#include "backends/catalogue_backend.h"
#include "core_bridge/api/backup_api.h"
#include "core_bridge/api/books_api.h"
#include "corewire/records/core_metadata_fill.h"
#include "corewire/records/core_book.h"
#include "corewire/records/core_tag.h"
#include "models/book.h"
#include "models/tag.h"
#include "platform/http_types.h"
#include "services/api_service.h"
#include "services/ffi_service.h"
#include "support/async_test.h"
#include "xlsx_fixture.h"
#include "xlsx/xlsx_sheet.h"
#include "support/test_core.h"

namespace {

using namespace test_support;

// The native import tests share this fixture and two ways into the importer. importCollecting runs
// the importer with a target whose store step only keeps the books in memory, so a test can look
// at what was read from each row. importIntoCore sends the file through the native backend into
// the real library, where books, shelves and log lines can be checked.
class NativeImportTest : public api_test::NativeApiTest {
protected:
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = _dir.filePath(name);
        writeFile(path, bytes);
        return path;
    }
    // Imports into a target that keeps every book; `failOn` makes the library refuse that title.
    SpreadsheetImportResult importCollecting(const QString& path, bool allowMissing = false, std::optional<int> column = {},
                                             const QString& failOn = {}) {
        // The target must outlive the task. The lambda below is a coroutine, and a coroutine
        // lambda reads its captures from the lambda object, which lives in the target, not from
        // its own frame. It holds because waitFor blocks until the import ends, before this
        // function returns.
        SpreadsheetTarget target;
        // The store step answers with one entry for each book, in the order the books came. A
        // refused title gets a Failed entry with its reason and is not kept, while a default-made
        // entry counts as a stored book. The batch is taken by value, so the coroutine frame owns
        // it and may move books out of it.
        target.storeBatch = [this, failOn](std::vector<core_api::SpreadsheetBook> books)
            -> QCoro::Task<std::vector<core_api::StoredSpreadsheetBook>> {
            std::vector<core_api::StoredSpreadsheetBook> out;
            for (core_api::SpreadsheetBook& b : books) {
                if (!failOn.isEmpty() && QString::fromStdString(b.book.title) == failOn) {
                    out.push_back({core_api::StoredSpreadsheetBook::Outcome::Failed, QStringLiteral("refused")});
                    continue;
                }
                // Only the book member is moved away, so the note of the same entry can still be
                // read on the next line. Both vectors grow together: index i in one belongs to
                // index i in the other.
                _books.push_back(std::move(b.book));
                _notes.push_back(b.note);
                out.emplace_back();
            }
            co_return out;
        };
        // The fields are filled by position, in the order SpreadsheetImport declares them. A field
        // added or moved in that struct shifts what these values mean, so this line and the one in
        // HttpImportTest have to follow it.
        SpreadsheetImport request{path, allowMissing, column, std::nullopt, {}, {}};
        return test_support::waitFor(spreadsheet_importer::run(request, target));
    }
    // Just the path is set and the rest of the request keeps its defaults, so a file without an
    // ISBN column would be turned back here. The backend brings its own target, which unlike the
    // one in importCollecting also creates shelves.
    SpreadsheetImportResult importIntoCore(const QString& path) {
        SpreadsheetImport request;
        request.filePath = path;
        return test_support::waitFor(_backup.importSpreadsheet(request));
    }

    NativeBackupBackend _backup{test_support::core()};
    // The books pile up over every importCollecting call within one test. A test that imports
    // several files must clear this vector between them, or its counts would include the books of
    // the earlier files.
    std::vector<corewire::CoreBook> _books;
    std::vector<std::optional<QString>> _notes;
};

using Outcome = SpreadsheetImportResult::Outcome;

TEST_F(NativeImportTest, CsvWithSemicolonsBomAndEan) {
    // One file gathers the awkward inputs: a byte order mark, semicolons, French headers, an ISBN
    // wrapped as a formula so that a spreadsheet keeps it as text, a quoted title with a line
    // break, and a last row with fewer cells than the header. The literal is split before the "e"
    // of the year header because a hex escape takes in every hex digit that follows, so "\xA9e"
    // would be read as one escape.
    const QString path = file(QStringLiteral("books.csv"),
                              "\xEF\xBB\xBFTitre;Auteur;EAN;Editeur;Ann\xC3\xA9" "e;Statut;Note\n"
                              "Dune;Frank Herbert;=\"9780441013593\";Ace;1965;lu;4\n"
                              "   ;Nobody;;;;;\n"
                              "L'\xC3\xA9tranger;Albert Camus;n/a;;;envie;\n"
                              "\"Long\nTitle\";;12345;;;;\n"
                              "Short\n");
    const SpreadsheetImportResult r = importCollecting(path);
    ASSERT_EQ(r.outcome, Outcome::Imported);
    EXPECT_EQ(r.outcome, Outcome::Imported);
    // Five rows follow the header. The one whose title is just spaces is skipped and four are
    // imported, even the row that ends after its title.
    EXPECT_EQ(r.imported, 4);
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(r.withIsbn, 1);
    // A single ISBN is rejected, the "12345". The "n/a" of another row is taken as no ISBN at all,
    // so it is counted neither as present nor as rejected.
    EXPECT_EQ(r.rejectedIsbn, 1);
    // Two rows carry a reading status: "lu" becomes "read", and "envie" makes the book a wish that
    // is not owned. The blank status cells of the other rows do not count.
    EXPECT_EQ(r.withReading, 2);
    EXPECT_EQ(r.source, QStringLiteral("generic"));
    EXPECT_EQ(r.message, QStringLiteral("Import successful"));
    EXPECT_FALSE(r.cancelled);
    ASSERT_EQ(_books.size(), 4u);
    EXPECT_EQ(_books[0].title, "Dune");
    EXPECT_EQ(_books[0].author, std::optional<std::string>("Frank Herbert"));
    EXPECT_EQ(_books[0].isbn, std::optional<std::string>("9780441013593"));
    EXPECT_EQ(_books[0].publisher, std::optional<std::string>("Ace"));
    EXPECT_EQ(_books[0].publicationYear, std::optional<int32_t>(1965));
    EXPECT_EQ(_books[0].readingStatus, std::optional<std::string>("read"));
    // The file rates out of five and the stored rating runs on a doubled scale, so the 4 in the
    // "Note" column is kept as 8.
    EXPECT_EQ(_books[0].userRating, std::optional<int32_t>(8));
    EXPECT_TRUE(_books[0].owned);
    EXPECT_EQ(_books[1].title, "L'étranger");
    EXPECT_FALSE(_books[1].owned);  // "envie" is a wish
    // The line break inside the quoted title is read as part of the cell, not as the end of the
    // row, and is then turned into a space.
    EXPECT_EQ(_books[2].title, "Long Title");
    EXPECT_EQ(_books[3].title, "Short");
}

TEST_F(NativeImportTest, CsvAnswersForMissingColumnsAndEmptyFiles) {
    // Fifty characters, which is longer than a column name may be in the answer. The last part of
    // this test checks how it is shortened.
    const QString longHeader = QString(50, QLatin1Char('h'));
    // Each case is a whole file with the answer it must give. The files are written as .txt though
    // their cells are split by commas, so the extension alone does not decide the separator. A
    // null error means that the message is not compared.
    const struct {
        const char* name;
        QByteArray bytes;
        bool allowMissing;
        std::optional<int> column;
        Outcome outcome;
        const char* error;
    } cases[] = {
        {"empty", "\n \n", false, std::nullopt, Outcome::Refused, "Empty file"},
        {"no title", "Name,ISBN\nx,1\n", false, std::nullopt, Outcome::TitleColumnMissing,
         "Title column not found. Make sure CSV has a \"Title\" header."},
        {"no isbn", "Title,Author," + longHeader.toUtf8() + ",,Notes\nDune,F,,,\n", false, std::nullopt,
         Outcome::IsbnColumnMissing, "isbn_column_missing"},
        {"isbn allowed missing", "Title,Author\nDune,F\n", true, std::nullopt, Outcome::Imported, nullptr},
        {"chosen column", "Title,Code\nDune,9780441013593\n", false, 1, Outcome::Imported, nullptr},
        {"chosen column out of range", "Title,Code\nDune,9780441013593\n", false, 99, Outcome::IsbnColumnMissing,
         "isbn_column_missing"},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _books.clear();
        // Each case gets a file name of its own from the counter, and its choices go through
        // importCollecting. A chosen column counts from zero: 1 picks "Code" in "Title,Code", and
        // 99 is answered like a missing ISBN column instead of being pulled back into range.
        const SpreadsheetImportResult r =
            importCollecting(file(QString::number(i++) + ".txt", c.bytes), c.allowMissing, c.column);
        EXPECT_EQ(r.outcome, c.outcome);
        if (c.error) EXPECT_EQ(r.error, QString::fromUtf8(c.error));
    }
    const SpreadsheetImportResult missing =
        importCollecting(file(QStringLiteral("m.csv"), "Title,Author," + longHeader.toUtf8() + ",,Notes\nDune,F,,,\n"));
    EXPECT_EQ(missing.outcome, Outcome::IsbnColumnMissing);
    // A name over the limit is cut to 40 characters plus "...", and the blank header at position 3
    // is left out of the list.
    EXPECT_EQ(missing.columns, (QStringList{QStringLiteral("Title"), QStringLiteral("Author"),
                                            QString(40, QLatin1Char('h')) + "...", QStringLiteral("Notes")}));
    // The positions belong to the listed names and point into the file's real columns. With the
    // blank column left out, "Notes" is fourth in the list but stays at position 4, counted from
    // zero. A caller must send back this position and not the index in the list.
    EXPECT_EQ(missing.columnPositions, (QList<int>{0, 1, 2, 4}));
}

TEST_F(NativeImportTest, CsvRowThatFailsIsLoggedWithItsLineAndCountedAsSkipped) {
    const QString path = file(QStringLiteral("f.csv"), "Title,ISBN\nOne,\nTwo,\nThree,\n");
    // The target refuses "Two" alone. A row the library turns down must not stop the import: the
    // rows before and after it are still stored, and the failure shows in the skipped count and in
    // the log.
    const SpreadsheetImportResult r = importCollecting(path, false, std::nullopt, QStringLiteral("Two"));
    ASSERT_EQ(r.outcome, Outcome::Imported);
    EXPECT_EQ(r.imported, 2);
    EXPECT_EQ(r.skipped, 1);
    // The line in the message counts the data rows from one and leaves out the header: "Two" is
    // the second data row, though it stands on the third line of the file.
    EXPECT_TRUE(api_test::logged(QStringLiteral("Error importing book at line 2: refused")));
    EXPECT_EQ(_books.size(), 2u);
}

TEST_F(NativeImportTest, CsvBooksReachTheCoreAndAnUnreadableFileIsAnAnswer) {
    const QString path = file(QStringLiteral("c.csv"), "Title,Author,ISBN\nDune,Frank Herbert,9780441013593\n"
                                                       "Emma,Jane Austen,\n");
    const SpreadsheetImportResult r = importIntoCore(path);
    ASSERT_EQ(r.outcome, Outcome::Imported);
    const QList<Book> books = test_support::waitFor(test_support::core().getBooks());
    ASSERT_EQ(books.size(), 2);
    QStringList titles;
    for (const Book& b : books) titles << b.title();
    // The titles are sorted before they are compared, so the test does not depend on the order in
    // which the library lists its books.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Dune"), QStringLiteral("Emma")}));

    // A file that cannot be opened ends as a Failed result with a message, not as an exception and
    // not as Refused, which the other tests here expect for files that were read and turned down.
    const SpreadsheetImportResult missing = importIntoCore(_dir.filePath(QStringLiteral("nothing.csv")));
    EXPECT_EQ(missing.outcome, Outcome::Failed);
    EXPECT_EQ(missing.outcome, Outcome::Failed);
    EXPECT_TRUE(missing.error.startsWith(QStringLiteral("Import failed: ")));
}

TEST_F(NativeImportTest, XlsxReadsTypedCellsFlagsAndShelves) {
    // The shelf must exist before the import. The file spells it "science-fiction", and the test
    // shows that a shelf differing just in case is reused and not created again.
    ASSERT_TRUE(test_support::waitFor(test_support::core().createTag(QStringLiteral("Science-Fiction"))).id().size() > 0);
    // Each row tests how typed cells are read: an ISBN held as a number, one in exponent form,
    // flags given as booleans, as numbers, as "1.0" and as "oui", a shelf cell with the word
    // "null", a row without a title and a row without cells.
    const QList<XlsxFixtureRow> rows = {
        {text(QStringLiteral("Title")), text(QStringLiteral("Author")), text(QStringLiteral("ISBN")),
         text(QStringLiteral("wish")), text(QStringLiteral("own")), text(QStringLiteral("shelves"))},
        {text(QStringLiteral("Dune")), text(QStringLiteral("Frank  Herbert")), number(QStringLiteral("9780441013593")),
         boolean(false), number(QStringLiteral("1")), text(QStringLiteral("science-fiction"))},
        {text(QStringLiteral("Wanted")), empty(), number(QStringLiteral("9.78207036002E+12")), boolean(true), empty(),
         text(QStringLiteral("Classics"))},
        {text(QStringLiteral("Owned wish")), empty(), empty(), text(QStringLiteral("oui")), number(QStringLiteral("1.0")),
         text(QStringLiteral("null"))},
        {empty(), text(QStringLiteral("no title")), empty(), empty(), empty(), empty()},
        {},
        {text(QStringLiteral("Classic too")), empty(), text(QStringLiteral("12345")), empty(), empty(),
         text(QStringLiteral("Classics"))},
    };
    const QString path = file(QStringLiteral("books.xlsx"), xlsxBytes(rows));
    const SpreadsheetImportResult r = importIntoCore(path);
    ASSERT_EQ(r.outcome, Outcome::Imported) << r.error.toStdString();
    EXPECT_EQ(r.imported, 4);
    EXPECT_EQ(r.withIsbn, 1);
    // Two ISBNs are rejected. The text "12345" is too short, and 9.78207036002E+12 expands to
    // 9782070360020, whose first twelve digits call for the check digit 4 and not 0.
    EXPECT_EQ(r.rejectedIsbn, 2);
    // The row with an author but no title is counted as skipped. The row without any cells adds
    // nothing to the count.
    EXPECT_EQ(r.skipped, 1);
    // "Classics" appears on two rows but is created once, "science-fiction" matches the shelf made
    // at the start, and "null" is not taken as a shelf name. That leaves one new shelf.
    EXPECT_EQ(r.shelvesCreated, 1);
    EXPECT_EQ(r.message, QStringLiteral("XLSX import successful (1 shelves created)"));

    QStringList tags;
    for (const Tag& t : test_support::waitFor(test_support::core().getTags())) tags << t.name();
    EXPECT_TRUE(tags.contains(QStringLiteral("Classics")));
    EXPECT_TRUE(api_test::logged(QStringLiteral("Created shelf: Classics")));
    EXPECT_FALSE(api_test::logged(QStringLiteral("Created shelf: science-fiction")));

    std::map<QString, Book> byTitle;
    for (const Book& book : test_support::waitFor(test_support::core().getBooks())) byTitle.emplace(book.title(), book);
    // This has to be an ASSERT, because the lookups below use at(), which throws when a title is
    // missing. Titles are unique in this file, so the map's size equals the number of books.
    ASSERT_EQ(byTitle.size(), 4u);
    // A number cell holding an ISBN reads as its digits, not as "978….0".
    EXPECT_EQ(byTitle.at(QStringLiteral("Dune")).isbn(), std::optional<QString>(QStringLiteral("9780441013593")));
    EXPECT_EQ(byTitle.at(QStringLiteral("Dune")).author(), std::optional<QString>(QStringLiteral("Frank Herbert")));
    EXPECT_EQ(byTitle.at(QStringLiteral("Dune")).readingStatus(), std::optional<QString>(QStringLiteral("to_read")));
    EXPECT_EQ(byTitle.at(QStringLiteral("Wanted")).readingStatus(), std::optional<QString>(QStringLiteral("wanting")));
    // The exponent form lost the ISBN's last digit: the check digit says so.
    EXPECT_EQ(byTitle.at(QStringLiteral("Wanted")).isbn(), std::nullopt);
    // A row marked both as a wish and as owned keeps the status "wanting". Ownership does not
    // cancel the wish; the next test checks the owned flag itself for such a row.
    EXPECT_EQ(byTitle.at(QStringLiteral("Owned wish")).readingStatus(), std::optional<QString>(QStringLiteral("wanting")));
    // The book keeps the shelf name as the file spells it, in lower case, even though the shelf it
    // matched is called "Science-Fiction".
    EXPECT_EQ(byTitle.at(QStringLiteral("Dune")).subjects(), std::optional<QStringList>(QStringList{QStringLiteral("science-fiction")}));
}

TEST_F(NativeImportTest, XlsxWithACallersSinkCreatesNoShelvesAndKeepsOwnership) {
    const QList<XlsxFixtureRow> rows = {
        {text(QStringLiteral("book_title")), text(QStringLiteral("wish")), text(QStringLiteral("own")),
         text(QStringLiteral("shelves"))},
        {text(QStringLiteral("A")), boolean(true), empty(), text(QStringLiteral("New shelf"))},
        {text(QStringLiteral("B")), boolean(true), number(QStringLiteral("1")), empty()},
    };
    // The missing ISBN column is allowed here, since the sheet has none and would otherwise be
    // turned back. The target of importCollecting sets just the store step, so the "New shelf"
    // cell is read without a shelf being made in the library.
    const SpreadsheetImportResult r = importCollecting(file(QStringLiteral("s.xlsx"), xlsxBytes(rows)), true);
    ASSERT_EQ(r.outcome, Outcome::Imported);
    EXPECT_EQ(r.shelvesCreated, 0);
    EXPECT_TRUE(test_support::waitFor(test_support::core().getTags()).isEmpty());
    ASSERT_EQ(_books.size(), 2u);
    // The wish and own flags are read together. Book A is a wish with a blank own cell and comes
    // out as not owned; book B is a wish with own set to 1 and stays owned.
    EXPECT_FALSE(_books[0].owned);
    EXPECT_EQ(_books[0].readingStatus, std::optional<std::string>("wanting"));
    EXPECT_TRUE(_books[1].owned);
}

TEST_F(NativeImportTest, XlsxRefusals) {
    // Each case is a workbook that must be turned down before any book is stored. Messages are
    // compared by their start, so detail after the given text does not matter. The bomb is built
    // to unpack to 70 MiB, which is over the reader's limit on uncompressed size.
    const struct {
        const char* name;
        QByteArray bytes;
        Outcome outcome;
        const char* errorStart;
    } cases[] = {
        {"zip bomb", xlsxBomb(70ll * 1024 * 1024), Outcome::Refused,
         "XLSX import failed: XLSX file is too large once uncompressed"},
        {"not a zip", "plain text", Outcome::Refused, "XLSX import failed: not an XLSX workbook"},
        {"no rows", xlsxBytes({}), Outcome::Refused, "Empty XLSX file or no sheets found"},
        {"no title", xlsxBytes({{text(QStringLiteral("Name"))}, {text(QStringLiteral("x"))}}), Outcome::TitleColumnMissing,
         "Title column not found. Expected \"book_title\" or \"Title\" column."},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SpreadsheetImportResult r = importCollecting(file(QString::number(i++) + ".xlsx", c.bytes), true);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_TRUE(r.error.startsWith(QString::fromUtf8(c.errorStart))) << r.error.toStdString();
    }
    EXPECT_TRUE(_books.empty());
}

// A text file holds as many rows as a workbook may, the header's included; a longer one is
// refused as the file's fault before any book is stored.
TEST_F(NativeImportTest, CsvRowsAreBoundedAsAWorkbooksRows) {
    const struct {
        int dataRows;
        // The header takes one of the allowed rows. With the limit of 200000 that the message
        // names, 199999 data rows plus the header just fit, and 200000 data rows make 200001 and
        // are refused. Both sides of the limit are tested so that a shift by one is noticed.
        Outcome outcome;
    } cases[] = {{xlsx::kMaxSheetRows - 1, Outcome::Imported}, {xlsx::kMaxSheetRows, Outcome::Refused}};
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataRows);
        _books.clear();
        QByteArray bytes = "Title,ISBN\n";
        for (int r = 0; r < c.dataRows; ++r) bytes += "Book " + QByteArray::number(r) + ",\n";
        const SpreadsheetImportResult r = importCollecting(file(QString::number(i++) + ".csv", bytes), true);
        EXPECT_EQ(r.outcome, c.outcome) << r.error.toStdString();
        if (c.outcome == Outcome::Imported) {
            EXPECT_EQ(r.imported, c.dataRows);
            EXPECT_EQ(_books.size(), static_cast<size_t>(c.dataRows));
        } else {
            EXPECT_EQ(r.error, QStringLiteral("Import failed: CSV file has more than 200000 rows: refused"));
            EXPECT_TRUE(_books.empty());
        }
    }
}

// The application reads workbooks with the core's reader: its caps hold on the bytes the
// application's import writes and reads.
TEST(XlsxReader, CapsOnRowsAndRefusesDocumentTypes) {
    QList<XlsxFixtureRow> rows;
    for (int i = 0; i < 20; ++i) rows << XlsxFixtureRow{text(QStringLiteral("r%1").arg(i))};
    xlsx::XlsxCaps caps;
    // The limit is lowered to 10 for this call so that 20 short rows are enough to pass it. The
    // second call uses the default caps and reads the same workbook whole, which shows that the
    // refusal came from the limit and not from the fixture.
    caps.maxRows = 10;
    try {
        xlsx::readFirstSheet(xlsxBytes(rows).toStdString(), caps);
        FAIL() << "more rows than allowed were read";
    } catch (const xlsx::XlsxRefused& e) {
        EXPECT_STREQ(e.what(), "XLSX sheet has more than 10 rows: refused");
    }
    const std::vector<xlsx::XlsxRowValues> ok = xlsx::readFirstSheet(xlsxBytes(rows).toStdString());
    ASSERT_EQ(ok.size(), 20u);
    EXPECT_EQ(ok[19][0].valueText(), "r19");

    // The shared strings part of the workbook is given a document type that declares an entity.
    // The reader must refuse the workbook outright, however small the entity is, instead of
    // expanding it into text.
    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE sst [<!ENTITY a \"aaaa\">]><sst><si><t>&a;</t></si></sst>";
    EXPECT_THROW(xlsx::readFirstSheet(xlsxBytes(rows, QStringLiteral("xl/sharedStrings.xml"), laughs).toStdString()),
                 xlsx::XlsxRefused);
}

// The secret buffer handed to the core is all zeros afterwards, on success and on failure.
TEST_F(NativeImportTest, BackupSecretBuffersAreZeroFilledOnEveryPath) {
    const QString archive = _dir.filePath(QStringLiteral("lib.svbackup"));
    const QString covers = _dir.filePath(QStringLiteral("covers"));
    QDir().mkpath(covers);
    // An empty array passes this check too, since it has zero zeros and size zero. That is why the
    // length is checked as well after the first call: the bytes must be overwritten in place, not
    // dropped.
    const auto allZero = [](const QByteArray& b) { return b.count('\0') == b.size(); };

    QByteArray secret("a long passphrase");
    secret.detach();
    const corewire::CoreBackupSummary sum = test_support::waitFor(_backup.writeBackup(
        archive, secret, QStringLiteral("passphrase"), QStringLiteral("uuid-1"), false, QStringLiteral("{}"), covers));
    // "a long passphrase" has 17 bytes, and the buffer must still have 17 after the call. Together
    // with the zero check this proves that the secret's own bytes were overwritten.
    EXPECT_EQ(secret.size(), 17);
    EXPECT_TRUE(allZero(secret));
    EXPECT_EQ(sum.archivePath, archive.toStdString());

    QByteArray wrong("not the passphrase");
    const QString live = _dir.filePath(QStringLiteral("shelvio.db"));
    try {
        test_support::waitFor(_backup.restoreBackup(archive, wrong, QStringLiteral("replace"), false, std::nullopt, live, covers));
        ADD_FAILURE() << "a wrong secret opened the archive";
    } catch (const std::exception& e) {
        // The wrong secret must come out as an exception with the core's reason in it. The buffer
        // is checked after the catch, so the zeroing is tested on the path that throws as well.
        EXPECT_NE(std::string(e.what()).find("bad signature"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(allZero(wrong));

    // The passphrase has to be typed out again, because the first buffer holds only zeros after
    // writeBackup. Every call that takes a secret uses it up.
    QByteArray right("a long passphrase");
    const corewire::CoreRestoreSummary restored = test_support::waitFor(
        _backup.restoreBackup(archive, right, QStringLiteral("replace"), false, std::nullopt, live, covers));
    EXPECT_TRUE(allZero(right));
    EXPECT_EQ(restored.mode, "replace");
    const auto rollbacks = test_support::waitFor(_backup.listAvailableRollbacks(live));
    // Two restores were tried and one rollback is listed: the successful restore leaves one
    // behind, and the attempt with the wrong secret adds none.
    EXPECT_EQ(rollbacks.size(), 1u);
    const auto manifest = test_support::waitFor(_backup.readManifest(archive));
    EXPECT_EQ(manifest.unlockKind, "passphrase");
    EXPECT_TRUE(test_support::waitFor(_backup.latestUserDataChangeAt()).has_value());
}

// The native backend reaches the secret check and the rollback through the facade.
TEST_F(NativeImportTest, TheSecretIsCheckedAndARollbackPutBack) {
    const QString archive = _dir.filePath(QStringLiteral("checked.svbackup"));
    const QString covers = _dir.filePath(QStringLiteral("covers"));
    QDir().mkpath(covers);
    const auto allZero = [](const QByteArray& b) { return b.count('\0') == b.size(); };
    QByteArray secret("a long passphrase");
    secret.detach();
    test_support::waitFor(_backup.writeBackup(archive, secret, QStringLiteral("passphrase"), QStringLiteral("uuid-1"), false,
                                              QStringLiteral("{}"), covers));

    QByteArray right("a long passphrase");
    // The check answers true or false for a secret, where restoreBackup throws on a wrong one. It
    // uses up the buffer either way, so each call below gets a fresh array.
    EXPECT_TRUE(test_support::waitFor(_backup.verifyBackupSecret(archive, right)));
    EXPECT_TRUE(allZero(right));
    QByteArray wrong("not the passphrase");
    EXPECT_FALSE(test_support::waitFor(_backup.verifyBackupSecret(archive, wrong)));
    EXPECT_TRUE(allZero(wrong));

    const QString live = _dir.filePath(QStringLiteral("shelvio.db"));
    QByteArray again("a long passphrase");
    // The restore is run for the rollback it leaves. Without it the list below would have nothing
    // to put back, and the ASSERT guards the access to its first entry.
    test_support::waitFor(_backup.restoreBackup(archive, again, QStringLiteral("replace"), false, std::nullopt, live, covers));
    const auto rollbacks = test_support::waitFor(_backup.listAvailableRollbacks(live));
    ASSERT_FALSE(rollbacks.empty());
    EXPECT_NO_THROW(test_support::waitFor(_backup.restoreFromRollback(QString::fromStdString(rollbacks[0].path), live)));
}

// A completion import is a fill run of its own: the native backend undoes it through the facade.
TEST_F(NativeImportTest, ACompletionImportIsUndoneAsARun) {
    const corewire::CoreBook created = test_support::waitFor(test_support::core().createBook(corewire::makeCoreBook("Dune", true, false)));
    const QString uuid = QString::fromStdString(created.id.value_or(std::string()));
    // The row has no ISBN, so the stored "Dune" has to be found without one. The row brings an
    // author, a publisher and a year that the book does not have yet, which makes three fields to
    // fill.
    const std::vector<corewire::CoreImportRow> rows = {
        {"Dune", std::string("Frank Herbert"), std::nullopt, std::string("Ace"), 1965}};
    const corewire::CoreImportCompletionReport report = test_support::waitFor(_backup.importCompleteFromRows(rows));
    ASSERT_EQ(report.completed, 1);
    const QString batch = QString::fromStdString(report.batchId);
    // The completion import is already over at this point. A cancel with no fill at work must pass
    // quietly and must not affect the undo that follows.
    EXPECT_NO_THROW(test_support::waitFor(_backup.metadataFillCancel()));
    // Undoing the book takes back the three fields that were written: author, publisher and year.
    // Undoing the whole run afterwards finds nothing left and returns 0, so the two undo calls can
    // follow each other without taking a field back twice.
    EXPECT_EQ(test_support::waitFor(_backup.metadataFillUndoBook(batch, uuid)), 3u);
    EXPECT_EQ(test_support::waitFor(_backup.metadataFillUndoRun(batch)), 0u);
    EXPECT_EQ(test_support::waitFor(test_support::core().getBook(uuid)).author(), std::nullopt);
}

// The duplicate facade rethrows after logging; the completion import and the cluster reach the core.
TEST_F(NativeImportTest, DuplicateFacadeAndCompletionImport) {
    // The first checks run on an empty library: no surplus, no groups and no cluster are plain
    // answers, while merging a group whose key does not exist is an error that is both logged and
    // thrown.
    EXPECT_EQ(test_support::waitFor(_backup.countDuplicateSurplus()), 0);
    EXPECT_TRUE(test_support::waitFor(_backup.scanDuplicateBooks()).certainGroups.empty());
    EXPECT_THROW(test_support::waitFor(_backup.mergeDuplicateGroup(QStringLiteral("isbn:none"))), std::exception);
    EXPECT_TRUE(api_test::logged(QStringLiteral("FFI mergeDuplicateGroup error: no duplicate group with this key")));
    EXPECT_FALSE(test_support::waitFor(_backup.importNoIsbnCluster()).has_value());

    // Two books of one ISBN, as an edit of a second book's ISBN leaves them (no creation makes one).
    corewire::CoreBook dune = corewire::makeCoreBook("Dune", true, false);
    for (int i = 0; i < 2; ++i) {
        corewire::CoreBook created = test_support::waitFor(test_support::core().createBook(dune));
        created.isbn = std::string("9780441013593");
        const QString uuid = QString::fromStdString(created.id.value_or(std::string()));
        test_support::waitFor(test_support::core().updateBook(uuid, created));
    }
    // The surplus counts the copies beyond the first one, not the books in the group: two books
    // with one ISBN give 1. The merge reports the same number.
    EXPECT_EQ(test_support::waitFor(_backup.countDuplicateSurplus()), 1);
    const corewire::CoreMergeReport merged = test_support::waitFor(_backup.mergeDuplicateBooks());
    EXPECT_EQ(merged.books, 1u);

    const std::vector<corewire::CoreImportRow> rows = {
        {"Dune", std::string("Frank Herbert"), std::nullopt, std::string("Ace"), 1965}};
    // After the merge a single "Dune" is left, so the row completes one book. Three fields are
    // written: author, publisher and year.
    const corewire::CoreImportCompletionReport report = test_support::waitFor(_backup.importCompleteFromRows(rows));
    EXPECT_EQ(report.completed, 1);
    EXPECT_EQ(report.fieldsWritten, 3);
    EXPECT_FALSE(report.batchId.empty());
    EXPECT_EQ(corewire::toString(corewire::CoreNoIsbnCluster{"2024-01-02", 3}),
              "CoreNoIsbnCluster(day: 2024-01-02, count: 3)");
}

}  // namespace

namespace {

// The HTTP tests send the same kinds of file through a backend set in HTTP mode, so that the
// server's answers can be held against those of the native importer.
class HttpImportTest : public api_test::HttpApiTest {
protected:
    SpreadsheetImportResult upload(const QString& path, bool allowMissing = false, std::optional<int> column = {}) {
        // The backends are built anew for each upload and must live until the import is done. That
        // holds because waitFor finishes before the function returns and the pointer is released.
        const std::unique_ptr<Backends> backends = Backends::forMode(Backends::Mode::Http, *_api, test_support::core());
        SpreadsheetImport request{path, allowMissing, column, std::nullopt, {}, {}};
        return test_support::waitFor(backends->backup().importSpreadsheet(request));
    }
};

// HTTP mode uploads the file; the core's server reads it with the same rules and answers.
TEST_F(HttpImportTest, TheServerReadsUploadedCsvAndXlsxFiles) {
    const QString csv = _dir.filePath(QStringLiteral("upload.csv"));
    // The cells are split by semicolons and one author holds a comma, "Herbert, Frank". The
    // separator must be taken from the file as a whole, or that comma would break the row apart
    // and move the ISBN to another column.
    writeFile(csv, "\xEF\xBB\xBFTitre;Auteur;EAN;Note;Statut\n"
                   "Dune;Herbert, Frank;=\"9780441013593\";4;lu\n"
                   "  ;x;;;\n"
                   "Emma;;n/a;;envie\n"
                   "Short\n");
    const SpreadsheetImportResult r = upload(csv);
    ASSERT_EQ(r.outcome, Outcome::Imported);
    EXPECT_EQ(r.imported, 3);
    EXPECT_EQ(r.withIsbn, 1);
    // "n/a" is the one odd value in the ISBN column of this file, and the server too treats it as
    // no ISBN, not as a rejected one.
    EXPECT_EQ(r.rejectedIsbn, 0);
    EXPECT_EQ(r.withReading, 2);
    EXPECT_EQ(r.source, QStringLiteral("generic"));
    EXPECT_EQ(r.message, QStringLiteral("Import successful"));

    const QList<XlsxFixtureRow> rows = {
        {text(QStringLiteral("Title")), text(QStringLiteral("ISBN")), text(QStringLiteral("wish")),
         text(QStringLiteral("shelves"))},
        {text(QStringLiteral("Neuromancer")), number(QStringLiteral("9780441569595")), boolean(false),
         text(QStringLiteral("Cyberpunk"))},
        {empty(), empty(), empty(), empty()},
        {text(QStringLiteral("Wanted")), text(QStringLiteral("12345")), boolean(true), empty()},
    };
    const QString xlsx = _dir.filePath(QStringLiteral("upload.xlsx"));
    writeFile(xlsx, xlsxBytes(rows));
    const SpreadsheetImportResult x = upload(xlsx);
    ASSERT_EQ(x.outcome, Outcome::Imported);
    EXPECT_EQ(x.imported, 2);
    EXPECT_EQ(x.withIsbn, 1);
    EXPECT_EQ(x.rejectedIsbn, 1);
    // The row of four empty cells counts as skipped. The "12345" of "Wanted" is rejected, yet the
    // book itself is still imported.
    EXPECT_EQ(x.skipped, 1);
    EXPECT_EQ(x.shelvesCreated, 1);
    EXPECT_EQ(x.message, QStringLiteral("XLSX import successful (1 shelves created)"));

    const QString bomb = _dir.filePath(QStringLiteral("bomb.xlsx"));
    writeFile(bomb, xlsxBomb(70ll * 1024 * 1024));
    const SpreadsheetImportResult refused = upload(bomb);
    // Refused with its reason, as the sender's to change.
    EXPECT_EQ(refused.outcome, Outcome::Refused);
    EXPECT_TRUE(refused.error.startsWith(QStringLiteral("XLSX import failed: XLSX file is too large once uncompressed")))
        << refused.error.toStdString();
}

// Without an ISBN column the server asks for one; the user's choices travel with the upload.
TEST_F(HttpImportTest, TheColumnChoicesReachTheServer) {
    const QString csv = _dir.filePath(QStringLiteral("codes.csv"));
    writeFile(csv, "Title,Code\nDune,9780441013593\nEmma,\n");
    const SpreadsheetImportResult missing = upload(csv);
    ASSERT_EQ(missing.outcome, Outcome::IsbnColumnMissing);
    EXPECT_EQ(missing.columns, (QStringList{QStringLiteral("Title"), QStringLiteral("Code")}));
    EXPECT_EQ(missing.columnPositions, (QList<int>{0, 1}));
    // Column 1 is "Code", counted from zero as in the positions of the first answer. It gives Dune
    // its ISBN; Emma has a blank code and is imported without one.
    const SpreadsheetImportResult chosen = upload(csv, true, 1);
    EXPECT_EQ(chosen.imported, 2);
    EXPECT_EQ(chosen.withIsbn, 1);
    // The same file is sent again with the missing ISBN column allowed and no column chosen. The
    // codes go unread, so withIsbn is 0, and both rows count as imported although their titles are
    // already in the library.
    const SpreadsheetImportResult without = upload(csv, true);
    EXPECT_EQ(without.imported, 2);
    EXPECT_EQ(without.withIsbn, 0);
}

}  // namespace

namespace {

// A file of `rows` books without ISBNs.
QByteArray numberedCsv(int rows) {
    QByteArray out = "Title,Author,ISBN\n";
    for (int i = 1; i <= rows; ++i) out += "Book " + QByteArray::number(i) + ",Author " + QByteArray::number(i % 7) + ",\n";
    return out;
}

// Batches, progress and cancel, with the books stored by the real core.
TEST_F(NativeImportTest, BatchesReportProgressAndACancelKeepsOnlyWholeBatches) {
    const QString path = file(QStringLiteral("many.csv"), numberedCsv(23));
    QList<std::pair<int, int>> reports;
    SpreadsheetImport request;
    request.filePath = path;
    request.onProgress = [&](int done, int total) { reports.append({done, total}); };
    // The cancel depends on the progress reports: it becomes true once two batches have been
    // reported. The importer asks between batches, so it stops after 2 × 5 = 10 books and the
    // third batch is never stored.
    request.isCancelled = [&] { return reports.size() >= 2; };
    SpreadsheetTarget target;
    target.storeBatch = [](std::vector<core_api::SpreadsheetBook> books) { return core_api::importSpreadsheetBooks(books); };
    const SpreadsheetImportResult r = test_support::waitFor(spreadsheet_importer::run(request, target, 5));
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.imported, 10);
    // A report comes after each stored batch and gives the rows done so far with the total of the
    // file. The total is 23 from the first report on, so the file is read through before storing
    // starts.
    EXPECT_EQ(reports, (QList<std::pair<int, int>>{{5, 23}, {10, 23}}));
    EXPECT_EQ(test_support::waitFor(test_support::core().getBooks()).size(), 10);

    // Uncancelled, the whole file arrives in batches of five and a last one of three.
    reports.clear();
    // Leaving the cancel function empty is allowed and means that the import cannot be cancelled.
    // The list of reports is cleared first, because the progress function holds it by reference
    // and would go on from the earlier run.
    request.isCancelled = {};
    const SpreadsheetImportResult all = test_support::waitFor(spreadsheet_importer::run(request, target, 5));
    EXPECT_FALSE(all.cancelled);
    // The first ten books are already stored from the cancelled run, yet all 23 rows count as
    // imported, since none has an ISBN to match. The reports come at 5, 10, 15, 20 and 23.
    EXPECT_EQ(all.imported, 23);
    EXPECT_EQ(reports.size(), 5);
    EXPECT_EQ(reports.last(), (std::pair<int, int>{23, 23}));
}

// The same backend calls in both modes: the import reaches the library; the re-import's rows
// come only where the core runs here, and nothing is uploaded for them elsewhere.
class BackupBackendModesTest : public ::testing::TestWithParam<test_support::CatalogMode> {
protected:
    BackupBackendModesTest() : _backend(GetParam()) {}
    BackupBackend& backup() { return _backend.backends().backup(); }
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = _dir.filePath(name);
        writeFile(path, bytes);
        return path;
    }
    int bookCount() { return static_cast<int>(test_support::waitFor(_backend.catalogue().getBooks(std::nullopt, std::nullopt)).size()); }

    // Members are built in the order they are declared and destroyed in reverse, so the folder is
    // there before the backend starts and is removed after the backend is gone.
    QTemporaryDir _dir;
    test_support::CatalogBackend _backend;
};

TEST_P(BackupBackendModesTest, ImportsAndReadsRowsForTheReimport) {
    const QString path = file(QStringLiteral("b.csv"), "Title,Author,ISBN,Publisher\nDune,Frank Herbert,9780441013593,Ace\nEmma,,,\n");
    SpreadsheetImport request;
    request.filePath = path;
    const SpreadsheetImportResult r = test_support::waitFor(backup().importSpreadsheet(request));
    ASSERT_EQ(r.outcome, Outcome::Imported);
    EXPECT_EQ(r.imported, 2);
    EXPECT_EQ(r.withIsbn, 1);
    EXPECT_EQ(bookCount(), 2);

    // Reading rows must not store anything: the book count is taken again after this call and has
    // to stay at 2 in both modes.
    const SpreadsheetRows rows = test_support::waitFor(backup().readSpreadsheetRows(request));
    // A core server keeps a file's rows to itself: it says it read none.
    EXPECT_EQ(rows.result.outcome, GetParam() == test_support::CatalogMode::Http ? Outcome::NotRead : Outcome::Imported);
    EXPECT_EQ(bookCount(), 2);
    if (GetParam() == test_support::CatalogMode::Http) {
        EXPECT_TRUE(rows.rows.empty());
        try {
            // Fill statistics need the core in this process. Over HTTP the call must fail with the
            // Unsupported kind, so a caller can tell a missing feature from a failed request. The
            // rest of the test is for native mode, hence the early return.
            test_support::waitFor(backup().metadataFillStats());
            ADD_FAILURE() << "fill statistics over HTTP";
        } catch (const BackendError& e) {
            EXPECT_EQ(e.kind(), BackendError::Kind::Unsupported);
        }
        return;
    }
    ASSERT_EQ(rows.rows.size(), 2u);
    // The last value is the year. The file has no such column, so it has to come back as absent
    // and not as 0.
    EXPECT_EQ(rows.rows[0], (corewire::CoreImportRow{"Dune", std::string("Frank Herbert"), std::string("9780441013593"),
                                                     std::string("Ace"), std::nullopt}));
    EXPECT_EQ(test_support::waitFor(backup().metadataFillStats()).ownedTotal, 2);
    // No fill has been started, so there is no progress to report, and the call answers with no
    // value instead of an error.
    EXPECT_FALSE(test_support::waitFor(backup().metadataFillProgress()).has_value());
}

INSTANTIATE_TEST_SUITE_P(BothModes, BackupBackendModesTest,
                         ::testing::Values(test_support::CatalogMode::Native, test_support::CatalogMode::Http));

}  // namespace

namespace {

enum class SheetFormat { Csv, Txt, Xlsx };

// These names end up in the names of the generated tests, where GoogleTest accepts letters, digits
// and underscores, so a new format needs a name made of those.
std::string formatName(SheetFormat f) { return f == SheetFormat::Csv ? "Csv" : f == SheetFormat::Txt ? "Txt" : "Xlsx"; }

// The same rows as a comma-separated file, a tab-separated text file or a workbook (its years
// as number cells).
QString writeSheet(const QTemporaryDir& dir, SheetFormat format, const QString& stem, const QList<QStringList>& rows) {
    const QString path = dir.filePath(stem + (format == SheetFormat::Csv   ? QStringLiteral(".csv")
                                              : format == SheetFormat::Txt ? QStringLiteral(".txt")
                                                                           : QStringLiteral(".xlsx")));
    if (format == SheetFormat::Xlsx) {
        QList<XlsxFixtureRow> sheet;
        for (const QStringList& row : rows) {
            XlsxFixtureRow cells;
            for (const QString& v : row) {
                bool numeric = false;
                v.toInt(&numeric);
                // Just four-digit values become number cells. An ISBN-10 such as 0141439580 also
                // converts to an int, and as a number cell it would lose its leading zero, so the
                // length test keeps it as text.
                const bool year = numeric && v.size() == 4;
                cells << (v.isEmpty() ? empty() : year ? test_support::number(v) : text(v));
            }
            sheet << cells;
        }
        writeFile(path, xlsxBytes(sheet));
        return path;
    }
    QByteArray out;
    for (const QStringList& row : rows) {
        QStringList fields;
        // The value is copied on purpose, since replace() below changes the string in place.
        for (QString v : row) {
            // In CSV, a value with a comma or a quote is put in quotes and its inner quotes are
            // doubled, so the note "Signed, by a friend" stays one cell. In the text format it is
            // written bare, which leaves a comma inside a tab-separated row. Callers must pass no
            // line breaks, and no tabs for the text format, as these would split the cell.
            if (format == SheetFormat::Csv && (v.contains(QLatin1Char(',')) || v.contains(QLatin1Char('"')))) {
                v = QLatin1Char('"') + v.replace(QStringLiteral("\""), QStringLiteral("\"\"")) + QLatin1Char('"');
            }
            fields << v;
        }
        out += fields.join(format == SheetFormat::Csv ? QStringLiteral(",") : QStringLiteral("\t")).toUtf8() + "\n";
    }
    writeFile(path, out);
    return path;
}

// Each format of file in each mode: the core in this process, or the server reading the upload.
class SpreadsheetRowsTest : public ::testing::TestWithParam<std::tuple<test_support::CatalogMode, SheetFormat>> {
protected:
    SpreadsheetRowsTest() : _backend(std::get<0>(GetParam())) {}
    SheetFormat format() const { return std::get<1>(GetParam()); }
    // The choices map a field name such as "title" or "isbn" to a column counted from zero, with
    // -1 for no column. Left empty, the header alone decides.
    SpreadsheetImportResult import(const QString& path, QMap<QString, int> choices = {}) {
        SpreadsheetImport request;
        request.filePath = path;
        request.columnChoices = std::move(choices);
        return test_support::waitFor(_backend.backends().backup().importSpreadsheet(request));
    }
    // The map is keyed by title, and a later book with the same title replaces the earlier one.
    // Its size is therefore the number of different titles, and the import's own counts are needed
    // to tell whether a book was added or completed.
    std::map<QString, Book> books() {
        std::map<QString, Book> out;
        for (const Book& b : test_support::waitFor(_backend.catalogue().getBooks(std::nullopt, std::nullopt))) {
            out.insert_or_assign(b.title(), b);
        }
        return out;
    }
    QStringList notesOf(const Book& book) {
        QStringList out;
        for (const corewire::CoreBookNote& n : test_support::waitFor(_backend.catalogue().getBookNotes(*book.id()))) {
            out << QString::fromStdString(n.content);
        }
        return out;
    }
    QStringList shelves() {
        QStringList out;
        for (const Tag& t : test_support::waitFor(_backend.catalogue().getTags())) out << t.name();
        // Sorted, so that a test can compare the whole list without relying on the order in which
        // shelves were created.
        out.sort();
        return out;
    }

    QTemporaryDir _dir;
    test_support::CatalogBackend _backend;
};

// Every format reads a row into the same book: publisher, year, shelf and notes kept, an ISBN
// with a wrong check digit reported as rejected and not stored, a row without a title skipped.
TEST_P(SpreadsheetRowsTest, EveryFormatKeepsEveryColumnOfARow) {
    const QString path = writeSheet(_dir, format(), QStringLiteral("books"),
                                    {{"Title", "Author", "ISBN", "Publisher", "Year", "Shelf", "Notes"},
                                     {"Dune", "Frank Herbert", "9780441013593", "Ace", "1965", "Sci-fi", "Signed, by a friend"},
                                     {"Emma", "Jane Austen", "9780141439588", "Penguin", "1815", "Classics", ""},
                                     {"", "Nobody", "", "", "", "", ""}});
    const SpreadsheetImportResult r = import(path);
    ASSERT_EQ(r.outcome, Outcome::Imported) << r.error.toStdString();
    EXPECT_EQ(r.imported, 2);
    EXPECT_EQ(r.completed, 0);
    EXPECT_EQ(r.skipped, 1);
    // Dune's ISBN is good. Emma's ends in 8, while the weighted sum of its first twelve digits is
    // 123 and calls for the check digit 7, so it is rejected and the book is stored without an
    // ISBN.
    EXPECT_EQ(r.withIsbn, 1);
    EXPECT_EQ(r.rejectedIsbn, 1);
    EXPECT_EQ(r.shelvesCreated, 2);

    const std::map<QString, Book> stored = books();
    ASSERT_EQ(stored.size(), 2u);
    const Book dune = stored.at(QStringLiteral("Dune"));
    EXPECT_EQ(dune.author(), QStringLiteral("Frank Herbert"));
    EXPECT_EQ(dune.isbn(), QStringLiteral("9780441013593"));
    EXPECT_EQ(dune.publisher(), QStringLiteral("Ace"));
    EXPECT_EQ(dune.publicationYear(), 1965);
    EXPECT_EQ(dune.subjects(), QStringList{QStringLiteral("Sci-fi")});
    EXPECT_EQ(notesOf(dune), QStringList{QStringLiteral("Signed, by a friend")});
    const Book emma = stored.at(QStringLiteral("Emma"));
    EXPECT_FALSE(emma.isbn().has_value());
    EXPECT_EQ(emma.publisher(), QStringLiteral("Penguin"));
    EXPECT_EQ(emma.publicationYear(), 1815);
    EXPECT_EQ(emma.subjects(), QStringList{QStringLiteral("Classics")});
    EXPECT_TRUE(notesOf(emma).isEmpty());
    EXPECT_EQ(shelves(), (QStringList{QStringLiteral("Classics"), QStringLiteral("Sci-fi")}));
}

// A file read again, with more columns: the books its ISBNs name are completed, not doubled,
// and the report tells added, completed and skipped apart.
TEST_P(SpreadsheetRowsTest, TheSameBooksImportedAgainAreCompletedNotDoubled) {
    const SpreadsheetImportResult first = import(writeSheet(
        _dir, format(), QStringLiteral("first"),
        {{"Title", "ISBN"}, {"Dune", "9780441013593"}, {"Neuromancer", "9780441569595"}, {"Emma", "0141439580"}}));
    ASSERT_EQ(first.outcome, Outcome::Imported) << first.error.toStdString();
    EXPECT_EQ(first.imported, 3);
    const SpreadsheetImportResult again = import(writeSheet(
        _dir, format(), QStringLiteral("again"),
        {{"Title", "Author", "ISBN", "Publisher", "Notes"},
         {"Dune", "Frank Herbert", "9780441013593", "Ace", "Signed"},
         {"Neuromancer", "", "9780441569595", "", ""},
         {"Emma", "", "9780141439587", "Penguin", ""},
         {"Foundation", "Isaac Asimov", "9780553293357", "", ""}}));
    ASSERT_EQ(again.outcome, Outcome::Imported) << again.error.toStdString();
    // The four rows split as follows: Foundation is new, Dune gains an author, a publisher and a
    // note, Emma gains a publisher, and Neuromancer brings nothing its book does not have and is
    // therefore skipped.
    EXPECT_EQ(again.imported, 1);
    EXPECT_EQ(again.completed, 2);
    EXPECT_EQ(again.skipped, 1);
    const std::map<QString, Book> stored = books();
    EXPECT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored.at(QStringLiteral("Dune")).author(), QStringLiteral("Frank Herbert"));
    EXPECT_EQ(stored.at(QStringLiteral("Dune")).publisher(), QStringLiteral("Ace"));
    EXPECT_EQ(notesOf(stored.at(QStringLiteral("Dune"))), QStringList{QStringLiteral("Signed")});
    // The ISBN-10 and the ISBN-13 of one book are one book.
    EXPECT_EQ(stored.at(QStringLiteral("Emma")).publisher(), QStringLiteral("Penguin"));
    // Completing fills in what is missing and leaves what is there. Emma was first stored with the
    // ISBN-10 and keeps it, although the second file names her by the ISBN-13.
    EXPECT_EQ(stored.at(QStringLiteral("Emma")).isbn(), QStringLiteral("0141439580"));
}

// A header in another language names no title: the answer lists the columns and the fields it
// found, and the user's choice of a column for each field is read.
TEST_P(SpreadsheetRowsTest, AHeaderInAnotherLanguageIsReadThroughTheChosenColumns) {
    const QString path = writeSheet(_dir, format(), QStringLiteral("german"),
                                    {{"Titel", "Verfasser", "ISBN", "Verlag", "Jahr", "Regal", "Notizen"},
                                     {"Der Process", "Franz Kafka", "9783596294312", "Fischer", "1925", "Romane", "Erste"}});
    const SpreadsheetImportResult asked = import(path);
    ASSERT_EQ(asked.outcome, Outcome::TitleColumnMissing);
    EXPECT_EQ(asked.outcome, Outcome::TitleColumnMissing);
    EXPECT_TRUE(asked.error.startsWith(QStringLiteral("Title column not found."))) << asked.error.toStdString();
    EXPECT_EQ(asked.columns.size(), 7);
    EXPECT_EQ(asked.columns.first(), QStringLiteral("Titel"));
    EXPECT_EQ(asked.columnPositions, (QList<int>{0, 1, 2, 3, 4, 5, 6}));
    // "ISBN" is the one header of the seven that is recognised, at position 2. The fields already
    // found are handed back, so the user needs to choose a column just for the others.
    EXPECT_EQ(asked.detectedColumns, (QMap<QString, int>{{QStringLiteral("isbn"), 2}}));
    // The question comes before any storing, so the second import of the same file starts from an
    // empty library.
    EXPECT_TRUE(books().empty());

    const SpreadsheetImportResult r =
        import(path, {{QStringLiteral("title"), 0}, {QStringLiteral("author"), 1}, {QStringLiteral("isbn"), 2},
                      {QStringLiteral("publisher"), 3}, {QStringLiteral("year"), 4}, {QStringLiteral("shelf"), 5},
                      {QStringLiteral("notes"), 6}});
    ASSERT_EQ(r.outcome, Outcome::Imported) << r.error.toStdString();
    EXPECT_EQ(r.imported, 1);
    EXPECT_EQ(r.withIsbn, 1);
    // The book is copied out of the map. books() returns a temporary, so a reference from at()
    // would dangle once this statement ends.
    const Book book = books().at(QStringLiteral("Der Process"));
    EXPECT_EQ(book.author(), QStringLiteral("Franz Kafka"));
    EXPECT_EQ(book.isbn(), QStringLiteral("9783596294312"));
    EXPECT_EQ(book.publisher(), QStringLiteral("Fischer"));
    EXPECT_EQ(book.publicationYear(), 1925);
    EXPECT_EQ(book.subjects(), QStringList{QStringLiteral("Romane")});
    EXPECT_EQ(notesOf(book), QStringList{QStringLiteral("Erste")});

    // "None" for a field the header names leaves that column unread.
    const SpreadsheetImportResult withoutIsbn = import(
        writeSheet(_dir, format(), QStringLiteral("again"),
                   {{"Titel", "ISBN"}, {"Das Schloss", "9780805211061"}}),
        {{QStringLiteral("title"), 0}, {QStringLiteral("isbn"), -1}});
    // The -1 overrides the header, which does name an ISBN column. The field then counts as
    // missing, and since this request does not allow that, the import is turned back in the same
    // way as for a file without the column.
    ASSERT_EQ(withoutIsbn.outcome, Outcome::IsbnColumnMissing);
}

// Two modes times three formats give six runs of each test above. The name function joins mode and
// format, so a failure shows at once which pair broke; the names must differ from each other for
// GoogleTest to accept them.
INSTANTIATE_TEST_SUITE_P(EveryFormatBothModes, SpreadsheetRowsTest,
                         ::testing::Combine(::testing::Values(test_support::CatalogMode::Native,
                                                              test_support::CatalogMode::Http),
                                            ::testing::Values(SheetFormat::Csv, SheetFormat::Txt, SheetFormat::Xlsx)),
                         [](const auto& info) {
                             std::ostringstream name;
                             name << std::get<0>(info.param) << formatName(std::get<1>(info.param));
                             return name.str();
                         });

}  // namespace
