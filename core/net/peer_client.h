#pragma once

// Outbound requests of the core to other libraries: plain GETs with a connect time-out, a
// deadline for the whole exchange (a peer trickling its headers or body is cut off there), caps
// on the reply's headers and size, and no redirects (a peer names only itself). Texts of
// failures never hold the reply.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace core::net {

// A peer's base address: "http://host:port" (or https), nothing after the port but "/".
struct PeerUrl {
    std::string scheme;
    std::string host;  // without brackets; lower case
    int port = 0;
    std::string origin() const;
};

// Nothing for anything but an http(s) URL with a host (a "relay://" placeholder included).
std::optional<PeerUrl> parsePeerUrl(const std::string& url);

// The address text of a caller as the server reports it, in the form URLs hold: brackets and
// the IPv4-mapped prefix "::ffff:" dropped, lower case.
std::string normalizeHost(std::string host);

struct PeerLimits {
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds total{20000};  // the whole exchange
    size_t maxBodyBytes = 8 * 1024 * 1024;
    const std::atomic<bool>* cancel = nullptr;  // ends the exchange soon after it turns true
};

struct PeerReply {
    bool answered = false;
    int status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string error;
};

// A reply header holding a whole number; nothing when it is absent or not a number.
std::optional<int64_t> integerHeader(const PeerReply& reply, const char* name);

// GET `target` ("/api/...") at the peer.
PeerReply peerGet(const PeerUrl& peer, const std::string& target, const PeerLimits& limits = {},
                  const std::map<std::string, std::string>& headers = {});

}  // namespace core::net
