/*
 * Ties the read-record type to the shared codec and text form.
 */
#include "core_read_record.h"

#include "../record_codec.h"

namespace corewire {

COREWIRE_CODEC(core_read_record, CoreReadRecord)
std::string toString(const CoreReadRecord& v) { return codec::text("CoreReadRecord", v); }

}  // namespace corewire
