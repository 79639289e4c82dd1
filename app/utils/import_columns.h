#pragma once

// The spreadsheet import's records, fields, delimiter, column finders, and ISBN and text cells.
// Pure functions: bad cell content gives nothing, never an error.

#include <functional>
#include <optional>
#include <utility>

#include <QString>
#include <QStringList>

namespace import_columns {

struct IsbnCell {
    std::optional<QString> isbn;
    // The cell held something that could not be read as an ISBN.
    bool rejected = false;
};

IsbnCell cleanImportedIsbn(const std::optional<QString>& raw);
// Runs of white space made one blank, trimmed; cut to `maxChars` code points when longer.
QString cleanImportedText(const std::optional<QString>& text, std::optional<int> maxChars = std::nullopt);

// ";", "\t" or "," for the header record.
QString detectCsvDelimiter(const QString& header);
// Fields of one record; a doubled quote inside quotes is one quote. Never empty.
QStringList parseCsvLine(const QString& line, const QString& delimiter);
// Records at line feeds outside quotes (at most 8 kept inside one quoted stretch); blank ones dropped.
QStringList splitCsvRecords(const QString& text);

// splitCsvRecords over text that arrives in pieces: each finished non-blank record goes to the
// callback as soon as its line feed is seen, so a file is split without holding it whole.
class CsvRecordSplitter final {
public:
    using Emit = std::function<void(const QString& record)>;
    explicit CsvRecordSplitter(Emit onRecord) : _emit(std::move(onRecord)) {}
    void feed(QStringView text);
    // The text after the last line feed is the last record.
    void finish();

private:
    void endRecord();

    Emit _emit;
    QString _current;
    bool _quoted = false;
    int _keptLineFeeds = 0;
};

// Header lower-cased, then trimmed: how every finder compares headers.
QString normaliseHeader(const QString& header);

// Positions (0-based), -1 when no header matches.
int findIsbnColumn(const QStringList& headers);
int findAuthorColumn(const QStringList& headers);
int findRatingColumn(const QStringList& headers);
int findReadingStatusColumn(const QStringList& headers);
int findStartedDateColumn(const QStringList& headers);
int findFinishedDateColumn(const QStringList& headers);

}  // namespace import_columns
