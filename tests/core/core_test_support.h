#pragma once

// Shared by the core tests: a recording post function, unique ports, temporary folders and
// request/reply helpers.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "corewire/core_abi.h"

namespace core {
class HandlerTable;
class Runtime;
}  // namespace core

namespace core_test {

struct Message {
    uint8_t action = 0xFF;
    std::vector<uint8_t> payload;
};

// Records every message posted to any port. Process-wide because CorePostFn is a plain
// function pointer; heap-allocated and never destroyed, so late posts during exit are harmless.
class MessageLog final {
public:
    static MessageLog& instance();
    // The CorePostFn handed to runtimes under test.
    static bool post(int64_t port, void* message);

    // From now on the port refuses messages (post returns false, nothing is recorded).
    void refuse(int64_t port);
    // Waits (deadline of a minute) until `port` holds at least `count` messages; returns what
    // it holds then.
    std::vector<Message> waitFor(int64_t port, size_t count = 1);
    std::vector<Message> messages(int64_t port);
    // Post calls for `port`, refused ones included.
    size_t attempts(int64_t port);

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::map<int64_t, std::vector<Message>> _messages;
    std::map<int64_t, size_t> _attempts;
    std::set<int64_t> _refused;
};

// A port number no other test uses.
int64_t newPort();

// A fresh folder under the system temporary folder, removed with its contents on destruction.
class TempDir final {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return _path; }

private:
    std::filesystem::path _path;
};

// Every op the core registers.
core::HandlerTable allOps();

// Dispatches `funcId` on `rt` the way the application does (a malloc'd request the runtime frees)
// and waits for its reply; an empty Message when none came.
Message callOp(core::Runtime& rt, int32_t funcId, const std::vector<uint8_t>& args = {});

struct HttpReply {
    int status = 0;
    std::string body;
};

// One HTTP/1.0 GET over a plain socket, from `from` (a local address) to `to`:`port`; nothing when
// no well-formed reply came.
std::optional<HttpReply> httpGet(const std::string& from, const std::string& to, uint16_t port,
                                 const std::string& path);


// A request holding one String argument.
std::vector<uint8_t> stringArg(const std::string& value);
// The String at the start of a reply payload.
std::string payloadString(const Message& m);

// `rt` as a library of its own: its database at `db`, named `name`, its identity made for
// `uuid` and its server started on a free loopback port, which is returned. Failures are
// reported to the running test.
uint16_t openServedLibrary(core::Runtime& rt, const std::filesystem::path& db, const std::string& name,
                           const std::string& uuid);

}  // namespace core_test
