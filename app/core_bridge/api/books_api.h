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
// The same list, each record handed to `take` as soon as it is decoded, its texts still in the
// reply's bytes, so a large library is never held twice; `expect` hears the count first.
QCoro::Task<> getAllBooksEach(const std::optional<QString>& title, const std::optional<QString>& tag,
                              std::function<void(int32_t count)> expect,
                              std::function<void(const corewire::CoreBookView&)> take);
QCoro::Task<int64_t> countBooks();
QCoro::Task<corewire::CoreBook> getBookByUuid(const QString& uuid);
QCoro::Task<corewire::CoreBook> createBook(const corewire::CoreBook& book);
QCoro::Task<corewire::CoreBook> updateBookByUuid(const QString& uuid, const corewire::CoreBook& book);
QCoro::Task<> deleteBookByUuid(const QString& uuid);
QCoro::Task<> reorderBooks(const QStringList& bookIds);
QCoro::Task<corewire::CoreReadRecord> recordReadBook(const corewire::CoreBook& book);
QCoro::Task<std::vector<corewire::CoreLibraryIsbnStatus>> getLibraryIsbnStatus(const QStringList& isbns);
// The view statistics as the core's JSON text.
QCoro::Task<QString> getLibraryViewStats();

}  // namespace core_api
