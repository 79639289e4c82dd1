#pragma once

// The notifications the core raises for the user (connections, follows, borrow and loan
// events, wishlist matches, loan reminders, the welcome note), and what the application does
// with them: list, count, mark read, dismiss and prune.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corewire/records/core_notification.h"

namespace core {

class DbSession;

struct NotificationDraft {
    std::string eventType;
    std::string category;  // "connections", "loans" or "discoveries"
    std::string title;
    std::optional<std::string> body;
    std::optional<std::string> sourceKind;
    std::optional<std::string> sourceRef;
    // A notification with a key already stored is not raised again.
    std::optional<std::string> dedupeKey;
};

// Stores it unread, created at `createdAt`; false when its key was raised before.
bool raiseNotification(DbSession& session, const NotificationDraft& draft, const std::string& createdAt);

// The welcome note, the first time the library starts (never again once dismissed).
void raiseWelcomeOnce(DbSession& session, const std::string& now);

class NotificationStore final {
public:
    explicit NotificationStore(DbSession& session) : _session(session) {}

    // Newest first; every category when `category` is absent. `limit` is capped at 500.
    std::vector<corewire::CoreNotification> list(const std::optional<std::string>& category, uint64_t offset,
                                                 uint64_t limit);
    int32_t unreadCount();
    // True when the notification was unread until now.
    bool markRead(int32_t id, const std::string& now);
    int32_t markAllRead(const std::string& now);
    bool dismiss(int32_t id);
    int32_t dismissAll();
    // Read notifications older than 30 days and any older than 90 days. The dedupe keys of
    // pruned reminders stay remembered elsewhere (loan_reminders), so nothing comes back.
    int32_t prune();

private:
    DbSession& _session;
};

}  // namespace core
