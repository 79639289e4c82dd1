#include "hub_sql.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

namespace hub::sql {

const std::filesystem::path& privateFile(const std::filesystem::path& dbPath) {
    if (dbPath.has_parent_path()) std::filesystem::create_directories(dbPath.parent_path());
    // Created with the owner's rights alone before SQLite opens it; its journal files take the
    // same rights. A file left readable by an older hub is tightened.
    const int fd = ::open(dbPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    return dbPath;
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
