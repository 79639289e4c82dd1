// Linked into every test executable: after each test, the network guard's refusals (of this
// process and of the processes it started) fail that test, naming each address.

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "net_guard_check.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using TakeRefusals = size_t (*)(char*, size_t);

std::string childLogPath() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/shelvio-net-guard-" + std::to_string(getpid()) + ".log";
}

const std::string& childLog() {
    static const std::string path = childLogPath();
    return path;
}

class NetGuardCheck final : public ::testing::EmptyTestEventListener {
public:
    NetGuardCheck() {
        // Children inherit the path, so their refusals reach this process's check.
        ::setenv("SHELVIO_NET_GUARD_LOG", childLog().c_str(), 1);
        std::remove(childLog().c_str());
    }

    void OnTestEnd(const ::testing::TestInfo&) override {
        const std::string refused = test_support::takeNetGuardRefusals();
        if (!refused.empty()) ADD_FAILURE() << "The test reached for an address off loopback:\n" << refused;
    }

    void OnTestProgramEnd(const ::testing::UnitTest&) override { std::remove(childLog().c_str()); }
};

}  // namespace

namespace test_support {

std::string takeNetGuardRefusals() {
    // The guard writes this process's refusals to the log as well as its children's; its own
    // record is the fallback for a log that could not be written.
    std::string refused;
    if (std::ifstream log(childLog()); log) {
        std::ostringstream text;
        text << log.rdbuf();
        refused = text.str();
        log.close();
        std::remove(childLog().c_str());
    }
    if (const auto take = reinterpret_cast<TakeRefusals>(dlsym(RTLD_DEFAULT, "shelvio_net_guard_take_refusals"))) {
        char buffer[16384];
        if (take(buffer, sizeof buffer) > 0 && refused.empty()) refused = buffer;
    }
    return refused;
}

}  // namespace test_support

namespace {

const bool installed = [] {
    // The core's catalogue sources (in this process or a child) default to a closed loopback
    // port; a test that needs one serves it and names it in the library's settings.
    ::setenv("SHELVIO_DEFAULT_SOURCE_URL", "http://127.0.0.1:9", 1);
    ::testing::UnitTest::GetInstance()->listeners().Append(new NetGuardCheck);
    return true;
}();

}  // namespace
