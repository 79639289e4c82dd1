#include "backends/spreadsheet_importer.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

#include <QDebug>
#include <QFile>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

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

// `refused`: the file is the user's to change, not a failure of the import.
SpreadsheetImportResult failedImport(bool refused, const QString& error) {
    SpreadsheetImportResult r;
    r.outcome = refused ? SpreadsheetImportResult::Outcome::Refused : SpreadsheetImportResult::Outcome::Failed;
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

bool headerIsOneOf(const QString& h, std::initializer_list<const char*> names) {
    for (const char* n : names) {
        if (h == QString::fromUtf8(n)) return true;
    }
    return false;
}

// The usual words for yes in a flag cell written as text.
bool yes(const QString& text) {
    const QString t = text.toLower().trimmed();
    return t == QLatin1String("true") || t == QLatin1String("vrai") || t == QLatin1String("1") ||
           t == QLatin1String("yes") || t == QLatin1String("oui");
}

// A workbook cell that is a flag: booleans, 1 and 1.0, and the words for yes.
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
    default:
        return yes(QString::fromStdString(c.valueText()));
    }
}

std::optional<QString> xlsxCellText(const xlsx::XlsxRowValues& row, int index) {
    if (index < 0 || static_cast<size_t>(index) >= row.size() || row[index].empty()) return std::nullopt;
    const QString t = QString::fromStdString(row[index].valueText()).trimmed();
    if (t.isEmpty() || t == QLatin1String("null")) return std::nullopt;
    return t;
}

// The columns of one file, from its normalised header unless the user chose them.
struct RowColumns {
    int title = -1, author = -1, isbn = -1, publisher = -1, year = -1, shelf = -1, notes = -1;
    int wish = -1, own = -1, reading = -1, read = -1;
    ImportSource source = ImportSource::generic();
    ReadingColumns readingColumns;
    bool hasFlags() const { return wish >= 0 || reading >= 0 || read >= 0; }
};

RowColumns findColumns(const QStringList& headers, const SpreadsheetImport& file) {
    RowColumns c;
    c.title = firstHeaderWhere(headers, [](const QString& h) {
        return h == QLatin1String("book_title") || headerContainsAny(h, {"title", "titre"});
    });
    c.author = import_columns::findAuthorColumn(headers);
    c.isbn = spreadsheet_importer::resolveIsbnColumn(headers, file.isbnColumnIndex);
    c.publisher = firstHeaderWhere(headers, [](const QString& h) { return headerContainsAny(h, {"publisher", "editeur", "éditeur"}); });
    c.year = firstHeaderWhere(headers, [](const QString& h) {
        return h == QLatin1String("year published") || h == QLatin1String("original publication year");
    });
    if (c.year < 0) {
        c.year = firstHeaderWhere(headers, [](const QString& h) {
            return headerContainsAny(h, {"year", "année", "annee"}) || h == QLatin1String("date de publication") ||
                   h == QLatin1String("publication date");
        });
    }
    c.shelf = firstHeaderWhere(headers, [](const QString& h) {
        return headerIsOneOf(h, {"shelf", "shelves", "étagère", "étagères", "etagere", "etageres"});
    });
    c.notes = firstHeaderWhere(headers, [](const QString& h) {
        return headerIsOneOf(h, {"notes", "my notes", "private notes", "comments", "commentaire", "commentaires"});
    });
    const auto exact = [&](const char* name) {
        return firstHeaderWhere(headers, [name](const QString& h) { return h == QLatin1String(name); });
    };
    c.wish = exact("wish");
    c.own = exact("own");
    c.reading = exact("reading");
    c.read = exact("read");
    const QMap<QString, int*> fieldColumns = {{QStringLiteral("title"), &c.title},         {QStringLiteral("author"), &c.author},
                                       {QStringLiteral("isbn"), &c.isbn},           {QStringLiteral("publisher"), &c.publisher},
                                       {QStringLiteral("year"), &c.year},           {QStringLiteral("shelf"), &c.shelf},
                                       {QStringLiteral("notes"), &c.notes}};
    for (auto it = file.columnChoices.cbegin(); it != file.columnChoices.cend(); ++it) {
        int* slot = fieldColumns.value(it.key(), nullptr);
        if (!slot) continue;
        if (it.value() == -1) *slot = -1;
        if (it.value() >= 0 && it.value() < headers.size()) *slot = it.value();
    }
    c.source = ImportSource::detect(headers);
    return c;
}

// The answer to a header without a title column: the columns to choose from, with those the
// header names.
SpreadsheetImportResult titleColumnMissing(const QString& text, const QStringList& headers, const RowColumns& c) {
    SpreadsheetImportResult r = spreadsheet_importer::isbnColumnMissing(headers);
    r.outcome = SpreadsheetImportResult::Outcome::TitleColumnMissing;
    r.error = text;
    const std::pair<const char*, int> found[] = {{"author", c.author}, {"isbn", c.isbn},   {"publisher", c.publisher},
                                                 {"year", c.year},     {"shelf", c.shelf}, {"notes", c.notes}};
    for (const auto& [field, position] : found) {
        if (position >= 0) r.detectedColumns.insert(QLatin1String(field), position);
    }
    return r;
}

// A row's cell, trimmed; none for a missing column or an empty cell.
using CellFn = std::function<std::optional<QString>(int column)>;
// Whether a row's cell holds a yes.
using FlagFn = std::function<bool(int column)>;

struct RowBook {
    core_api::SpreadsheetBook stored;
    std::optional<QString> shelf;
    bool withIsbn = false;
    bool rejectedIsbn = false;
    bool withReading = false;
};

// One row's book, the same for every format; none for a row without a title.
std::optional<RowBook> readRow(const RowColumns& c, const CellFn& cell, const FlagFn& flag) {
    const QString title = import_columns::cleanImportedText(cell(c.title), kMaxTitleChars);
    if (title.isEmpty()) return std::nullopt;
    const import_columns::IsbnCell isbn = c.isbn >= 0 ? import_columns::cleanImportedIsbn(cell(c.isbn)) : import_columns::IsbnCell{};
    const ReadingValues values = c.readingColumns.read(cell);
    const bool wish = flag(c.wish);
    const bool own = flag(c.own);
    const bool readingFlag = flag(c.reading);
    const bool read = flag(c.read);
    std::optional<QString> status = values.status;
    if (c.hasFlags()) {
        status = wish ? QStringLiteral("wanting")
                      : read ? QStringLiteral("read") : readingFlag ? QStringLiteral("reading") : QStringLiteral("to_read");
    }
    const bool owned = own || (!wish && status != QLatin1String("wanting"));
    QString author = import_columns::cleanImportedText(cell(c.author), kMaxAuthorChars);
    if (!author.isEmpty() && c.source.authorOrder == AuthorOrder::surnameFirst) author = import_sources::givenNameFirst(author);
    const QString publisher = import_columns::cleanImportedText(cell(c.publisher), kMaxPublisherChars);
    const std::optional<int> year = publication_year::parsePublicationYear(cell(c.year));

    RowBook row;
    corewire::CoreBook& book = row.stored.book;
    book = corewire::makeCoreBook(title.toStdString(), owned, false);
    if (!author.isEmpty()) book.author = author.toStdString();
    book.isbn = toCoreText(isbn.isbn);
    if (!publisher.isEmpty()) book.publisher = publisher.toStdString();
    if (year) book.publicationYear = static_cast<int32_t>(*year);
    book.readingStatus = toCoreText(status);
    if (values.rating) book.userRating = static_cast<int32_t>(*values.rating);
    book.finishedReadingAt = toCoreText(values.finishedAt);
    book.startedReadingAt = toCoreText(values.startedAt);
    row.shelf = cell(c.shelf);
    if (row.shelf) {
        book.subjects = QString::fromUtf8(QJsonDocument(QJsonArray{*row.shelf}).toJson(QJsonDocument::Compact)).toStdString();
    }
    row.stored.note = cell(c.notes);
    row.withIsbn = isbn.isbn.has_value();
    row.rejectedIsbn = isbn.rejected;
    row.withReading = values.status.has_value() || values.rating.has_value();
    return row;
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
    int completed = 0;
    int skipped = 0;
    int withIsbn = 0;
    int rejectedIsbn = 0;
    int withReading = 0;
    int shelvesCreated = 0;
};

// The shelves the rows name that the library lacks, made before the first book that names
// each is stored. The library's shelves are asked once.
class ShelfMaker final {
public:
    explicit ShelfMaker(SpreadsheetTarget& target) : _target(target) {}

    QCoro::Task<> make(QStringList names, ImportCounts& counts) {
        if (names.isEmpty() || _failed || !_target.shelfNames || !_target.createShelf) co_return;
        try {
            if (!_known) {
                const QStringList existing = co_await _target.shelfNames();
                _known.emplace();
                for (const QString& t : existing) _known->insert(t.toLower());
            }
            for (const QString& name : names) {
                if (_known->contains(name.toLower())) continue;
                std::optional<QString> createFailure;
                try {
                    co_await _target.createShelf(name);
                    qInfo().noquote() << QStringLiteral("Created shelf: ") + name;
                    ++counts.shelvesCreated;
                } catch (...) {
                    createFailure = errorText(std::current_exception());
                }
                // Not asked again, made or not.
                _known->insert(name.toLower());
                if (createFailure) {
                    qWarning().noquote() << QStringLiteral("Error creating shelf \"") + name + QStringLiteral("\": ") +
                                                *createFailure;
                }
            }
        } catch (...) {
            _failed = true;
            qWarning().noquote() << QStringLiteral("Error fetching/creating shelves: ") + errorText(std::current_exception());
        }
    }

private:
    SpreadsheetTarget& _target;
    std::optional<QSet<QString>> _known;
    bool _failed = false;
};

// The rows of one batch as read, waiting for the target to store them. It is read on a worker
// thread: what it has to say (a row that could not be read) is said once it reaches the UI
// thread, in the order of the rows.
struct ReadBatch {
    std::vector<core_api::SpreadsheetBook> books;
    std::vector<PendingRow> pending;
    // The shelves the batch's rows name, each once.
    QStringList shelfNames;
    // Rows without a title, or that could not be read.
    int skipped = 0;
    QStringList warnings;
    // The rows read once this batch is: the progress it reports.
    int rowsRead = 0;
    // Nothing follows this batch.
    bool last = false;
    // What stopped the reading (the file unreadable): the import fails with it.
    std::exception_ptr failure;

    bool full(int batchRows) const { return static_cast<int>(books.size()) >= batchRows; }

    // Reads one row; a row without a title, or one that cannot be read, is skipped.
    // `failurePrefix` leads the log line of a row that could not be read, before its number.
    void addRow(const RowColumns& columns, const CellFn& cell, const FlagFn& flag, int line, const QString& failurePrefix) {
        std::optional<QString> failure;
        try {
            std::optional<RowBook> row = readRow(columns, cell, flag);
            if (!row) {
                ++skipped;
                return;
            }
            if (row->shelf && !shelfNames.contains(*row->shelf)) shelfNames << *row->shelf;
            books.push_back(std::move(row->stored));
            pending.push_back(PendingRow{line, row->withIsbn, row->rejectedIsbn, row->withReading});
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        if (failure) {
            warnings << failurePrefix + QString::number(line) + QStringLiteral(": ") + *failure;
            ++skipped;
        }
    }
};

// The rows of a file, a batch at a time. One batch is read at a time, on a worker thread, while
// the one before it is stored: nothing a reader holds is shared with the UI thread.
class BatchReader {
public:
    virtual ~BatchReader() = default;
    virtual void readInto(ReadBatch& batch, int batchRows) = 0;
};

std::shared_ptr<ReadBatch> readBatch(BatchReader& reader, int batchRows) {
    auto batch = std::make_shared<ReadBatch>();
    try {
        reader.readInto(*batch, batchRows);
    } catch (...) {
        batch->failure = std::current_exception();
    }
    return batch;
}

// A CSV or TXT file's records after the header, a piece of the file at a time: the records a
// piece completes are read before the next piece.
class TextBatchReader final : public BatchReader {
public:
    TextBatchReader(const ImportTextFile& text, RowColumns columns, QString delimiter)
        : _columns(std::move(columns)), _delimiter(std::move(delimiter)), _cursor(text.open()),
          _splitter([this](const QString& r) {
              if (!std::exchange(_header, false)) _records << r;
          }) {}

    void readInto(ReadBatch& batch, int batchRows) override {
        for (;;) {
            while (!_records.isEmpty()) {
                addRecord(batch, _records.takeFirst(), ++_rowNumber);
                if (batch.full(batchRows)) {
                    batch.rowsRead = _rowNumber;
                    return;
                }
            }
            if (_ended) break;
            const std::optional<QString> piece = _cursor.next();
            if (piece) {
                _splitter.feed(*piece);
            } else {
                _splitter.finish();
                _ended = true;
            }
        }
        batch.rowsRead = _rowNumber;
        batch.last = true;
    }

private:
    void addRecord(ReadBatch& batch, const QString& record, int line) const {
        const QStringList fields = import_columns::parseCsvLine(record, _delimiter);
        const CellFn cell = [&fields](int column) -> std::optional<QString> {
            if (column < 0 || column >= fields.size()) return std::nullopt;
            const QString t = fields[column].trimmed();
            if (t.isEmpty()) return std::nullopt;
            return t;
        };
        const FlagFn flag = [&cell](int column) {
            const std::optional<QString> t = cell(column);
            return t && yes(*t);
        };
        batch.addRow(_columns, cell, flag, line, _failurePrefix);
    }

    const RowColumns _columns;
    const QString _delimiter;
    const QString _failurePrefix = QStringLiteral("Error importing book at line ");
    ImportTextFile::Cursor _cursor;
    // Records wait here between the splitter and the batch: at most one piece's worth.
    QStringList _records;
    bool _header = true;
    bool _ended = false;
    int _rowNumber = 0;
    import_columns::CsvRecordSplitter _splitter;
};

// A workbook's rows after the header, its sheet read whole.
class SheetBatchReader final : public BatchReader {
public:
    SheetBatchReader(std::vector<xlsx::XlsxRowValues> sheet, RowColumns columns)
        : _sheet(std::move(sheet)), _columns(std::move(columns)) {}

    void readInto(ReadBatch& batch, int batchRows) override {
        while (_index < _sheet.size()) {
            const size_t index = _index++;
            const xlsx::XlsxRowValues& row = _sheet[index];
            if (!row.empty()) {
                const CellFn cell = [&row](int column) { return xlsxCellText(row, column); };
                const FlagFn flag = [&row](int column) { return xlsxFlagOf(row, column); };
                batch.addRow(_columns, cell, flag, static_cast<int>(index), _failurePrefix);
            }
            if (batch.full(batchRows)) {
                batch.rowsRead = static_cast<int>(index);
                return;
            }
        }
        batch.rowsRead = static_cast<int>(_sheet.size()) - 1;
        batch.last = true;
    }

private:
    const std::vector<xlsx::XlsxRowValues> _sheet;
    const RowColumns _columns;
    const QString _failurePrefix = QStringLiteral("Error importing row ");
    size_t _index = 1;
};

// A file opened for its rows on a worker thread: its columns and the reader of its batches, or
// the answer it gets without a row stored (a column missing, an empty file), or what stopped it.
struct OpenedFile {
    std::optional<SpreadsheetImportResult> answer;
    std::shared_ptr<BatchReader> reader;
    RowColumns columns;
    int rows = 0;
    std::exception_ptr failure;
};

using OpenFn = OpenedFile (*)(const SpreadsheetImport& file);

QFuture<std::shared_ptr<OpenedFile>> openInBackground(SpreadsheetImport file, OpenFn open) {
    // The callbacks belong to the UI thread.
    file.onProgress = {};
    file.isCancelled = {};
    return QtConcurrent::run([file = std::move(file), open] {
        auto opened = std::make_shared<OpenedFile>();
        try {
            *opened = open(file);
        } catch (...) {
            opened->failure = std::current_exception();
        }
        return opened;
    });
}

struct StoredBatches {
    ImportCounts counts;
    bool cancelled = false;
};

// Stores the reader's batches in order, each once the one before it is stored, while the next
// is read: the rows are read on a worker thread as the core stores, and the UI thread only
// hands batches over and reports. The user's cancel is asked before each batch is stored.
QCoro::Task<StoredBatches> storeBatches(const std::shared_ptr<BatchReader>& reader, SpreadsheetTarget& target,
                                        const SpreadsheetImport& file, int batchRows, int total, const QString& failurePrefix) {
    StoredBatches stored;
    ShelfMaker shelves(target);
    const auto readNext = [reader, batchRows] { return readBatch(*reader, batchRows); };
    QFuture<std::shared_ptr<ReadBatch>> reading = QtConcurrent::run(readNext);
    for (;;) {
        const std::shared_ptr<ReadBatch> batch = co_await reading;
        if (batch->failure) std::rethrow_exception(batch->failure);
        for (const QString& warning : batch->warnings) qWarning().noquote() << warning;
        stored.counts.skipped += batch->skipped;
        if (file.isCancelled && file.isCancelled()) {
            stored.cancelled = true;
            break;
        }
        if (!batch->last) reading = QtConcurrent::run(readNext);
        if (!batch->books.empty()) {
            co_await shelves.make(std::move(batch->shelfNames), stored.counts);
            const std::vector<core_api::StoredSpreadsheetBook> outcomes = co_await target.storeBatch(std::move(batch->books));
            const std::vector<PendingRow>& pending = batch->pending;
            ImportCounts& counts = stored.counts;
            for (size_t i = 0; i < pending.size(); ++i) {
                using Outcome = core_api::StoredSpreadsheetBook::Outcome;
                const Outcome outcome = i < outcomes.size() ? outcomes[i].outcome : Outcome::Failed;
                switch (outcome) {
                case Outcome::Added:
                    ++counts.imported;
                    if (pending[i].withIsbn) ++counts.withIsbn;
                    if (pending[i].rejectedIsbn) ++counts.rejectedIsbn;
                    if (pending[i].withReading) ++counts.withReading;
                    break;
                case Outcome::Completed:
                    ++counts.completed;
                    break;
                case Outcome::Unchanged:
                    ++counts.skipped;
                    break;
                case Outcome::Failed: {
                    const QString failure = i < outcomes.size() ? outcomes[i].failure : QStringLiteral("no answer");
                    qWarning().noquote() << failurePrefix + QString::number(pending[i].line) + QStringLiteral(": ") + failure;
                    ++counts.skipped;
                    break;
                }
                }
            }
        }
        if (file.onProgress) file.onProgress(batch->rowsRead, total);
        if (batch->last) break;
    }
    co_return stored;
}

// The answer once every row was read, or the user cancelled.
SpreadsheetImportResult importedResult(const RowColumns& columns, const StoredBatches& stored, QString message) {
    SpreadsheetImportResult r;
    r.outcome = SpreadsheetImportResult::Outcome::Imported;
    r.imported = stored.counts.imported;
    r.completed = stored.counts.completed;
    r.skipped = stored.counts.skipped;
    r.withIsbn = stored.counts.withIsbn;
    r.rejectedIsbn = stored.counts.rejectedIsbn;
    r.withReading = stored.counts.withReading;
    r.shelvesCreated = stored.counts.shelvesCreated;
    r.source = columns.source.id;
    r.message = std::move(message);
    r.cancelled = stored.cancelled;
    return r;
}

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

OpenedFile openText(const SpreadsheetImport& file) {
    OpenedFile opened;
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
    if (!headerRecord) {
        opened.answer = failedImport(true, QStringLiteral("Empty file"));
        return opened;
    }
    // As many rows as a workbook may hold, the header's included.
    const int dataRows = countCsvRecords(text, xlsx::kMaxSheetRows);
    if (dataRows >= xlsx::kMaxSheetRows) {
        throw ImportRefused("CSV file has more than " + std::to_string(xlsx::kMaxSheetRows) + " rows: refused");
    }
    const QString delimiter = import_columns::detectCsvDelimiter(*headerRecord);
    const QStringList rawHeaders = import_columns::parseCsvLine(*headerRecord, delimiter);
    const QStringList headers = loweredHeaders(rawHeaders, true);
    RowColumns columns = findColumns(headers, file);
    if (columns.title < 0) {
        opened.answer = titleColumnMissing(QStringLiteral("Title column not found. Make sure CSV has a \"Title\" header."),
                                           rawHeaders, columns);
        return opened;
    }
    if (columns.isbn < 0 && !file.allowMissingIsbn) {
        opened.answer = spreadsheet_importer::isbnColumnMissing(rawHeaders);
        return opened;
    }

    // Only the rating column's cells can change the result (its scale), and only a value
    // above 5 decides: a first pass keeps just the first such cell, so memory stays flat.
    const int ratingCol = import_columns::findRatingColumn(headers);
    QList<std::optional<QString>> decidingRatings;
    if (ratingCol >= 0 && !columns.source.ratingScale) {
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
    columns.readingColumns = ReadingColumns::resolve(
        headers, [&](int column) { return column == ratingCol ? decidingRatings : QList<std::optional<QString>>{}; },
        columns.source);
    opened.rows = dataRows;
    opened.columns = columns;
    opened.reader = std::make_shared<TextBatchReader>(text, std::move(columns), delimiter);
    return opened;
}

QCoro::Task<SpreadsheetImportResult> importText(SpreadsheetImport file, SpreadsheetTarget target, int batchRows) {
    QString failure;
    bool refused = false;
    try {
        QFuture<std::shared_ptr<OpenedFile>> opening = openInBackground(file, &openText);
        const std::shared_ptr<OpenedFile> opened = co_await opening;
        if (opened->failure) std::rethrow_exception(opened->failure);
        if (opened->answer) co_return *opened->answer;
        const int total = file.onProgress ? opened->rows : 0;
        const QString failurePrefix = QStringLiteral("Error importing book at line ");
        const StoredBatches stored = co_await storeBatches(opened->reader, target, file, batchRows, total, failurePrefix);
        co_return importedResult(opened->columns, stored, QStringLiteral("Import successful"));
    } catch (const ImportRefused& e) {
        // A file past a bound is the user's to change, not a failure of the import.
        failure = QString::fromUtf8(e.what());
        refused = true;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    qWarning().noquote() << QStringLiteral("FFI import error: ") + failure;
    co_return failedImport(refused, QStringLiteral("Import failed: ") + failure);
}

OpenedFile openXlsx(const SpreadsheetImport& file) {
    OpenedFile opened;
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
    std::vector<xlsx::XlsxRowValues> sheet = xlsx::readFirstSheet(bytes);
    std::string().swap(bytes);
    if (sheet.empty()) {
        opened.answer = failedImport(true, QStringLiteral("Empty XLSX file or no sheets found"));
        return opened;
    }

    QStringList headerTexts;
    for (const xlsx::XlsxValue& c : sheet.front()) headerTexts << QString::fromStdString(c.valueText()).trimmed();
    const QStringList headers = loweredHeaders(headerTexts, false);
    RowColumns columns = findColumns(headers, file);
    columns.readingColumns = ReadingColumns::resolve(
        headers,
        [&](int column) {
            QList<std::optional<QString>> values;
            for (size_t i = 1; i < sheet.size(); ++i) values << xlsxCellText(sheet[i], column);
            return values;
        },
        columns.source);
    if (columns.title < 0) {
        opened.answer = titleColumnMissing(QStringLiteral("Title column not found. Expected \"book_title\" or \"Title\" column."),
                                           headerTexts, columns);
        return opened;
    }
    if (columns.isbn < 0 && !file.allowMissingIsbn) {
        opened.answer = spreadsheet_importer::isbnColumnMissing(headerTexts);
        return opened;
    }
    opened.rows = static_cast<int>(sheet.size()) - 1;
    opened.columns = columns;
    opened.reader = std::make_shared<SheetBatchReader>(std::move(sheet), std::move(columns));
    return opened;
}

QCoro::Task<SpreadsheetImportResult> importXlsx(SpreadsheetImport file, SpreadsheetTarget target, int batchRows) {
    QString failure;
    bool refused = false;
    try {
        QFuture<std::shared_ptr<OpenedFile>> opening = openInBackground(file, &openXlsx);
        const std::shared_ptr<OpenedFile> opened = co_await opening;
        if (opened->failure) std::rethrow_exception(opened->failure);
        if (opened->answer) co_return *opened->answer;
        const QString failurePrefix = QStringLiteral("Error importing row ");
        const StoredBatches stored = co_await storeBatches(opened->reader, target, file, batchRows, opened->rows, failurePrefix);
        const int shelves = stored.counts.shelvesCreated;
        const QString message = shelves == 0 ? QStringLiteral("XLSX import successful")
                                             : QStringLiteral("XLSX import successful (") + QString::number(shelves) +
                                                   QStringLiteral(" shelves created)");
        co_return importedResult(opened->columns, stored, message);
    } catch (const xlsx::XlsxRefused& e) {
        failure = QString::fromUtf8(e.what());
        refused = true;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    qWarning().noquote() << QStringLiteral("XLSX import error: ") + failure;
    co_return failedImport(refused, QStringLiteral("XLSX import failed: ") + failure);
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
