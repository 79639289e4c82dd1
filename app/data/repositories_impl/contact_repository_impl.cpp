#include "contact_repository_impl.h"

#include <QJsonArray>
#include <QJsonObject>

#include "models/contact.h"
#include "platform/http_types.h"
#include "repository_error.h"
#include "services/api_service.h"

namespace {

// The object under `key` of an object body.
std::optional<QJsonValue> member(const HttpResponse& r, const char* key) {
    if (!r.body || !r.body->isObject()) return std::nullopt;
    return r.body->toObject().value(QLatin1String(key));
}

std::optional<Contact> contactOf(const HttpResponse& r) {
    const auto contact = member(r, "contact");
    if (!contact || !contact->isObject()) return std::nullopt;
    return Contact::fromJson(contact->toObject());
}

}  // namespace

QCoro::Task<QList<Contact>> ContactRepositoryImpl::getContacts(std::optional<QString> type, std::optional<int> libraryId,
                                                               std::optional<QString> bookIsbn) {
    const HttpResponse r = co_await _api.getContacts(type, libraryId, bookIsbn);
    QList<Contact> out;
    const auto list = r.statusCode == 200 ? member(r, "contacts") : std::nullopt;
    if (!list || !list->isArray()) co_return out;
    for (const QJsonValue& e : list->toArray()) out.append(Contact::fromJson(e.toObject()));
    co_return out;
}

QCoro::Task<Contact> ContactRepositoryImpl::getContact(QString id) {
    const HttpResponse r = co_await _api.getContact(id);
    if (r.statusCode == 200) {
        if (auto contact = contactOf(r)) co_return *contact;
    }
    throw RepositoryError("Contact not found");
}

QCoro::Task<Contact> ContactRepositoryImpl::createContact(QJsonObject data) {
    const HttpResponse r = co_await _api.createContact(data);
    if (r.statusCode == 201 || r.statusCode == 200) {
        if (auto contact = contactOf(r)) co_return *contact;
    }
    throw RepositoryError::withStatus("Failed to create contact", r.statusCode);
}

QCoro::Task<Contact> ContactRepositoryImpl::updateContact(QString id, QJsonObject data) {
    const HttpResponse r = co_await _api.updateContact(id, data);
    if (r.statusCode == 200) {
        if (auto contact = contactOf(r)) co_return *contact;
    }
    throw RepositoryError::withStatus("Failed to update contact", r.statusCode);
}

QCoro::Task<> ContactRepositoryImpl::deleteContact(QString id) {
    const HttpResponse r = co_await _api.deleteContact(id);
    if (r.statusCode != 200) throw RepositoryError::withStatus("Failed to delete contact", r.statusCode);
}
