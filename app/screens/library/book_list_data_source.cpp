#include "screens/library/book_list_data_source.h"

#include "backends/catalogue_backend.h"
#include "models/book.h"
#include "models/tag.h"
#include "platform/http_types.h"
#include "services/api_service.h"

QCoro::Task<QList<Book>> BackendBookListDataSource::getBooks() { co_return co_await _catalogue.getBooks(); }

QCoro::Task<LibraryConfigReply> BackendBookListDataSource::getLibraryConfig() {
    LibraryConfigReply reply{.status = 0, .data = {}};
    try {
        const HttpResponse response = co_await _api.getLibraryConfig();
        reply.status = response.statusCode;
        if (response.body && response.body->isObject()) reply.data = response.body->toObject();
    } catch (...) {
        // An unreadable configuration only loses the borrowed-books setting, never the list.
        reply = LibraryConfigReply{.status = 0, .data = {}};
    }
    co_return reply;
}

QCoro::Task<QList<Tag>> BackendBookListDataSource::getTags() { co_return co_await _catalogue.getTags(); }

QCoro::Task<> BackendBookListDataSource::updateBook(QString id, BookChanges changes) {
    co_await _catalogue.updateBook(id, std::move(changes));
}
