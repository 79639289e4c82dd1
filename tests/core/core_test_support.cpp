#include "core_test_support.h"

#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>

#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"

namespace core_test {

MessageLog& MessageLog::instance() {
    static MessageLog* const log = new MessageLog;
    return *log;
}

bool MessageLog::post(int64_t port, void* message) {
    const auto* m = static_cast<const CoreMessage*>(message);
    MessageLog& log = instance();
    std::lock_guard lock(log._mutex);
    ++log._attempts[port];
    if (log._refused.count(port)) return false;
    Message copy;
    if (m->len > 0) {
        copy.action = m->data[0];
        copy.payload.assign(m->data + 1, m->data + m->len);
    }
    log._messages[port].push_back(std::move(copy));
    log._changed.notify_all();
    return true;
}

void MessageLog::refuse(int64_t port) {
    std::lock_guard lock(_mutex);
    _refused.insert(port);
}

std::vector<Message> MessageLog::waitFor(int64_t port, size_t count) {
    std::unique_lock lock(_mutex);
    _changed.wait_for(lock, std::chrono::minutes(1), [&] { return _messages[port].size() >= count; });
    return _messages[port];
}

std::vector<Message> MessageLog::messages(int64_t port) {
    std::lock_guard lock(_mutex);
    return _messages[port];
}

size_t MessageLog::attempts(int64_t port) {
    std::lock_guard lock(_mutex);
    return _attempts[port];
}

int64_t newPort() {
    static std::atomic<int64_t> next{1000};
    return next++;
}

TempDir::TempDir() {
    std::random_device rd;
    const auto suffix = std::to_string(rd()) + std::to_string(rd());
    _path = std::filesystem::temp_directory_path() / ("shelvio-core-test-" + suffix);
    if (!std::filesystem::create_directory(_path)) throw std::runtime_error("temporary folder exists");
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(_path, ec);
}

std::vector<uint8_t> stringArg(const std::string& value) {
    corewire::WireWriter w;
    w.writeString(value);
    return w.bytes();
}

std::string payloadString(const Message& m) {
    corewire::WireReader r(m.payload);
    return r.readString();
}

}  // namespace core_test
