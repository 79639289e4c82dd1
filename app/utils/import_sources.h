#pragma once

// The spreadsheet import's text decoding, source sites, ratings, dates, reading statuses and
// author names. Pure functions: bad cell content gives nothing, never an error.

#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace import_sources {

// Every byte as its Windows-1252 character (the five undefined bytes as their own code point).
QString decodeWindows1252(const QByteArray& bytes);
// UTF-8 (a leading byte-order mark dropped), else every byte as Windows-1252.
QString decodeImportText(const QByteArray& bytes);
// Author names written surname first, in given-name-first order, joined by ", ".
QString givenNameFirst(const QString& authors);

// 1..10, or nothing.
std::optional<int> parseImportedRating(const std::optional<QString>& cell, int defaultScale);
// 10 when any value is above 5, else 5.
int inferRatingScale(const QList<std::optional<QString>>& cells);
// "yyyy-MM-ddT00:00:00.000", or nothing.
std::optional<QString> parseImportedDate(const std::optional<QString>& cell);
// "read", "reading", "to_read", "abandoned", "wanting", or nothing.
std::optional<QString> parseReadingStatus(const std::optional<QString>& cell);

}  // namespace import_sources

enum class AuthorOrder { givenNameFirst, surnameFirst };

// The site that produced an export.
struct ImportSource {
    QString id;
    AuthorOrder authorOrder = AuthorOrder::givenNameFirst;
    std::optional<int> ratingScale;  // nothing: inferred from the data
    bool hasReadingDates = true;

    static ImportSource babelio();
    static ImportSource goodreads();
    static ImportSource generic();
    // From the normalised headers.
    static ImportSource detect(const QStringList& headers);
};

struct ReadingValues {
    std::optional<QString> finishedAt;
    std::optional<int> rating;
    std::optional<QString> startedAt;
    std::optional<QString> status;
};

struct ReadingColumns {
    int statusColumn = -1;
    int ratingColumn = -1;
    int startedColumn = -1;
    int finishedColumn = -1;
    int ratingScale = 5;

    // A column's cell in the current row, trimmed; nothing for a negative or missing column or an empty cell.
    using CellAccessor = std::function<std::optional<QString>(int column)>;
    // A column's cells over all data rows.
    using ColumnValues = std::function<QList<std::optional<QString>>(int column)>;

    static ReadingColumns resolve(const QStringList& headers, const ColumnValues& values,
                                  std::optional<ImportSource> source = std::nullopt);
    ReadingValues read(const CellAccessor& cell) const;
};
