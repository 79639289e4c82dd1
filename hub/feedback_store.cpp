#include "feedback_store.h"

#include "hub_sql.h"

#include <sqlite3.h>

#include <charconv>
#include <chrono>
#include <ctime>
#include <stdexcept>

namespace hub {

namespace {

using Statement = sql::Stmt;
using sql::utcNow;

constexpr std::string_view kKeyPrefix = "FB-";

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

FeedbackStore::FeedbackStore(const std::filesystem::path& dbPath) {
    _db = hub::sql::openDatabase(dbPath);
    char* error = nullptr;
    if (sqlite3_exec(_db,
                     "PRAGMA journal_mode = WAL;"
                     "CREATE TABLE IF NOT EXISTS feedback (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                     " type TEXT NOT NULL, title TEXT NOT NULL, description TEXT NOT NULL,"
                     " app_version TEXT NOT NULL, os TEXT NOT NULL, language TEXT NOT NULL,"
                     " received_at TEXT NOT NULL);",
                     nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : "unknown error";
        sqlite3_free(error);
        sqlite3_close(_db);
        _db = nullptr;
        throw std::runtime_error("hub database: " + text);
    }
}

FeedbackStore::~FeedbackStore() { sqlite3_close(_db); }

std::string FeedbackStore::add(const FeedbackReport& report) {
    const std::lock_guard lock(_mutex);
    Statement insert(_db,
                     "INSERT INTO feedback (type, title, description, app_version, os, language, received_at)"
                     " VALUES (?, ?, ?, ?, ?, ?, ?)");
    insert.text(1, report.type)
        .text(2, report.title)
        .text(3, report.description)
        .text(4, report.appVersion)
        .text(5, report.os)
        .text(6, report.language)
        .text(7, utcNow())
        .step();
    return std::string(kKeyPrefix) + std::to_string(sqlite3_last_insert_rowid(_db));
}

std::optional<StoredFeedback> FeedbackStore::find(const std::string& issueKey) {
    const auto id = numberOf(issueKey);
    if (!id) return std::nullopt;
    const std::lock_guard lock(_mutex);
    Statement select(_db,
                     "SELECT type, title, description, app_version, os, language, received_at FROM feedback"
                     " WHERE id = ?");
    select.int64(1, *id);
    if (!select.step()) return std::nullopt;
    return StoredFeedback{issueKey,
                          {select.columnText(0), select.columnText(1), select.columnText(2), select.columnText(3),
                           select.columnText(4), select.columnText(5)},
                          select.columnText(6)};
}

int64_t FeedbackStore::count() {
    const std::lock_guard lock(_mutex);
    Statement select(_db, "SELECT COUNT(*) FROM feedback");
    select.step();
    return select.columnInt64(0);
}

}  // namespace hub
