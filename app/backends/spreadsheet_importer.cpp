#include "backends/spreadsheet_importer.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include "utils/core_text.h"
#include "utils/errors.h"
#include "utils/import_columns.h"
#include "utils/import_sources.h"
#include "utils/import_text_file.h"
#include "utils/publication_year.h"
#include "xlsx/xlsx_sheet.h"

namespace {

constexpr int kMaxTitleChars = 255;
constexpr int kMaxAuthorChars = 500;
constexpr int kMaxPublisherChars = 255;
// Workbooks are read whole: one larger than this is refused before it is read.
constexpr qint64 kMaxXlsxFileBytes = 32ll * 1024 * 1024;

SpreadsheetImportResult failedImport(int status, const QString& error) {
    SpreadsheetImportResult r;
    r.outcome = SpreadsheetImportResult::Outcome::Failed;
    r.status = status;
    r.error = error;
    return r;
}

QStringList loweredHeaders(const QStringList& headers, bool trim) {
    QStringList out;
    for (const QString& h : headers) out << (trim ? h.toLower().trimmed() : h.toLower());
    return out;
}

int firstHeaderWhere(const QStringList& headers, const std::function<bool(const QString&)>& match) {
    for (int i = 0; i < headers.size(); ++i) {
        if (match(headers[i])) return i;
    }
    return -1;
}

bool headerContainsAny(const QString& h, std::initializer_list<const char*> parts) {
    for (const char* p : parts) {
        if (h.contains(QString::fromUtf8(p))) return true;
    }
    return false;
}

// A cell that is a flag: booleans, 1 and 1.0, and the usual words for yes.
bool xlsxFlagOf(const xlsx::XlsxRowValues& row, int index) {
    if (index < 0 || static_cast<size_t>(index) >= row.size() || row[index].empty()) return false;
    const xlsx::XlsxValue& c = row[index];
    switch (c.type) {
    case xlsx::XlsxValue::Type::Boolean:
        return c.boolean;
    case xlsx::XlsxValue::Type::Integer:
        return c.integer == 1;
    case xlsx::XlsxValue::Type::Decimal:
        return c.decimal == 1.0;
    default: {
        const QString t = QString::fromStdString(c.valueText()).toLower().trimmed();
        return t == QLatin1String("true") || t == QLatin1String("vrai") || t == QLatin1String("1") ||
               t == QLatin1String("yes") || t == QLatin1String("oui");
    }
    }
}

std::optional<QString> xlsxCellText(const xlsx::XlsxRowValues& row, int index) {
    if (index < 0 || static_cast<size_t>(index) >= row.size() || row[index].empty()) return std::nullopt;
    const QString t = QString::fromStdString(row[index].valueText()).trimmed();
    if (t.isEmpty() || t == QLatin1String("null")) return std::nullopt;
    return t;
}

// What a row adds to the counts once the target has stored its book.
struct PendingRow {
    int line = 0;
    bool withIsbn = false;
    bool rejectedIsbn = false;
    bool withReading = false;
};

struct ImportCounts {
    int imported = 0;
    int withIsbn = 0;
    int rejectedIsbn = 0;
    int withReading = 0;
    int failed = 0;
};

// The books waiting for the next batch, with what each will count.
class ImportBatch final {
public:
    // `failurePrefix` leads the log line of a row the target refused, before its number.
    ImportBatch(SpreadsheetTarget& target, const SpreadsheetImport& file, QString failurePrefix)
        : _target(target), _file(file), _failurePrefix(std::move(failurePrefix)) {}

    void add(corewire::CoreBook book, PendingRow row) {
        _books.push_back(std::move(book));
        _pending.push_back(row);
    }
    bool full(int batchRows) const { return static_cast<int>(_books.size()) >= batchRows; }
    bool stopped() const { return _stopped; }

    // Stores the waiting books; false once the user has cancelled (nothing more is stored).
    QCoro::Task<bool> flush(int rowsRead, int total) {
        if (_stopped) co_return false;
        if (_file.isCancelled && _file.isCancelled()) {
            _stopped = true;
            _books.clear();
            _pending.clear();
            co_return false;
        }
        if (!_books.empty()) {
            std::vector<corewire::CoreBook> books;
            books.swap(_books);
            std::vector<PendingRow> pending;
            pending.swap(_pending);
            const std::vector<std::optional<QString>> outcomes = co_await _target.storeBatch(std::move(books));
            for (size_t i = 0; i < pending.size(); ++i) {
                const std::optional<QString> failure =
                    i < outcomes.size() ? outcomes[i] : std::optional<QString>(QStringLiteral("no answer"));
                if (failure) {
                    qWarning().noquote() << _failurePrefix + QString::number(pending[i].line) + QStringLiteral(": ") +
                                                *failure;
                    ++counts.failed;
                    continue;
                }
                ++counts.imported;
                if (pending[i].withIsbn) ++counts.withIsbn;
                if (pending[i].rejectedIsbn) ++counts.rejectedIsbn;
                if (pending[i].withReading) ++counts.withReading;
            }
        }
        if (_file.onProgress) _file.onProgress(rowsRead, total);
        co_return true;
    }

    ImportCounts counts;

private:
    SpreadsheetTarget& _target;
    const SpreadsheetImport& _file;
    QString _failurePrefix;
    std::vector<corewire::CoreBook> _books;
    std::vector<PendingRow> _pending;
    bool _stopped = false;
};

// The records after the header, counted without reading their fields: the total of the
// progress. Counting stops once there are more than `limit` records, the header's included.
int countCsvRecords(const ImportTextFile& file, int limit) {
    int records = 0;
    import_columns::CsvRecordSplitter count([&](const QString&) { ++records; });
    ImportTextFile::Cursor cursor = file.open();
    while (records <= limit) {
        const std::optional<QString> piece = cursor.next();
        if (!piece) {
            count.finish();
            break;
        }
        count.feed(*piece);
    }
    return std::max(0, records - 1);
}

// A file the import will not read, with the reason: the file's fault, not the import's.
class ImportRefused final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QCoro::Task<SpreadsheetImportResult> importText(SpreadsheetImport file, SpreadsheetTarget target, int batchRows) {
    QString failure;
    bool refused = false;
    try {
        const ImportTextFile text(file.filePath);
        // The header, the first record.
        std::optional<QString> headerRecord;
        {
            import_columns::CsvRecordSplitter first([&](const QString& r) {
                if (!headerRecord) headerRecord = r;
            });
            ImportTextFile::Cursor cursor = text.open();
            while (!headerRecord) {
                const std::optional<QString> piece = cursor.next();
                if (!piece) break;
                first.feed(*piece);
            }
            if (!headerRecord) first.finish();
        }
        if (!headerRecord) co_return failedImport(400, QStringLiteral("Empty file"));
        // As many rows as a workbook may hold, the header's included.
        const int dataRows = countCsvRecords(text, xlsx::kMaxSheetRows);
        if (dataRows >= xlsx::kMaxSheetRows) {
            throw ImportRefused("CSV file has more than " + std::to_string(xlsx::kMaxSheetRows) + " rows: refused");
        }
        const QString delimiter = import_columns::detectCsvDelimiter(*headerRecord);
        const QStringList rawHeaders = import_columns::parseCsvLine(*headerRecord, delimiter);
        const QStringList headers = loweredHeaders(rawHeaders, true);

        const int titleCol = firstHeaderWhere(headers, [](const QString& h) { return headerContainsAny(h, {"title", "titre"}); });
        const int authorCol = import_columns::findAuthorColumn(headers);
        const int isbnCol = spreadsheet_importer::resolveIsbnColumn(headers, file.isbnColumnIndex);
        const int publisherCol = firstHeaderWhere(
            headers, [](const QString& h) { return headerContainsAny(h, {"publisher", "editeur", "éditeur"}); });
        int yearCol = firstHeaderWhere(headers, [](const QString& h) {
            return h == QLatin1String("year published") || h == QLatin1String("original publication year");
        });
        if (yearCol < 0) {
            yearCol = firstHeaderWhere(headers, [](const QString& h) {
                return headerContainsAny(h, {"year", "année", "annee"}) || h == QLatin1String("date de publication") ||
                       h == QLatin1String("publication date");
            });
        }
        if (titleCol < 0) {
            co_return failedImport(400, QStringLiteral("Title column not found. Make sure CSV has a \"Title\" header."));
        }
        if (isbnCol < 0 && !file.allowMissingIsbn) co_return spreadsheet_importer::isbnColumnMissing(rawHeaders);

        const ImportSource source = ImportSource::detect(headers);
        // Only the rating column's cells can change the result (its scale), and only a value
        // above 5 decides: a first pass keeps just the first such cell, so memory stays flat.
        const int ratingCol = import_columns::findRatingColumn(headers);
        QList<std::optional<QString>> decidingRatings;
        if (ratingCol >= 0 && !source.ratingScale) {
            bool header = true;
            import_columns::CsvRecordSplitter scan([&](const QString& r) {
                if (std::exchange(header, false) || !decidingRatings.isEmpty()) return;
                const QStringList fields = import_columns::parseCsvLine(r, delimiter);
                if (ratingCol >= fields.size()) return;
                const QString cell = fields[ratingCol].trimmed();
                if (!cell.isEmpty() && import_sources::inferRatingScale({cell}) == 10) decidingRatings << cell;
            });
            ImportTextFile::Cursor cursor = text.open();
            while (decidingRatings.isEmpty()) {
                const std::optional<QString> piece = cursor.next();
                if (!piece) {
                    scan.finish();
                    break;
                }
                scan.feed(*piece);
            }
        }
        const ReadingColumns reading = ReadingColumns::resolve(
            headers, [&](int column) { return column == ratingCol ? decidingRatings : QList<std::optional<QString>>{}; },
            source);
        const int total = file.onProgress ? dataRows : 0;

        // Records wait here between the splitter and the batch: at most one piece's worth.
        QStringList inFlight;
        bool header = true;
        int rowNumber = 0;
        import_columns::CsvRecordSplitter rows([&](const QString& r) {
            if (std::exchange(header, false)) return;
            inFlight << r;
        });
        ImportBatch batch(target, file, QStringLiteral("Error importing book at line "));
        const auto addRow = [&](const QString& record, int line) {
            const QStringList fields = import_columns::parseCsvLine(record, delimiter);
            if (fields.isEmpty()) return;
            if (titleCol < fields.size() && import_columns::cleanImportedText(fields[titleCol]).isEmpty()) return;
            try {
                const auto cell = [&](int column) -> std::optional<QString> {
                    if (column < 0 || column >= fields.size()) return std::nullopt;
                    const QString t = fields[column].trimmed();
                    if (t.isEmpty()) return std::nullopt;
                    return t;
                };
                const import_columns::IsbnCell isbn =
                    isbnCol >= 0 ? import_columns::cleanImportedIsbn(cell(isbnCol)) : import_columns::IsbnCell{};
                const ReadingValues values = reading.read(cell);
                const QString title = titleCol < fields.size()
                                          ? import_columns::cleanImportedText(fields[titleCol], kMaxTitleChars)
                                          : QStringLiteral("Unknown");
                std::optional<QString> author;
                if (authorCol >= 0) {
                    QString a = import_columns::cleanImportedText(cell(authorCol), kMaxAuthorChars);
                    if (!a.isEmpty() && source.authorOrder == AuthorOrder::surnameFirst) a = import_sources::givenNameFirst(a);
                    if (!a.isEmpty()) author = a;
                }
                std::optional<QString> publisher;
                if (publisherCol >= 0) {
                    const QString p = import_columns::cleanImportedText(cell(publisherCol), kMaxPublisherChars);
                    if (!p.isEmpty()) publisher = p;
                }
                std::optional<int> year;
                if (yearCol >= 0 && yearCol < fields.size()) year = publication_year::parsePublicationYear(fields[yearCol]);

                const bool wanting = values.status == QStringLiteral("wanting");
                corewire::CoreBook book = corewire::makeCoreBook(title.toStdString(), !wanting, false);
                book.author = toCoreText(author);
                book.isbn = toCoreText(isbn.isbn);
                book.publisher = toCoreText(publisher);
                if (year) book.publicationYear = static_cast<int32_t>(*year);
                book.readingStatus = toCoreText(values.status);
                if (values.rating) book.userRating = static_cast<int32_t>(*values.rating);
                book.finishedReadingAt = toCoreText(values.finishedAt);
                book.startedReadingAt = toCoreText(values.startedAt);
                batch.add(std::move(book), PendingRow{line, isbn.isbn.has_value(), isbn.rejected,
                                                      values.status.has_value() || values.rating.has_value()});
            } catch (...) {
                qWarning().noquote() << QStringLiteral("Error importing book at line ") + QString::number(line) +
                                            QStringLiteral(": ") + errorText(std::current_exception());
            }
        };
        // A piece of the file at a time: the rows it completes are read before the next piece,
        // and a full batch is stored before reading on.
        ImportTextFile::Cursor cursor = text.open();
        for (bool more = true; more && !batch.stopped();) {
            const std::optional<QString> piece = cursor.next();
            if (piece) {
                rows.feed(*piece);
            } else {
                rows.finish();
                more = false;
            }
            while (!inFlight.isEmpty() && !batch.stopped()) {
                addRow(inFlight.takeFirst(), ++rowNumber);
                if (batch.full(batchRows)) co_await batch.flush(rowNumber, total);
            }
        }
        co_await batch.flush(rowNumber, total);
        SpreadsheetImportResult r;
        r.outcome = SpreadsheetImportResult::Outcome::Imported;
        r.status = 200;
        r.imported = batch.counts.imported;
        r.withIsbn = batch.counts.withIsbn;
        r.rejectedIsbn = batch.counts.rejectedIsbn;
        r.withReading = batch.counts.withReading;
        r.source = source.id;
        r.message = QStringLiteral("Import successful");
        r.cancelled = batch.stopped();
        co_return r;
    } catch (const ImportRefused& e) {
        // A file past a bound is the user's to change, not a failure of the import.
        failure = QString::fromUtf8(e.what());
        refused = true;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    qWarning().noquote() << QStringLiteral("FFI import error: ") + failure;
    co_return failedImport(refused ? 400 : 500, QStringLiteral("Import failed: ") + failure);
}

QCoro::Task<SpreadsheetImportResult> importXlsx(SpreadsheetImport file, SpreadsheetTarget target, int batchRows) {
    QString failure;
    bool refused = false;
    try {
        std::string bytes;
        {
            QFile in(file.filePath);
            if (!in.open(QIODevice::ReadOnly)) {
                throw std::runtime_error(
                    (QStringLiteral("Cannot read ") + file.filePath + QStringLiteral(": ") + in.errorString()).toStdString());
            }
            if (in.size() > kMaxXlsxFileBytes) throw xlsx::XlsxRefused("XLSX file is too large: refused");
            bytes.resize(static_cast<size_t>(in.size()));
            if (in.read(bytes.data(), in.size()) != in.size()) {
                throw std::runtime_error((QStringLiteral("Cannot read ") + file.filePath).toStdString());
            }
        }
        const std::vector<xlsx::XlsxRowValues> sheet = xlsx::readFirstSheet(bytes);
        std::string().swap(bytes);
        if (sheet.empty()) co_return failedImport(400, QStringLiteral("Empty XLSX file or no sheets found"));

        QStringList headerTexts;
        for (const xlsx::XlsxValue& c : sheet.front()) headerTexts << QString::fromStdString(c.valueText()).trimmed();
        const QStringList headers = loweredHeaders(headerTexts, false);
        const int titleCol = firstHeaderWhere(headers, [](const QString& h) {
            return h == QLatin1String("book_title") || headerContainsAny(h, {"title", "titre"});
        });
        const int authorCol = import_columns::findAuthorColumn(headers);
        const int isbnCol = spreadsheet_importer::resolveIsbnColumn(headers, file.isbnColumnIndex);
        const auto exact = [&](const char* name) {
            return firstHeaderWhere(headers, [name](const QString& h) { return h == QLatin1String(name); });
        };
        const int wishCol = exact("wish");
        const int ownCol = exact("own");
        const int readingCol = exact("reading");
        const int readCol = exact("read");
        const int shelvesCol = exact("shelves");
        const bool hasFlagColumns = wishCol >= 0 || readingCol >= 0 || readCol >= 0;
        const ReadingColumns reading = ReadingColumns::resolve(headers, [&](int column) {
            QList<std::optional<QString>> values;
            for (size_t i = 1; i < sheet.size(); ++i) values << xlsxCellText(sheet[i], column);
            return values;
        });
        if (titleCol < 0) {
            co_return failedImport(400, QStringLiteral("Title column not found. Expected \"book_title\" or \"Title\" column."));
        }
        if (isbnCol < 0 && !file.allowMissingIsbn) co_return spreadsheet_importer::isbnColumnMissing(headerTexts);

        const auto shelfOf = [&](const xlsx::XlsxRowValues& row) { return xlsxCellText(row, shelvesCol); };

        int shelvesCreated = 0;
        if (target.shelfNames && target.createShelf && shelvesCol >= 0) {
            QStringList wanted;
            QSet<QString> seen;
            for (size_t i = 1; i < sheet.size(); ++i) {
                const auto shelf = shelfOf(sheet[i]);
                if (shelf && !seen.contains(*shelf)) {
                    seen.insert(*shelf);
                    wanted << *shelf;
                }
            }
            if (!wanted.isEmpty()) {
                try {
                    const QStringList existing = co_await target.shelfNames();
                    QSet<QString> known;
                    for (const QString& t : existing) known.insert(t.toLower());
                    for (const QString& name : wanted) {
                        if (known.contains(name.toLower())) continue;
                        std::optional<QString> createFailure;
                        try {
                            co_await target.createShelf(name);
                            known.insert(name.toLower());
                            qInfo().noquote() << QStringLiteral("Created shelf: ") + name;
                            ++shelvesCreated;
                        } catch (...) {
                            createFailure = errorText(std::current_exception());
                        }
                        if (createFailure) {
                            qWarning().noquote() << QStringLiteral("Error creating shelf \"") + name +
                                                        QStringLiteral("\": ") + *createFailure;
                        }
                    }
                } catch (...) {
                    qWarning().noquote() << QStringLiteral("Error fetching/creating shelves: ") +
                                                errorText(std::current_exception());
                }
            }
        }

        const int total = static_cast<int>(sheet.size()) - 1;
        ImportBatch batch(target, file, QStringLiteral("Error importing row "));
        int skipped = 0;
        for (size_t index = 1; index < sheet.size() && !batch.stopped(); ++index) {
            const xlsx::XlsxRowValues& row = sheet[index];
            if (!row.empty()) {
                std::optional<QString> rowFailure;
                try {
                    const QString title = import_columns::cleanImportedText(xlsxCellText(row, titleCol), kMaxTitleChars);
                    if (title.isEmpty()) {
                        ++skipped;
                    } else {
                        const import_columns::IsbnCell isbn = import_columns::cleanImportedIsbn(xlsxCellText(row, isbnCol));
                        const bool wish = xlsxFlagOf(row, wishCol);
                        const bool own = xlsxFlagOf(row, ownCol);
                        const bool readingFlag = xlsxFlagOf(row, readingCol);
                        const bool read = xlsxFlagOf(row, readCol);
                        const ReadingValues values = reading.read([&](int column) { return xlsxCellText(row, column); });
                        QString status;
                        if (hasFlagColumns || !values.status) {
                            status = wish ? QStringLiteral("wanting")
                                          : read ? QStringLiteral("read")
                                                 : readingFlag ? QStringLiteral("reading") : QStringLiteral("to_read");
                        } else {
                            status = *values.status;
                        }
                        const bool owned = own ? true : wish ? false : status != QLatin1String("wanting");
                        const QString author =
                            import_columns::cleanImportedText(xlsxCellText(row, authorCol), kMaxAuthorChars);

                        corewire::CoreBook book = corewire::makeCoreBook(title.toStdString(), owned, false);
                        if (!author.isEmpty()) book.author = author.toStdString();
                        book.isbn = toCoreText(isbn.isbn);
                        book.readingStatus = status.toStdString();
                        if (values.rating) book.userRating = static_cast<int32_t>(*values.rating);
                        if (const auto shelf = shelfOf(row)) {
                            book.subjects =
                                QString::fromUtf8(QJsonDocument(QJsonArray{*shelf}).toJson(QJsonDocument::Compact))
                                    .toStdString();
                        }
                        book.finishedReadingAt = toCoreText(values.finishedAt);
                        book.startedReadingAt = toCoreText(values.startedAt);
                        batch.add(std::move(book), PendingRow{static_cast<int>(index), isbn.isbn.has_value(),
                                                              isbn.rejected, false});
                    }
                } catch (...) {
                    rowFailure = errorText(std::current_exception());
                }
                if (rowFailure) {
                    qWarning().noquote() << QStringLiteral("Error importing row ") + QString::number(index) +
                                                QStringLiteral(": ") + *rowFailure;
                    ++skipped;
                }
            }
            if (batch.full(batchRows)) co_await batch.flush(static_cast<int>(index), total);
        }
        co_await batch.flush(total, total);
        // A row the library refused counts as skipped, as one that could not be read.
        skipped += batch.counts.failed;
        const QString message = shelvesCreated == 0 ? QStringLiteral("XLSX import successful")
                                                    : QStringLiteral("XLSX import successful (") +
                                                          QString::number(shelvesCreated) +
                                                          QStringLiteral(" shelves created)");
        SpreadsheetImportResult r;
        r.outcome = SpreadsheetImportResult::Outcome::Imported;
        r.status = 200;
        r.imported = batch.counts.imported;
        r.withIsbn = batch.counts.withIsbn;
        r.rejectedIsbn = batch.counts.rejectedIsbn;
        r.skipped = skipped;
        r.shelvesCreated = shelvesCreated;
        r.message = message;
        r.cancelled = batch.stopped();
        co_return r;
    } catch (const xlsx::XlsxRefused& e) {
        failure = QString::fromUtf8(e.what());
        refused = true;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    qWarning().noquote() << QStringLiteral("XLSX import error: ") + failure;
    co_return failedImport(refused ? 400 : 500, QStringLiteral("XLSX import failed: ") + failure);
}

}  // namespace

namespace spreadsheet_importer {

int resolveIsbnColumn(const QStringList& headers, std::optional<int> isbnColumnIndex) {
    if (isbnColumnIndex && *isbnColumnIndex >= 0 && *isbnColumnIndex < headers.size()) return *isbnColumnIndex;
    return import_columns::findIsbnColumn(headers);
}

SpreadsheetImportResult isbnColumnMissing(const QStringList& headers) {
    SpreadsheetImportResult r;
    r.outcome = SpreadsheetImportResult::Outcome::IsbnColumnMissing;
    r.status = 400;
    r.error = QStringLiteral("isbn_column_missing");
    for (int i = 0; i < headers.size() && r.columns.size() < 30; ++i) {
        QString h = headers[i].trimmed();
        if (h.isEmpty()) continue;
        if (h.size() > 40) h = h.left(40) + QStringLiteral("...");
        r.columns.append(h);
        r.columnPositions.append(i);
    }
    return r;
}

QCoro::Task<SpreadsheetImportResult> run(SpreadsheetImport file, SpreadsheetTarget target, int batchRows) {
    const QString name = file.filename ? *file.filename : file.filePath;
    const bool xlsx = name.toLower().endsWith(QLatin1String(".xlsx"));
    const int rows = std::max(1, batchRows);
    if (xlsx) co_return co_await importXlsx(std::move(file), std::move(target), rows);
    co_return co_await importText(std::move(file), std::move(target), rows);
}

}  // namespace spreadsheet_importer
