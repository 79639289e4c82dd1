#include "copy_repository_impl.h"

#include <QJsonArray>
#include <QJsonObject>

#include "models/copy.h"
#include "platform/http_types.h"
#include "repository_error.h"
#include "services/api_service.h"

namespace {

// The body's "copy" object when it has one, else the body itself.
std::optional<Copy> copyOf(const HttpResponse& r) {
    if (!r.body || !r.body->isObject()) return std::nullopt;
    const QJsonObject body = r.body->toObject();
    const QJsonValue inner = body.value(QStringLiteral("copy"));
    return Copy::fromJson(inner.isObject() ? inner.toObject() : body);
}

}  // namespace

QCoro::Task<QList<Copy>> CopyRepositoryImpl::getBookCopies(QString bookId) {
    const HttpResponse r = co_await _api.getBookCopies(bookId);
    QList<Copy> out;
    if (r.statusCode != 200 || !r.body) co_return out;
    QJsonValue list = *r.body;
    if (list.isObject()) list = list.toObject().value(QStringLiteral("copies"));
    if (!list.isArray()) co_return out;
    for (const QJsonValue& e : list.toArray()) out.append(Copy::fromJson(e.toObject()));
    co_return out;
}

QCoro::Task<Copy> CopyRepositoryImpl::createCopy(QJsonObject data) {
    const HttpResponse r = co_await _api.createCopy(data);
    if (r.statusCode == 201 || r.statusCode == 200) {
        if (auto copy = copyOf(r)) co_return *copy;
    }
    throw RepositoryError::withStatus("Failed to create copy", r.statusCode);
}

QCoro::Task<Copy> CopyRepositoryImpl::updateCopy(QString id, QJsonObject data) {
    const HttpResponse r = co_await _api.updateCopy(id, data);
    if (r.statusCode == 200) {
        if (auto copy = copyOf(r)) co_return *copy;
    }
    throw RepositoryError::withStatus("Failed to update copy", r.statusCode);
}

QCoro::Task<> CopyRepositoryImpl::deleteCopy(QString id) {
    const HttpResponse r = co_await _api.deleteCopy(id);
    if (r.statusCode != 200) throw RepositoryError::withStatus("Failed to delete copy", r.statusCode);
}
