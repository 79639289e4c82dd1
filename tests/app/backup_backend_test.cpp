// The backup and import backend against the real core: the spreadsheet importer's CSV/TXT and
// XLSX roads (real files written by the test), the answers and counts, rows that fail, batches,
// progress and cancel, the caps on workbooks, the backup operations' secret buffers, and the
// same calls over the standalone server.

#include <gtest/gtest.h>

#include <map>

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
        SpreadsheetTarget target;
        target.storeBatch = [this, failOn](std::vector<corewire::CoreBook> books)
            -> QCoro::Task<std::vector<std::optional<QString>>> {
            std::vector<std::optional<QString>> out;
            for (corewire::CoreBook& b : books) {
                if (!failOn.isEmpty() && QString::fromStdString(b.title) == failOn) {
                    out.emplace_back(QStringLiteral("refused"));
                    continue;
                }
                _books.push_back(std::move(b));
                out.emplace_back();
            }
            co_return out;
        };
        SpreadsheetImport request{path, allowMissing, column, std::nullopt, {}, {}};
        return test_support::waitFor(spreadsheet_importer::run(request, target));
    }
    SpreadsheetImportResult importIntoCore(const QString& path) {
        SpreadsheetImport request;
        request.filePath = path;
        return test_support::waitFor(_backup.importSpreadsheet(request));
    }

    NativeBackupBackend _backup{test_support::core()};
    std::vector<corewire::CoreBook> _books;
};

using Outcome = SpreadsheetImportResult::Outcome;

TEST_F(NativeImportTest, CsvWithSemicolonsBomAndEan) {
    const QString path = file(QStringLiteral("books.csv"),
                              "\xEF\xBB\xBFTitre;Auteur;EAN;Editeur;Ann\xC3\xA9" "e;Statut;Note\n"
                              "Dune;Frank Herbert;=\"9780441013593\";Ace;1965;lu;4\n"
                              "   ;Nobody;;;;;\n"
                              "L'\xC3\xA9tranger;Albert Camus;n/a;;;envie;\n"
                              "\"Long\nTitle\";;12345;;;;\n"
                              "Short\n");
    const SpreadsheetImportResult r = importCollecting(path);
    ASSERT_EQ(r.outcome, Outcome::Imported);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.imported, 4);
    EXPECT_EQ(r.withIsbn, 1);
    EXPECT_EQ(r.rejectedIsbn, 1);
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
    EXPECT_EQ(_books[0].userRating, std::optional<int32_t>(8));
    EXPECT_TRUE(_books[0].owned);
    EXPECT_EQ(_books[1].title, "L'étranger");
    EXPECT_FALSE(_books[1].owned);  // "envie" is a wish
    EXPECT_EQ(_books[2].title, "Long Title");
    EXPECT_EQ(_books[3].title, "Short");
}

TEST_F(NativeImportTest, CsvAnswersForMissingColumnsAndEmptyFiles) {
    const QString longHeader = QString(50, QLatin1Char('h'));
    const struct {
        const char* name;
        QByteArray bytes;
        bool allowMissing;
        std::optional<int> column;
        int status;
        const char* error;
    } cases[] = {
        {"empty", "\n \n", false, std::nullopt, 400, "Empty file"},
        {"no title", "Name,ISBN\nx,1\n", false, std::nullopt, 400,
         "Title column not found. Make sure CSV has a \"Title\" header."},
        {"no isbn", "Title,Author," + longHeader.toUtf8() + ",,Notes\nDune,F,,,\n", false, std::nullopt, 400,
         "isbn_column_missing"},
        {"isbn allowed missing", "Title,Author\nDune,F\n", true, std::nullopt, 200, nullptr},
        {"chosen column", "Title,Code\nDune,9780441013593\n", false, 1, 200, nullptr},
        {"chosen column out of range", "Title,Code\nDune,9780441013593\n", false, 99, 400, "isbn_column_missing"},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _books.clear();
        const SpreadsheetImportResult r =
            importCollecting(file(QString::number(i++) + ".txt", c.bytes), c.allowMissing, c.column);
        EXPECT_EQ(r.status, c.status);
        if (c.error) EXPECT_EQ(r.error, QString::fromUtf8(c.error));
    }
    const SpreadsheetImportResult missing =
        importCollecting(file(QStringLiteral("m.csv"), "Title,Author," + longHeader.toUtf8() + ",,Notes\nDune,F,,,\n"));
    EXPECT_EQ(missing.outcome, Outcome::IsbnColumnMissing);
    EXPECT_EQ(missing.columns, (QStringList{QStringLiteral("Title"), QStringLiteral("Author"),
                                            QString(40, QLatin1Char('h')) + "...", QStringLiteral("Notes")}));
    EXPECT_EQ(missing.columnPositions, (QList<int>{0, 1, 2, 4}));
}

TEST_F(NativeImportTest, CsvRowThatFailsIsLoggedWithItsLineAndNotCounted) {
    const QString path = file(QStringLiteral("f.csv"), "Title,ISBN\nOne,\nTwo,\nThree,\n");
    const SpreadsheetImportResult r = importCollecting(path, false, std::nullopt, QStringLiteral("Two"));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.imported, 2);
    EXPECT_TRUE(api_test::logged(QStringLiteral("Error importing book at line 2: refused")));
    EXPECT_EQ(_books.size(), 2u);
}

TEST_F(NativeImportTest, CsvBooksReachTheCoreAndAnUnreadableFileIsAnAnswer) {
    const QString path = file(QStringLiteral("c.csv"), "Title,Author,ISBN\nDune,Frank Herbert,9780441013593\n"
                                                       "Emma,Jane Austen,\n");
    const SpreadsheetImportResult r = importIntoCore(path);
    ASSERT_EQ(r.status, 200);
    const QList<Book> books = test_support::waitFor(test_support::core().getBooks());
    ASSERT_EQ(books.size(), 2);
    QStringList titles;
    for (const Book& b : books) titles << b.title();
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Dune"), QStringLiteral("Emma")}));

    const SpreadsheetImportResult missing = importIntoCore(_dir.filePath(QStringLiteral("nothing.csv")));
    EXPECT_EQ(missing.status, 500);
    EXPECT_EQ(missing.outcome, Outcome::Failed);
    EXPECT_TRUE(missing.error.startsWith(QStringLiteral("Import failed: ")));
}

TEST_F(NativeImportTest, XlsxReadsTypedCellsFlagsAndShelves) {
    ASSERT_TRUE(test_support::waitFor(test_support::core().createTag(QStringLiteral("Science-Fiction"))).id().size() > 0);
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
    ASSERT_EQ(r.status, 200) << r.error.toStdString();
    EXPECT_EQ(r.imported, 4);
    EXPECT_EQ(r.withIsbn, 2);
    EXPECT_EQ(r.rejectedIsbn, 1);
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(r.shelvesCreated, 1);
    EXPECT_EQ(r.message, QStringLiteral("XLSX import successful (1 shelves created)"));

    QStringList tags;
    for (const Tag& t : test_support::waitFor(test_support::core().getTags())) tags << t.name();
    EXPECT_TRUE(tags.contains(QStringLiteral("Classics")));
    EXPECT_TRUE(api_test::logged(QStringLiteral("Created shelf: Classics")));
    EXPECT_FALSE(api_test::logged(QStringLiteral("Created shelf: science-fiction")));

    std::map<QString, Book> byTitle;
    for (const Book& book : test_support::waitFor(test_support::core().getBooks())) byTitle.emplace(book.title(), book);
    ASSERT_EQ(byTitle.size(), 4u);
    // A number cell holding an ISBN reads as its digits, not as "978….0".
    EXPECT_EQ(byTitle.at(QStringLiteral("Dune")).isbn(), std::optional<QString>(QStringLiteral("9780441013593")));
    EXPECT_EQ(byTitle.at(QStringLiteral("Dune")).author(), std::optional<QString>(QStringLiteral("Frank Herbert")));
    EXPECT_EQ(byTitle.at(QStringLiteral("Dune")).readingStatus(), std::optional<QString>(QStringLiteral("to_read")));
    EXPECT_EQ(byTitle.at(QStringLiteral("Wanted")).readingStatus(), std::optional<QString>(QStringLiteral("wanting")));
    EXPECT_EQ(byTitle.at(QStringLiteral("Wanted")).isbn(), std::optional<QString>(QStringLiteral("9782070360020")));
    EXPECT_EQ(byTitle.at(QStringLiteral("Owned wish")).readingStatus(), std::optional<QString>(QStringLiteral("wanting")));
    EXPECT_EQ(byTitle.at(QStringLiteral("Dune")).subjects(), std::optional<QStringList>(QStringList{QStringLiteral("science-fiction")}));
}

TEST_F(NativeImportTest, XlsxWithACallersSinkCreatesNoShelvesAndKeepsOwnership) {
    const QList<XlsxFixtureRow> rows = {
        {text(QStringLiteral("book_title")), text(QStringLiteral("wish")), text(QStringLiteral("own")),
         text(QStringLiteral("shelves"))},
        {text(QStringLiteral("A")), boolean(true), empty(), text(QStringLiteral("New shelf"))},
        {text(QStringLiteral("B")), boolean(true), number(QStringLiteral("1")), empty()},
    };
    const SpreadsheetImportResult r = importCollecting(file(QStringLiteral("s.xlsx"), xlsxBytes(rows)), true);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.shelvesCreated, 0);
    EXPECT_TRUE(test_support::waitFor(test_support::core().getTags()).isEmpty());
    ASSERT_EQ(_books.size(), 2u);
    EXPECT_FALSE(_books[0].owned);
    EXPECT_EQ(_books[0].readingStatus, std::optional<std::string>("wanting"));
    EXPECT_TRUE(_books[1].owned);
}

TEST_F(NativeImportTest, XlsxRefusals) {
    const struct {
        const char* name;
        QByteArray bytes;
        int status;
        const char* errorStart;
    } cases[] = {
        {"zip bomb", xlsxBomb(70ll * 1024 * 1024), 400, "XLSX import failed: XLSX file is too large once uncompressed"},
        {"not a zip", "plain text", 400, "XLSX import failed: not an XLSX workbook"},
        {"no rows", xlsxBytes({}), 400, "Empty XLSX file or no sheets found"},
        {"no title", xlsxBytes({{text(QStringLiteral("Name"))}, {text(QStringLiteral("x"))}}), 400,
         "Title column not found. Expected \"book_title\" or \"Title\" column."},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SpreadsheetImportResult r = importCollecting(file(QString::number(i++) + ".xlsx", c.bytes), true);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.error.startsWith(QString::fromUtf8(c.errorStart))) << r.error.toStdString();
    }
    EXPECT_TRUE(_books.empty());
}

// A text file holds as many rows as a workbook may, the header's included; a longer one is
// refused as the file's fault before any book is stored.
TEST_F(NativeImportTest, CsvRowsAreBoundedAsAWorkbooksRows) {
    const struct {
        int dataRows;
        int status;
    } cases[] = {{xlsx::kMaxSheetRows - 1, 200}, {xlsx::kMaxSheetRows, 400}};
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataRows);
        _books.clear();
        QByteArray bytes = "Title,ISBN\n";
        for (int r = 0; r < c.dataRows; ++r) bytes += "Book " + QByteArray::number(r) + ",\n";
        const SpreadsheetImportResult r = importCollecting(file(QString::number(i++) + ".csv", bytes), true);
        EXPECT_EQ(r.status, c.status) << r.error.toStdString();
        if (c.status == 200) {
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

    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE sst [<!ENTITY a \"aaaa\">]><sst><si><t>&a;</t></si></sst>";
    EXPECT_THROW(xlsx::readFirstSheet(xlsxBytes(rows, QStringLiteral("xl/sharedStrings.xml"), laughs).toStdString()),
                 xlsx::XlsxRefused);
}

// The secret buffer handed to the core is all zeros afterwards, on success and on failure.
TEST_F(NativeImportTest, BackupSecretBuffersAreZeroFilledOnEveryPath) {
    const QString archive = _dir.filePath(QStringLiteral("lib.svbackup"));
    const QString covers = _dir.filePath(QStringLiteral("covers"));
    QDir().mkpath(covers);
    const auto allZero = [](const QByteArray& b) { return b.count('\0') == b.size(); };

    QByteArray secret("a long passphrase");
    secret.detach();
    const corewire::CoreBackupSummary sum = test_support::waitFor(_backup.writeBackup(
        archive, secret, QStringLiteral("passphrase"), QStringLiteral("uuid-1"), false, QStringLiteral("{}"), covers));
    EXPECT_EQ(secret.size(), 17);
    EXPECT_TRUE(allZero(secret));
    EXPECT_EQ(sum.archivePath, archive.toStdString());

    QByteArray wrong("not the passphrase");
    const QString live = _dir.filePath(QStringLiteral("shelvio.db"));
    try {
        test_support::waitFor(_backup.restoreBackup(archive, wrong, QStringLiteral("replace"), false, std::nullopt, live, covers));
        ADD_FAILURE() << "a wrong secret opened the archive";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("bad signature"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(allZero(wrong));

    QByteArray right("a long passphrase");
    const corewire::CoreRestoreSummary restored = test_support::waitFor(
        _backup.restoreBackup(archive, right, QStringLiteral("replace"), false, std::nullopt, live, covers));
    EXPECT_TRUE(allZero(right));
    EXPECT_EQ(restored.mode, "replace");
    const auto rollbacks = test_support::waitFor(_backup.listAvailableRollbacks(live));
    EXPECT_EQ(rollbacks.size(), 1u);
    const auto manifest = test_support::waitFor(_backup.readManifest(archive));
    EXPECT_EQ(manifest.unlockKind, "passphrase");
    EXPECT_TRUE(test_support::waitFor(_backup.latestUserDataChangeAt()).has_value());
}

// The duplicate facade rethrows after logging; the completion import and the cluster reach the core.
TEST_F(NativeImportTest, DuplicateFacadeAndCompletionImport) {
    EXPECT_EQ(test_support::waitFor(_backup.countDuplicateSurplus()), 0);
    EXPECT_TRUE(test_support::waitFor(_backup.scanDuplicateBooks()).certainGroups.empty());
    EXPECT_THROW(test_support::waitFor(_backup.mergeDuplicateGroup(QStringLiteral("isbn:none"))), std::exception);
    EXPECT_TRUE(api_test::logged(QStringLiteral("FFI mergeDuplicateGroup error: no duplicate group with this key")));
    EXPECT_FALSE(test_support::waitFor(_backup.importNoIsbnCluster()).has_value());

    const QString path = file(QStringLiteral("d.csv"), "Title,ISBN\nDune,9780441013593\nDune,9780441013593\n");
    ASSERT_EQ(importIntoCore(path).status, 200);
    EXPECT_EQ(test_support::waitFor(_backup.countDuplicateSurplus()), 1);
    const corewire::CoreMergeReport merged = test_support::waitFor(_backup.mergeDuplicateBooks());
    EXPECT_EQ(merged.books, 1u);

    const std::vector<corewire::CoreImportRow> rows = {
        {"Dune", std::string("Frank Herbert"), std::nullopt, std::string("Ace"), 1965}};
    const corewire::CoreImportCompletionReport report = test_support::waitFor(_backup.importCompleteFromRows(rows));
    EXPECT_EQ(report.completed, 1);
    EXPECT_EQ(report.fieldsWritten, 3);
    EXPECT_FALSE(report.batchId.empty());
    EXPECT_EQ(corewire::toString(corewire::CoreNoIsbnCluster{"2024-01-02", 3}),
              "CoreNoIsbnCluster(day: 2024-01-02, count: 3)");
}

}  // namespace

namespace {

class HttpImportTest : public api_test::HttpApiTest {
protected:
    SpreadsheetImportResult upload(const QString& path, bool allowMissing = false, std::optional<int> column = {}) {
        const std::unique_ptr<Backends> backends = Backends::forMode(Backends::Mode::Http, *_api, test_support::core());
        SpreadsheetImport request{path, allowMissing, column, std::nullopt, {}, {}};
        return test_support::waitFor(backends->backup().importSpreadsheet(request));
    }
};

// HTTP mode uploads the file; the core's server reads it with the same rules and answers.
TEST_F(HttpImportTest, TheServerReadsUploadedCsvAndXlsxFiles) {
    const QString csv = _dir.filePath(QStringLiteral("upload.csv"));
    writeFile(csv, "\xEF\xBB\xBFTitre;Auteur;EAN;Note;Statut\n"
                   "Dune;Herbert, Frank;=\"9780441013593\";4;lu\n"
                   "  ;x;;;\n"
                   "Emma;;n/a;;envie\n"
                   "Short\n");
    const SpreadsheetImportResult r = upload(csv);
    ASSERT_EQ(r.outcome, Outcome::Imported);
    EXPECT_EQ(r.imported, 3);
    EXPECT_EQ(r.withIsbn, 1);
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
    EXPECT_EQ(x.skipped, 1);
    EXPECT_EQ(x.shelvesCreated, 1);
    EXPECT_EQ(x.message, QStringLiteral("XLSX import successful (1 shelves created)"));

    const QString bomb = _dir.filePath(QStringLiteral("bomb.xlsx"));
    writeFile(bomb, xlsxBomb(70ll * 1024 * 1024));
    const SpreadsheetImportResult refused = upload(bomb);
    EXPECT_EQ(refused.outcome, Outcome::Failed);
    // Refused with its reason, as the sender's to change.
    EXPECT_EQ(refused.status, 400);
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
    const SpreadsheetImportResult chosen = upload(csv, true, 1);
    EXPECT_EQ(chosen.imported, 2);
    EXPECT_EQ(chosen.withIsbn, 1);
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
    request.isCancelled = [&] { return reports.size() >= 2; };
    SpreadsheetTarget target;
    target.storeBatch = [](std::vector<corewire::CoreBook> books) { return core_api::createBooks(books); };
    const SpreadsheetImportResult r = test_support::waitFor(spreadsheet_importer::run(request, target, 5));
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.imported, 10);
    EXPECT_EQ(reports, (QList<std::pair<int, int>>{{5, 23}, {10, 23}}));
    EXPECT_EQ(test_support::waitFor(test_support::core().getBooks()).size(), 10);

    // Uncancelled, the whole file arrives in batches of five and a last one of three.
    reports.clear();
    request.isCancelled = {};
    const SpreadsheetImportResult all = test_support::waitFor(spreadsheet_importer::run(request, target, 5));
    EXPECT_FALSE(all.cancelled);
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

    const SpreadsheetRows rows = test_support::waitFor(backup().readSpreadsheetRows(request));
    EXPECT_EQ(rows.result.outcome, Outcome::Imported);
    EXPECT_EQ(bookCount(), 2);
    if (GetParam() == test_support::CatalogMode::Http) {
        EXPECT_TRUE(rows.rows.empty());
        try {
            test_support::waitFor(backup().metadataFillStats());
            ADD_FAILURE() << "fill statistics over HTTP";
        } catch (const BackendError& e) {
            EXPECT_EQ(e.kind(), BackendError::Kind::Unsupported);
        }
        return;
    }
    ASSERT_EQ(rows.rows.size(), 2u);
    EXPECT_EQ(rows.rows[0], (corewire::CoreImportRow{"Dune", std::string("Frank Herbert"), std::string("9780441013593"),
                                                     std::string("Ace"), std::nullopt}));
    EXPECT_EQ(test_support::waitFor(backup().metadataFillStats()).ownedTotal, 2);
    EXPECT_FALSE(test_support::waitFor(backup().metadataFillProgress()).has_value());
}

INSTANTIATE_TEST_SUITE_P(BothModes, BackupBackendModesTest,
                         ::testing::Values(test_support::CatalogMode::Native, test_support::CatalogMode::Http));

}  // namespace
