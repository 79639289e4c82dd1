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

int firstWhere(const std::vector<std::string>& h, const std::function<bool(const std::string&)>& match) {
    for (size_t i = 0; i < h.size(); ++i) {
        if (match(h[i])) return static_cast<int>(i);
    }
    return -1;
}

bool has(const std::string& h, std::initializer_list<const char*> parts) {
    for (const char* p : parts) {
        if (h.find(p) != std::string::npos) return true;
    }
    return false;
}

int resolveIsbnColumn(const std::vector<std::string>& headers, std::optional<int> chosen) {
    if (chosen && *chosen >= 0 && *chosen < static_cast<int>(headers.size())) return *chosen;
    return findIsbnColumn(headers);
}

size_t utf16Units(const std::string& s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) n += b >= 0xF0 ? 2 : 1;
    }
    return n;
}

ImportAnswer isbnColumnMissing(const std::vector<std::string>& headers) {
    json columns = json::array(), positions = json::array();
    for (size_t i = 0; i < headers.size() && columns.size() < 30; ++i) {
        std::string h = trim(headers[i]);
        if (h.empty()) continue;
        if (utf16Units(h) > 40) h = cleanImportedText(h, 40).substr(0) + "...";
        columns.push_back(h);
        positions.push_back(i);
    }
    return {400, json{{"error", "isbn_column_missing"}, {"columns", columns}, {"column_positions", positions}}};
}

Cell nonEmpty(const std::string& s) {
    if (s.empty()) return std::nullopt;
    return s;
}

ImportAnswer importCsv(const std::string& bytes, bool allowMissingIsbn, std::optional<int> isbnColumnIndex,
                       const ImportTarget& target) {
    const std::string text = decodeImportText(bytes);
    // The records are read one at a time, never all held: a first pass finds the header and
    // counts them against the same bound as a workbook's rows.
    std::optional<std::string> header;
    int records = 0;
    forEachCsvRecord(text, [&](const std::string& r) {
        if (!header) header = r;
        return ++records <= xlsx::kMaxSheetRows;
    });
    if (!header) return error(400, "Empty file");
    if (records > xlsx::kMaxSheetRows) {
        throw ImportRefused("CSV file has more than " + std::to_string(xlsx::kMaxSheetRows) + " rows: refused");
    }
    const char delimiter = detectCsvDelimiter(*header);
    const std::vector<std::string> raw = parseCsvLine(*header, delimiter);
    std::vector<std::string> headers;
    for (const auto& h : raw) headers.push_back(normaliseHeader(h));
    const int titleCol = firstWhere(headers, [](const std::string& h) { return has(h, {"title", "titre"}); });
    const int authorCol = findAuthorColumn(headers);
    const int isbnCol = resolveIsbnColumn(headers, isbnColumnIndex);
    const int publisherCol =
        firstWhere(headers, [](const std::string& h) { return has(h, {"publisher", "editeur", "éditeur"}); });
    int yearCol = firstWhere(headers, [](const std::string& h) {
        return h == "year published" || h == "original publication year";
    });
    if (yearCol < 0) {
        yearCol = firstWhere(headers, [](const std::string& h) {
            return has(h, {"year", "année", "annee"}) || h == "date de publication" || h == "publication date";
        });
    }
    if (titleCol < 0) return error(400, "Title column not found. Make sure CSV has a \"Title\" header.");
    if (isbnCol < 0 && !allowMissingIsbn) return isbnColumnMissing(raw);

    // Each data row's fields, in file order, until `row` answers false.
    const auto forEachRow = [&](const std::function<bool(const std::vector<std::string>&)>& row) {
        bool first = true;
        forEachCsvRecord(text, [&](const std::string& r) { return std::exchange(first, false) || row(parseCsvLine(r, delimiter)); });
    };
    const Source source = detectSource(headers);
    const ReadingColumns reading = ReadingColumns::resolve(
        headers,
        [&](int column) {
            // Only a rating above 5 changes the scale, so the first such cell decides for all.
            std::vector<Cell> deciding;
            forEachRow([&](const std::vector<std::string>& r) {
                if (column < static_cast<int>(r.size()) && inferRatingScale({Cell(r[column])}) == 10) {
                    deciding.emplace_back(r[column]);
                }
                return deciding.empty();
            });
            return deciding;
        },
        source);

    int imported = 0, withIsbn = 0, rejected = 0, withReading = 0;
    const auto importRow = [&](const std::vector<std::string>& fields) {
        if (fields.empty()) return;
        const auto raw = [&](int column) -> Cell {
            if (column < 0 || column >= static_cast<int>(fields.size())) return std::nullopt;
            return fields[column];
        };
        // A bad cell leaves its row out, as a row that fails to be stored.
        if (overlong(raw(titleCol), kMaxTextCellBytes) || overlong(raw(authorCol), kMaxTextCellBytes) ||
            overlong(raw(publisherCol), kMaxTextCellBytes) || overlong(raw(yearCol), kMaxValueCellBytes)) {
            return;
        }
        if (titleCol < static_cast<int>(fields.size()) && cleanImportedText(fields[titleCol]).empty()) return;
        try {
            const auto cell = [&](int column) -> Cell {
                if (column < 0 || column >= static_cast<int>(fields.size())) return std::nullopt;
                return nonEmpty(trim(fields[column]));
            };
            const IsbnCell isbn = isbnCol >= 0 ? cleanImportedIsbn(cell(isbnCol)) : IsbnCell{};
            const ReadingValues values = reading.read(cell);
            if (isbn.bad || values.bad) return;
            const std::string title = titleCol < static_cast<int>(fields.size()) ? cleanImportedText(fields[titleCol], 255)
                                                                                  : std::string("Unknown");
            corewire::CoreBook book = corewire::makeCoreBook(title, values.status != "wanting", false);
            if (authorCol >= 0) {
                std::string a = cleanImportedText(cell(authorCol), 500);
                if (!a.empty() && source.surnameFirst) a = givenNameFirst(a);
                book.author = nonEmpty(a);
            }
            if (publisherCol >= 0) book.publisher = nonEmpty(cleanImportedText(cell(publisherCol), 255));
            if (yearCol >= 0 && yearCol < static_cast<int>(fields.size())) {
                if (const auto y = parsePublicationYear(fields[yearCol])) book.publicationYear = *y;
            }
            book.isbn = isbn.isbn;
            book.readingStatus = values.status;
            if (values.rating) book.userRating = *values.rating;
            book.finishedReadingAt = values.finishedAt;
            book.startedReadingAt = values.startedAt;
            target.createBook(book);
            ++imported;
            if (isbn.isbn) ++withIsbn;
            if (isbn.rejected) ++rejected;
            if (values.status || values.rating) ++withReading;
        } catch (const std::exception&) {
            // The row is left out of every count; the next one follows.
        }
    };
    forEachRow([&](const std::vector<std::string>& fields) {
        importRow(fields);
        return true;
    });
    return {200, json{{"imported", imported},
                      {"with_isbn", withIsbn},
                      {"rejected_isbn", rejected},
                      {"with_reading", withReading},
                      {"source", source.id},
                      {"message", "Import successful"}}};
}

class BadCell final : public std::runtime_error {
public:
    BadCell() : std::runtime_error("a cell is too long") {}
};

// A text cell the reader left out for its length is a bad cell: its row is skipped.
Cell cellText(const XlsxRowValues& row, int index) {
    if (index < 0 || index >= static_cast<int>(row.size())) return std::nullopt;
    if (row[index].overlong) throw BadCell();
    if (row[index].empty()) return std::nullopt;
    const std::string t = trim(row[index].valueText());
    if (t.empty() || t == "null") return std::nullopt;
    return t;
}

// The same where a bad cell only counts as no value (the passes over a whole column).
Cell cellTextOrNone(const XlsxRowValues& row, int index) {
    if (index >= 0 && index < static_cast<int>(row.size()) && row[index].overlong) return std::nullopt;
    return cellText(row, index);
}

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
    default: {
        const std::string t = normaliseHeader(c.valueText());
        return t == "true" || t == "vrai" || t == "1" || t == "yes" || t == "oui";
    }
    }
}

ImportAnswer importXlsx(const std::string& bytes, bool allowMissingIsbn, std::optional<int> isbnColumnIndex,
                        const ImportTarget& target) {
    const std::vector<XlsxRowValues> sheet = readFirstSheet(bytes);
    if (sheet.empty()) return error(400, "Empty XLSX file or no sheets found");
    std::vector<std::string> texts, headers;
    for (const auto& c : sheet.front()) {
        texts.push_back(trim(c.valueText()));
        headers.push_back(normaliseHeader(texts.back()));
    }
    const int titleCol =
        firstWhere(headers, [](const std::string& h) { return h == "book_title" || has(h, {"title", "titre"}); });
    const int authorCol = findAuthorColumn(headers);
    const int isbnCol = resolveIsbnColumn(headers, isbnColumnIndex);
    const auto exact = [&](const char* name) { return firstWhere(headers, [name](const std::string& h) { return h == name; }); };
    const int wishCol = exact("wish"), ownCol = exact("own"), readingCol = exact("reading"), readCol = exact("read"),
              shelvesCol = exact("shelves");
    const bool flags = wishCol >= 0 || readingCol >= 0 || readCol >= 0;
    const ReadingColumns reading = ReadingColumns::resolve(
        headers,
        [&](int column) {
            std::vector<Cell> values;
            for (size_t i = 1; i < sheet.size(); ++i) values.push_back(cellTextOrNone(sheet[i], column));
            return values;
        },
        detectSource(headers));
    if (titleCol < 0) return error(400, "Title column not found. Expected \"book_title\" or \"Title\" column.");
    if (isbnCol < 0 && !allowMissingIsbn) return isbnColumnMissing(texts);

    int shelvesCreated = 0;
    if (shelvesCol >= 0 && target.shelfNames && target.createShelf) {
        std::vector<std::string> wanted;
        std::set<std::string> seen;
        for (size_t i = 1; i < sheet.size(); ++i) {
            const Cell s = cellTextOrNone(sheet[i], shelvesCol);
            if (s && seen.insert(*s).second) wanted.push_back(*s);
        }
        if (!wanted.empty()) {
            try {
                std::set<std::string> known;
                for (const auto& n : target.shelfNames()) known.insert(normaliseHeader(n));
                for (const auto& name : wanted) {
                    if (known.count(normaliseHeader(name))) continue;
                    try {
                        target.createShelf(name);
                        known.insert(normaliseHeader(name));
                        ++shelvesCreated;
                    } catch (const std::exception&) {
                    }
                }
            } catch (const std::exception&) {
            }
        }
    }

    int imported = 0, withIsbn = 0, rejected = 0, skipped = 0;
    for (size_t index = 1; index < sheet.size(); ++index) {
        const XlsxRowValues& row = sheet[index];
        if (row.empty()) continue;
        try {
            const std::string title = cleanImportedText(cellText(row, titleCol), 255);
            if (title.empty()) {
                ++skipped;
                continue;
            }
            if (overlong(cellText(row, titleCol), kMaxTextCellBytes)) throw BadCell();
            const IsbnCell isbn = cleanImportedIsbn(cellText(row, isbnCol));
            const bool wish = flag(row, wishCol), own = flag(row, ownCol), readingFlag = flag(row, readingCol),
                       read = flag(row, readCol);
            const ReadingValues values = reading.read([&](int column) { return cellText(row, column); });
            if (isbn.bad || values.bad) throw BadCell();
            std::string status;
            if (flags || !values.status) {
                status = wish ? "wanting" : read ? "read" : readingFlag ? "reading" : "to_read";
            } else {
                status = *values.status;
            }
            const bool owned = own ? true : wish ? false : status != "wanting";
            corewire::CoreBook book = corewire::makeCoreBook(title, owned, false);
            const Cell author = cellText(row, authorCol);
            if (overlong(author, kMaxTextCellBytes)) throw BadCell();
            book.author = nonEmpty(cleanImportedText(author, 500));
            book.isbn = isbn.isbn;
            book.readingStatus = status;
            if (values.rating) book.userRating = *values.rating;
            const Cell shelf = cellText(row, shelvesCol);
            if (overlong(shelf, kMaxTextCellBytes)) throw BadCell();
            if (shelf) book.subjects = json::array({*shelf}).dump();
            book.finishedReadingAt = values.finishedAt;
            book.startedReadingAt = values.startedAt;
            target.createBook(book);
            ++imported;
            if (isbn.isbn) ++withIsbn;
            if (isbn.rejected) ++rejected;
        } catch (const std::exception&) {
            ++skipped;
        }
    }
    const std::string message = shelvesCreated == 0 ? "XLSX import successful"
                                                    : "XLSX import successful (" + std::to_string(shelvesCreated) +
                                                          " shelves created)";
    return {200, json{{"imported", imported},
                      {"with_isbn", withIsbn},
                      {"rejected_isbn", rejected},
                      {"skipped", skipped},
                      {"shelves_created", shelvesCreated},
                      {"message", message}}};
}

}  // namespace

ImportAnswer importSpreadsheet(const std::string& filename, const std::string& bytes, bool allowMissingIsbn,
                               std::optional<int> isbnColumnIndex, const ImportTarget& target) {
    std::string lowerName = filename;
    for (char& c : lowerName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool workbook = lowerName.size() >= 5 && lowerName.compare(lowerName.size() - 5, 5, ".xlsx") == 0;
    const std::string prefix = workbook ? "XLSX import failed: " : "Import failed: ";
    try {
        return workbook ? importXlsx(bytes, allowMissingIsbn, isbnColumnIndex, target)
                    : importCsv(bytes, allowMissingIsbn, isbnColumnIndex, target);
    } catch (const xlsx::XlsxRefused& e) {
        // A file past a bound is the sender's to change, not a failure of the import.
        return error(400, prefix + e.what());
    } catch (const ImportRefused& e) {
        return error(400, prefix + e.what());
    } catch (const std::exception& e) {
        return error(500, prefix + e.what());
    }
}

}  // namespace core::import_format
