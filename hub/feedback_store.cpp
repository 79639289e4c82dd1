/*
 * Turns each report into one SQLite row and its row id into the issue key, so no key is stored:
 * add builds it from the id and find parses it back. The constructor creates the table that the
 * other methods query, and each method opens its own session.
 */
#include "feedback_store.h"

#include "hub_sql.h"


#include <charconv>
#include <chrono>
#include <ctime>
#include <stdexcept>

namespace hub {

namespace {

using sql::utcNow;

constexpr std::string_view kKeyPrefix = "FB-";

// Undoes the key that add builds: "FB-12" gives 12. The prefix is case-sensitive and digits must
// run to the end, so "FB-", "FB-12x" and a number past int64_t give nothing.
std::optional<int64_t> numberOf(const std::string& issueKey) {
    if (issueKey.compare(0, kKeyPrefix.size(), kKeyPrefix) != 0) return std::nullopt;
    const char* begin = issueKey.data() + kKeyPrefix.size();
    const char* end = issueKey.data() + issueKey.size();
    int64_t id = 0;
    const auto [last, ec] = std::from_chars(begin, end, id);
    if (ec != std::errc() || last != end || begin == end) return std::nullopt;
    return id;
}

}  // namespace

FeedbackStore::FeedbackStore(core::Database& db) : _db(db) {
    core::DbSession s = _db.session();
    // AUTOINCREMENT keeps SQLite from reusing the id of a deleted row, so an issued key cannot
    // come to mean another report.
    s.exec(
        "CREATE TABLE IF NOT EXISTS feedback (id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " type TEXT NOT NULL, title TEXT NOT NULL, description TEXT NOT NULL,"
        " app_version TEXT NOT NULL, os TEXT NOT NULL, language TEXT NOT NULL,"
        " received_at TEXT NOT NULL);");
}

FeedbackStore::~FeedbackStore() = default;

std::string FeedbackStore::add(const FeedbackReport& report) {
    core::DbSession s = _db.session();
    core::Statement insert(s,
                           "INSERT INTO feedback (type, title, description, app_version, os, language, received_at)"
                           " VALUES (?, ?, ?, ?, ?, ?, ?)");
    insert.bindText(1, report.type)
        .bindText(2, report.title)
        .bindText(3, report.description)
        .bindText(4, report.appVersion)
        .bindText(5, report.os)
        .bindText(6, report.language)
        .bindText(7, utcNow())
        .step();
    // Read from the session that ran the insert, since SQLite keeps the last row id per
    // connection.
    return std::string(kKeyPrefix) + std::to_string(s.lastInsertRowId());
}

// A malformed key and a number without a row both give nullopt. The result carries the key as the
// caller wrote it.
std::optional<StoredFeedback> FeedbackStore::find(const std::string& issueKey) {
    const auto id = numberOf(issueKey);
    if (!id) return std::nullopt;
    core::DbSession s = _db.session();
    core::Statement select(s,
                           "SELECT type, title, description, app_version, os, language, received_at FROM feedback"
                           " WHERE id = ?");
    select.bindInt64(1, *id);
    if (!select.step()) return std::nullopt;
    return StoredFeedback{issueKey,
                          {select.columnText(0), select.columnText(1), select.columnText(2), select.columnText(3),
                           select.columnText(4), select.columnText(5)},
                          select.columnText(6)};
}

int64_t FeedbackStore::count() {
    core::DbSession s = _db.session();
    core::Statement select(s, "SELECT COUNT(*) FROM feedback");
    select.step();
    return select.columnInt64(0);
}

}  // namespace hub
