/*
 * Defines the wire functions for one ISBN status and for a list, plus the status's text form.
 */
#include "core_library_isbn_status.h"

#include "../record_codec.h"

namespace corewire {

COREWIRE_CODEC(core_library_isbn_status, CoreLibraryIsbnStatus)
COREWIRE_CODEC(list_core_library_isbn_status, std::vector<CoreLibraryIsbnStatus>)
std::string toString(const CoreLibraryIsbnStatus& v) { return codec::text("CoreLibraryIsbnStatus", v); }

}  // namespace corewire
