#include "hub_sql.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <stdexcept>

namespace hub::sql {

sqlite3* openDatabase(const std::filesystem::path& dbPath) {
    if (dbPath.has_parent_path()) std::filesystem::create_directories(dbPath.parent_path());
    // Created with the owner's rights alone before SQLite opens it; its journal files take the
    // same rights. A file left readable by an older hub is tightened.
    const int fd = ::open(dbPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(dbPath.c_str(), &db) != SQLITE_OK) {
        const std::string text = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("hub database: " + text);
    }
    sqlite3_busy_timeout(db, 5000);
    return db;
}

Stmt::Stmt(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &_st, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("hub database: ") + sqlite3_errmsg(db));
    }
}

Stmt& Stmt::value(int i, const nlohmann::json& v) {
    if (v.is_string()) return text(i, v.get<std::string>());
    if (v.is_boolean()) return int64(i, v.get<bool>() ? 1 : 0);
    if (v.is_number_integer()) return int64(i, v.get<int64_t>());
    return null(i);
}

bool Stmt::step() {
    const int rc = sqlite3_step(_st);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw std::runtime_error(std::string("hub database: ") + sqlite3_errmsg(sqlite3_db_handle(_st)));
}

std::string Stmt::columnText(int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(_st, i));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(_st, i))) : std::string();
}

void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("hub database: " + text);
    }
}

std::string utcNow() {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

}  // namespace hub::sql
