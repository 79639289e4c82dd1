/*
 * Writes user notifications into one table and serves the list, count, read, dismiss and prune
 * operations on it. A row is unread while its read_at is NULL, and the mark and count queries all
 * rest on that. Repeats are stopped by the dedupe key, but only while the row that carries it
 * still exists; the welcome note therefore also leaves a marker in meta.
 */
#include "notification_writer.h"

#include <algorithm>

#include "database.h"
#include "meta_values.h"

namespace core {

bool raiseNotification(DbSession& session, const NotificationDraft& draft, const std::string& createdAt) {
    // A repeated key makes the insert a silent no-op, seen below as a change count of 0. Absent
    // keys are stored as NULL, and NULLs do not conflict with each other, so drafts without a key
    // are stored each time.
    Statement st(session,
                 "INSERT INTO notifications (event_type, category, title, body, source_kind, source_ref, created_at,"
                 " dedupe_key) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT (dedupe_key) DO NOTHING");
    st.bindText(1, draft.eventType)
        .bindText(2, draft.category)
        .bindText(3, draft.title)
        .bindOptText(4, draft.body)
        .bindOptText(5, draft.sourceKind)
        .bindOptText(6, draft.sourceRef)
        .bindText(7, createdAt)
        .bindOptText(8, draft.dedupeKey);
    st.run();
    return session.changes() > 0;
}

void raiseWelcomeOnce(DbSession& session, const std::string& now) {
    // The marker outlives the notification: dismissing deletes the row and its dedupe key, which
    // alone would let the note return.
    if (meta::read(session, "welcome_raised")) return;
    raiseNotification(session, {"welcome", "discoveries", "Welcome to Shelvio", std::nullopt, std::nullopt, std::nullopt,
                                std::string("welcome")},
                      now);
    meta::write(session, "welcome_raised", now);
}

std::vector<corewire::CoreNotification> NotificationStore::list(const std::optional<std::string>& category,
                                                                uint64_t offset, uint64_t limit) {
    Statement st(_session,
                 "SELECT id, event_type, category, title, body, source_kind, source_ref, read_at, created_at"
                 " FROM notifications WHERE (?1 IS NULL OR category = ?1) ORDER BY created_at DESC, id DESC"
                 " LIMIT ?2 OFFSET ?3");
    // A limit of 0 gives an empty list. Both values are capped before the cast, so a huge unsigned
    // number cannot turn negative, which SQLite would take as no limit.
    st.bindOptText(1, category)
        .bindInt64(2, static_cast<int64_t>(std::min<uint64_t>(limit, 500)))
        .bindInt64(3, static_cast<int64_t>(std::min<uint64_t>(offset, 1'000'000'000ULL)));
    std::vector<corewire::CoreNotification> out;
    while (st.step()) {
        corewire::CoreNotification n;
        n.id = st.columnInt(0);
        n.eventType = st.columnText(1);
        n.category = st.columnText(2);
        n.title = st.columnText(3);
        n.body = st.columnOptText(4);
        n.sourceKind = st.columnOptText(5);
        n.sourceRef = st.columnOptText(6);
        n.readAt = st.columnOptText(7);
        n.createdAt = st.columnText(8);
        out.push_back(std::move(n));
    }
    return out;
}

int32_t NotificationStore::unreadCount() {
    Statement st(_session, "SELECT count(*) FROM notifications WHERE read_at IS NULL");
    st.step();
    return st.columnInt(0);
}

bool NotificationStore::markRead(int32_t id, const std::string& now) {
    // The read_at condition keeps the time of the first reading and makes a second call return
    // false.
    Statement st(_session, "UPDATE notifications SET read_at = ?2 WHERE id = ?1 AND read_at IS NULL");
    st.bindInt(1, id).bindText(2, now);
    st.run();
    return _session.changes() > 0;
}

int32_t NotificationStore::markAllRead(const std::string& now) {
    Statement st(_session, "UPDATE notifications SET read_at = ?1 WHERE read_at IS NULL");
    st.bindText(1, now);
    st.run();
    return _session.changes();
}

bool NotificationStore::dismiss(int32_t id) {
    Statement st(_session, "DELETE FROM notifications WHERE id = ?1");
    st.bindInt(1, id);
    st.run();
    return _session.changes() > 0;
}

int32_t NotificationStore::dismissAll() {
    Statement st(_session, "DELETE FROM notifications");
    st.run();
    return _session.changes();
}

int32_t NotificationStore::prune() {
    // Age runs from creation, not from reading: at 40 days a read notification goes and an unread
    // one stays until it passes 90. julianday() compares points in time, not the stored text.
    Statement st(_session,
                 "DELETE FROM notifications WHERE (read_at IS NOT NULL AND julianday(created_at) < julianday('now', '-30 days'))"
                 " OR julianday(created_at) < julianday('now', '-90 days')");
    st.run();
    return _session.changes();
}

}  // namespace core
