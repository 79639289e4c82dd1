#pragma once

// HTTP written and read byte for byte on a loopback socket, for tests of what a hostile client
// sends: every header, every partial line and every unread body is the test's choice.

#include <cstdint>
#include <string>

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
// Writes all of `data` unless the peer closes first; false then.
bool sendAll(int fd, const std::string& data);
// Reads one reply: its head, then as many body bytes as Content-Length says.
RawReply readReply(int fd);
// One request on a connection of its own.
RawReply roundTrip(uint16_t port, const std::string& request);
// Waits until the server closes `fd` (end of stream or reset), reading and dropping whatever
// it sends before; false when the read timeout of connectTo() passes first.
bool closedByServer(int fd);

// Sends `head` (an oversized request head) on a connection of its own. True when the server
// answered nothing or an error, and closed the connection; the send may fail part-way, as the
// server may close before reading it all.
bool refusedAndClosed(uint16_t port, const std::string& head);

}  // namespace raw_http
