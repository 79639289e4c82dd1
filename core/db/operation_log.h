#pragma once

// The operation log: one entry for every row the library's database inserts, changes or
// deletes, whichever code path (or connection) wrote it. Triggers write the entries, kept in
// step with the schema by syncOperationLogTriggers() each time the database is opened, so a
// table added later is logged too. Bookkeeping tables are left out; so are columns holding
// secrets (tokens, codes, passwords, sealed values) and binary columns, whose values never
// reach a payload.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corewire/records/core_notification.h"

namespace core {

class DbSession;

// Creates, replaces or drops the logging triggers so that they match the current tables.
void syncOperationLogTriggers(DbSession& session);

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

private:
    DbSession& _session;
};

}  // namespace core
