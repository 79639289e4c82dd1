/*
 * Names the exported files by date and turns the core's CSV export into one in the user's words.
 * localizeCsv decodes the bytes, splits them with parseCsv, swaps header keys and status codes
 * through two label tables, and writes the rows back with serializeCsv. The tables come from
 * headerLabels and valueLabels, which translate at the moment they are called, so tables built
 * before a language change keep the old words. Apart from constants, nothing here keeps state
 * between calls.
 */
#include "screens/backup/catalogue_file_rules.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace catalogue_file_rules {

namespace {

const QByteArray kCsvBom("\xEF\xBB\xBF", 3);

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

}  // namespace

const QStringList& headerKeys() {
    static const QStringList keys = {
        QStringLiteral("title"),          QStringLiteral("authors"),        QStringLiteral("isbn"),
        QStringLiteral("publisher"),      QStringLiteral("publication_year"), QStringLiteral("language"),
        QStringLiteral("ownership_status"), QStringLiteral("reading_status"), QStringLiteral("user_rating"),
        QStringLiteral("price"),          QStringLiteral("tags"),           QStringLiteral("added_at"),
    };
    return keys;
}

HeaderLabels headerLabels(const TranslateFn& translate) {
    HeaderLabels labels;
    for (const QString& key : headerKeys()) {
        // The key "title" asks for "csv_header_title", so a new header key needs a translation
        // under that prefix too.
        const QString titleKey = QStringLiteral("csv_header_") + key;
        labels.append({key, translate(titleKey)});
    }
    return labels;
}

ValueLabels valueLabels(const TranslateFn& translate) {
    const auto words = [&](std::initializer_list<std::pair<const char*, const char*>> table) {
        QList<std::pair<QString, QString>> out;
        for (const auto& [code, key] : table) out.append({QLatin1String(code), translate(QLatin1String(key))});
        return out;
    };
    // The outer keys are column names as they stand in the header row, and the first word of each
    // pair is the exact code looked for in that column. The second is a translation key and need
    // not resemble the code's column: the ownership code "borrowed" takes
    // "reading_status_borrowed".
    return {
        {QStringLiteral("ownership_status"),
         words({{"owned", "owned_status"}, {"borrowed", "reading_status_borrowed"}, {"wishlist", "csv_ownership_wishlist"}})},
        {QStringLiteral("reading_status"),
         words({{"to_read", "reading_status_to_read"},
                {"reading", "reading_status_reading"},
                {"read", "reading_status_read"},
                {"wanting", "reading_status_wanting"},
                {"abandoned", "reading_status_abandoned"}})},
    };
}

// The minute is the finest part, so two exports within one minute get the same name. A hyphen
// parts hour and minute because Windows allows no colon in file names.
QString catalogueCsvFilename(const QDateTime& time) {
    const QDate d = time.date();
    const QTime t = time.time();
    return QStringLiteral("shelvio_catalogue_") + QString::number(d.year()) + QLatin1Char('-') + twoDigits(d.month()) +
           QLatin1Char('-') + twoDigits(d.day()) + QLatin1Char('_') + twoDigits(t.hour()) + QLatin1Char('-') +
           twoDigits(t.minute()) + QStringLiteral(".csv");
}

QString catalogueJsonFilename(const QDateTime& time) {
    const QString iso = time.toString(Qt::ISODate);
    // The ISO form is "2026-03-05T09:07:00"; keeping what precedes the T leaves only the date.
    return QStringLiteral("shelvio_backup_") + iso.section(QLatin1Char('T'), 0, 0) + QStringLiteral(".json");
}

QString fullBackupFilename(const QDateTime& time) {
    const QDate d = time.date();
    const QTime t = time.time();
    return QStringLiteral("shelvio-backup-") + QString::number(d.year()) + twoDigits(d.month()) + twoDigits(d.day()) +
           QLatin1Char('-') + twoDigits(t.hour()) + twoDigits(t.minute()) + QStringLiteral(".svbackup");
}

// Reads one character at a time, with inQuotes deciding whether separators count. In a;"b;""c"""
// the second cell becomes b;"c": the semicolon is plain text inside the quotes, each doubled quote
// yields one, and the last quote closes the stretch. Carriage returns outside quotes are dropped,
// so both line ending styles read alike.
std::optional<std::vector<QStringList>> parseCsv(const QString& text) {
    std::vector<QStringList> rows;
    QStringList row;
    QString cell;
    bool inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    cell += QLatin1Char('"');
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                cell += c;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            inQuotes = true;
        } else if (c == QLatin1Char(';')) {
            row.append(cell);
            cell.clear();
        } else if (c == QLatin1Char('\n')) {
            row.append(cell);
            cell.clear();
            rows.push_back(row);
            row.clear();
        } else if (c != QLatin1Char('\r')) {
            cell += c;
        }
    }
    if (inQuotes) return std::nullopt;
    // Closes a last line that has no line feed. After a final line feed both are empty and no
    // extra row appears, while a text ending in "a;" still gets its empty second cell.
    if (!cell.isEmpty() || !row.isEmpty()) {
        row.append(cell);
        rows.push_back(row);
    }
    return rows;
}

QString csvEscapeField(const QString& cell) {
    // Integers and decimals with sign, fraction and exponent; no hexadecimal, infinity or
    // not-a-number spellings, which a spreadsheet would not read as numbers either.
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?\\s*$"));
    // "-3.5e2" stays bare, while "12a" goes on to be quoted.
    if (!cell.isEmpty() && number.match(cell).hasMatch()) return cell;
    QString quoted = cell;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString serializeCsv(const std::vector<QStringList>& rows, bool trailingLineFeed) {
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(rows.size()));
    for (const QStringList& row : rows) {
        QStringList cells;
        cells.reserve(row.size());
        for (const QString& cell : row) cells.append(csvEscapeField(cell));
        lines.append(cells.join(QLatin1Char(';')));
    }
    QString out = lines.join(QLatin1Char('\n'));
    if (trailingLineFeed) out += QLatin1Char('\n');
    return out;
}

QByteArray localizeCsv(const QByteArray& bytes, const HeaderLabels& headers, const ValueLabels& values) {
    const bool hasBom = bytes.size() > 2 && bytes.startsWith(kCsvBom);
    const QByteArray rest = hasBom ? bytes.mid(3) : bytes;
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for more input. The conversion runs when the result becomes a QString, so hasError must be
    // asked after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(rest);
    if (decoder.hasError()) return bytes;
    std::optional<std::vector<QStringList>> parsed = parseCsv(text);
    if (!parsed || parsed->empty()) return bytes;
    std::vector<QStringList>& rows = *parsed;
    // A copy, because the loop below overwrites the first row with titles, and the value columns
    // are then still looked up by their original keys.
    const QStringList header = rows.front();
    const auto titleOf = [&](const QString& key) -> std::optional<QString> {
        for (const auto& [k, title] : headers) {
            if (k == key) return title;
        }
        return std::nullopt;
    };
    bool known = false;
    for (const QString& cell : header) known = known || titleOf(cell).has_value();
    if (!known) return bytes;
    for (QString& cell : rows.front()) {
        if (const std::optional<QString> title = titleOf(cell)) cell = *title;
    }
    for (const auto& [column, words] : values) {
        const qsizetype position = header.indexOf(column);
        if (position < 0) continue;
        for (size_t r = 1; r < rows.size(); ++r) {
            // A row may be shorter than the header; it has no cell in this column to translate.
            if (rows[r].size() <= position) continue;
            QString& cell = rows[r][position];
            for (const auto& [code, word] : words) {
                // The whole cell must match, so "read" leaves "to_read" alone. Stopping at the
                // first match keeps a translated word that happens to equal a later code from
                // being translated again.
                if (cell == code) {
                    cell = word;
                    break;
                }
            }
        }
    }
    const QByteArray out = serializeCsv(rows, text.endsWith(QLatin1Char('\n'))).toUtf8();
    return hasBom ? kCsvBom + out : out;
}

qint64 roundedKilobytes(qint64 bytes) {
    const qint64 magnitude = bytes < 0 ? -bytes : bytes;
    // Adding half a kilobyte before the truncating division rounds: 1535 gives 2047 / 1024 = 1,
    // and 1536 gives 2048 / 1024 = 2. Working on the magnitude makes -1536 give -2.
    const qint64 rounded = (magnitude + 512) / 1024;
    return bytes < 0 ? -rounded : rounded;
}

}  // namespace catalogue_file_rules
