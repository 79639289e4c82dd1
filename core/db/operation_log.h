#pragma once

// The operation log: one entry for every row the library's database inserts, changes or
// deletes, whichever code path (or connection) wrote it. Triggers write the entries, kept in
// step with the schema by syncOperationLogTriggers() each time the database is opened, so a
// table added later is logged too. Bookkeeping tables and caches of other libraries' data are
// left out; so are the values of columns holding secrets (tokens, codes, passwords, sealed
// values) and of binary columns.
//
// An entry is compact: its payload holds the row's label columns (title, name, address, the
// keys of the rows it belongs to), and for an update the fields it changed with their new
// values under "changed". Entries written before this form hold the whole row; both are read
// alike. A bulk write (OperationLogBulk) leaves one entry per table and operation with its
// number of rows. The log keeps the newest entries up to a number and an age, both settings
// (meta keys below); pinned entries always stay.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corewire/records/core_notification.h"

namespace core {

class DbSession;

// Creates, replaces or drops the logging triggers so that they match the current tables, and
// applies the retention rule.
void syncOperationLogTriggers(DbSession& session);

// The retention settings, in meta: how many entries and how many days are kept (0: no limit).
// By default 20,000 entries (400 pages of the viewer) over a year: a large import leaves its
// newest rows, not a log the size of the catalogue.
inline constexpr const char* kOperationLogKeepEntriesKey = "operation_log_keep_entries";
inline constexpr const char* kOperationLogKeepDaysKey = "operation_log_keep_days";
inline constexpr int64_t kDefaultOperationLogKeepEntries = 20000;
inline constexpr int64_t kDefaultOperationLogKeepDays = 365;

struct OperationLogRetention {
    int64_t keepEntries = kDefaultOperationLogKeepEntries;
    int64_t keepDays = kDefaultOperationLogKeepDays;
};

// While one lives (inside the caller's transaction), the rows written are counted instead of
// logged one by one; finish() (or the end of its life) writes one entry per table and
// operation, its payload {"bulk": what, "rows": n}. A bulk inside another is part of it.
class OperationLogBulk final {
public:
    OperationLogBulk(DbSession& session, std::string what);
    ~OperationLogBulk();
    OperationLogBulk(const OperationLogBulk&) = delete;
    OperationLogBulk& operator=(const OperationLogBulk&) = delete;
    void finish();

private:
    DbSession& _session;
    std::string _what;
    bool _owner = false;
};

struct OperationLogFilter {
    std::optional<std::string> entityType;
    std::optional<std::string> operation;
    std::optional<std::string> status;
    std::optional<std::string> search;  // in the entity id, payload and error text
    uint64_t page = 0;                  // 0-based
    uint64_t limit = 50;                // 1 to 500
};

class OperationLogStore final {
public:
    explicit OperationLogStore(DbSession& session) : _session(session) {}

    std::vector<std::string> entityTypes();
    // Newest first.
    std::vector<corewire::CoreOperationLogEntry> list(const OperationLogFilter& filter);
    // `today` counts the entries of the current local day.
    corewire::CoreOperationLogStats stats();

    OperationLogRetention retention();
    // Stores the settings (negative values count as 0) and applies them at once.
    void setRetention(const OperationLogRetention& retention);
    // Removes what the retention rule does not keep; how many entries went.
    int64_t prune();

private:
    DbSession& _session;
};

}  // namespace core
