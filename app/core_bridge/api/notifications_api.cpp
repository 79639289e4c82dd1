/*
 * Sends the notification and operation-log calls to the core, each as a startCall that writes the
 * arguments and a finishCall that decodes the reply. Values go out in the order the writer lambda
 * lists them, with no names attached, so that order is part of the contract with the core. Two
 * local helpers cover the 32-bit replies and the optional 64-bit arguments.
 */
#include "notifications_api.h"

#include "core_bridge/core_call.h"
#include "corewire/function_ids.h"
#include "corewire/wire_writer.h"

using corewire::WireReader;
using corewire::WireWriter;
namespace fn = corewire::fn;
using namespace core_bridge;

namespace core_api {

namespace {

// Shared by the four calls that reply with a signed 32-bit number; the decoder has to match the
// width the core sends.
int32_t decodeI32(WireReader& r) { return r.readI32(); }

// Keeps "not given" apart from zero: a page of 0 is written as a present 0, an empty optional as
// absent.
void writeOptU64(WireWriter& w, std::optional<uint64_t> v) {
    corewire::writeOpt(w, v, [](WireWriter& ww, uint64_t x) { ww.writeU64(x); });
}

}  // namespace

QCoro::Task<bool> notificationsDismiss(int32_t id) {
    return finishCall(startCall(fn::notificationsDismiss, [=](WireWriter& w) { w.writeI32(id); }), decodeBool);
}

QCoro::Task<int32_t> notificationsDismissAll() {
    return finishCall(startCall(fn::notificationsDismissAll, noArgs), decodeI32);
}

QCoro::Task<std::vector<corewire::CoreNotification>> notificationsList(const std::optional<QString>& category,
                                                                       uint64_t offset, uint64_t limit) {
    return finishCall(startCall(fn::notificationsList,
                                [&](WireWriter& w) {
                                    writeOptString(w, category);
                                    // Offset and limit are plain unsigned values and always sent.
                                    // For offset 40 and limit 20 the core reads 40, then 20;
                                    // swapped, they would still compile.
                                    w.writeU64(offset);
                                    w.writeU64(limit);
                                }),
                      corewire::sse_decode_list_core_notification);
}

QCoro::Task<int32_t> notificationsMarkAllRead() {
    return finishCall(startCall(fn::notificationsMarkAllRead, noArgs), decodeI32);
}

QCoro::Task<bool> notificationsMarkRead(int32_t id) {
    return finishCall(startCall(fn::notificationsMarkRead, [=](WireWriter& w) { w.writeI32(id); }), decodeBool);
}

QCoro::Task<int32_t> notificationsPrune() { return finishCall(startCall(fn::notificationsPrune, noArgs), decodeI32); }

QCoro::Task<int32_t> notificationsUnreadCount() {
    // The absent flag still has to be written, because the core expects a place for the argument;
    // noArgs would leave the message short.
    return finishCall(startCall(fn::notificationsUnreadCount, [](WireWriter& w) { w.writePresence(false); }), decodeI32);
}

QCoro::Task<QStringList> operationLogEntityTypes() {
    return finishCall(startCall(fn::operationLogEntityTypes, noArgs), decodeStringList);
}

QCoro::Task<std::vector<corewire::CoreOperationLogEntry>> operationLogList(
    const std::optional<QString>& entityType, const std::optional<QString>& operation,
    const std::optional<QString>& status, const std::optional<QString>& search, std::optional<uint64_t> page,
    std::optional<uint64_t> limit) {
    return finishCall(startCall(fn::operationLogList,
                                [&](WireWriter& w) {
                                    // Four optional strings in a row look alike to the compiler,
                                    // so only this order tells the entity type, operation, status
                                    // and search apart. A filter that is not given still takes its
                                    // place as absent.
                                    writeOptString(w, entityType);
                                    writeOptString(w, operation);
                                    writeOptString(w, status);
                                    writeOptString(w, search);
                                    writeOptU64(w, page);
                                    writeOptU64(w, limit);
                                }),
                      corewire::sse_decode_list_core_operation_log_entry);
}

QCoro::Task<corewire::CoreOperationLogStats> operationLogStats() {
    return finishCall(startCall(fn::operationLogStats, noArgs), corewire::sse_decode_core_operation_log_stats);
}

}  // namespace core_api
