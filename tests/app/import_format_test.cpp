// The spreadsheet import format: decoding, records, fields, delimiter, column finders, source
// detection, reading columns and the cell rules, as tables of cases.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "utils/import_columns.h"
#include "utils/import_sources.h"
#include "utils/import_text_file.h"

namespace {

using namespace import_columns;
using namespace import_sources;

// Pins the behaviour of the import helpers by running each on literal input and comparing with
// exact expected results. This helper wraps UTF-8 literals as optional strings, so a filled cell,
// an empty one and an absent one (std::nullopt) can sit in the same table. Early tests cover
// single cells, the middle ones records and headers, and later ones chain the steps: headers pick
// a source, ReadingColumns resolves columns and scale, then reads a row. Two tests also check that
// piecewise input gives the same result as whole input.
std::optional<QString> s(const char* text) { return QString::fromUtf8(text); }

// A cell has three outcomes: an ISBN, nothing, or nothing plus rejected, which marks a cell that
// held ISBN characters but no single valid number. The check digit decides: 2070360024 has the
// weighted sum 132 = 12 × 11 and passes, while a final x counts as 10, gives 138 and fails. The
// rounded 9.78207036002E+12 expands to 9782070360020, whose last digit should be 4.
TEST(ImportFormat, IsbnCells) {
    const struct {
        std::optional<QString> cell;
        std::optional<QString> isbn;
        bool rejected;
    } cases[] = {
        {s("=\"9782070360024\""), s("9782070360024"), false},
        {s("978-2-07-036002-4"), s("9782070360024"), false},
        // The spreadsheet's rounding lost the last digit; the check digit tells.
        {s("9.78207036002E+12"), std::nullopt, true},
        {s("978-2-07-036002-5"), std::nullopt, true},
        {s("2070360025"), std::nullopt, true},
        {s("9782070360024.0"), s("9782070360024"), false},
        {s("978-2-07-036002-4 (2e éd.)"), s("9782070360024"), false},
        // No ISBN character at all: nothing, and nothing rejected.
        {s("n/a"), std::nullopt, false},
        {s("12345"), std::nullopt, true},
        {s(""), std::nullopt, false},
        {std::nullopt, std::nullopt, false},
        {s("9782070360024;9780441013593"), std::nullopt, true},
        {s("2070360024"), s("2070360024"), false},
        {s("123456789x"), s("123456789X"), false},
        {s("207036002x"), std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell.value_or(QStringLiteral("<none>")).toStdString());
        const IsbnCell r = cleanImportedIsbn(c.cell);
        EXPECT_EQ(r.isbn, c.isbn);
        EXPECT_EQ(r.rejected, c.rejected);
    }
}

// Results are on a ten-point scale: 4 out of 5 becomes 8, and 1.25 doubles to 2.5 and rounds up to
// 3. A fraction carries its own denominator, so 9/10 stays 9 despite the scale of 5. A small
// positive 0.2 gives 1, not 0, whereas 0 itself, a value above the scale and a zero denominator
// all give no rating.
TEST(ImportFormat, Ratings) {
    const struct {
        const char* cell;
        int scale;
        std::optional<int> rating;
    } cases[] = {{"4", 5, 8},    {"3,5", 5, 7},         {"9/10", 5, 9},  {"0.2", 5, 1}, {"1.25", 5, 3},
                 {"6", 5, std::nullopt}, {"5/0", 5, std::nullopt}, {"0", 5, std::nullopt}, {"8", 10, 8},
                 {"abc", 5, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(parseImportedRating(s(c.cell), c.scale), c.rating);
    }
    // One value above 5 is enough to infer a scale of 10; with no values the answer falls back to
    // 5.
    EXPECT_EQ(inferRatingScale({s("4"), s("5"), s("3")}), 5);
    EXPECT_EQ(inferRatingScale({s("8"), s("6")}), 10);
    EXPECT_EQ(inferRatingScale({}), 5);
}

// Impossible calendar days give no date instead of rolling over to the next month. Slashed dates
// are read day first, so 05/03/2024 is 5 March, and a time of day is dropped to midnight.
TEST(ImportFormat, DatesAndStatuses) {
    const struct {
        const char* cell;
        std::optional<QString> date;
    } dates[] = {{"2024-02-30", std::nullopt},
                 {"31/04/2023", std::nullopt},
                 {"05/03/2024", s("2024-03-05T00:00:00.000")},
                 {"2024.3.5 10:12", s("2024-03-05T00:00:00.000")},
                 {"2023-02-29", std::nullopt},
                 {"0999-01-01", std::nullopt}};
    for (const auto& c : dates) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(parseImportedDate(s(c.cell)), c.date);
    }
    // French and English labels map to the same five codes. An unknown label yields nothing, not a
    // default status.
    const struct {
        const char* cell;
        std::optional<QString> status;
    } statuses[] = {{"Déjà lu", s("read")},       {"currently-reading", s("reading")}, {"to-read", s("to_read")},
                    {"À lire", s("to_read")},     {"Abandonné", s("abandoned")},       {"Liste d'envies", s("wanting")},
                    {"Pense-bête", s("wanting")}, {"DNF", s("abandoned")},             {"maybe", std::nullopt}};
    for (const auto& c : statuses) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(parseReadingStatus(s(c.cell)), c.status);
    }
}

// A comma marks the surname explicitly; without one, the first word is taken as the surname, along
// with any particles before it ("de La Roche", "Le Bris"). That is why "Garcia Lopez Maria" moves
// only "Garcia". Semicolons separate authors, who are rejoined with commas, and a dangling "&"
// disappears.
TEST(ImportFormat, AuthorsGivenNameFirst) {
    const struct {
        const char* cell;
        const char* expected;
    } cases[] = {{"Dupont, Anne", "Anne Dupont"},
                 {"Morel Paul", "Paul Morel"},
                 {"Lenoir Jeanne de", "Jeanne de Lenoir"},
                 {"de La Roche Marc", "Marc de La Roche"},
                 {"Le Bris Anna K.", "Anna K. Le Bris"},
                 {"Garcia Lopez Maria", "Lopez Maria Garcia"},
                 {"Morel Paul; Vidal Ines", "Paul Morel, Ines Vidal"},
                 {"Platon", "Platon"},
                 {"Morel Paul & ; Vidal Ines", "Paul Morel, Ines Vidal"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(givenNameFirst(QString::fromUtf8(c.cell)), QString::fromUtf8(c.expected));
    }
}

TEST(ImportFormat, RecordsFieldsAndDelimiter) {
    EXPECT_EQ(detectCsvDelimiter(QStringLiteral("Titre;Auteur;ISBN")), QStringLiteral(";"));
    // One semicolon against one comma is a tie, which the comma wins; it is also the answer when
    // no delimiter appears.
    EXPECT_EQ(detectCsvDelimiter(QStringLiteral("a;b,c")), QStringLiteral(","));
    EXPECT_EQ(detectCsvDelimiter(QStringLiteral("a\tb\tc,d")), QStringLiteral("\t"));
    EXPECT_EQ(detectCsvDelimiter(QStringLiteral("title")), QStringLiteral(","));

    EXPECT_EQ(parseCsvLine(QStringLiteral("a,\"x\"\"y\",c"), QStringLiteral(",")),
              (QStringList{QStringLiteral("a"), QStringLiteral("x\"y"), QStringLiteral("c")}));
    // An empty line still has one empty field, so the result is never an empty list here.
    EXPECT_EQ(parseCsvLine(QString(), QStringLiteral(",")), QStringList{QString()});
    EXPECT_EQ(parseCsvLine(QStringLiteral(" a ;\"b;c\""), QStringLiteral(";")),
              (QStringList{QStringLiteral(" a "), QStringLiteral("b;c")}));

    // Line feeds inside quotes stay in the record, blank or whitespace-only lines are dropped, and
    // the carriage return before a line feed is left on the record.
    EXPECT_EQ(splitCsvRecords(QStringLiteral("h\n\"one\ntwo\nthree\",x\r\n\n  \nlast")),
              (QStringList{QStringLiteral("h"), QStringLiteral("\"one\ntwo\nthree\",x\r"), QStringLiteral("last")}));
    // A quote never closed swallows 8 line feeds; the 9th ends the record.
    QString open = QStringLiteral("\"open");
    for (int i = 1; i <= 10; ++i) open += QStringLiteral("\nl") + QString::number(i);
    const QStringList records = splitCsvRecords(open);
    // Fatal on mismatch, because the next lines index into the list.
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].count(QLatin1Char('\n')), 8);
    EXPECT_EQ(records[1], QStringLiteral("l9"));
    EXPECT_EQ(records[2], QStringLiteral("l10"));

    // Fed in pieces, the splitter finds the same records.
    QStringList pieces;
    CsvRecordSplitter splitter([&](const QString& r) { pieces << r; });
    const QString text = QStringLiteral("a,\"b\nc\"\nd\n");
    // The one-character view points at the loop variable, so it is valid only during that feed
    // call. This feeding also separates each quote from its neighbours.
    for (const QChar ch : text) splitter.feed(QStringView(&ch, 1));
    // Must follow the last feed. The text ends with a line feed, so finishing must not add an
    // empty record.
    splitter.finish();
    EXPECT_EQ(pieces, splitCsvRecords(text));
}

// Finders return a zero-based index, or -1 when no header matches. Matching ignores case and
// surrounding spaces.
TEST(ImportFormat, ColumnFinders) {
    const auto h = [](std::initializer_list<const char*> names) {
        QStringList out;
        for (const char* n : names) out << QString::fromUtf8(n);
        return out;
    };
    EXPECT_EQ(findIsbnColumn(h({"ISBN", "ISBN13", "EAN"})), 1);
    EXPECT_EQ(findIsbnColumn(h({"Code", "EAN13"})), 1);
    EXPECT_EQ(findIsbnColumn(h({"Code", "Titre"})), -1);
    EXPECT_EQ(findAuthorColumn(h({"Titre", "Auteur", "ISBN"})), 1);
    EXPECT_EQ(findAuthorColumn(h({"Title", "Main Authors"})), 1);
    EXPECT_EQ(findAuthorColumn(h({"Title"})), -1);
    // The alias order decides, not the column order.
    EXPECT_EQ(findRatingColumn(h({"Rating", "My Rating"})), 1);
    EXPECT_EQ(findReadingStatusColumn(h({"Status", "Exclusive Shelf"})), 1);
    EXPECT_EQ(findFinishedDateColumn(h({"Date Read"})), 0);
    EXPECT_EQ(findStartedDateColumn(h({" Date Started "})), 0);
}

TEST(ImportFormat, SourcesAndReadingColumns) {
    const QStringList goodreads = {QStringLiteral("title"), QStringLiteral("my rating"),
                                   QStringLiteral("exclusive shelf"), QStringLiteral("date read"),
                                   QStringLiteral("date started")};
    EXPECT_EQ(ImportSource::detect(goodreads).id, QStringLiteral("goodreads"));
    const ReadingColumns g = ReadingColumns::resolve(goodreads, [](int) { return QList<std::optional<QString>>{}; });
    EXPECT_EQ(g.ratingScale, 5);
    EXPECT_EQ(g.finishedColumn, 3);
    EXPECT_EQ(g.startedColumn, 4);

    const QStringList babelio = {QStringLiteral("titre"), QStringLiteral("note babelio"), QStringLiteral("note"),
                                 QStringLiteral("date de lecture")};
    const ImportSource b = ImportSource::detect(babelio);
    EXPECT_EQ(b.id, QStringLiteral("babelio"));
    EXPECT_EQ(b.authorOrder, AuthorOrder::surnameFirst);
    // "date de lecture" is not accepted as a finished date for this source, hence -1.
    const ReadingColumns bc = ReadingColumns::resolve(babelio, [](int) { return QList<std::optional<QString>>{}; });
    EXPECT_EQ(bc.finishedColumn, -1);
    EXPECT_EQ(bc.ratingScale, 5);

    const QStringList generic = {QStringLiteral("title"), QStringLiteral("rating"), QStringLiteral("status"),
                                 QStringLiteral("finished")};
    // The callback supplies a column's cells for guessing the scale. The values 8 and 6 in column
    // 1 exceed 5, so the scale becomes 10.
    const ReadingColumns c = ReadingColumns::resolve(generic, [](int column) {
        return column == 1 ? QList<std::optional<QString>>{s("8"), s("6")} : QList<std::optional<QString>>{};
    });
    EXPECT_EQ(c.ratingScale, 10);
    const QStringList row = {QStringLiteral("T"), QStringLiteral("8"), QStringLiteral("à lire"),
                             QStringLiteral("2024-01-02")};
    // The bounds check matters because a column that was not found has index -1; here no header
    // gives a start date.
    const ReadingValues v = c.read([&](int i) -> std::optional<QString> {
        if (i < 0 || i >= row.size()) return std::nullopt;
        return row[i];
    });
    EXPECT_EQ(v.status, s("read"));  // a finished date turns "to_read" into "read"
    // Stays 8 only because the inferred scale is 10; on a scale of 5 it would be out of range and
    // dropped.
    EXPECT_EQ(v.rating, 8);
    EXPECT_EQ(v.finishedAt, s("2024-01-02T00:00:00.000"));
    EXPECT_FALSE(v.startedAt);
}

TEST(ImportFormat, DecodingWithBomAndWindows1252) {
    EXPECT_EQ(decodeImportText(QByteArray("\xEF\xBB\xBFTitre;Auteur")), QStringLiteral("Titre;Auteur"));
    // 0xE9 followed by a space is invalid UTF-8, so the bytes are read as Windows-1252, where 0x92
    // is a curly apostrophe. The literal is split because the hex escape would otherwise absorb
    // the "a" of "ami".
    EXPECT_EQ(decodeImportText(QByteArray("caf\xE9 l\x92" "ami")), QStringLiteral("café l’ami"));
    // Windows-1252 assigns no character to these bytes; they map to the code points of the same
    // value.
    EXPECT_EQ(decodeImportText(QByteArray("\x81\x8D")), QString(QChar(0x81)) + QChar(0x8D));
    EXPECT_EQ(decodeImportText(QByteArray("caf\xC3\xA9")), QStringLiteral("café"));

    // The file reader gives the same text, whatever the piece boundaries.
    QTemporaryDir dir;
    // Sizes place the telling bytes around 1 MiB marks: the second file has 1,048,575 letters, so
    // its two-byte "é" straddles the mark, and the third turns invalid only after a full MiB. The
    // last ends in the middle of a sequence, which makes it not UTF-8.
    const struct {
        QByteArray bytes;
        bool utf8;
    } files[] = {{QByteArray("\xEF\xBB\xBF") + QByteArray(3 << 20, 'a') + "\xC3\xA9", true},
                 {QByteArray((1 << 20) - 1, 'b') + "\xC3\xA9" + "x", true},
                 {QByteArray(1 << 20, 'c') + "\xE9", false},
                 {QByteArray("ok\xC3"), false}};
    int i = 0;
    for (const auto& f : files) {
        SCOPED_TRACE(i);
        const QString path = dir.filePath(QString::number(i++));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(f.bytes);
        // Closing flushes the buffered bytes to disk before the reader opens the same path.
        out.close();
        const ImportTextFile file(path);
        EXPECT_EQ(file.isUtf8(), f.utf8);
        QString text;
        auto cursor = file.open();
        while (const auto piece = cursor.next()) text += *piece;
        EXPECT_EQ(text, decodeImportText(f.bytes));
    }
}

TEST(ImportFormat, CleanText) {
    EXPECT_EQ(cleanImportedText(std::nullopt), QString());
    EXPECT_EQ(cleanImportedText(s("  a \t b\n c  ")), QStringLiteral("a b c"));
    // The cut at 4 leaves "abc " and the trailing space is then removed, so the result can be
    // shorter than the limit.
    EXPECT_EQ(cleanImportedText(s("abc def"), 4), QStringLiteral("abc"));
    // Cut by code points: a character outside the BMP stays whole.
    EXPECT_EQ(cleanImportedText(QStringLiteral("a😀b😀c"), 3), QStringLiteral("a😀b"));
}

}  // namespace
