#include "hub_sql.h"

#include <sys/stat.h>

#include <chrono>
#include <ctime>

namespace hub::sql {

std::unique_ptr<core::Database> openDatabase(const std::filesystem::path& dbPath) {
    if (dbPath.has_parent_path()) std::filesystem::create_directories(dbPath.parent_path());
    // By name: no descriptor of the file is opened here (see above). A missing file is created
    // with the owner's rights alone by core::Database; SQLite gives its journal files the same.
    ::chmod(dbPath.c_str(), 0600);
    return std::make_unique<core::Database>(dbPath);
}

core::Statement& bindJson(core::Statement& st, int index, const nlohmann::json& value) {
    if (value.is_string()) return st.bindText(index, value.get_ref<const std::string&>());
    if (value.is_boolean()) return st.bindInt64(index, value.get<bool>() ? 1 : 0);
    if (value.is_number_integer()) return st.bindInt64(index, value.get<int64_t>());
    return st.bindNull(index);
}

nlohmann::json optTextJson(const core::Statement& st, int column) {
    return st.isNull(column) ? nlohmann::json(nullptr) : nlohmann::json(st.columnText(column));
}

nlohmann::json optIntJson(const core::Statement& st, int column) {
    return st.isNull(column) ? nlohmann::json(nullptr) : nlohmann::json(st.columnInt64(column));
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
