#pragma once

// Scriptable stand-ins for the public book services, on 127.0.0.1 with an ephemeral port,
// and a plain HTTP client for the core's own server. cpp-httplib is the system's compiled
// build: its header must see the same feature switches as the library.

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#ifndef CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#endif
#ifndef CPPHTTPLIB_BROTLI_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#endif
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace metadata_test {

struct FakeReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
};

// Answers every GET with the script's reply and records the request targets (path?query).
class FakeSource final {
public:
    using Script = std::function<FakeReply(const httplib::Request&)>;

    explicit FakeSource(Script script) : _script(std::move(script)) {
        _server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::string target = req.path;
            std::string query;
            for (const auto& [k, v] : req.params) query += (query.empty() ? "" : "&") + k + "=" + v;
            if (!query.empty()) target += "?" + query;
            {
                std::lock_guard lock(_mutex);
                _targets.push_back(target);
            }
            const FakeReply reply = _script(req);
            res.status = reply.status;
            res.set_content(reply.body, reply.contentType.c_str());
        });
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        while (!_server.is_running()) std::this_thread::yield();
    }
    ~FakeSource() {
        _server.stop();
        _thread.join();
    }
    FakeSource(const FakeSource&) = delete;
    FakeSource& operator=(const FakeSource&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    std::vector<std::string> targets() {
        std::lock_guard lock(_mutex);
        return _targets;
    }

private:
    Script _script;
    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
    std::mutex _mutex;
    std::vector<std::string> _targets;
};

// A URL on which nothing listens: its port was just free.
inline std::string unreachableUrl() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
}

}  // namespace metadata_test
