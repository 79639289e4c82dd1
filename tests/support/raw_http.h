#pragma once

// HTTP written and read byte for byte on a loopback socket, for tests of what a hostile client
// sends: every header, every partial line and every unread body is the test's choice.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace raw_http {

struct RawReply {
    int status = 0;       // 0 when no reply head arrived
    std::string headers;  // the reply head, as sent
    std::string body;
    nlohmann::json parsed() const { return nlohmann::json::parse(body, nullptr, false); }
    // Whether the head has "Connection: close" (any case).
    bool closes() const;
};

// A socket connected to 127.0.0.1:`port` whose reads and writes give up after 10 s; -1 if refused.
int connectTo(uint16_t port);
// The same from the loopback address `source` (any of 127.0.0.0/8), a caller of its own to the
// server.
int connectFrom(const std::string& source, uint16_t port);
// Writes all of `data` unless the peer closes first; false then.
bool sendAll(int fd, const std::string& data);
// Reads one reply: its head, then as many body bytes as Content-Length says.
RawReply readReply(int fd);
// One request on a connection of its own.
RawReply roundTrip(uint16_t port, const std::string& request);
// Waits until the server closes `fd` (end of stream or reset), reading and dropping whatever
// it sends before; false when the read timeout of connectTo() passes first.
bool closedByServer(int fd);

// Loopback addresses other than 127.0.0.1, each a caller of its own to a server: 127.0.0.2 for
// 0, then on.
std::string callerAddress(size_t index);
// Whether `fd`'s peer has closed it (end of stream or reset), without waiting.
bool closedNow(int fd);
// This process's resident memory (VmRSS) in bytes.
size_t residentBytes();
// Raises this process's limit of open descriptors to at least `wanted`; false when its hard
// limit is lower.
bool allowDescriptors(size_t wanted);

// A slow client's sockets: from a thread of its own, one byte ('a') to each of them every half
// second, far inside any idle time, until destroyed.
class Trickle final {
public:
    explicit Trickle(std::vector<int> fds);
    ~Trickle();
    Trickle(const Trickle&) = delete;
    Trickle& operator=(const Trickle&) = delete;

private:
    std::vector<int> _fds;
    std::atomic<bool> _stop = false;
    std::thread _thread;
};

// Sends `head` (an oversized request head) on a connection of its own. True when the server
// answered nothing or an error, and closed the connection; the send may fail part-way, as the
// server may close before reading it all.
bool refusedAndClosed(uint16_t port, const std::string& head);

}  // namespace raw_http
