#include "core_contact.h"

#include "../record_text.h"
#include "../wire_reader.h"
#include "../wire_writer.h"

namespace corewire {

void sse_encode_core_contact(const CoreContact& v, WireWriter& w) {
    writeOptString(w, v.id);
    w.writeString(v.contactType);
    w.writeString(v.name);
    writeOptString(w, v.firstName);
    writeOptString(w, v.email);
    writeOptString(w, v.phone);
    writeOptString(w, v.address);
    writeOptString(w, v.streetAddress);
    writeOptString(w, v.postalCode);
    writeOptString(w, v.city);
    writeOptString(w, v.country);
    writeOptF64(w, v.latitude);
    writeOptF64(w, v.longitude);
    writeOptString(w, v.notes);
    writeOptI32(w, v.userId);
    writeOptI32(w, v.libraryOwnerId);
    w.writeBool(v.isActive);
}

CoreContact sse_decode_core_contact(WireReader& r) {
    CoreContact c;
    c.id = readOptString(r);
    c.contactType = r.readString();
    c.name = r.readString();
    c.firstName = readOptString(r);
    c.email = readOptString(r);
    c.phone = readOptString(r);
    c.address = readOptString(r);
    c.streetAddress = readOptString(r);
    c.postalCode = readOptString(r);
    c.city = readOptString(r);
    c.country = readOptString(r);
    c.latitude = readOptF64(r);
    c.longitude = readOptF64(r);
    c.notes = readOptString(r);
    c.userId = readOptI32(r);
    c.libraryOwnerId = readOptI32(r);
    c.isActive = r.readBool();
    return c;
}

void sse_encode_list_core_contact(const std::vector<CoreContact>& v, WireWriter& w) {
    writeList(w, v, [](WireWriter& ww, const CoreContact& c) { sse_encode_core_contact(c, ww); });
}

std::vector<CoreContact> sse_decode_list_core_contact(WireReader& r) {
    return readList(r, sse_decode_core_contact);
}

std::string toString(const CoreContact& v) {
    return RecordText("CoreContact")
        .field("id", v.id)
        .field("contactType", v.contactType)
        .field("name", v.name)
        .field("firstName", v.firstName)
        .field("email", v.email)
        .field("phone", v.phone)
        .field("address", v.address)
        .field("streetAddress", v.streetAddress)
        .field("postalCode", v.postalCode)
        .field("city", v.city)
        .field("country", v.country)
        .field("latitude", v.latitude)
        .field("longitude", v.longitude)
        .field("notes", v.notes)
        .field("userId", v.userId)
        .field("libraryOwnerId", v.libraryOwnerId)
        .field("isActive", v.isActive)
        .str();
}

}  // namespace corewire
