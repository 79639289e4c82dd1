/*
 * Defines the encode and decode functions for the household records.
 */
#include "core_household.h"

#include "../record_codec.h"

namespace corewire {

COREWIRE_CODEC(core_reader, CoreReader)
COREWIRE_CODEC(core_reading_import_report, CoreReadingImportReport)

}  // namespace corewire
