/*
 * Implements the address book over the lending backend. For a create or update, the caller's JSON
 * map is first turned into a typed contact, then sent. Reading the list hides a failure behind an
 * empty list, while the other calls report it as a RepositoryError text, built by
 * lending_failure::raise for the writes.
 */
#include "contact_repository_impl.h"

#include <QJsonObject>

#include "backends/lending_backend.h"
#include "lending_failure.h"
#include "models/contact.h"
#include "models/json_fields.h"
#include "repository_error.h"

namespace {

// Called by the field reader for a value it refuses. It must not return, since the reader has no
// value to go on with.
[[noreturn]] void refuseContactMapField(const QString& message) { throw ContactJsonTypeError(message.toStdString()); }
const JsonFields kContactMapFields("Contact", refuseContactMapField);

// A contact from the caller's snake_case map; a value of the wrong type is refused.
Contact contactFromMap(const QJsonObject& m, std::optional<QString> id) {
    const JsonFields& f = kContactMapFields;
    Contact::Fields c;
    // Empty for a new contact, set for an update.
    c.id = std::move(id);
    // The contact is built from the map alone, never from the stored one. An update whose map
    // lacks type and is_active is therefore sent as an active "borrower".
    c.type = f.readText(m, QStringLiteral("type")).value_or(QStringLiteral("borrower"));
    c.name = f.readText(m, QStringLiteral("name")).value_or(QString());
    c.firstName = f.readText(m, QStringLiteral("first_name"));
    c.email = f.readText(m, QStringLiteral("email"));
    c.phone = f.readText(m, QStringLiteral("phone"));
    c.address = f.readText(m, QStringLiteral("address"));
    c.streetAddress = f.readText(m, QStringLiteral("street_address"));
    c.postalCode = f.readText(m, QStringLiteral("postal_code"));
    c.city = f.readText(m, QStringLiteral("city"));
    c.country = f.readText(m, QStringLiteral("country"));
    c.notes = f.readText(m, QStringLiteral("notes"));
    c.latitude = f.readNumber(m, QStringLiteral("latitude"));
    c.longitude = f.readNumber(m, QStringLiteral("longitude"));
    c.userId = f.readInteger(m, QStringLiteral("user_id"));
    c.libraryOwnerId = f.readInteger(m, QStringLiteral("library_owner_id"));
    c.isActive = f.readBool(m, QStringLiteral("is_active")).value_or(true);
    return Contact(std::move(c));
}

}  // namespace

QCoro::Task<QList<Contact>> ContactRepositoryImpl::getContacts(std::optional<QString> type, std::optional<int> libraryId,
                                                               std::optional<QString> bookIsbn) {
    try {
        co_return co_await _backend.getContacts(type, libraryId, bookIsbn);
    } catch (...) {
        // The caller cannot tell this from an address book without matches.
        co_return QList<Contact>();
    }
}

QCoro::Task<Contact> ContactRepositoryImpl::getContact(QString id) {
    try {
        co_return co_await _backend.getContact(id);
    } catch (...) {
    }
    // Reached after any exception, not just for an unknown id; the original reason is dropped.
    throw RepositoryError("Contact not found");
}

QCoro::Task<Contact> ContactRepositoryImpl::createContact(QJsonObject data) {
    std::exception_ptr failure;
    try {
        // The map is converted inside the try, so a refused field takes the same path as a backend
        // failure.
        co_return co_await _backend.createContact(contactFromMap(data, std::nullopt));
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the catch leads here, because success has already returned. raise never returns, so the
    // coroutine cannot run off its end without a contact.
    lending_failure::raise("Failed to create contact", failure);
}

QCoro::Task<Contact> ContactRepositoryImpl::updateContact(QString id, QJsonObject data) {
    std::exception_ptr failure;
    try {
        // The id parameter decides which contact is updated; an id inside the map is not read.
        co_return co_await _backend.updateContact(contactFromMap(data, id));
    } catch (...) {
        failure = std::current_exception();
    }
    lending_failure::raise("Failed to update contact", failure);
}

QCoro::Task<> ContactRepositoryImpl::deleteContact(QString id) {
    std::exception_ptr failure;
    try {
        co_await _backend.deleteContact(id);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    lending_failure::raise("Failed to delete contact", failure);
}
