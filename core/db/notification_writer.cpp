#include "notification_writer.h"

#include "database.h"

namespace core {

bool raiseNotification(DbSession& session, const NotificationDraft& draft, const std::string& createdAt) {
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

}  // namespace core
