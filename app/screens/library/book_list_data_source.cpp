#include "screens/library/book_list_data_source.h"

#include <QJsonValue>

#include "services/core_session.h"
#include "models/book.h"
#include "models/tag.h"
#include "platform/http_types.h"
#include "services/api_service.h"
#include "services/ffi_service.h"
#include "utils/errors.h"

QCoro::Task<QList<Book>> FfiBookListDataSource::getBooks() { co_return co_await FfiService::instance().getBooks(); }

QCoro::Task<LibraryConfigReply> FfiBookListDataSource::getLibraryConfig() { co_return LibraryConfigReply{}; }

QCoro::Task<QList<Tag>> FfiBookListDataSource::getTags() { co_return co_await FfiService::instance().getTags(); }

QCoro::Task<> FfiBookListDataSource::updateBook(QString id, QJsonObject changes) {
    corewire::CoreBook stored = co_await core_session::getBookByUuid(id);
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

QCoro::Task<QList<Book>> ApiBookListDataSource::getBooks() { co_return co_await _api.getBooks(); }

QCoro::Task<LibraryConfigReply> ApiBookListDataSource::getLibraryConfig() {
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

QCoro::Task<QList<Tag>> ApiBookListDataSource::getTags() { co_return co_await _api.getTags(); }

QCoro::Task<> ApiBookListDataSource::updateBook(QString id, QJsonObject changes) {
    const HttpResponse response = co_await _api.updateBook(id, changes);
    if (response.statusCode >= 200 && response.statusCode < 300) co_return;
    QString why = response.statusMessage.value_or(QString());
    if (response.body && response.body->isObject()) {
        const QJsonObject body = response.body->toObject();
        for (const char* key : {"error", "message"}) {
            if (body.value(QLatin1String(key)).isString()) {
                why = body.value(QLatin1String(key)).toString();
                break;
            }
        }
    }
    if (why.isEmpty()) why = QStringLiteral("status %1").arg(response.statusCode);
    throw CoreError(why.toStdString());
}
