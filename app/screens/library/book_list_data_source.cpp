#include "screens/library/book_list_data_source.h"

#include "core_bridge/api/books_api.h"
#include "models/book.h"
#include "models/tag.h"
#include "services/ffi_service.h"
#include "utils/errors.h"

QCoro::Task<QList<Book>> FfiBookListDataSource::getBooks() { co_return co_await FfiService::instance().getBooks(); }

QCoro::Task<LibraryConfigReply> FfiBookListDataSource::getLibraryConfig() { co_return LibraryConfigReply{}; }

QCoro::Task<QList<Tag>> FfiBookListDataSource::getTags() { co_return co_await FfiService::instance().getTags(); }

QCoro::Task<> FfiBookListDataSource::updateBook(QString id, QJsonObject changes) {
    corewire::CoreBook stored = co_await core_api::getBookByUuid(id);
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) {
        if (it.key() == QLatin1String("reading_status")) {
            if (it->isNull()) {
                stored.readingStatus.reset();
            } else {
                stored.readingStatus = it->toString().toStdString();
            }
        } else if (it.key() == QLatin1String("owned")) {
            stored.owned = it->toBool();
        } else {
            throw ArgumentError("the book list cannot update \"" + it.key().toStdString() + "\"");
        }
    }
    co_await FfiService::instance().updateBook(id, stored);
}
