#pragma once

// Raising a notification for the user from inside the core (loan reminders, wishlist matches).

#include <optional>
#include <string>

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

}  // namespace core
