#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace core {
class Runtime;
}

namespace core::http {

struct Request;
class PeerSyncQueue;

// The core's HTTP server: the application's local server and the address other libraries
// call. Owned by the runtime; routes come from registerAllRoutes(). Thread-safe.
// Before a body is read, a request is refused when its Host is not a name or address of this
// machine (peer routes: any address; not checked once logins are required), when it changes
// something and carries an Origin (a web page sent it), when its body is not of the route's
// kind (JSON, or a multipart form) or longer than the route's cap, and without a login where one
// is required; such a refusal closes the connection, so its unread body is never taken for a
// request. A connection holds a worker only while its request runs: idle keep-alive and slow
// senders wait on the server's I/O threads, and are dropped after kIdleTimeoutSeconds, or when
// the head has not come kHeadDeadlineSeconds after the connection opened or the previous reply.
// Bodies of callers other than the owner share kBodyBudgetBytes, kBodyBytesPerAddress of it per
// address; a body over it is refused 503 before it is read.
class HttpServer final {
public:
    static constexpr uint16_t kDefaultLastPort = 8010;
    static constexpr const char* kDefaultBindHost = "0.0.0.0";
    static constexpr int kListenBacklog = 128;
    static constexpr size_t kMinWorkers = 16;
    static constexpr size_t kMaxWorkers = 64;
    static constexpr unsigned kIdleTimeoutSeconds = 10;
    // A request head is a few hundred bytes an application or a peer sends at once.
    static constexpr unsigned kHeadDeadlineSeconds = 10;
    // A peer keeps a connection or two; a household's machines are a handful of addresses, so
    // the server's 1,024 connections take 32 addresses to fill.
    static constexpr unsigned kConnectionsPerAddress = 32;
    // What peers send (connection and loan requests) is a few KiB, at most the 4 MiB route cap:
    // room for eight of the largest at once, or thousands of the usual, from the peers of a
    // household library. The owner's own uploads (restores, imports) are outside it.
    static constexpr size_t kBodyBudgetBytes = 32 * 1024 * 1024;
    // Two of the largest bodies from one address at once.
    static constexpr size_t kBodyBytesPerAddress = 8 * 1024 * 1024;

    explicit HttpServer(Runtime& runtime);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on `port`, else on the next free port up to the last fallback port (8010); port 0
    // takes any free port. Already running: the port it listens on. Throws std::runtime_error
    // when no port could be bound.
    uint16_t start(uint16_t port);
    // Idempotent; cancels the catalogue syncs and waits for them and the requests in progress.
    void stop();
    std::optional<uint16_t> port() const;

    // Take effect at the next start.
    void setBindHost(std::string host);
    void setLastFallbackPort(uint16_t port);
    // The standalone server's rule: every route but health and the two login routes asks for a
    // bearer token of a logged-in user, and with one a caller off this machine may use the
    // routes that are otherwise loopback-only. The in-process server of the application has no
    // login (off by default).
    void setLoginRequired(bool required);
    bool loginRequired() const;
    // The proof of being the library's owner on a server without logins (caller_rule.h): 64 hex
    // digits, made anew at each start, empty before the first. Never logged or put in an error.
    std::string ownerSecret() const;
    // Whether `request` comes from the library's owner: a logged-in user where logins are
    // required, else a caller on this machine presenting the owner secret.
    bool callerIsOwner(const Request& request) const;
    // Where this machine reaches the server since the last start: "http://127.0.0.1:<port>"
    // (the bound address instead of a wildcard one; https with TLS); empty before the first.
    // Safe to call from a request handler (port() is not while stop() waits for it).
    std::string origin() const;
    // Serves HTTPS with this PEM certificate (chain) and key from the next start on.
    void setTls(std::string certFile, std::string keyFile);
    // Seconds a connection may go without progress (kIdleTimeoutSeconds); from the next start.
    void setIdleTimeout(unsigned seconds);
    // True while stop() waits for the requests in progress: long work checks it and gives up.
    bool stopping() const;
    // Bytes of the bodies of callers other than the owner held now, the budget's measure.
    size_t bodyBytesHeld() const;
    // The catalogue syncs that requests ask for (peer_routes.cpp).
    PeerSyncQueue& peerSyncs();

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace core::http
