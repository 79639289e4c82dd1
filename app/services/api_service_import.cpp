// The spreadsheet import: CSV and TXT files read piece by piece, XLSX workbooks through the
// XLSX reader; one book per row, handed to the sink one at a time.

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>

#include "api_service.h"
#include "corewire/records/core_book.h"
#include "ffi_service.h"
#include "models/tag.h"
#include "platform/http_client.h"
#include "platform/http_types.h"
#include "utils/core_text.h"
#include "utils/errors.h"
#include "utils/import_columns.h"
#include "utils/import_sources.h"
#include "utils/import_text_file.h"
#include "utils/publication_year.h"
#include "xlsx/xlsx_sheet.h"

namespace {

// The path written into replies that are made here. The real upload goes to /api/import/file
// instead.
const QString kImportPath = QStringLiteral("/api/import");
constexpr int kMaxTitleChars = 255;
constexpr int kMaxAuthorChars = 500;
constexpr int kMaxPublisherChars = 255;
// Workbooks are read whole: one larger than this is refused before it is read.
constexpr qint64 kMaxXlsxFileBytes = 32ll * 1024 * 1024;

// Gives a result worked out locally the same type as a server reply, so callers of importBooks
// handle both modes in one way.
HttpResponse answer(int status, const QJsonObject& body) { return HttpResponse::made(status, kImportPath, body); }

HttpResponse errorAnswer(int status, const QString& error) {
    return answer(status, QJsonObject{{QStringLiteral("error"), error}});
}

// Returns one entry per header, blanks included, so an index into the result is also a column
// number. The text import asks for trimming; the workbook import has trimmed its headers already.
QStringList lowered(const QStringList& headers, bool trim) {
    QStringList out;
    for (const QString& h : headers) out << (trim ? h.toLower().trimmed() : h.toLower());
    return out;
}

// The leftmost match wins. The result -1 means no such column, and the cell readers below accept
// it as an index and answer with no value.
int firstWhere(const QStringList& headers, const std::function<bool(const QString&)>& match) {
    for (int i = 0; i < headers.size(); ++i) {
        if (match(headers[i])) return i;
    }
    return -1;
}

// Compares case-sensitively and on substrings, so the headers have to be lowercased first. The
// parts are decoded as UTF-8 because some of them, such as "éditeur", are not ASCII.
bool containsAny(const QString& h, std::initializer_list<const char*> parts) {
    for (const char* p : parts) {
        if (h.contains(QString::fromUtf8(p))) return true;
    }
    return false;
}

// The title as stored: blanks made single, trimmed, at most 255 code points.
QString cleanTitle(const QString& raw) { return import_columns::cleanImportedText(raw, kMaxTitleChars); }

// The facade over the core this import hands its books and shelves to (it keeps no state).
FfiService& importCore() {
    static FfiService facade;
    return facade;
}

// The default sink: the core creates the book.
QCoro::Task<> createInCore(corewire::CoreBook book) { co_await importCore().createBook(std::move(book)); }

// Sends the spreadsheet unparsed: in this mode columns and rows are not looked at here. The file
// is read whole into the request body.
HttpRequest uploadRequest(const QString& filePath, const QString& name) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error((QStringLiteral("Cannot read ") + filePath + QStringLiteral(": ") + file.errorString())
                                     .toStdString());
    }
    const QByteArray boundary = "shelvio-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    QString safeName = name;
    // The name goes into a quoted header value, which a quote or a line break would cut short.
    safeName.remove(QLatin1Char('"')).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    HttpRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/api/import/file");
    request.contentType = "multipart/form-data; boundary=" + boundary;
    request.rawBody = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                      safeName.toUtf8() + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + file.readAll() +
                      "\r\n--" + boundary + "--\r\n";
    return request;
}

// A cell that is a flag: booleans, 1 and 1.0, and the usual words for yes.
bool flagOf(const xlsx::XlsxRowValues& row, int index) {
    // A column that was not found has index -1, and a row may hold fewer cells than the header.
    // Both count as no, as does an empty cell.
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
        // Text is compared after lowercasing and trimming, so " Oui " is a yes. Words outside the
        // list, such as "x", are a no.
        const QString t = QString::fromStdString(c.valueText()).toLower().trimmed();
        return t == QLatin1String("true") || t == QLatin1String("vrai") || t == QLatin1String("1") ||
               t == QLatin1String("yes") || t == QLatin1String("oui");
    }
    }
}

// Folds the forms of a missing value into nullopt: a column not found, a short row, an empty cell,
// blanks, and the literal text "null". Callers can pass a column of -1 without checking it.
std::optional<QString> xlsxCellText(const xlsx::XlsxRowValues& row, int index) {
    if (index < 0 || static_cast<size_t>(index) >= row.size() || row[index].empty()) return std::nullopt;
    const QString t = QString::fromStdString(row[index].valueText()).trimmed();
    if (t.isEmpty() || t == QLatin1String("null")) return std::nullopt;
    return t;
}

}  // namespace

// A column chosen by the caller wins over the header search, but only if it exists: index 7 for a
// file with five headers is ignored and the search decides. A negative result means no ISBN
// column.
int ApiService::_resolveIsbnColumn(const QStringList& headers, std::optional<int> isbnColumnIndex) {
    if (isbnColumnIndex && *isbnColumnIndex >= 0 && *isbnColumnIndex < headers.size()) return *isbnColumnIndex;
    return import_columns::findIsbnColumn(headers);
}

// Lets the caller offer a choice of columns. The two arrays run in parallel, and the positions are
// needed because blank headers are left out: "Title", "", "Code" gives the columns Title and Code
// with positions 0 and 2. A position can be passed back as isbnColumnIndex.
HttpResponse ApiService::_isbnColumnMissing(const QStringList& headers) {
    QJsonArray columns;
    QJsonArray positions;
    // The limit counts the headers listed, not those visited, so blank ones do not use up any of
    // the 30 places.
    for (int i = 0; i < headers.size() && columns.size() < 30; ++i) {
        QString h = headers[i].trimmed();
        if (h.isEmpty()) continue;
        if (h.size() > 40) h = h.left(40) + QStringLiteral("...");
        columns.append(h);
        positions.append(i);
    }
    return answer(400, QJsonObject{{QStringLiteral("error"), QStringLiteral("isbn_column_missing")},
                                   {QStringLiteral("columns"), columns},
                                   {QStringLiteral("column_positions"), positions}});
}

// Without the core the file is uploaded as it is, and exceptions from that go to the caller. With
// the core the file is parsed here and the outcome is a reply: 400 for an unusable header, 500 for
// a failure outside the rows, 200 otherwise. The ISBN options and the sink apply to this local
// import.
QCoro::Task<HttpResponse> ApiService::importBooks(QString filePath, bool allowMissingIsbn,
                                                  std::optional<int> isbnColumnIndex, std::optional<QString> filename,
                                                  ImportSink sink) {
    if (!_useFfi) {
        // Without a given name the last part of the path is used: /tmp/books.csv is sent as
        // books.csv.
        const QString name = filename ? *filename : filePath.section(QLatin1Char('/'), -1);
        HttpRequest request = uploadRequest(filePath, name);
        co_return co_await _client->send(std::move(request));
    }
    // A given filename outranks the path, so a copy stored under a name without an extension is
    // still read as a workbook if its filename ends in .xlsx, in any case.
    const bool xlsx = filename ? filename->toLower().endsWith(QLatin1String(".xlsx"))
                               : filePath.toLower().endsWith(QLatin1String(".xlsx"));
    if (xlsx) {
        co_return co_await _importFromXlsx(filePath, allowMissingIsbn, isbnColumnIndex, std::move(sink));
    }
    // A caller's sink takes the place of the core: each book then goes to it and createInCore is
    // not used.
    ImportSink deliver = sink ? std::move(sink) : ImportSink(createInCore);
    QString failure;
    try {
        const ImportTextFile file(filePath);
        // The header, the first record.
        std::optional<QString> headerRecord;
        {
            // One piece may complete many records, and the callback runs for each, so the check
            // keeps the first and ignores the rest.
            import_columns::CsvRecordSplitter first([&](const QString& r) {
                if (!headerRecord) headerRecord = r;
            });
            ImportTextFile::Cursor cursor = file.open();
            while (!headerRecord) {
                const std::optional<QString> piece = cursor.next();
                if (!piece) break;
                first.feed(*piece);
            }
            // A file that ends without a line break after its header has no completed record yet.
            // Finishing the splitter releases it.
            if (!headerRecord) first.finish();
        }
        if (!headerRecord) co_return errorAnswer(400, QStringLiteral("Empty file"));
        // The delimiter is settled once, from the header, and then used for every record in both
        // later passes.
        const QString delimiter = import_columns::detectCsvDelimiter(*headerRecord);
        // The headers are kept in two forms: lowercased and trimmed for matching, and as written
        // for the reply that lists the columns to the user.
        const QStringList rawHeaders = import_columns::parseCsvLine(*headerRecord, delimiter);
        const QStringList headers = lowered(rawHeaders, true);

        const int titleCol = firstWhere(headers, [](const QString& h) { return containsAny(h, {"title", "titre"}); });
        const int authorCol = import_columns::findAuthorColumn(headers);
        const int isbnCol = _resolveIsbnColumn(headers, isbnColumnIndex);
        const int publisherCol =
            firstWhere(headers, [](const QString& h) { return containsAny(h, {"publisher", "editeur", "éditeur"}); });
        // Exact names are tried before loose ones. With the headers "reading year" and "year
        // published" this picks column 1, where the substring search below would stop at column 0.
        int yearCol = firstWhere(headers, [](const QString& h) {
            return h == QLatin1String("year published") || h == QLatin1String("original publication year");
        });
        if (yearCol < 0) {
            yearCol = firstWhere(headers, [](const QString& h) {
                return containsAny(h, {"year", "année", "annee"}) || h == QLatin1String("date de publication") ||
                       h == QLatin1String("publication date");
            });
        }
        if (titleCol < 0) {
            co_return errorAnswer(400, QStringLiteral("Title column not found. Make sure CSV has a \"Title\" header."));
        }
        // A missing ISBN column can be waived by the caller, unlike a missing title column. The
        // check runs before the first row is delivered, so a caller can ask the user and start
        // again without creating duplicates.
        if (isbnCol < 0 && !allowMissingIsbn) co_return _isbnColumnMissing(rawHeaders);

        const ImportSource source = ImportSource::detect(headers);
        // Only the rating column's cells can change the result (its scale), and only a value
        // above 5 decides: a first pass keeps just the first such cell, so memory stays flat.
        const int ratingCol = import_columns::findRatingColumn(headers);
        QList<std::optional<QString>> decidingRatings;
        // The extra pass is needed only if there is a rating column and the detected source does
        // not already fix the scale.
        if (ratingCol >= 0 && !source.ratingScale) {
            bool header = true;
            import_columns::CsvRecordSplitter scan([&](const QString& r) {
                // Skips the header, which this new cursor delivers again. The second test matters
                // within a piece: feed may hand over more records after the deciding one, and
                // those must not be added.
                if (std::exchange(header, false) || !decidingRatings.isEmpty()) return;
                const QStringList fields = import_columns::parseCsvLine(r, delimiter);
                if (ratingCol >= fields.size()) return;
                const QString cell = fields[ratingCol].trimmed();
                // Each cell is judged alone. For the cells 4, blank, 8 and 9, the 4 does not
                // decide, the blank is passed over, the 8 is kept and the 9 is no longer looked
                // at.
                if (!cell.isEmpty() && import_sources::inferRatingScale({cell}) == 10) decidingRatings << cell;
            });
            ImportTextFile::Cursor cursor = file.open();
            while (decidingRatings.isEmpty()) {
                const std::optional<QString> piece = cursor.next();
                if (!piece) {
                    // The last record may lack a line break, and its rating can be the one that
                    // decides.
                    scan.finish();
                    break;
                }
                scan.feed(*piece);
            }
        }
        // The callback supplies the sample values of a column: the rating column gets the one
        // deciding cell, if there is any, and the others get an empty list.
        const ReadingColumns reading = ReadingColumns::resolve(
            headers, [&](int column) { return column == ratingCol ? decidingRatings : QList<std::optional<QString>>{}; },
            source);

        int imported = 0, withIsbn = 0, rejectedIsbn = 0, withReading = 0;
        // Records wait here between the splitter and the sink: at most one piece's worth.
        QStringList inFlight;
        bool header = true;
        int rowNumber = 0;
        // The splitter's callback is an ordinary function and cannot await the sink, so it only
        // queues records. The loop below takes them out and awaits each import.
        import_columns::CsvRecordSplitter rows([&](const QString& r) {
            if (std::exchange(header, false)) return;
            inFlight << r;
        });
        // The record is taken by reference and a coroutine does not copy what a reference points
        // to, so the caller must keep the string alive until the await is over. The loop below
        // does so by awaiting each row before it takes the next.
        auto importRow = [&](const QString& record, int line) -> QCoro::Task<> {
            const QStringList fields = import_columns::parseCsvLine(record, delimiter);
            if (fields.isEmpty()) co_return;
            // A blank title drops the row without counting or logging it. A row too short to reach
            // the title column is different: it goes on and is stored under the title "Unknown".
            if (titleCol < fields.size() && import_columns::cleanImportedText(fields[titleCol]).isEmpty()) co_return;
            // The handler is inside the row, so a bad row or a failing sink costs that one book
            // and the import goes on.
            try {
                // Turns a column number into trimmed text, with no value for -1, a short row or a
                // blank cell. ReadingColumns uses the same function to fetch its own cells.
                const auto cell = [&](int column) -> std::optional<QString> {
                    if (column < 0 || column >= fields.size()) return std::nullopt;
                    const QString t = fields[column].trimmed();
                    if (t.isEmpty()) return std::nullopt;
                    return t;
                };
                // A rejected ISBN does not stop the row: the book is still delivered, and the
                // rejection is counted for the reply.
                const import_columns::IsbnCell isbn =
                    isbnCol >= 0 ? import_columns::cleanImportedIsbn(cell(isbnCol)) : import_columns::IsbnCell{};
                const ReadingValues values = reading.read(cell);
                const QString title = titleCol < fields.size() ? cleanTitle(fields[titleCol]) : QStringLiteral("Unknown");
                std::optional<QString> author;
                if (authorCol >= 0) {
                    QString a = import_columns::cleanImportedText(cell(authorCol), kMaxAuthorChars);
                    // The order of names depends on the detected source, so names are turned round
                    // only for sources that put the surname first. An author left blank by the
                    // cleaning stays unset.
                    if (!a.isEmpty() && source.authorOrder == AuthorOrder::surnameFirst) {
                        a = import_sources::givenNameFirst(a);
                    }
                    if (!a.isEmpty()) author = a;
                }
                std::optional<QString> publisher;
                if (publisherCol >= 0) {
                    const QString p = import_columns::cleanImportedText(cell(publisherCol), kMaxPublisherChars);
                    if (!p.isEmpty()) publisher = p;
                }
                std::optional<int> year;
                if (yearCol >= 0 && yearCol < fields.size()) year = publication_year::parsePublicationYear(fields[yearCol]);

                // A book on the wish list is not owned, hence the negation in the next call. A row
                // without a status compares unequal and so counts as owned.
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
                // The counters come after this await, so a book the sink refuses appears in none
                // of them.
                co_await deliver(std::move(book));
                ++imported;
                if (isbn.isbn) ++withIsbn;
                if (isbn.rejected) ++rejectedIsbn;
                // Counts a book once, whether it has a status, a rating or both.
                if (values.status || values.rating) ++withReading;
            } catch (...) {
                qWarning().noquote() << QStringLiteral("Error importing book at line ") + QString::number(line) +
                                            QStringLiteral(": ") + errorText(std::current_exception());
            }
        };
        // A piece of the file at a time: the rows it completes are imported before the next
        // piece is read.
        ImportTextFile::Cursor cursor = file.open();
        // When the pieces run out, the loop still completes its turn, so a last record released by
        // finish is imported before the loop ends.
        for (bool more = true; more;) {
            const std::optional<QString> piece = cursor.next();
            if (piece) {
                rows.feed(*piece);
            } else {
                rows.finish();
                more = false;
            }
            while (!inFlight.isEmpty()) {
                const QString record = inFlight.takeFirst();
                // Counts data records, not physical lines: the header is not queued, so the first
                // book is number 1 in the log.
                ++rowNumber;
                co_await importRow(record, rowNumber);
            }
        }
        // The status is 200 even if some rows failed. Those are missing from the imported count
        // and are described in the log.
        co_return answer(200, QJsonObject{{QStringLiteral("imported"), imported},
                                          {QStringLiteral("with_isbn"), withIsbn},
                                          {QStringLiteral("rejected_isbn"), rejectedIsbn},
                                          {QStringLiteral("with_reading"), withReading},
                                          {QStringLiteral("source"), source.id},
                                          {QStringLiteral("message"), QStringLiteral("Import successful")}});
    } catch (...) {
        // Reached by exceptions from outside the rows, since importRow handles its own. Books
        // delivered before the failure are not taken back.
        failure = errorText(std::current_exception());
    }
    qWarning().noquote() << QStringLiteral("FFI import error: ") + failure;
    co_return errorAnswer(500, QStringLiteral("Import failed: ") + failure);
}

// Works on the first sheet, held in memory as a whole, with its first row as the header. Beyond
// what the text import does, it creates missing shelves, understands flag columns and reports
// skipped rows. Failures outside the rows become a 500 reply.
QCoro::Task<HttpResponse> ApiService::_importFromXlsx(QString filePath, bool allowMissingIsbn,
                                                      std::optional<int> isbnColumnIndex, ImportSink sink) {
    // Recorded before the sink is moved from, because afterwards its state no longer tells whether
    // the caller supplied one. The shelf step depends on this.
    const bool ownSink = static_cast<bool>(sink);
    ImportSink deliver = ownSink ? std::move(sink) : ImportSink(createInCore);
    QString failure;
    try {
        std::string bytes;
        {
            QFile file(filePath);
            if (!file.open(QIODevice::ReadOnly)) {
                throw std::runtime_error((QStringLiteral("Cannot read ") + filePath + QStringLiteral(": ") +
                                          file.errorString())
                                             .toStdString());
            }
            // The size is checked before the buffer is allocated, so an oversized workbook costs
            // no memory.
            if (file.size() > kMaxXlsxFileBytes) throw xlsx::XlsxRefused("XLSX file is too large: refused");
            bytes.resize(static_cast<size_t>(file.size()));
            // A short read would leave the rest of the buffer as zero bytes, so it is an error and
            // the workbook is not parsed.
            if (file.read(bytes.data(), file.size()) != file.size()) {
                throw std::runtime_error((QStringLiteral("Cannot read ") + filePath).toStdString());
            }
        }
        const std::vector<xlsx::XlsxRowValues> sheet = xlsx::readFirstSheet(bytes);
        // Swapping with an empty string releases the buffer, which clear would not have to do. The
        // parsed rows are enough from here on, and the import may take long.
        std::string().swap(bytes);
        if (sheet.empty()) co_return errorAnswer(400, QStringLiteral("Empty XLSX file or no sheets found"));

        QStringList headerTexts;
        for (const xlsx::XlsxValue& c : sheet.front()) headerTexts << QString::fromStdString(c.valueText()).trimmed();
        const QStringList headers = lowered(headerTexts, false);
        const int titleCol = firstWhere(headers, [](const QString& h) {
            return h == QLatin1String("book_title") || containsAny(h, {"title", "titre"});
        });
        const int authorCol = import_columns::findAuthorColumn(headers);
        const int isbnCol = _resolveIsbnColumn(headers, isbnColumnIndex);
        // These names must match in full, because "read" is also part of "reading". With the
        // headers "reading" and "read" the columns come out as 0 and 1.
        const auto exact = [&](const char* name) {
            return firstWhere(headers, [name](const QString& h) { return h == QLatin1String(name); });
        };
        const int wishCol = exact("wish");
        const int ownCol = exact("own");
        const int readingCol = exact("reading");
        const int readCol = exact("read");
        const int shelvesCol = exact("shelves");
        // Decides below where the status comes from. An "own" column is left out because it speaks
        // of ownership and says nothing about reading.
        const bool hasFlagColumns = wishCol >= 0 || readingCol >= 0 || readCol >= 0;
        // The sheet is already in memory, so the callback can return every data cell of the column
        // asked for and no separate rating pass is needed. It starts at 1 to leave out the header.
        const ReadingColumns reading = ReadingColumns::resolve(headers, [&](int column) {
            QList<std::optional<QString>> values;
            for (size_t i = 1; i < sheet.size(); ++i) values << xlsxCellText(sheet[i], column);
            return values;
        });
        if (titleCol < 0) {
            co_return errorAnswer(400,
                                  QStringLiteral("Title column not found. Expected \"book_title\" or \"Title\" column."));
        }
        if (isbnCol < 0 && !allowMissingIsbn) co_return _isbnColumnMissing(headerTexts);

        // A cell is one shelf, whatever it contains: "Art, Music" is a single name and is not
        // split. Without a shelves column there is no value.
        const auto shelfOf = [&](const xlsx::XlsxRowValues& row) { return xlsxCellText(row, shelvesCol); };

        int shelvesCreated = 0;
        // Shelves are created only when the books go to the core too. With a caller's sink the
        // core is left unchanged.
        if (!ownSink && shelvesCol >= 0) {
            QStringList wanted;
            QSet<QString> seen;
            // Collects the names in order of first appearance. Only exact repeats are dropped
            // here; differences in case are settled against the known names below.
            for (size_t i = 1; i < sheet.size(); ++i) {
                const auto shelf = shelfOf(sheet[i]);
                if (shelf && !seen.contains(*shelf)) {
                    seen.insert(*shelf);
                    wanted << *shelf;
                }
            }
            if (!wanted.isEmpty()) {
                try {
                    // If the existing shelves cannot be fetched, none are created, but the outer
                    // handler logs this and the books are still imported.
                    const QList<Tag> existing = co_await importCore().getTags();
                    QSet<QString> known;
                    for (const Tag& t : existing) known.insert(t.name().toLower());
                    for (const QString& name : wanted) {
                        // Shelf names are compared without regard to case. For "SF" and "sf", with
                        // neither present, the first is created and recorded as "sf", so the
                        // second is passed over and one shelf is counted.
                        if (known.contains(name.toLower())) continue;
                        std::optional<QString> createFailure;
                        try {
                            // An empty parent, so the new shelf is created without one.
                            const std::optional<QString> root;
                            co_await importCore().createTag(name, root);
                            // Recorded only once the creation has succeeded. After a failure the
                            // next name is still tried.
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

        int imported = 0, withIsbn = 0, rejectedIsbn = 0, skipped = 0;
        for (size_t index = 1; index < sheet.size(); ++index) {
            const xlsx::XlsxRowValues& row = sheet[index];
            // A row without cells is passed over uncounted, while a row that has cells but no
            // title adds to skipped.
            if (row.empty()) continue;
            std::optional<QString> rowFailure;
            try {
                const QString title = import_columns::cleanImportedText(xlsxCellText(row, titleCol), kMaxTitleChars);
                if (title.isEmpty()) {
                    ++skipped;
                    continue;
                }
                // No test for a missing ISBN column is needed, as xlsxCellText gives no value for
                // -1.
                const import_columns::IsbnCell isbn = import_columns::cleanImportedIsbn(xlsxCellText(row, isbnCol));
                const bool wish = flagOf(row, wishCol);
                const bool own = flagOf(row, ownCol);
                const bool readingFlag = flagOf(row, readingCol);
                const bool read = flagOf(row, readCol);
                const ReadingValues values = reading.read([&](int column) { return xlsxCellText(row, column); });
                QString status;
                // If the sheet has a wish, reading or read column, the flags alone set the status
                // and a status column is ignored. Wish goes before read, and read before reading;
                // with none set the status is to_read. The same flags path serves rows whose
                // status column gave nothing.
                if (hasFlagColumns || !values.status) {
                    status = wish ? QStringLiteral("wanting")
                                  : read ? QStringLiteral("read")
                                         : readingFlag ? QStringLiteral("reading") : QStringLiteral("to_read");
                } else {
                    status = *values.status;
                }
                // An own flag settles it, even against a wish: a row with both is stored as
                // wanting and owned. With neither flag the status decides, so a status column
                // saying wanting still gives a book that is not owned.
                const bool owned = own ? true : wish ? false : status != QLatin1String("wanting");
                const QString author = import_columns::cleanImportedText(xlsxCellText(row, authorCol), kMaxAuthorChars);

                corewire::CoreBook book = corewire::makeCoreBook(title.toStdString(), owned, false);
                if (!author.isEmpty()) book.author = author.toStdString();
                book.isbn = toCoreText(isbn.isbn);
                book.readingStatus = status.toStdString();
                if (values.rating) book.userRating = static_cast<int32_t>(*values.rating);
                if (const auto shelf = shelfOf(row)) {
                    // The core's subjects field receives a JSON array as text, so the shelf SF
                    // becomes ["SF"]. Going through QJsonDocument escapes quotes inside a name.
                    book.subjects = QString::fromUtf8(QJsonDocument(QJsonArray{*shelf}).toJson(QJsonDocument::Compact))
                                        .toStdString();
                }
                book.finishedReadingAt = toCoreText(values.finishedAt);
                book.startedReadingAt = toCoreText(values.startedAt);
                co_await deliver(std::move(book));
                // Counted after the sink has accepted the book, so a failing row is not in
                // imported and is added to skipped below.
                ++imported;
                if (isbn.isbn) ++withIsbn;
                if (isbn.rejected) ++rejectedIsbn;
            } catch (...) {
                rowFailure = errorText(std::current_exception());
            }
            if (rowFailure) {
                // Row 0 is the header, so the number logged counts data rows from 1.
                qWarning().noquote() << QStringLiteral("Error importing row ") + QString::number(index) +
                                            QStringLiteral(": ") + *rowFailure;
                ++skipped;
            }
        }
        // The shelves are mentioned only if some were created: two new ones give "XLSX import
        // successful (2 shelves created)".
        const QString message = shelvesCreated == 0
                                    ? QStringLiteral("XLSX import successful")
                                    : QStringLiteral("XLSX import successful (") + QString::number(shelvesCreated) +
                                          QStringLiteral(" shelves created)");
        co_return answer(200, QJsonObject{{QStringLiteral("imported"), imported},
                                          {QStringLiteral("with_isbn"), withIsbn},
                                          {QStringLiteral("rejected_isbn"), rejectedIsbn},
                                          {QStringLiteral("skipped"), skipped},
                                          {QStringLiteral("shelves_created"), shelvesCreated},
                                          {QStringLiteral("message"), message}});
    } catch (...) {
        // Takes in an unreadable, oversized or refused workbook as well as errors while reading
        // the header, since failures of single rows and shelves were handled above.
        failure = errorText(std::current_exception());
    }
    qWarning().noquote() << QStringLiteral("XLSX import error: ") + failure;
    co_return errorAnswer(500, QStringLiteral("XLSX import failed: ") + failure);
}
