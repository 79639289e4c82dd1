/*
 * Defines the encode and decode functions for the library statistics.
 */
#include "core_library_statistics.h"

#include "../record_codec.h"

namespace corewire {

COREWIRE_CODEC(core_library_statistics, CoreLibraryStatistics)

}  // namespace corewire
