/*
 * Defines plain value records and, for each, a wireFields overload that passes every field's name
 * and reference to a caller's function. The record type is a template parameter, so one field list
 * can serve a const record being encoded and a mutable one being filled. Field order there is the
 * contract between both ends of the wire.
 */
#pragma once

// Notifications the core raised, and the operation log of its writes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../record_fields.h"

namespace corewire {

// Declarations are enough here, since the codec functions take both by reference.
class WireReader;
class WireWriter;

struct CoreNotification {
    int32_t id = 0;
    std::string eventType;
    std::string category;
    std::string title;
    // Absent and empty are different values: an unset body does not equal one holding "".
    std::optional<std::string> body;
    std::optional<std::string> sourceKind;
    std::optional<std::string> sourceRef;
    std::optional<std::string> readAt;
    std::string createdAt;

    // Compares every member, so a new field joins equality by itself; wireFields needs it added by
    // hand.
    bool operator==(const CoreNotification&) const = default;
};

struct CoreOperationLogEntry {
    int32_t id = 0;
    std::string entityType;
    std::string entityId;
    std::string operation;
    std::optional<std::string> payload;
    std::string status;
    std::optional<std::string> errorMessage;
    bool pinned = false;
    std::string createdAt;

    bool operator==(const CoreOperationLogEntry&) const = default;
    std::string text() const;
};

// Four separate counters: nothing here makes them add up or stay within total.
struct CoreOperationLogStats {
    uint64_t total = 0;
    uint64_t today = 0;
    uint64_t pending = 0;
    uint64_t failed = 0;

    bool operator==(const CoreOperationLogStats&) const = default;
    std::string text() const;
};

void sse_encode_core_notification(const CoreNotification& v, WireWriter& w);
CoreNotification sse_decode_core_notification(WireReader& r);
void sse_encode_list_core_notification(const std::vector<CoreNotification>& v, WireWriter& w);
std::vector<CoreNotification> sse_decode_list_core_notification(WireReader& r);

void sse_encode_core_operation_log_entry(const CoreOperationLogEntry& v, WireWriter& w);
CoreOperationLogEntry sse_decode_core_operation_log_entry(WireReader& r);
void sse_encode_list_core_operation_log_entry(const std::vector<CoreOperationLogEntry>& v, WireWriter& w);
std::vector<CoreOperationLogEntry> sse_decode_list_core_operation_log_entry(WireReader& r);

void sse_encode_core_operation_log_stats(const CoreOperationLogStats& v, WireWriter& w);
CoreOperationLogStats sse_decode_core_operation_log_stats(WireReader& r);

// Wire order, and the names of the text form.
template <FieldsOf<CoreNotification> R, class F>
void wireFields(R& v, F&& f) {
    f("id", v.id);
    // Swapping two fields of one type, such as eventType and category, on one side only would
    // still decode, with their values crossed.
    f("eventType", v.eventType);
    f("category", v.category);
    f("title", v.title);
    f("body", v.body);
    f("sourceKind", v.sourceKind);
    f("sourceRef", v.sourceRef);
    f("readAt", v.readAt);
    f("createdAt", v.createdAt);
}

template <FieldsOf<CoreOperationLogEntry> R, class F>
void wireFields(R& v, F&& f) {
    f("id", v.id);
    f("entityType", v.entityType);
    f("entityId", v.entityId);
    f("operation", v.operation);
    f("payload", v.payload);
    f("status", v.status);
    f("errorMessage", v.errorMessage);
    f("pinned", v.pinned);
    f("createdAt", v.createdAt);
}

template <FieldsOf<CoreOperationLogStats> R, class F>
void wireFields(R& v, F&& f) {
    // Four 8-byte integers, 32 bytes in all, told apart by position alone.
    f("total", v.total);
    f("today", v.today);
    f("pending", v.pending);
    f("failed", v.failed);
}

}  // namespace corewire
