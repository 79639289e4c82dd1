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
