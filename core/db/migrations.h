#pragma once

#include <span>

namespace core {

class DbSession;

// One numbered change of the schema: fixed SQL, or a function for changes that need code (data
// rewrites). Exactly one of the two is set.
struct SchemaStep {
    int version;
    const char* sql = nullptr;
    void (*apply)(DbSession&) = nullptr;
};

// The version recorded in meta.schema_version; 0 for a database without one.
int schemaVersion(DbSession& session);

// Applies, in order, each step newer than the recorded version, each inside its own transaction
// together with the new version number. A failing step is rolled back and its error thrown;
// the steps before it stay applied. Throws when the database is newer than the last step or the
// steps are not in strictly increasing order. Returns the number of steps applied.
int applyMigrations(DbSession& session, std::span<const SchemaStep> steps);

}  // namespace core
