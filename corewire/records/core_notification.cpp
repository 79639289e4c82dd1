#include "core_notification.h"

#include "../record_text.h"
#include "../wire_reader.h"
#include "../wire_writer.h"

namespace corewire {

std::string CoreOperationLogEntry::text() const {
    return RecordText("CoreOperationLogEntry")
        .field("id", id)
        .field("entityType", entityType)
        .field("entityId", entityId)
        .field("operation", operation)
        .field("payload", payload)
        .field("status", status)
        .field("errorMessage", errorMessage)
        .field("pinned", pinned)
        .field("createdAt", createdAt)
        .str();
}

std::string CoreOperationLogStats::text() const {
    return RecordText("CoreOperationLogStats")
        .field("total", total)
        .field("today", today)
        .field("pending", pending)
        .field("failed", failed)
        .str();
}

void sse_encode_core_notification(const CoreNotification& v, WireWriter& w) {
    w.writeI32(v.id);
    w.writeString(v.eventType);
    w.writeString(v.category);
    w.writeString(v.title);
    writeOptString(w, v.body);
    writeOptString(w, v.sourceKind);
    writeOptString(w, v.sourceRef);
    writeOptString(w, v.readAt);
    w.writeString(v.createdAt);
}

CoreNotification sse_decode_core_notification(WireReader& r) {
    CoreNotification n;
    n.id = r.readI32();
    n.eventType = r.readString();
    n.category = r.readString();
    n.title = r.readString();
    n.body = readOptString(r);
    n.sourceKind = readOptString(r);
    n.sourceRef = readOptString(r);
    n.readAt = readOptString(r);
    n.createdAt = r.readString();
    return n;
}

void sse_encode_list_core_notification(const std::vector<CoreNotification>& v, WireWriter& w) {
    writeList(w, v, [](WireWriter& ww, const CoreNotification& n) { sse_encode_core_notification(n, ww); });
}

std::vector<CoreNotification> sse_decode_list_core_notification(WireReader& r) {
    return readList(r, sse_decode_core_notification);
}

void sse_encode_core_operation_log_entry(const CoreOperationLogEntry& v, WireWriter& w) {
    w.writeI32(v.id);
    w.writeString(v.entityType);
    w.writeString(v.entityId);
    w.writeString(v.operation);
    writeOptString(w, v.payload);
    w.writeString(v.status);
    writeOptString(w, v.errorMessage);
    w.writeBool(v.pinned);
    w.writeString(v.createdAt);
}

CoreOperationLogEntry sse_decode_core_operation_log_entry(WireReader& r) {
    CoreOperationLogEntry e;
    e.id = r.readI32();
    e.entityType = r.readString();
    e.entityId = r.readString();
    e.operation = r.readString();
    e.payload = readOptString(r);
    e.status = r.readString();
    e.errorMessage = readOptString(r);
    e.pinned = r.readBool();
    e.createdAt = r.readString();
    return e;
}

void sse_encode_list_core_operation_log_entry(const std::vector<CoreOperationLogEntry>& v, WireWriter& w) {
    writeList(w, v, [](WireWriter& ww, const CoreOperationLogEntry& e) { sse_encode_core_operation_log_entry(e, ww); });
}

std::vector<CoreOperationLogEntry> sse_decode_list_core_operation_log_entry(WireReader& r) {
    return readList(r, sse_decode_core_operation_log_entry);
}

void sse_encode_core_operation_log_stats(const CoreOperationLogStats& v, WireWriter& w) {
    w.writeU64(v.total);
    w.writeU64(v.today);
    w.writeU64(v.pending);
    w.writeU64(v.failed);
}

CoreOperationLogStats sse_decode_core_operation_log_stats(WireReader& r) {
    CoreOperationLogStats s;
    s.total = r.readU64();
    s.today = r.readU64();
    s.pending = r.readU64();
    s.failed = r.readU64();
    return s;
}

}  // namespace corewire
