#pragma once

// Reports sent from the applications' feedback screens, kept in the hub's SQLite file. Each
// report gets an issue key ("FB-" and its number) that the sender shows to the user.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/db/database.h"


namespace hub {

struct FeedbackReport {
    std::string type;  // "bug" or "feature"
    std::string title;
    std::string description;
    std::string appVersion;
    std::string os;
    std::string language;
};

struct StoredFeedback {
    std::string issueKey;
    FeedbackReport report;
    std::string receivedAt;
};

class FeedbackStore final {
public:
    // On the hub's one connection to its file (hub_sql.h), which outlives the store.
    explicit FeedbackStore(core::Database& db);
    ~FeedbackStore();
    FeedbackStore(const FeedbackStore&) = delete;
    FeedbackStore& operator=(const FeedbackStore&) = delete;

    // The new report's issue key.
    std::string add(const FeedbackReport& report);
    std::optional<StoredFeedback> find(const std::string& issueKey);
    int64_t count();

private:
    core::Database& _db;
};

}  // namespace hub
