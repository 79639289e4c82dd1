// The core's reading of uploaded spreadsheets: the cell rules match the application's importer,
// and workbooks are bounded.

#include <gtest/gtest.h>

#include "core/import/import_format.h"
#include "core/import/xlsx_sheet.h"

namespace {

using namespace core::import_format;

TEST(CoreImportFormat, CellRules) {
    const struct {
        Cell cell;
        Cell isbn;
        bool rejected;
    } isbns[] = {{std::string("=\"9782070360024\""), std::string("9782070360024"), false},
                 {std::string("9.78207036002E+12"), std::string("9782070360020"), false},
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
    const struct {
        const char* in;
        const char* out;
    } authors[] = {{"Dupont, Anne", "Anne Dupont"},     {"Lenoir Jeanne de", "Jeanne de Lenoir"},
                   {"de La Roche Marc", "Marc de La Roche"}, {"Garcia Lopez Maria", "Lopez Maria Garcia"},
                   {"Morel Paul; Vidal Ines", "Paul Morel, Ines Vidal"}};
    for (const auto& a : authors) EXPECT_EQ(givenNameFirst(a.in), a.out);
    EXPECT_EQ(parseReadingStatus(std::string("Déjà lu")), Cell("read"));
    EXPECT_EQ(parseReadingStatus(std::string("currently-reading")), Cell("reading"));
    EXPECT_EQ(parseImportedRating(std::string("3,5"), 5), 7);
    EXPECT_EQ(parseImportedRating(std::string("1.25"), 5), 3);
    EXPECT_EQ(parseImportedDate(std::string("31/04/2023")), std::nullopt);
    EXPECT_EQ(parseImportedDate(std::string("2024.3.5 10:12")), Cell("2024-03-05T00:00:00.000"));
    EXPECT_EQ(decodeImportText("caf\xE9 l\x92" "ami"), "café l’ami");
    EXPECT_EQ(decodeImportText("\xEF\xBB\xBFok"), "ok");
    EXPECT_EQ(detectCsvDelimiter("Titre;Auteur;ISBN"), ';');
    EXPECT_EQ(parseCsvLine("a,\"x\"\"y\",c", ','), (std::vector<std::string>{"a", "x\"y", "c"}));
    EXPECT_EQ(findIsbnColumn({"ISBN", "ISBN13", "EAN"}), 1);
    EXPECT_EQ(findAuthorColumn({"Titre", "AUTEUR"}), 1);
    EXPECT_EQ(normaliseHeader("  ÉDITEUR "), "éditeur");
    EXPECT_EQ(cleanImportedText(std::string("  a \t b  "), std::nullopt), "a b");
}

TEST(CoreImportFormat, NotAWorkbookIsRefused) {
    EXPECT_THROW(readFirstSheet("plain text"), XlsxRefused);
}

}  // namespace
