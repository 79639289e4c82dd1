#pragma once

// Core operations: the own library's books.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "core_bridge/book_chunk_decoder.h"
#include "corewire/records/core_book.h"
#include "corewire/records/core_library_isbn_status.h"
#include "corewire/records/core_read_record.h"

namespace core_api {

QCoro::Task<std::vector<corewire::CoreBook>> getAllBooks(const std::optional<QString>& title,
                                                         const std::optional<QString>& tag);
// The same list, sent by the core in pieces while it reads and decoded on helper threads as the
// pieces arrive, their texts handed to the receiver still in the pieces' bytes, so a large
// library is never held twice. Fails with the first bad record's error, or when a piece is
// missing or out of place.
using BookListReceiver = core_bridge::BookListReceiver;
QCoro::Task<> getAllBooksInBatches(const std::optional<QString>& title, const std::optional<QString>& tag,
                                   BookListReceiver receiver);
// The copy the core keeps of the peer at `url`: each book's stored text, in the order kept, sent
// and handed over as the own list is (the receiver's takeText). None for a peer nobody knows.
QCoro::Task<> getCachedPeerBookTextsInBatches(const QString& url, BookListReceiver receiver);
QCoro::Task<int64_t> countBooks();
QCoro::Task<corewire::CoreBook> getBookByUuid(const QString& uuid);
// A spreadsheet row's book with its note, and what the core did with it: added, completed the
// book that already had its ISBN, left that book as it was (nothing to add), or failed with the
// core's error text.
struct SpreadsheetBook {
    corewire::CoreBook book;
    std::optional<QString> note;
};
struct StoredSpreadsheetBook {
    enum class Outcome { Added, Completed, Unchanged, Failed };
    Outcome outcome = Outcome::Added;
    QString failure;
};
// One batch in one transaction of the core; an outcome per book, in order.
QCoro::Task<std::vector<StoredSpreadsheetBook>> importSpreadsheetBooks(const std::vector<SpreadsheetBook>& books);
QCoro::Task<corewire::CoreBook> createBook(const corewire::CoreBook& book);
QCoro::Task<corewire::CoreBook> updateBookByUuid(const QString& uuid, const corewire::CoreBook& book);
QCoro::Task<> deleteBookByUuid(const QString& uuid);
QCoro::Task<> reorderBooks(const QStringList& bookIds);
QCoro::Task<corewire::CoreReadRecord> recordReadBook(const corewire::CoreBook& book);
QCoro::Task<std::vector<corewire::CoreLibraryIsbnStatus>> getLibraryIsbnStatus(const QStringList& isbns);
// The view statistics as the core's JSON text.
QCoro::Task<QString> getLibraryViewStats();

}  // namespace core_api
