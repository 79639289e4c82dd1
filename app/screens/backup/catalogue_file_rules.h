#pragma once

// The catalogue files' pure rules: the dated file names, the CSV localisation (the core's
// English header keys and status code words turned into the user's words, in the same
// ";"-separated dialect), and the archive result line's size.

#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "utils/translation_lookup.h"

namespace catalogue_file_rules {

// Key → title, in lookup order.
using HeaderLabels = QList<std::pair<QString, QString>>;
// Column key → (code word → word), in table order.
using ValueLabels = QList<std::pair<QString, QList<std::pair<QString, QString>>>>;

// The twelve header keys the core's CSV export uses.
const QStringList& headerKeys();
HeaderLabels headerLabels(const TranslateFn& translate);
ValueLabels valueLabels(const TranslateFn& translate);

// "shelvio_catalogue_2026-03-05_09-07.csv", from the local time.
QString catalogueCsvFilename(const QDateTime& time);
// "shelvio_backup_2026-03-05.json".
QString catalogueJsonFilename(const QDateTime& time);
// "shelvio-backup-20260305-0907.svbackup".
QString fullBackupFilename(const QDateTime& time);

// The CSV with translated titles and status words; the input unchanged when it is not UTF-8,
// holds an unterminated quote, has no rows or no known header key.
QByteArray localizeCsv(const QByteArray& bytes, const HeaderLabels& headers, const ValueLabels& values);

// Rows of cells; none when a quoted stretch is left open.
std::optional<std::vector<QStringList>> parseCsv(const QString& text);
QString serializeCsv(const std::vector<QStringList>& rows, bool trailingLineFeed);
// A number as it stands, anything else (the empty cell too) between double quotes.
QString csvEscapeField(const QString& cell);

// The size in KB of the result line: bytes / 1024, halves away from zero.
qint64 roundedKilobytes(qint64 bytes);

}  // namespace catalogue_file_rules
