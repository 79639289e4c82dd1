/*
 * Holds a contact as a plain value and lists its fields once for the encoder, the decoder and the
 * text form. Only contactType, name and isActive are always present; the other members are
 * optionals, so a missing value stays distinct from an empty string or a zero.
 */
#pragma once

// One address-book entry as the core stores and sends it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../record_fields.h"

namespace corewire {

class WireReader;
class WireWriter;

struct CoreContact {
    std::optional<std::string> id;
    std::string contactType;
    std::string name;
    std::optional<std::string> firstName;
    std::optional<std::string> email;
    std::optional<std::string> phone;
    std::optional<std::string> address;
    std::optional<std::string> streetAddress;
    std::optional<std::string> postalCode;
    std::optional<std::string> city;
    std::optional<std::string> country;
    // Each coordinate is optional by itself, so one may be present without the other. Equality
    // compares the doubles exactly, and a NaN would make a contact unequal even to its own copy.
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<std::string> notes;
    std::optional<int32_t> userId;
    std::optional<int32_t> libraryOwnerId;
    // Starts as true, so a contact built in code is active unless the caller clears the flag.
    bool isActive = true;

    bool operator==(const CoreContact&) const = default;
};

void sse_encode_core_contact(const CoreContact& v, WireWriter& w);
CoreContact sse_decode_core_contact(WireReader& r);
void sse_encode_list_core_contact(const std::vector<CoreContact>& v, WireWriter& w);
std::vector<CoreContact> sse_decode_list_core_contact(WireReader& r);

// "CoreContact(id: …, contactType: …, …)" with every field in wire order.
std::string toString(const CoreContact& v);

// Wire order, and the names of the text form.
template <FieldsOf<CoreContact> R, class F>
void wireFields(R& v, F&& f) {
    // The text form prints these names too, so renaming one changes the printed output even though
    // the order stays the same.
    f("id", v.id);
    f("contactType", v.contactType);
    f("name", v.name);
    f("firstName", v.firstName);
    f("email", v.email);
    f("phone", v.phone);
    f("address", v.address);
    f("streetAddress", v.streetAddress);
    f("postalCode", v.postalCode);
    f("city", v.city);
    f("country", v.country);
    f("latitude", v.latitude);
    f("longitude", v.longitude);
    f("notes", v.notes);
    f("userId", v.userId);
    f("libraryOwnerId", v.libraryOwnerId);
    f("isActive", v.isActive);
}

}  // namespace corewire
