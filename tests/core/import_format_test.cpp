// The core's reading of uploaded spreadsheets: the cell rules match the application's importer,
// workbooks and text files are bounded, and a file past a bound is refused as the sender's fault.

#include <gtest/gtest.h>
#include <zip.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/import/import_format.h"
#include "core/import/spreadsheet_import.h"
#include "xlsx/xlsx_sheet.h"

namespace {

using namespace core::import_format;
using namespace xlsx;

// Takes the cell rules one by one, without a file around them: ISBN, author, reading status,
// rating, date, text encoding, delimiter and header lookup. The later tests push the same
// functions with oversized input, then go through importSpreadsheet, where a cell's verdict
// decides whether its row is stored.
TEST(CoreImportFormat, CellRules) {
    // Three outcomes are told apart: an ISBN was read, the text was refused as an ISBN, or there
    // was nothing to refuse. "n/a" and an absent cell give the third, while "12345" is refused.
    // 9.78207036002E+12 expands to 9782070360020, whose last digit should be 4, so it is refused
    // rather than stored wrong.
    const struct {
        Cell cell;
        Cell isbn;
        bool rejected;
    } isbns[] = {{std::string("=\"9782070360024\""), std::string("9782070360024"), false},
                 // The spreadsheet's rounding lost the check digit.
                 {std::string("9.78207036002E+12"), std::nullopt, true},
                 {std::string("978-2-07-036002-5"), std::nullopt, true},
                 {std::string("2070360025"), std::nullopt, true},
                 {std::string("2070360024"), std::string("2070360024"), false},
                 {std::string("978-2-07-036002-4 (2e éd.)"), std::string("9782070360024"), false},
                 {std::string("n/a"), std::nullopt, false},
                 {std::string("12345"), std::nullopt, true},
                 {std::string("9782070360024;9780441013593"), std::nullopt, true},
                 {std::nullopt, std::nullopt, false}};
    for (const auto& c : isbns) {
        SCOPED_TRACE(c.cell.value_or("<none>"));
        const IsbnCell r = cleanImportedIsbn(c.cell);
        EXPECT_EQ(r.isbn, c.isbn);
        EXPECT_EQ(r.rejected, c.rejected);
    }
    // A comma marks the family name outright. Without one the first word is taken as the family
    // name and moved to the end, so "Garcia Lopez Maria" becomes "Lopez Maria Garcia"; leading
    // particles stay with the name they precede, as in "de La Roche". Semicolons separate authors,
    // and the result joins them with commas.
    const struct {
        const char* in;
        const char* out;
    } authors[] = {{"Dupont, Anne", "Anne Dupont"},     {"Lenoir Jeanne de", "Jeanne de Lenoir"},
                   {"de La Roche Marc", "Marc de La Roche"}, {"Garcia Lopez Maria", "Lopez Maria Garcia"},
                   {"Morel Paul; Vidal Ines", "Paul Morel, Ines Vidal"}};
    for (const auto& a : authors) EXPECT_EQ(givenNameFirst(a.in), a.out);
    EXPECT_EQ(parseReadingStatus(std::string("Déjà lu")), Cell("read"));
    EXPECT_EQ(parseReadingStatus(std::string("currently-reading")), Cell("reading"));
    // Ratings come back out of ten: 3,5 on a scale of 5 is doubled to 7, with the comma read as a
    // decimal point.
    EXPECT_EQ(parseImportedRating(std::string("3,5"), 5), 7);
    // 1.25 doubles to 2.5, which rounds up to 3.
    EXPECT_EQ(parseImportedRating(std::string("1.25"), 5), 3);
    // The day comes first in this form, and April has 30 days, so the date is refused instead of
    // rolling over to 1 May.
    EXPECT_EQ(parseImportedDate(std::string("31/04/2023")), std::nullopt);
    // The year may also come first, with unpadded parts; the time of day is dropped and midnight
    // written in its place.
    EXPECT_EQ(parseImportedDate(std::string("2024.3.5 10:12")), Cell("2024-03-05T00:00:00.000"));
    // These bytes are not valid UTF-8, so they are read as Windows-1252, where E9 is é and 92 is
    // the curly apostrophe. The literal is split because the "a" of "ami" is a hex digit and would
    // otherwise join the \x92 escape.
    EXPECT_EQ(decodeImportText("caf\xE9 l\x92" "ami"), "café l’ami");
    // The three leading bytes are the UTF-8 byte order mark; left in place, they would become part
    // of the first header's name.
    EXPECT_EQ(decodeImportText("\xEF\xBB\xBFok"), "ok");
    EXPECT_EQ(detectCsvDelimiter("Titre;Auteur;ISBN"), ';');
    // A doubled quote inside a quoted field stands for one quote character.
    EXPECT_EQ(parseCsvLine("a,\"x\"\"y\",c", ','), (std::vector<std::string>{"a", "x\"y", "c"}));
    // The more specific ISBN13 heading wins over a plain ISBN heading that comes before it.
    EXPECT_EQ(findIsbnColumn({"ISBN", "ISBN13", "EAN"}), 1);
    EXPECT_EQ(findAuthorColumn({"Titre", "AUTEUR"}), 1);
    // Lower-casing has to reach accented capitals too: an ASCII-only conversion would leave the É
    // as it is.
    EXPECT_EQ(normaliseHeader("  ÉDITEUR "), "éditeur");
    EXPECT_EQ(cleanImportedText(std::string("  a \t b  "), std::nullopt), "a b");
}

// The exact exception type matters here: EXPECT_THROW fails if another type escapes.
TEST(CoreImportFormat, NotAWorkbookIsRefused) {
    EXPECT_THROW(readFirstSheet("plain text"), XlsxRefused);
}

// Cells from outside: whatever their length or number, an answer without a throw, and a cell
// too long or out of range said to be bad.
TEST(CoreImportFormat, HostileCellsAreBadCellsNotCrashes) {
    const std::string digits50k(50000, '7');
    // As a number this is far above the largest double, about 1.8e308, so a conversion that
    // ignored overflow would yield infinity.
    const std::string digits400(400, '9');
    const std::string digits300(300, '9');  // fits the length cap, too large for a double
    // Separates a cell that holds no usable rating from one that is bad. Zero, negatives, 6 on a
    // scale of 5 and forms such as "nan", "inf", "1e3" or "3.", which C's strtod would accept,
    // give no rating but are not bad. A cell with its own denominator ignores the scale: 8 / 10
    // stays 8. The 253-character "1000…/5" is still judged by its value, whereas 400 digits, or a
    // denominator beyond 32 bits, make the cell bad.
    const struct {
        Cell cell;
        int scale;
        std::optional<int> rating;
        bool bad;
    } ratings[] = {{std::string("4"), 5, 8, false},
                   {std::string(" 8 / 10 "), 5, 8, false},
                   {std::string("3,5"), 5, 7, false},
                   {std::string("0"), 5, std::nullopt, false},
                   {std::string("-3"), 5, std::nullopt, false},
                   {std::string("6"), 5, std::nullopt, false},
                   {std::string(""), 5, std::nullopt, false},
                   {std::string("nan"), 5, std::nullopt, false},
                   {std::string("inf"), 5, std::nullopt, false},
                   {std::string("1e3"), 5, std::nullopt, false},
                   {std::string("3."), 5, std::nullopt, false},
                   {std::string("4/"), 5, std::nullopt, false},
                   {std::string("4/99999999999"), 5, std::nullopt, true},
                   {"1" + std::string(250, '0') + "/5", 5, std::nullopt, false},
                   {digits400, 5, std::nullopt, true},
                   {digits50k, 5, std::nullopt, true},
                   {std::nullopt, 5, std::nullopt, false}};
    for (const auto& c : ratings) {
        // The trace is cut to 40 characters so that a failure does not print 50,000 digits.
        SCOPED_TRACE(c.cell.value_or("<none>").substr(0, 40));
        // A fresh flag for each case, so that one bad cell cannot colour the next result.
        bool bad = false;
        EXPECT_EQ(parseImportedRating(c.cell, c.scale, &bad), c.rating);
        EXPECT_EQ(bad, c.bad);
    }
    // An unreadable rating has no say in the scale. Were the 400 digits taken as a number above 5,
    // the scale would become 10 and the "4" would no longer be doubled.
    EXPECT_EQ(inferRatingScale({digits400, std::string("4")}), 5);
    EXPECT_EQ(inferRatingScale({digits50k, std::string("8")}), 10);

    // Text that is no date, or a day that does not exist, gives no date without being bad; only
    // the 50,000-digit cell is. 2023 is not a leap year, so 29 February is refused. In "5-3-20245"
    // the first four digits of the year are used and the fifth is ignored.
    const struct {
        Cell cell;
        Cell date;
        bool bad;
    } dates[] = {{std::string("2024-03-05"), std::string("2024-03-05T00:00:00.000"), false},
                 {std::string("2024/3/5 10:12"), std::string("2024-03-05T00:00:00.000"), false},
                 {std::string("05.03.2024"), std::string("2024-03-05T00:00:00.000"), false},
                 {std::string("5-3-20245"), std::string("2024-03-05T00:00:00.000"), false},
                 {std::string("2024-123-01"), std::nullopt, false},
                 {std::string("2023-02-29"), std::nullopt, false},
                 {std::string("0999-01-01"), std::nullopt, false},
                 {std::string("March 5, 2024"), std::nullopt, false},
                 {std::string("-1-2-2024"), std::nullopt, false},
                 {digits50k, std::nullopt, true}};
    for (const auto& c : dates) {
        SCOPED_TRACE(c.cell.value_or("<none>").substr(0, 40));
        bool bad = false;
        EXPECT_EQ(parseImportedDate(c.cell, &bad), c.date);
        EXPECT_EQ(bad, c.bad);
    }

    // In these rows a cell is either rejected or bad, not both. The 200 nines with ".5" are short
    // enough to be examined and are rejected as no ISBN; 1e999 overflows a double and is bad. The
    // last cell begins with a valid ISBN, but its 318 characters make it bad before that can
    // count.
    const struct {
        Cell cell;
        Cell isbn;
        bool rejected, bad;
    } isbns[] = {{std::string("9.78207036002E+12"), std::nullopt, true, false},
                 {"1e" + std::string(3, '9'), std::nullopt, false, true},
                 {digits300.substr(0, 200) + ".5", std::nullopt, true, false},
                 {digits50k, std::nullopt, false, true},
                 {"978-2-07-036002-4 " + std::string(300, 'x'), std::nullopt, false, true}};
    for (const auto& c : isbns) {
        SCOPED_TRACE(c.cell.value_or("<none>").substr(0, 40));
        const IsbnCell r = cleanImportedIsbn(c.cell);
        EXPECT_EQ(r.isbn, c.isbn);
        EXPECT_EQ(r.rejected, c.rejected);
        EXPECT_EQ(r.bad, c.bad);
    }
    bool bad = false;
    EXPECT_EQ(parseReadingStatus(digits50k, &bad), std::nullopt);
    EXPECT_TRUE(bad);
    // The flag argument is left out here, so the caller learns only that there is no year.
    EXPECT_EQ(parsePublicationYear(digits50k), std::nullopt);
}

// Collects the books an import hands over, in file order, and reports each as added. The callback
// from target() keeps a pointer to this object, so the object must stay alive, and must not be
// moved, while the import runs.
struct StoredBooks {
    std::vector<corewire::CoreBook> books;
    ImportTarget target() {
        ImportTarget t;
        t.storeBook = [this](const corewire::CoreBook& b, const std::optional<std::string>&) {
            books.push_back(b);
            return core::ImportedBookOutcome::added;
        };
        return t;
    }
};

// One bad cell leaves its row out; the file's other rows are imported.
TEST(CoreImportFormat, ACsvRowWithABadCellIsLeftOutAndTheOthersImport) {
    // The five middle rows each carry one oversized cell, each in a different column, so a limit
    // lost in any single column would raise the imported count above 2. The rows around them show
    // that reading resumes correctly after a bad row.
    const std::string file = "Title;ISBN;Rating;Date read;Year\n"
                             "Dune;9780441013593;4;2024-01-02;1965\n"
                             "Digits;" + std::string(50000, '7') + ";;;\n"
                             "Long rating;;" + std::string(400, '9') + ";;\n"
                             "Long date;;;" + std::string(50000, '1') + ";\n"
                             "Long year;;;;" + std::string(50000, '2') + "\n"
                             "Long title" + std::string(70000, 'x') + ";;;;\n"
                             "Emma;;5;;\n";
    StoredBooks stored;
    const ImportAnswer a = importSpreadsheet("list.csv", file, true, {}, stored.target());
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body["imported"], 2);
    EXPECT_EQ(a.body["with_isbn"], 1);
    // Emma has a rating but no reading date, so a rating alone is enough to count as a reading.
    EXPECT_EQ(a.body["with_reading"], 2);
    EXPECT_EQ(a.body["message"], "Import successful");
    // Stops the test here if the count is wrong, since the lines below index the vector.
    ASSERT_EQ(stored.books.size(), 2u);
    EXPECT_EQ(stored.books[0].title, "Dune");
    // The 4 is doubled, which also shows that the 400-digit rating did not switch the file to a
    // scale of ten.
    EXPECT_EQ(stored.books[0].userRating, 8);
    EXPECT_EQ(stored.books[0].publicationYear, 1965);
    EXPECT_EQ(stored.books[1].title, "Emma");
    EXPECT_EQ(stored.books[1].userRating, 10);
}

// A workbook of one sheet and a shared-string table, as XML.
std::string workbookOf(const std::string& sheet, const std::string& sst) {
    // The parts refer to one another: the workbook names rId1, and the relationships file resolves
    // rId1 to the sheet's path relative to xl/. These strings must also outlive zip_close, because
    // libzip reads them only then.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"xl/workbook.xml", "<?xml version=\"1.0\"?><workbook><sheets><sheet name=\"Books\" sheetId=\"1\" r:id=\"rId1\"/>"
                            "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", "<?xml version=\"1.0\"?><Relationships><Relationship Id=\"rId1\" "
                                       "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", sheet},
        {"xl/sharedStrings.xml", sst}};
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
    // zip_close gives up the archive's reference to the source. This extra one keeps the buffer
    // alive so that the finished bytes can be read back.
    zip_source_keep(src);
    zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &err);
    zip_error_fini(&err);
    if (!z) throw std::runtime_error("cannot start a zip");
    for (const auto& [name, data] : entries) {
        // The last argument, 0, tells libzip that it does not own the memory and must not free it.
        zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
        zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE);
    }
    // The entries are compressed and written into src at this point, so reading src any earlier
    // would not give the archive.
    if (zip_close(z) != 0) throw std::runtime_error("cannot write the zip");
    zip_source_open(src);
    // Seeking to the end and asking for the position gives the archive's size; the second seek
    // goes back to the start for the read.
    zip_source_seek(src, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(src);
    zip_source_seek(src, 0, SEEK_SET);
    std::string out(static_cast<size_t>(size), '\0');
    zip_source_read(src, out.data(), static_cast<zip_uint64_t>(size));
    zip_source_close(src);
    // Drops the reference taken by zip_source_keep.
    zip_source_free(src);
    return out;
}

// A small workbook: the first sheet holds `rows`, each naming the shared string `sharedIndex`
// in column A (the header row names string 0).
std::string workbookNaming(const std::vector<std::string>& shared, int rows, int sharedIndex) {
    std::string sheet = "<?xml version=\"1.0\"?><worksheet><sheetData>"
                        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>";
    // Sheet rows count from 1 and the header holds row 1, so data rows run from 2 to rows + 1:
    // 1000 rows end at row 1001.
    for (int r = 2; r <= rows + 1; ++r) {
        const std::string n = std::to_string(r);
        sheet += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + std::to_string(sharedIndex) + "</v></c></row>";
    }
    sheet += "</sheetData></worksheet>";
    std::string sst = "<?xml version=\"1.0\"?><sst>";
    // A text's position in this table is the number the cells name it by, so the order of `shared`
    // matters.
    for (const std::string& s : shared) sst += "<si><t>" + s + "</t></si>";
    sst += "</sst>";
    return workbookOf(sheet, sst);
}

// A shared string is stored once but may be named by every cell: the text built for cells is
// capped per cell (an overlong cell skips its row) and per sheet (the workbook is refused).
TEST(CoreImportFormat, AHugeSharedStringNamedByManyCellsIsBounded) {
    const std::string mib(1024 * 1024, 'a');
    const std::string justUnderCellCap(60 * 1024, 'b');
    {
        const std::string xlsx = workbookNaming({"Title", mib, "Dune"}, 1000, 1);
        // The repeated letter compresses to almost nothing, so a limit on the uploaded file's size
        // could not catch this; expanded into 1000 cells, the text would take 1000 MiB.
        EXPECT_LT(xlsx.size(), 64u * 1024);
        const std::vector<XlsxRowValues> sheet = readFirstSheet(xlsx);
        ASSERT_EQ(sheet.size(), 1001u);
        EXPECT_TRUE(sheet[1][0].overlong);
        // The cell keeps only the mark that it was too long, not a shortened text that might pass
        // for a title.
        EXPECT_TRUE(sheet[1][0].text.empty());
        StoredBooks stored;
        const ImportAnswer a = importSpreadsheet("list.xlsx", xlsx, true, {}, stored.target());
        ASSERT_EQ(a.status, 200) << a.body;
        EXPECT_EQ(a.body["imported"], 0);
        EXPECT_EQ(a.body["skipped"], 1000);
        EXPECT_TRUE(stored.books.empty());
    }
    {
        // Just over the sheet cap: 550 cells of 60 KiB.
        const std::string xlsx = workbookNaming({"Title", justUnderCellCap}, 550, 1);
        EXPECT_LT(xlsx.size(), 64u * 1024);
        StoredBooks stored;
        const ImportAnswer a = importSpreadsheet("list.xlsx", xlsx, true, {}, stored.target());
        // 550 cells of 60 KiB make 33,000 KiB against a cap of 32,768 KiB; the 547th cell is the
        // one that crosses it. Each cell passes on its own, so it is the running total that
        // refuses the workbook.
        EXPECT_EQ(a.status, 400);
        EXPECT_EQ(a.body["error"], "XLSX import failed: XLSX sheet holds more than 32 MiB of cell text: refused");
        EXPECT_TRUE(stored.books.empty());
    }
    {
        // Below both caps the same workbook imports.
        const std::string xlsx = workbookNaming({"Title", "Dune"}, 3, 1);
        StoredBooks stored;
        const ImportAnswer a = importSpreadsheet("list.xlsx", xlsx, true, {}, stored.target());
        ASSERT_EQ(a.status, 200) << a.body;
        EXPECT_EQ(a.body["imported"], 3);
        EXPECT_EQ(a.body["skipped"], 0);
    }
}

// The shared-string table is counted as it is read: a small file of very many (or very long)
// shared texts is refused before it expands, whether or not a cell names them.
TEST(CoreImportFormat, ASharedStringTableIsBoundedInCountAndText) {
    // The header is an inline string, so it does not depend on the shared table under test.
    const std::string sheet = "<?xml version=\"1.0\"?><worksheet><sheetData>"
                              "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Title</t></is></c></row>"
                              "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c></row></sheetData></worksheet>";
    const auto repeated = [](const std::string& item, size_t times) {
        std::string sst = "<?xml version=\"1.0\"?><sst>";
        // Reserves the full length up front, closing tag included, so that a string of over 40 MB
        // is not copied again and again as it grows.
        sst.reserve(sst.size() + item.size() * times + 8);
        for (size_t i = 0; i < times; ++i) sst += item;
        return sst + "</sst>";
    };
    // Each case crosses one cap and stays under the other: 8.5 million empty texts hold no
    // characters at all, while 40 texts of 1 MiB make 40 MiB in very few entries. The error text
    // shows which cap answered.
    const struct {
        const char* name;
        std::string sst;
        const char* error;
    } cases[] = {
        // About 42 MB of XML: 8.5 million empty texts.
        {"many empty texts", repeated("<si/>", 8'500'000),
         "XLSX import failed: XLSX workbook has more than 4000000 shared texts: refused"},
        {"long texts", repeated("<si><t>" + std::string(1024 * 1024, 'a') + "</t></si>", 40),
         "XLSX import failed: XLSX workbook holds more than 32 MiB of shared text: refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string xlsx = workbookOf(sheet, c.sst);
        EXPECT_LT(xlsx.size(), 64u * 1024);
        StoredBooks stored;
        const ImportAnswer a = importSpreadsheet("list.xlsx", xlsx, true, {}, stored.target());
        EXPECT_EQ(a.status, 400);
        EXPECT_EQ(a.body["error"], c.error);
        EXPECT_TRUE(stored.books.empty());
    }
}

// A text file holds as many rows as a workbook may: the header and 199,999 books.
TEST(CoreImportFormat, ACsvFileIsBoundedToAWorkbooksRows) {
    // The header counts as a row: 199,999 books plus the header make exactly 200,000 and pass, and
    // one more book is refused. The third case lies far past the bound.
    const struct {
        int dataRows;
        int status;
    } cases[] = {{xlsx::kMaxSheetRows - 1, 200}, {xlsx::kMaxSheetRows, 400}, {3 * xlsx::kMaxSheetRows, 400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataRows);
        std::string file = "Title,ISBN,Rating\n";
        for (int i = 0; i < c.dataRows; ++i) file += "Book " + std::to_string(i) + ",,3\n";
        StoredBooks stored;
        const ImportAnswer a = importSpreadsheet("list.csv", file, true, {}, stored.target());
        EXPECT_EQ(a.status, c.status) << a.body.dump().substr(0, 200);
        if (c.status == 200) {
            EXPECT_EQ(a.body["imported"], c.dataRows);
            // Guards the calls to back() below, which are undefined on an empty vector.
            ASSERT_EQ(stored.books.size(), static_cast<size_t>(c.dataRows));
            EXPECT_EQ(stored.books.back().title, "Book " + std::to_string(c.dataRows - 1));
            EXPECT_EQ(stored.books.back().userRating, 6);
        } else {
            EXPECT_EQ(a.body["error"], "Import failed: CSV file has more than 200000 rows: refused");
            // A refusal covers the whole file: none of the rows before the bound may have been
            // stored.
            EXPECT_TRUE(stored.books.empty());
        }
    }
}

// The rating scale is read from the whole file: one rating above 5, however late, makes it ten.
TEST(CoreImportFormat, ALateRatingAboveFiveSetsTheScaleForEveryRow) {
    // The deciding rating comes last, after 1000 rows of 4, so a scale guessed from the first rows
    // would come out as 5.
    std::string file = "Title;Rating\n";
    for (int i = 0; i < 1000; ++i) file += "Book " + std::to_string(i) + ";4\n";
    file += "Last;8\n";
    StoredBooks stored;
    const ImportAnswer a = importSpreadsheet("list.csv", file, true, {}, stored.target());
    ASSERT_EQ(a.status, 200) << a.body;
    ASSERT_EQ(stored.books.size(), 1001u);
    // On a scale of ten the 4 stays 4; on a scale of five it would have been stored as 8.
    EXPECT_EQ(stored.books.front().userRating, 4);
    EXPECT_EQ(stored.books.back().userRating, 8);
}

}  // namespace
