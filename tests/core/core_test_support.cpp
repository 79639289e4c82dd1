/*
 * Stands in for the application in the core tests: callOp() takes a fresh port, dispatches an
 * encoded request on it and blocks in MessageLog::waitFor() until post() has filed the reply under
 * that port. The log's maps are shared by the whole process and guarded by one mutex, and since
 * newPort() does not hand out a number twice, replies of different calls stay apart. A runtime
 * needs its post function set before the first callOp(), or no reply reaches the log. httpGet()
 * goes around all this with a plain socket, to choose the caller's address.
 */
#include "core_test_support.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/http/http_server.h"
#include "core/ops/ops.h"
#include "core/runtime/runtime.h"
#include "corewire/wire_reader.h"
#include "corewire/function_ids.h"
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
    // Counted before the refusal check, so attempts() includes the posts a refused port turned
    // away.
    ++log._attempts[port];
    if (log._refused.count(port)) return false;
    Message copy;
    // Byte 0 is the action and the rest the payload: {0, 7, 9} gives action 0 and payload {7, 9}.
    // An empty message keeps the default action 0xFF.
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
    // On timeout the wait just ends, so the result can hold fewer than `count` messages.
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

core::HandlerTable allOps() {
    core::HandlerTable table;
    core::registerAllOps(table);
    return table;
}

Message callOp(core::Runtime& rt, int32_t funcId, const std::vector<uint8_t>& args) {
    const int64_t port = newPort();
    // One byte more than the arguments, so that a request without arguments still has a real
    // buffer; dispatch() gets both sizes, 5 and 4 for four bytes.
    auto* buf = static_cast<uint8_t*>(std::malloc(args.size() + 1));
    if (!args.empty()) std::memcpy(buf, args.data(), args.size());
    rt.dispatch(funcId, port, buf, static_cast<int32_t>(args.size() + 1), static_cast<int32_t>(args.size()));
    const auto replies = MessageLog::instance().waitFor(port);
    return replies.empty() ? Message{} : replies.front();
}

std::optional<HttpReply> httpGet(const std::string& from, const std::string& to, uint16_t port,
                                 const std::string& path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which lets the system pick a source port; only the source address is
    // fixed.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    inet_pton(AF_INET, to.c_str(), &remote.sin_addr);
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // With HTTP/1.0 the server closes after its reply, which ends the read loop below; a silent
    // server ends it after the five-second receive timeout.
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: " + to + ":" + std::to_string(port) + "\r\n\r\n";
    ::send(fd, request.data(), request.size(), 0);
    std::string raw;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) raw.append(buf, static_cast<size_t>(n));
    ::close(fd);
    // In "HTTP/1.1 200 OK" the first space is at 8, so atoi reads from 9 and stops after 200.
    const auto sp = raw.find(' ');
    const auto end = raw.find("\r\n\r\n");
    if (sp == std::string::npos || end == std::string::npos) return std::nullopt;
    return HttpReply{std::atoi(raw.c_str() + sp + 1), raw.substr(end + 4)};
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

uint16_t openServedLibrary(core::Runtime& rt, const std::filesystem::path& db, const std::string& name,
                           const std::string& uuid) {
    rt.setPostFn(&MessageLog::post);
    rt.openDatabase(db);
    EXPECT_EQ(callOp(rt, corewire::fn::updateLibraryNameFfi, stringArg(name)).action, 0);
    EXPECT_EQ(callOp(rt, corewire::fn::initIdentityFfi, stringArg(uuid)).action, 0);
    rt.httpServer().setBindHost("127.0.0.1");
    return rt.httpServer().start(0);
}

}  // namespace core_test
