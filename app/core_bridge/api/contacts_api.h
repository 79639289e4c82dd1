/*
 * Declares the asynchronous calls for listing, reading, creating, changing and deleting contacts.
 */
#pragma once

// Core operations: the address book.

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_contact.h"

namespace core_api {

// Either filter may be left empty, independently of the other. They are taken by value, so
// temporaries can be passed freely.
QCoro::Task<std::vector<corewire::CoreContact>> getAllContacts(std::optional<int32_t> libraryId,
                                                               std::optional<QString> contactType);
QCoro::Task<corewire::CoreContact> getContactByUuid(const QString& uuid);
QCoro::Task<corewire::CoreContact> createContact(const corewire::CoreContact& contact);
QCoro::Task<corewire::CoreContact> updateContact(const corewire::CoreContact& contact);
QCoro::Task<> deleteContactByUuid(const QString& uuid);

}  // namespace core_api
