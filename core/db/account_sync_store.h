#pragma once

// The rows account sync carries (kAccountLanes, account_changes.h): what a device sends of a
// lane and how a record that arrives is merged, by last change (updated_at). Inside the caller's
// session; writes belong in the caller's transaction.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace core {

class DbSession;

// Declared with BooksStore; the stores' default clock.
std::string utcNowText();

struct LaneColumn {
    std::string name;
    char kind;  // 'T' text, 'I' integer, 'R' real
};

struct LaneForeignKey {
    std::string from;
    std::string table;
    std::string to;
};

// A lane's table as the schema has it now. Table and column names come from kAccountLanes and
// the schema, never from outside.
struct LaneTable {
    std::string name;
    std::vector<LaneColumn> columns;
    std::vector<LaneForeignKey> references;
};

enum class LaneMerge { Changed, Unchanged, Conflict };

class AccountSyncStore final {
public:
    using Clock = std::function<std::string()>;

    explicit AccountSyncStore(DbSession& session, Clock now = utcNowText);

    // The newest entry of the change log; 0 when it is empty.
    int64_t latestChange();
    LaneTable laneTable(const std::string& lane);
    // One lane's records to send: every row (a device new to the account), or the rows changed
    // up to `top`, as whole rows ({"id", "row"}) or removals ({"id", "deleted", "at"}).
    std::vector<nlohmann::json> laneChanges(const std::string& lane, bool everything, int64_t top);
    // Merges one record by last change, under a savepoint. A record whose references are
    // missing here, or that a rule of this library refuses (a tag name taken under the same
    // parent, say), is left out: a conflict.
    LaneMerge merge(const LaneTable& table, const nlohmann::json& record);
    // Sent: the log up to `top` goes and the account's next push sends changes only.
    void markPushed(int64_t top, const std::string& accountId);
    // Pulled up to `cursor`: what the merge logged after `before` is no change of this device's.
    void markPulled(int64_t before, int64_t cursor, const std::string& accountId);

private:
    LaneMerge applyRecord(const LaneTable& t, const nlohmann::json& rec);
    bool referencedRowExists(const std::string& table, const std::string& column, const nlohmann::json& value);

    DbSession& _session;
    Clock _now;
};

}  // namespace core
