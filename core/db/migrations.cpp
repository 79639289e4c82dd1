/*
 * Brings the schema up to the last known step, one transaction per step. The version in the meta
 * table is the only record of progress, so after a failure the next call resumes behind the last
 * committed step.
 */
#include "migrations.h"

#include <charconv>
#include <stdexcept>
#include <string>

#include "database.h"

namespace core {

int schemaVersion(DbSession& session) {
    Statement hasMeta(session, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'meta'");
    // A new database has no meta table, and selecting from it would fail; version 0 makes every
    // step apply.
    if (!hasMeta.step()) return 0;
    Statement read(session, "SELECT value FROM meta WHERE key = 'schema_version'");
    if (!read.step()) return 0;
    const std::string text = read.columnText(0);
    int version = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), version);
    // from_chars stops at the first character that does not fit, so "12x" yields 12 without an
    // error; comparing the end catches it.
    if (ec != std::errc() || end != text.data() + text.size() || version < 0) {
        throw DbError("database schema_version is not a version number: '" + text + "'");
    }
    return version;
}

int applyMigrations(DbSession& session, std::span<const SchemaStep> steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const SchemaStep& step = steps[i];
        // The two negations are equal when both sql and apply are set or both are missing.
        // Versions must start above 0 and rise, but may have gaps.
        if (step.version <= (i == 0 ? 0 : steps[i - 1].version) || !step.sql == !step.apply) {
            throw std::logic_error("schema step " + std::to_string(step.version) + " is malformed or out of order");
        }
    }
    const int current = schemaVersion(session);
    if (!steps.empty() && current > steps.back().version) {
        throw DbError("database schema_version " + std::to_string(current) + " is newer than this core (" +
                      std::to_string(steps.back().version) + ")");
    }

    int applied = 0;
    for (const SchemaStep& step : steps) {
        if (step.version <= current) continue;
        try {
            Transaction tx(session);
            if (step.sql) {
                session.exec(step.sql);
            } else {
                step.apply(session);
            }
            // Runs right after the step, so the first step has to create meta if it does not
            // exist.
            Statement record(session,
                             "INSERT INTO meta (key, value) VALUES ('schema_version', ?1) "
                             "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
            record.bindText(1, std::to_string(step.version)).run();
            tx.commit();
        } catch (const std::exception& e) {
            throw DbError("schema step " + std::to_string(step.version) + " failed: " + e.what());
        }
        ++applied;
    }
    return applied;
}

}  // namespace core
