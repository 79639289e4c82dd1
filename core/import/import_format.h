#pragma once

// The spreadsheet import format on the core's side, for files uploaded to its server: the same
// rules as the application's importer applies on the device (records, fields, delimiter, column
// finders, ISBN and text cells, ratings, dates, statuses, author order, the source site), over
// UTF-8 text.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace core::import_format {

using Cell = std::optional<std::string>;

// Longest cell read as a value (ISBN, rating, date, status, year) and as text (title, author,
// publisher, shelf): a longer one is a bad cell, and its row is left out.
constexpr size_t kMaxValueCellBytes = 256;
constexpr size_t kMaxTextCellBytes = 64 * 1024;
bool overlong(const Cell& cell, size_t maxBytes);

// A file the import will not read, with the reason (a bound it passes): answered as the caller's
// fault, not the import's.
class ImportRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// UTF-8 without a leading byte-order mark; bytes that are not UTF-8 read as Windows-1252.
std::string decodeImportText(std::string_view bytes);
// Each record of `text` in order, one at a time, until `record` answers false.
void forEachCsvRecord(std::string_view text, const std::function<bool(const std::string&)>& record);
std::vector<std::string> splitCsvRecords(std::string_view text);
char detectCsvDelimiter(std::string_view header);
std::vector<std::string> parseCsvLine(std::string_view line, char delimiter);

// Lower case (ASCII and Latin-1 letters), trimmed.
std::string normaliseHeader(std::string_view header);
std::string trim(std::string_view text);
int findIsbnColumn(const std::vector<std::string>& headers);
int findAuthorColumn(const std::vector<std::string>& headers);
int findRatingColumn(const std::vector<std::string>& headers);
int findReadingStatusColumn(const std::vector<std::string>& headers);
int findStartedDateColumn(const std::vector<std::string>& headers);
int findFinishedDateColumn(const std::vector<std::string>& headers);

struct IsbnCell {
    Cell isbn;
    bool rejected = false;
    bool bad = false;  // too long, or a number out of range
};
IsbnCell cleanImportedIsbn(const Cell& raw);
std::string cleanImportedText(const Cell& text, std::optional<int> maxChars = std::nullopt);

// `bad` (when given) is set for a cell too long or holding a number out of range.
std::optional<int> parseImportedRating(const Cell& cell, int defaultScale, bool* bad = nullptr);
int inferRatingScale(const std::vector<Cell>& cells);
Cell parseImportedDate(const Cell& cell, bool* bad = nullptr);
Cell parseReadingStatus(const Cell& cell, bool* bad = nullptr);
std::string givenNameFirst(std::string_view authors);
// The first run of exactly four digits between 1000 and 2999.
std::optional<int> parsePublicationYear(const Cell& text);

struct Source {
    std::string id;
    bool surnameFirst = false;
    std::optional<int> ratingScale;
    bool hasReadingDates = true;
};
Source detectSource(const std::vector<std::string>& normalisedHeaders);

struct ReadingValues {
    bool bad = false;  // one of the cells read is bad
    Cell finishedAt;
    std::optional<int> rating;
    Cell startedAt;
    Cell status;
};

struct ReadingColumns {
    int statusColumn = -1, ratingColumn = -1, startedColumn = -1, finishedColumn = -1;
    int ratingScale = 5;
    static ReadingColumns resolve(const std::vector<std::string>& headers,
                                  const std::function<std::vector<Cell>(int)>& values, const Source& source);
    ReadingValues read(const std::function<Cell(int)>& cell) const;
};

}  // namespace core::import_format
