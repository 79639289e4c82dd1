/*
 * Turns an uploaded file into books handed one by one to the caller's ImportTarget, and answers
 * with a status and a JSON body of counts or of an error. importSpreadsheet picks the workbook or
 * the CSV path by file name. Both paths settle the columns from the header, create missing
 * shelves, then pass each data row through readRow and importRow, so the two formats differ only
 * in how a cell or a yes is read. Columns must be settled and the title column found before
 * anything is stored. A bad row is counted as skipped and the loop goes on, while a failure
 * outside the rows ends the import and becomes a 400 or 500 answer.
 */
#include "spreadsheet_import.h"

#include <set>
#include <utility>

#include "import_format.h"
#include "xlsx/xlsx_sheet.h"

namespace core::import_format {

using nlohmann::json;
using xlsx::readFirstSheet;
using xlsx::XlsxRowValues;
using xlsx::XlsxValue;

namespace {

ImportAnswer error(int status, const std::string& text) { return {status, json{{"error", text}}}; }

// The leftmost matching header wins, and -1 stands for no such column throughout these functions.
int firstWhere(const std::vector<std::string>& h, const std::function<bool(const std::string&)>& match) {
    for (size_t i = 0; i < h.size(); ++i) {
        if (match(h[i])) return static_cast<int>(i);
    }
    return -1;
}

// Matches inside the header as well, so "book title" satisfies "title"; isOneOf below needs the
// whole header to be equal.
bool has(const std::string& h, std::initializer_list<const char*> parts) {
    for (const char* p : parts) {
        if (h.find(p) != std::string::npos) return true;
    }
    return false;
}

bool isOneOf(const std::string& h, std::initializer_list<const char*> names) {
    for (const char* n : names) {
        if (h == n) return true;
    }
    return false;
}

// Counts the length a UTF-16 string would have without converting. Continuation bytes (10xxxxxx)
// add nothing, a lead byte of 0xF0 or more starts a character that needs a surrogate pair and adds
// 2, and other bytes add 1. So "é" (C3 A9) counts 1 and an emoji of four bytes counts 2.
size_t utf16Units(const std::string& s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) n += b >= 0xF0 ? 2 : 1;
    }
    return n;
}

Cell nonEmpty(const std::string& s) {
    if (s.empty()) return std::nullopt;
    return s;
}

// A cell the import cannot read (too long, a number out of range): its row is skipped.
class BadCell final : public std::runtime_error {
public:
    // The text does not reach the answer: rows are read inside importRow, which catches this and
    // only counts the row.
    BadCell() : std::runtime_error("a cell is too long") {}
};

// The columns of one file, from its normalised header unless the user chose them.
struct RowColumns {
    // An index of -1 is carried on to the cell readers, which answer none for it, so optional
    // columns need no test of their own in readRow.
    int title = -1, author = -1, isbn = -1, publisher = -1, year = -1, shelf = -1, notes = -1;
    int wish = -1, own = -1, reading = -1, read = -1;
    Source source;
    ReadingColumns readingColumns;
    // The own column is left out because it says nothing about the reading status; the other three
    // each decide one.
    bool hasFlags() const { return wish >= 0 || reading >= 0 || read >= 0; }
};

// Works in layers: guesses from the header first, then the user's choices over them. headers must
// already be normalised, since the names compared here are lower case. readingColumns is left at
// its defaults, because resolving it needs cell values as well; the caller must do that before
// reading rows.
RowColumns findColumns(const std::vector<std::string>& headers, const ColumnChoice& choice) {
    const int width = static_cast<int>(headers.size());
    RowColumns c;
    c.title = firstWhere(headers, [](const std::string& h) { return h == "book_title" || has(h, {"title", "titre"}); });
    c.author = findAuthorColumn(headers);
    // A chosen index outside the header is ignored and the header search is used instead. An
    // "isbn" entry in choice.columns is applied later and so wins over this one.
    c.isbn = choice.isbnColumnIndex && *choice.isbnColumnIndex >= 0 && *choice.isbnColumnIndex < width
                 ? *choice.isbnColumnIndex
                 : findIsbnColumn(headers);
    c.publisher = firstWhere(headers, [](const std::string& h) { return has(h, {"publisher", "editeur", "éditeur"}); });
    // The precise names are tried over the whole header before the loose ones. With "year read" at
    // 0 and "year published" at 1 this gives 1, where a single loose search would stop at 0.
    c.year = firstWhere(headers, [](const std::string& h) { return h == "year published" || h == "original publication year"; });
    if (c.year < 0) {
        c.year = firstWhere(headers, [](const std::string& h) {
            return has(h, {"year", "année", "annee"}) || h == "date de publication" || h == "publication date";
        });
    }
    // Whole names only, so a header such as "exclusive shelf" is not taken for the shelf column.
    c.shelf = firstWhere(headers, [](const std::string& h) {
        return isOneOf(h, {"shelf", "shelves", "étagère", "étagères", "etagere", "etageres"});
    });
    c.notes = firstWhere(headers, [](const std::string& h) {
        return isOneOf(h, {"notes", "my notes", "private notes", "comments", "commentaire", "commentaires"});
    });
    const auto exact = [&](const char* name) { return firstWhere(headers, [name](const std::string& h) { return h == name; }); };
    c.wish = exact("wish");
    c.own = exact("own");
    c.reading = exact("reading");
    c.read = exact("read");
    // Maps the field names a choice may use to the members they set. The pointers lead into the
    // local c, so the map must not outlive this function.
    const std::map<std::string, int*> fieldColumns = {{"title", &c.title},         {"author", &c.author}, {"isbn", &c.isbn},
                                               {"publisher", &c.publisher}, {"year", &c.year},     {"shelf", &c.shelf},
                                               {"notes", &c.notes}};
    for (const auto& [field, position] : choice.columns) {
        const auto slot = fieldColumns.find(field);
        if (slot == fieldColumns.end()) continue;
        // -1 is the user's way to say the file has no such column, and it clears the guess. Any
        // other position outside 0 to width - 1 leaves the guess as it was.
        if (position == -1) *slot->second = -1;
        if (position >= 0 && position < width) *slot->second = position;
    }
    c.source = detectSource(headers);
    return c;
}

// The trimmed non-empty header texts (at most 30, long ones cut) and their positions.
json headerColumns(const std::vector<std::string>& headers) {
    // Two parallel arrays, since skipping blank headers breaks the numbering: "Title", "", "ISBN"
    // gives columns ["Title","ISBN"] and positions [0,2]. The positions are in the numbering
    // findColumns expects back in a choice. The limit of 30 counts kept headers, not blank ones.
    json columns = json::array(), positions = json::array();
    for (size_t i = 0; i < headers.size() && columns.size() < 30; ++i) {
        std::string h = trim(headers[i]);
        if (h.empty()) continue;
        // A header of 40 units is shown whole; from 41 on it is cut and marked with dots.
        if (utf16Units(h) > 40) h = cleanImportedText(h, 40) + "...";
        columns.push_back(h);
        positions.push_back(i);
    }
    return json{{"columns", columns}, {"column_positions", positions}};
}

ImportAnswer isbnColumnMissing(const std::vector<std::string>& headers) {
    json body = headerColumns(headers);
    // A fixed code rather than a sentence, unlike the title error, which carries a readable text
    // in the same field.
    body["error"] = "isbn_column_missing";
    return {400, body};
}

// A header without a title column: the columns to choose from, with those the header names.
ImportAnswer titleColumnMissing(const std::string& text, const std::vector<std::string>& headers, const RowColumns& c) {
    json body = headerColumns(headers);
    body["error"] = text;
    body["missing_column"] = "title";
    json detected = json::object();
    const std::pair<const char*, int> found[] = {{"author", c.author}, {"isbn", c.isbn},   {"publisher", c.publisher},
                                                 {"year", c.year},     {"shelf", c.shelf}, {"notes", c.notes}};
    // Positions here use the same numbering as column_positions, blank headers included. Fields
    // that were not found are left out instead of being sent as -1.
    for (const auto& [field, position] : found) {
        if (position >= 0) detected[field] = position;
    }
    body["detected_columns"] = detected;
    return {400, body};
}

// A text cell of the row; too long, it spoils the row.
Cell textCell(const std::function<Cell(int)>& cell, int column) {
    Cell value = cell(column);
    // Tested on the raw cell, before cleaning cuts it to a length, so a huge cell is refused
    // rather than shortened into a plausible value.
    if (overlong(value, kMaxTextCellBytes)) throw BadCell();
    return value;
}

// A book ready to store, with the facts importRow needs for its counts. The note travels beside
// the book because storeBook takes it as a separate argument.
struct RowBook {
    corewire::CoreBook book;
    Cell note;
    bool withIsbn = false, rejectedIsbn = false, withReading = false;
};

// One row's book, the same for every format: `cell` gives a column's trimmed text (none when
// empty), `flag` whether a column holds a yes. None for a row without a title; throws BadCell
// for a cell that cannot be read.
std::optional<RowBook> readRow(const RowColumns& c, const std::function<Cell(int)>& cell,
                               const std::function<bool(int)>& flag) {
    const std::string title = cleanImportedText(textCell(cell, c.title), 255);
    if (title.empty()) return std::nullopt;
    // Without an ISBN column the default IsbnCell is neither bad nor rejected, so the row goes on
    // with no ISBN.
    const IsbnCell isbn = c.isbn >= 0 ? cleanImportedIsbn(cell(c.isbn)) : IsbnCell{};
    const ReadingValues values = c.readingColumns.read(cell);
    const Cell year = cell(c.year);
    // These checks come before the book is built, so one unreadable value drops the whole row
    // instead of storing a book with that value missing.
    if (isbn.bad || values.bad || overlong(year, kMaxValueCellBytes)) throw BadCell();
    const bool wish = flag(c.wish), own = flag(c.own), readingFlag = flag(c.reading), read = flag(c.read);
    Cell status = values.status;
    // When the file has any of these flag columns they replace the status column entirely. Wish
    // beats read and read beats reading: a row with yes in both read and reading becomes "read",
    // and one with no yes at all becomes "to_read".
    if (c.hasFlags()) status = wish ? "wanting" : read ? "read" : readingFlag ? "reading" : "to_read";
    RowBook row;
    // The second argument is true for a yes in own, or when the row is not a wish and its status
    // is not "wanting". A row with no status therefore gives true, and one with both wish and own
    // gives true while its status stays "wanting".
    row.book = corewire::makeCoreBook(title, own || (!wish && status != "wanting"), false);
    std::string author = cleanImportedText(textCell(cell, c.author), 500);
    if (!author.empty() && c.source.surnameFirst) author = givenNameFirst(author);
    row.book.author = nonEmpty(author);
    row.book.isbn = isbn.isbn;
    row.book.publisher = nonEmpty(cleanImportedText(textCell(cell, c.publisher), 255));
    // A year cell without a usable year leaves the field unset and does not cost the row.
    if (const auto y = parsePublicationYear(year)) row.book.publicationYear = *y;
    row.book.readingStatus = status;
    if (values.rating) row.book.userRating = *values.rating;
    row.book.finishedReadingAt = values.finishedAt;
    row.book.startedReadingAt = values.startedAt;
    // The shelf is kept as a one-element JSON array, so SF is stored as ["SF"]. It is the trimmed
    // cell as it stands, without cleanImportedText, so it has the same spelling as the names
    // collected for createShelves.
    if (const Cell shelf = textCell(cell, c.shelf)) row.book.subjects = json::array({*shelf}).dump();
    row.note = textCell(cell, c.notes);
    row.withIsbn = isbn.isbn.has_value();
    row.rejectedIsbn = isbn.rejected;
    // Looks at the status read from its own column, not at the one derived from the flags, and a
    // row with dates alone does not count.
    row.withReading = values.status || values.rating;
    return row;
}

// A row given to importRow raises one of imported, completed or skipped. withIsbn, rejected and
// withReading rise only along with imported, so they describe new books, not completed ones.
struct Counts {
    int imported = 0, completed = 0, skipped = 0, withIsbn = 0, rejected = 0, withReading = 0, shelvesCreated = 0;
};

// Reads one row and stores its book; a row that cannot be read or stored, or that brings
// nothing new to the book with its ISBN, is skipped.
void importRow(const std::function<std::optional<RowBook>()>& read, const ImportTarget& target, Counts& n) {
    try {
        const std::optional<RowBook> row = read();
        if (!row) {
            ++n.skipped;
            return;
        }
        switch (target.storeBook(row->book, row->note)) {
        case ImportedBookOutcome::added:
            ++n.imported;
            if (row->withIsbn) ++n.withIsbn;
            if (row->rejectedIsbn) ++n.rejected;
            if (row->withReading) ++n.withReading;
            break;
        case ImportedBookOutcome::completed:
            ++n.completed;
            break;
        case ImportedBookOutcome::unchanged:
            ++n.skipped;
            break;
        }
    } catch (const std::exception&) {
        ++n.skipped;
    }
}

// The shelves the rows name that the library lacks, made before the first book names them.
void createShelves(const std::vector<std::string>& wanted, const ImportTarget& target, Counts& n) {
    // Both callbacks are needed: without the list of existing names there is no way to tell which
    // shelves are missing.
    if (wanted.empty() || !target.shelfNames || !target.createShelf) return;
    try {
        // Names are compared in normalised form and each new one is added, so "Fantasy" followed
        // by "fantasy " creates one shelf, under the first spelling.
        std::set<std::string> known;
        for (const auto& name : target.shelfNames()) known.insert(normaliseHeader(name));
        for (const auto& name : wanted) {
            if (known.count(normaliseHeader(name))) continue;
            // One shelf that fails does not stop the others, and its name stays out of known, so a
            // later spelling of it is tried again. If listing the names fails, the outer try gives
            // up on shelves and the books are still imported.
            try {
                target.createShelf(name);
                known.insert(normaliseHeader(name));
                ++n.shelvesCreated;
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
    }
}

json countsBody(const Counts& n, const std::string& message) {
    return json{{"imported", n.imported},        {"completed", n.completed},       {"skipped", n.skipped},
                {"with_isbn", n.withIsbn},       {"rejected_isbn", n.rejected},    {"with_reading", n.withReading},
                {"shelves_created", n.shelvesCreated}, {"message", message}};
}

// Any other text, blank included, counts as no; the comparison ignores case and outer spaces.
bool yes(const std::string& text) {
    const std::string t = normaliseHeader(text);
    return t == "true" || t == "vrai" || t == "1" || t == "yes" || t == "oui";
}

ImportAnswer importCsv(const std::string& bytes, bool allowMissingIsbn, const ColumnChoice& choice,
                       const ImportTarget& target) {
    const std::string text = decodeImportText(bytes);
    // The records are read one at a time, never all held: a first pass finds the header and
    // counts them against the same bound as a workbook's rows.
    std::optional<std::string> header;
    int records = 0;
    forEachCsvRecord(text, [&](const std::string& r) {
        if (!header) header = r;
        // Stops one record past the bound, which is enough to know the file is too long without
        // scanning the rest. The header is counted too, so a bound of N allows N - 1 data rows.
        return ++records <= xlsx::kMaxSheetRows;
    });
    if (!header) return error(400, "Empty file");
    if (records > xlsx::kMaxSheetRows) {
        throw ImportRefused("CSV file has more than " + std::to_string(xlsx::kMaxSheetRows) + " rows: refused");
    }
    // Decided from the header alone and then used for every row.
    const char delimiter = detectCsvDelimiter(*header);
    // raw keeps the original spelling for the error answers, headers the normalised form for
    // matching; both have the same positions.
    const std::vector<std::string> raw = parseCsvLine(*header, delimiter);
    std::vector<std::string> headers;
    for (const auto& h : raw) headers.push_back(normaliseHeader(h));
    RowColumns columns = findColumns(headers, choice);
    if (columns.title < 0) {
        return titleColumnMissing("Title column not found. Make sure CSV has a \"Title\" header.", raw, columns);
    }
    if (columns.isbn < 0 && !allowMissingIsbn) return isbnColumnMissing(raw);

    // Each data row's fields, in file order, until `row` answers false.
    const auto forEachRow = [&](const std::function<bool(const std::vector<std::string>&)>& row) {
        bool first = true;
        // The first record is the header: exchange gives true once, which skips the parsing and
        // lets the pass go on. Every pass splits the text again, the price of not holding the
        // rows.
        forEachCsvRecord(text, [&](const std::string& r) { return std::exchange(first, false) || row(parseCsvLine(r, delimiter)); });
    };
    const auto fieldOf = [](const std::vector<std::string>& fields, int column) -> Cell {
        // A row may have fewer fields than the header; its missing ones read as none.
        if (column < 0 || column >= static_cast<int>(fields.size())) return std::nullopt;
        return nonEmpty(trim(fields[column]));
    };
    columns.readingColumns = ReadingColumns::resolve(
        headers,
        [&](int column) {
            // Only a rating above 5 changes the scale, so the first such cell decides for all.
            std::vector<Cell> deciding;
            forEachRow([&](const std::vector<std::string>& r) {
                if (column < static_cast<int>(r.size()) && inferRatingScale({Cell(r[column])}) == 10) {
                    deciding.emplace_back(r[column]);
                }
                // Ends the pass at the first deciding cell, so at most one value is returned: for
                // 4, 5, 8, 3 it stops at 8. An empty result means no cell alone pointed to a scale
                // of 10.
                return deciding.empty();
            });
            return deciding;
        },
        columns.source);

    Counts n;
    if (columns.shelf >= 0) {
        std::vector<std::string> wanted;
        std::set<std::string> seen;
        forEachRow([&](const std::vector<std::string>& fields) {
            const Cell shelf = fieldOf(fields, columns.shelf);
            // Overlong names are left out because readRow refuses their rows anyway. seen only
            // drops exact repeats; createShelves does the looser comparison.
            if (shelf && !overlong(shelf, kMaxTextCellBytes) && seen.insert(*shelf).second) wanted.push_back(*shelf);
            return true;
        });
        createShelves(wanted, target, n);
    }
    forEachRow([&](const std::vector<std::string>& fields) {
        const auto cell = [&](int column) { return fieldOf(fields, column); };
        const auto flag = [&](int column) {
            const Cell t = fieldOf(fields, column);
            // An overlong flag cell counts as no here, whereas in a workbook it spoils the row.
            // The length test must come after the test for a value and before yes.
            return t && !overlong(t, kMaxValueCellBytes) && yes(*t);
        };
        importRow([&] { return readRow(columns, cell, flag); }, target, n);
        return true;
    });
    json body = countsBody(n, "Import successful");
    body["source"] = columns.source.id;
    return {200, body};
}

// A text cell of a workbook row, trimmed, "null" counting as none; a cell the reader left out
// for its length is a bad cell.
Cell cellText(const XlsxRowValues& row, int index) {
    if (index < 0 || index >= static_cast<int>(row.size())) return std::nullopt;
    // Tested before emptiness, since a cell whose text was left out could otherwise pass for a
    // blank one.
    if (row[index].overlong) throw BadCell();
    if (row[index].empty()) return std::nullopt;
    const std::string t = trim(row[index].valueText());
    if (t.empty() || t == "null") return std::nullopt;
    return t;
}

// The same where a bad cell only counts as no value (the passes over a whole column).
Cell cellTextOrNone(const XlsxRowValues& row, int index) {
    // Needed because the passes over a column run outside importRow: a BadCell thrown there would
    // end the whole import instead of skipping one row.
    if (index >= 0 && index < static_cast<int>(row.size()) && row[index].overlong) return std::nullopt;
    return cellText(row, index);
}

// Typed cells are judged by value, so the number 1 is yes and 2 is no; the remaining types go
// through the same words as a CSV cell. An overlong cell throws, so this may only be called while
// importRow is reading a row.
bool flag(const XlsxRowValues& row, int index) {
    if (index >= 0 && index < static_cast<int>(row.size()) && row[index].overlong) throw BadCell();
    if (index < 0 || index >= static_cast<int>(row.size()) || row[index].empty()) return false;
    const XlsxValue& c = row[index];
    switch (c.type) {
    case XlsxValue::Type::Boolean:
        return c.boolean;
    case XlsxValue::Type::Integer:
        return c.integer == 1;
    case XlsxValue::Type::Decimal:
        return c.decimal == 1.0;
    default:
        return yes(c.valueText());
    }
}

ImportAnswer importXlsx(const std::string& bytes, bool allowMissingIsbn, const ColumnChoice& choice,
                        const ImportTarget& target) {
    // Unlike the CSV path, the whole sheet is held in memory, so the later passes simply walk it
    // from index 1, past the header.
    const std::vector<XlsxRowValues> sheet = readFirstSheet(bytes);
    if (sheet.empty()) return error(400, "Empty XLSX file or no sheets found");
    std::vector<std::string> texts, headers;
    for (const auto& c : sheet.front()) {
        texts.push_back(trim(c.valueText()));
        headers.push_back(normaliseHeader(texts.back()));
    }
    RowColumns columns = findColumns(headers, choice);
    columns.readingColumns = ReadingColumns::resolve(
        headers,
        [&](int column) {
            std::vector<Cell> values;
            // Blank and overlong cells stay in the list as none, giving one entry for each data
            // row.
            for (size_t i = 1; i < sheet.size(); ++i) values.push_back(cellTextOrNone(sheet[i], column));
            return values;
        },
        columns.source);
    if (columns.title < 0) {
        return titleColumnMissing("Title column not found. Expected \"book_title\" or \"Title\" column.", texts, columns);
    }
    if (columns.isbn < 0 && !allowMissingIsbn) return isbnColumnMissing(texts);

    Counts n;
    if (columns.shelf >= 0) {
        std::vector<std::string> wanted;
        std::set<std::string> seen;
        for (size_t i = 1; i < sheet.size(); ++i) {
            const Cell s = cellTextOrNone(sheet[i], columns.shelf);
            if (s && seen.insert(*s).second) wanted.push_back(*s);
        }
        createShelves(wanted, target, n);
    }
    for (size_t index = 1; index < sheet.size(); ++index) {
        const XlsxRowValues& row = sheet[index];
        // A row with no cells at all is passed over without being counted; one with cells but no
        // title is counted as skipped.
        if (row.empty()) continue;
        const auto cell = [&](int column) { return cellText(row, column); };
        const auto yesFlag = [&](int column) { return flag(row, column); };
        importRow([&] { return readRow(columns, cell, yesFlag); }, target, n);
    }
    const std::string message = n.shelvesCreated == 0 ? "XLSX import successful"
                                                      : "XLSX import successful (" + std::to_string(n.shelvesCreated) +
                                                            " shelves created)";
    json body = countsBody(n, message);
    body["source"] = columns.source.id;
    return {200, body};
}

}  // namespace

ImportAnswer importSpreadsheet(const std::string& filename, const std::string& bytes, bool allowMissingIsbn,
                               const ColumnChoice& choice, const ImportTarget& target) {
    std::string lowerName = filename;
    // The cast to unsigned char matters: tolower is undefined for negative values, which bytes of
    // a non-ASCII name can have where char is signed.
    for (char& c : lowerName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The size test comes first because size() - 5 would wrap around on a shorter name.
    // "BOOKS.XLSX" is a workbook; any name without that ending, ".xls" included, is read as CSV.
    const bool workbook = lowerName.size() >= 5 && lowerName.compare(lowerName.size() - 5, 5, ".xlsx") == 0;
    const std::string prefix = workbook ? "XLSX import failed: " : "Import failed: ";
    try {
        return workbook ? importXlsx(bytes, allowMissingIsbn, choice, target)
                        : importCsv(bytes, allowMissingIsbn, choice, target);
    } catch (const xlsx::XlsxRefused& e) {
        // A file past a bound is the sender's to change, not a failure of the import.
        return error(400, prefix + e.what());
    } catch (const ImportRefused& e) {
        // Must stay ahead of the std::exception handler, which would also match ImportRefused and
        // turn the sender's 400 into a 500.
        return error(400, prefix + e.what());
    } catch (const std::exception& e) {
        return error(500, prefix + e.what());
    }
}

}  // namespace core::import_format
