#include "book_repository_impl.h"

#include <QJsonObject>

#include "models/book.h"
#include "platform/http_types.h"
#include "repository_error.h"
#include "services/api_service.h"
#include "utils/local_cover_resolver.h"

namespace {

std::optional<QJsonObject> objectBody(const HttpResponse& r) {
    if (!r.body || !r.body->isObject()) return std::nullopt;
    return r.body->toObject();
}

}  // namespace

QCoro::Task<QList<Book>> BookRepositoryImpl::getBooks(std::optional<QString> tag) {
    co_return co_await _api.getBooks(std::nullopt, tag);
}

QCoro::Task<Book> BookRepositoryImpl::getBook(QString id) { co_return co_await _api.getBook(id); }

QCoro::Task<Book> BookRepositoryImpl::createBook(QJsonObject data) {
    const HttpResponse r = co_await _api.createBook(data);
    const std::optional<QJsonObject> body = objectBody(r);
    if ((r.statusCode == 201 || r.statusCode == 200) && body) {
        if (body->contains(QStringLiteral("title"))) co_return Book::fromJson(*body);
        const QJsonValue uuid = body->value(QStringLiteral("uuid"));
        if (uuid.isString()) co_return co_await _api.getBook(uuid.toString());
    }
    throw RepositoryError::withStatus("Failed to create book", r.statusCode);
}

QJsonObject BookRepositoryImpl::_withNormalizedCover(const QJsonObject& data, const QString& id) {
    const QJsonValue cover = data.value(QStringLiteral("cover_url"));
    if (!cover.isString()) return data;
    const QString normalized = LocalCoverResolver::normalizeForStorage(cover.toString(), id);
    if (normalized == cover.toString()) return data;
    QJsonObject copy = data;
    copy.insert(QStringLiteral("cover_url"), normalized);
    return copy;
}

QCoro::Task<Book> BookRepositoryImpl::updateBook(QString id, QJsonObject data) {
    const QJsonObject sent = _withNormalizedCover(data, id);
    const HttpResponse r = co_await _api.updateBook(id, sent);
    if (r.statusCode != 200) throw RepositoryError::withStatus("Failed to update book", r.statusCode);
    const std::optional<QJsonObject> body = objectBody(r);
    if (body && body->contains(QStringLiteral("title"))) co_return Book::fromJson(*body);
    co_return co_await _api.getBook(id);
}

QCoro::Task<> BookRepositoryImpl::deleteBook(QString id) {
    const HttpResponse r = co_await _api.deleteBook(id);
    if (r.statusCode != 200) throw RepositoryError::withStatus("Failed to delete book", r.statusCode);
}

QCoro::Task<std::optional<Book>> BookRepositoryImpl::findBookByIsbn(QString isbn) {
    co_return co_await _api.findBookByIsbn(isbn);
}

QCoro::Task<> BookRepositoryImpl::reorderBooks(QStringList bookIds) { co_await _api.reorderBooks(bookIds); }

QCoro::Task<QStringList> BookRepositoryImpl::getAllAuthors() { co_return co_await _api.getAllAuthors(); }
