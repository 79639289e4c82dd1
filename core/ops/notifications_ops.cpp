// Notifications (list, count, mark read, dismiss, prune) and the operation log's reading side.

#include <string>

#include "core/db/books_store.h"  // utcNowText
#include "core/db/database.h"
#include "core/db/notification_writer.h"
#include "core/db/operation_log.h"
#include "core/runtime/runtime.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_notification.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "ops.h"

namespace core {

namespace fn = corewire::fn;

namespace {

// Opens a session for one call and lends the work a store built on it. The locals are destroyed in
// reverse order, store, session, then database, so the work must not keep the store. Handlers
// encode their reply inside the work, while the session is still open.
template <typename Work>
void withNotifications(OpContext& ctx, Work&& work) {
    auto db = ctx.database();
    DbSession s = db->session();
    NotificationStore store(s);
    work(store);
}

// The same scheme for the operation log: the store is valid only until the work returns, and an
// exception from the work still closes everything on its way out.
template <typename Work>
void withLog(OpContext& ctx, Work&& work) {
    auto db = ctx.database();
    DbSession s = db->session();
    OperationLogStore store(s);
    work(store);
}

}  // namespace

void registerNotificationOps(HandlerTable& table) {
    table.add(fn::notificationsDismiss, [](OpContext& ctx) {
        // Arguments are taken off the wire before the session opens, so a request that cannot be
        // decoded fails without holding the connection. The other handlers here keep the same
        // order.
        const int32_t id = ctx.args().readI32();
        withNotifications(ctx, [&](NotificationStore& s) { ctx.result().writeBool(s.dismiss(id)); });
    });
    table.add(fn::notificationsDismissAll, [](OpContext& ctx) {
        withNotifications(ctx, [&](NotificationStore& s) { ctx.result().writeI32(s.dismissAll()); });
    });
    table.add(fn::notificationsList, [](OpContext& ctx) {
        // The reads follow the wire order: category, offset, limit. The last two are both 64-bit,
        // so swapping them would still decode and would silently return the wrong slice.
        const auto category = corewire::readOptString(ctx.args());
        const uint64_t offset = ctx.args().readU64();
        const uint64_t limit = ctx.args().readU64();
        withNotifications(ctx, [&](NotificationStore& s) {
            corewire::sse_encode_list_core_notification(s.list(category, offset, limit), ctx.result());
        });
    });
    table.add(fn::notificationsMarkAllRead, [](OpContext& ctx) {
        // The time is taken once per call and handed to the store as a value, so the whole batch
        // gets the same text.
        withNotifications(ctx, [&](NotificationStore& s) { ctx.result().writeI32(s.markAllRead(utcNowText())); });
    });
    table.add(fn::notificationsMarkRead, [](OpContext& ctx) {
        const int32_t id = ctx.args().readI32();
        withNotifications(ctx, [&](NotificationStore& s) { ctx.result().writeBool(s.markRead(id, utcNowText())); });
    });
    table.add(fn::notificationsPrune, [](OpContext& ctx) {
        withNotifications(ctx, [&](NotificationStore& s) { ctx.result().writeI32(s.prune()); });
    });
    table.add(fn::notificationsUnreadCount, [](OpContext& ctx) {
        // Always sent absent; a value would be a String filter, which no caller gives.
        corewire::readOptString(ctx.args());
        withNotifications(ctx, [&](NotificationStore& s) { ctx.result().writeI32(s.unreadCount()); });
    });
    table.add(fn::operationLogEntityTypes, [](OpContext& ctx) {
        withLog(ctx, [&](OperationLogStore& s) { corewire::writeStringList(ctx.result(), s.entityTypes()); });
    });
    table.add(fn::operationLogList, [](OpContext& ctx) {
        OperationLogFilter f;
        // Four optional strings, then page and limit, in wire order. The strings share one type,
        // so a changed order would not fail but filter on the wrong field.
        f.entityType = corewire::readOptString(ctx.args());
        f.operation = corewire::readOptString(ctx.args());
        f.status = corewire::readOptString(ctx.args());
        f.search = corewire::readOptString(ctx.args());
        const auto page = corewire::readOpt(ctx.args(), [](corewire::WireReader& r) { return r.readU64(); });
        const auto limit = corewire::readOpt(ctx.args(), [](corewire::WireReader& r) { return r.readU64(); });
        // A search of blanks alone becomes no search at all. Otherwise the ends are trimmed: "
        // dune " has its first letter at 2 and its last at 5, so 5 - 2 + 1 = 4 characters are
        // kept.
        if (f.search) {
            const auto begin = f.search->find_first_not_of(" \t\r\n");
            if (begin == std::string::npos) f.search.reset();
            else f.search = f.search->substr(begin, f.search->find_last_not_of(" \t\r\n") - begin + 1);
        }
        // The defaults stand in only for absent values: a page or limit sent as 0 stays 0.
        f.page = page.value_or(0);
        f.limit = limit.value_or(50);
        withLog(ctx, [&](OperationLogStore& s) { corewire::sse_encode_list_core_operation_log_entry(s.list(f), ctx.result()); });
    });
    table.add(fn::operationLogStats, [](OpContext& ctx) {
        withLog(ctx, [&](OperationLogStore& s) { corewire::sse_encode_core_operation_log_stats(s.stats(), ctx.result()); });
    });
}

}  // namespace core
