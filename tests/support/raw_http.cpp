#include "raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>

namespace raw_http {

bool RawReply::closes() const {
    std::string head = headers;
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    return head.find("\r\nconnection: close") != std::string::npos;
}

namespace {

int connected(int fd, uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int connectTo(uint16_t port) { return connected(::socket(AF_INET, SOCK_STREAM, 0), port); }

int connectFrom(const std::string& source, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    // The port is picked at connect(), as for any client socket, not reserved by the bind.
    int yes = 1;
    setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
    if (inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        ::close(fd);
        return -1;
    }
    return connected(fd, port);
}

bool sendAll(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

RawReply readReply(int fd) {
    std::string raw;
    char buf[8192];
    size_t headEnd = std::string::npos;
    size_t wanted = 0;
    for (;;) {
        if (headEnd != std::string::npos && raw.size() >= headEnd + 4 + wanted) break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        raw.append(buf, static_cast<size_t>(n));
        if (headEnd == std::string::npos && (headEnd = raw.find("\r\n\r\n")) != std::string::npos) {
            std::string head = raw.substr(0, headEnd);
            for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const auto at = head.find("content-length:");
            if (at != std::string::npos) wanted = std::stoul(head.substr(at + 15));
        }
    }
    RawReply out;
    const auto sp = raw.find(' ');
    if (sp == std::string::npos || headEnd == std::string::npos) return out;
    out.status = std::atoi(raw.c_str() + sp + 1);
    out.headers = raw.substr(0, headEnd);
    out.body = raw.substr(headEnd + 4);
    return out;
}

RawReply roundTrip(uint16_t port, const std::string& request) {
    const int fd = connectTo(port);
    if (fd < 0) return {};
    sendAll(fd, request);
    RawReply out = readReply(fd);
    ::close(fd);
    return out;
}

bool closedByServer(int fd) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0) return true;
        if (n < 0) return errno == ECONNRESET || errno == EPIPE;
    }
}

std::string callerAddress(size_t index) {
    return "127.0." + std::to_string((index + 2) / 256) + "." + std::to_string((index + 2) % 256);
}

bool closedNow(int fd) {
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

size_t residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    }
    return 0;
}

bool allowDescriptors(size_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur >= wanted) return true;
    if (limit.rlim_max < wanted) return false;
    limit.rlim_cur = wanted;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

Trickle::Trickle(std::vector<int> fds) : _fds(std::move(fds)) {
    _thread = std::thread([this] {
        while (!_stop.load()) {
            for (const int fd : _fds) ::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            for (int i = 0; i < 10 && !_stop.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
}

Trickle::~Trickle() {
    _stop.store(true);
    _thread.join();
}

bool refusedAndClosed(uint16_t port, const std::string& head) {
    const int fd = connectTo(port);
    if (fd < 0) return false;
    sendAll(fd, head);
    const RawReply r = readReply(fd);
    const bool refused = r.status == 0 || r.status >= 400;
    const bool closed = closedByServer(fd);
    ::close(fd);
    return refused && closed;
}

}  // namespace raw_http
