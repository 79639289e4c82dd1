#pragma once

// The hub's stores share one thin layer over SQLite: prepared statements with bound values
// (never text spliced into SQL) and the one timestamp form they write.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace hub::sql {

class Stmt final {
public:
    Stmt(sqlite3* db, const char* sql);
    ~Stmt() { sqlite3_finalize(_st); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& text(int i, const std::string& v) {
        sqlite3_bind_text(_st, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& int64(int i, int64_t v) {
        sqlite3_bind_int64(_st, i, v);
        return *this;
    }
    Stmt& null(int i) {
        sqlite3_bind_null(_st, i);
        return *this;
    }
    Stmt& optText(int i, const std::optional<std::string>& v) { return v ? text(i, *v) : null(i); }
    // A JSON value: texts, whole numbers and booleans as they are; anything else as NULL.
    Stmt& value(int i, const nlohmann::json& v);

    // True for a row, false when done; an error throws.
    bool step();
    void run() {
        while (step()) {
        }
    }

    bool isNull(int i) { return sqlite3_column_type(_st, i) == SQLITE_NULL; }
    std::string columnText(int i);
    int64_t columnInt64(int i) { return sqlite3_column_int64(_st, i); }
    nlohmann::json optText(int i) { return isNull(i) ? nlohmann::json(nullptr) : nlohmann::json(columnText(i)); }
    nlohmann::json optInt(int i) { return isNull(i) ? nlohmann::json(nullptr) : nlohmann::json(columnInt64(i)); }

private:
    sqlite3_stmt* _st = nullptr;
};

// The hub's database, made readable by its owner only (it holds token hashes, sealed account
// keys and the feedback's addresses), its folder created when missing.
sqlite3* openDatabase(const std::filesystem::path& dbPath);
void exec(sqlite3* db, const char* sql);
// Now, in UTC, as "YYYY-MM-DDTHH:MM:SSZ".
std::string utcNow();

}  // namespace hub::sql
