/*
 * Generates the wire functions and the text form of a contact from its field list.
 */
#include "core_contact.h"

#include "../record_codec.h"

namespace corewire {

COREWIRE_CODEC(core_contact, CoreContact)
COREWIRE_CODEC(list_core_contact, std::vector<CoreContact>)
std::string toString(const CoreContact& v) { return codec::text("CoreContact", v); }

}  // namespace corewire
