/*
 * Ties the notification and operation-log records to the shared codec, and builds the text form of
 * the two log records through codec::text.
 */
#include "core_notification.h"

#include "../record_codec.h"

namespace corewire {

std::string CoreOperationLogEntry::text() const { return codec::text("CoreOperationLogEntry", *this); }
std::string CoreOperationLogStats::text() const { return codec::text("CoreOperationLogStats", *this); }
// CoreNotification gets codecs but no text form.
COREWIRE_CODEC(core_notification, CoreNotification)
COREWIRE_CODEC(list_core_notification, std::vector<CoreNotification>)
COREWIRE_CODEC(core_operation_log_entry, CoreOperationLogEntry)
COREWIRE_CODEC(list_core_operation_log_entry, std::vector<CoreOperationLogEntry>)
COREWIRE_CODEC(core_operation_log_stats, CoreOperationLogStats)

}  // namespace corewire
