#pragma once

// The address book: borrowers and other libraries.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "corewire/records/core_contact.h"

namespace core {

class DbSession;

// Declared with BooksStore; the stores' default clock.
std::string utcNowText();

class ContactsStore final {
public:
    using Clock = std::function<std::string()>;

    explicit ContactsStore(DbSession& session, Clock now = utcNowText);

    // Contacts by name then first name; an absent filter selects everything, `libraryId`
    // matches the owning library's id, `contactType` the kind ("borrower", "library"…).
    std::vector<corewire::CoreContact> list(const std::optional<int32_t>& libraryId,
                                            const std::optional<std::string>& contactType);
    // The contacts that currently hold (on an active loan) a copy of the book with this ISBN,
    // any spelling of it.
    std::vector<corewire::CoreContact> listHoldingIsbn(const std::string& isbn);
    std::optional<corewire::CoreContact> find(const std::string& id);
    // Throws "Contact not found: <id>".
    corewire::CoreContact get(const std::string& id);

    // Stores the contact under its id, or a new one when absent; returns it as stored. Throws
    // "Contact name must not be empty" or "Contact already exists: <id>".
    corewire::CoreContact create(const corewire::CoreContact& contact);
    // Replaces the stored contact with the same id; returns it as stored. Throws
    // "Contact id is required" or "Contact not found: <id>".
    corewire::CoreContact update(const corewire::CoreContact& contact);
    // Deletes the contact with its returned loans. Throws "Contact not found: <id>", or
    // "Contact has an active loan: <id>" while one of its loans runs (nothing is deleted then).
    void remove(const std::string& id);
    // True while one of the contact's loans runs.
    bool hasActiveLoan(const std::string& id);

private:
    DbSession& _session;
    Clock _now;
};

}  // namespace core
