/*
 * Sends address book operations to the core and decodes the contact records that come back.
 * Encoders capture the arguments by reference, so they have to run inside startCall, before the
 * function returns its task.
 */
#include "contacts_api.h"

#include "core_bridge/core_call.h"
#include "corewire/function_ids.h"
#include "corewire/wire_writer.h"

using corewire::WireWriter;
namespace fn = corewire::fn;
using namespace core_bridge;

namespace core_api {

QCoro::Task<std::vector<corewire::CoreContact>> getAllContacts(std::optional<int32_t> libraryId,
                                                               std::optional<QString> contactType) {
    return finishCall(startCall(fn::getAllContacts,
                                [&](WireWriter& w) {
                                    // Both filters are written even when empty, because the core
                                    // reads them by position: library first, then contact type.
                                    corewire::writeOptI32(w, libraryId);
                                    writeOptString(w, contactType);
                                }),
                      corewire::sse_decode_list_core_contact);
}

QCoro::Task<corewire::CoreContact> getContactByUuid(const QString& uuid) {
    return finishCall(startCall(fn::getContactByUuid, [&](WireWriter& w) { writeString(w, uuid); }),
                      corewire::sse_decode_core_contact);
}

// The result is decoded from the reply, so callers should go on with that record and not with the
// one they passed in.
QCoro::Task<corewire::CoreContact> createContact(const corewire::CoreContact& contact) {
    return finishCall(
        startCall(fn::createContact, [&](WireWriter& w) { corewire::sse_encode_core_contact(contact, w); }),
        corewire::sse_decode_core_contact);
}

// No separate uuid is sent, so the record itself must tell the core which contact to change.
QCoro::Task<corewire::CoreContact> updateContact(const corewire::CoreContact& contact) {
    return finishCall(
        startCall(fn::updateContact, [&](WireWriter& w) { corewire::sse_encode_core_contact(contact, w); }),
        corewire::sse_decode_core_contact);
}

QCoro::Task<> deleteContactByUuid(const QString& uuid) {
    return finishCall(startCall(fn::deleteContactByUuid, [&](WireWriter& w) { writeString(w, uuid); }), decodeUnit);
}

}  // namespace core_api
