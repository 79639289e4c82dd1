#pragma once

// Core operations: the own library's books.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_book.h"
#include "corewire/records/core_library_isbn_status.h"
#include "corewire/records/core_read_record.h"

namespace core_api {

QCoro::Task<std::vector<corewire::CoreBook>> getAllBooks(const std::optional<QString>& title,
                                                         const std::optional<QString>& tag);
// Where the records of that list go as they are decoded, their texts still in the reply's bytes,
// so a large library is never held twice. A long list is decoded in batches of consecutive
// records on several threads at once.
struct BookListReceiver {
    // On the calling thread, before any record: the count, the decoding threads and the batches.
    std::function<void(int32_t count, int threads, int batches)> start;
    // On decoding thread `thread` (0 is the calling thread): the next record of `batch`. A thread
    // takes its batches one after another, all records of one batch in order.
    std::function<void(int thread, int batch, const corewire::CoreBookView&)> take;
    // On the calling thread, in batch order: every record of `batch` has been taken.
    std::function<void(int batch)> finished;
};
QCoro::Task<> getAllBooksInBatches(const std::optional<QString>& title, const std::optional<QString>& tag,
                                   BookListReceiver receiver);
// Its decoding of the reply's payload (a count, then the records). Fails as a decoding in order
// fails: with the first bad record's error, after finishing only the batches before it.
void decodeBookBatches(corewire::WireReader& r, const BookListReceiver& receiver);
// Records per batch: enough that handing a batch out costs nothing beside decoding it, few enough
// that the batches decoded ahead of the one being finished hold little.
inline constexpr int32_t kBookBatchRecords = 256;
QCoro::Task<int64_t> countBooks();
QCoro::Task<corewire::CoreBook> getBookByUuid(const QString& uuid);
// New books in one transaction of the core; for each, in order, none when it was stored or the
// core's error text when it was left out.
QCoro::Task<std::vector<std::optional<QString>>> createBooks(const std::vector<corewire::CoreBook>& books);
QCoro::Task<corewire::CoreBook> createBook(const corewire::CoreBook& book);
QCoro::Task<corewire::CoreBook> updateBookByUuid(const QString& uuid, const corewire::CoreBook& book);
QCoro::Task<> deleteBookByUuid(const QString& uuid);
QCoro::Task<> reorderBooks(const QStringList& bookIds);
QCoro::Task<corewire::CoreReadRecord> recordReadBook(const corewire::CoreBook& book);
QCoro::Task<std::vector<corewire::CoreLibraryIsbnStatus>> getLibraryIsbnStatus(const QStringList& isbns);
// The view statistics as the core's JSON text.
QCoro::Task<QString> getLibraryViewStats();

}  // namespace core_api
