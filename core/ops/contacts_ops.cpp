// The address book operations.

#include <optional>
#include <string>

#include "core/db/contacts_store.h"
#include "core/runtime/runtime.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_contact.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "loan_family.h"
#include "ops.h"
#include "store_access.h"

namespace core {

namespace fn = corewire::fn;

namespace {

// Either filter may be absent, and both are passed to the store as they are; the library id is a
// number and is read first.
void getAllContacts(OpContext& ctx) {
    const auto libraryId = corewire::readOptI32(ctx.args());
    const auto contactType = corewire::readOptString(ctx.args());
    reading<ContactsStore>(ctx, [&](ContactsStore& s) {
        corewire::sse_encode_list_core_contact(s.list(libraryId, contactType), ctx.result());
    });
}

void getContactByUuid(OpContext& ctx) {
    const std::string id = ctx.args().readString();
    reading<ContactsStore>(ctx, [&](ContactsStore& s) { corewire::sse_encode_core_contact(s.get(id), ctx.result()); });
}

// The whole record is decoded before the transaction starts, so a malformed request opens none.
// The reply is the record the store returns, which may differ from the one sent.
void createContact(OpContext& ctx) {
    const corewire::CoreContact contact = corewire::sse_decode_core_contact(ctx.args());
    inTransaction<ContactsStore>(ctx, [&](ContactsStore& s) {
        corewire::sse_encode_core_contact(s.create(contact), ctx.result());
    });
}

// No separate id is sent, unlike in updateBookByUuid: the record itself has to say which contact
// it replaces.
void updateContact(OpContext& ctx) {
    const corewire::CoreContact contact = corewire::sse_decode_core_contact(ctx.args());
    inTransaction<ContactsStore>(ctx, [&](ContactsStore& s) {
        corewire::sse_encode_core_contact(s.update(contact), ctx.result());
    });
}

// Sends no reply; a failure reaches the caller as an exception.
void deleteContactByUuid(OpContext& ctx) {
    const std::string id = ctx.args().readString();
    inTransaction<ContactsStore>(ctx, [&](ContactsStore& s) { s.remove(id); });
}

}  // namespace

// A new contact operation needs its line here as well as its handler, otherwise its id leads
// nowhere.
void registerContactOps(HandlerTable& table) {
    table.add(fn::getAllContacts, getAllContacts);
    table.add(fn::getContactByUuid, getContactByUuid);
    table.add(fn::createContact, createContact);
    table.add(fn::updateContact, updateContact);
    table.add(fn::deleteContactByUuid, deleteContactByUuid);
}

}  // namespace core
