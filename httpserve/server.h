#pragma once

// The HTTP server under the core's server and the hub, built for hostile traffic. A connection
// buffers at most Limits::connectionMemoryBytes of request line and headers, must send them
// within Limits::headDeadlineSeconds of its opening or of its previous reply, and is dropped
// after Limits::idleTimeoutSeconds without progress; a few I/O threads serve every connection,
// and a request holds a worker only from its complete arrival to its reply, so idle keep-alive
// and slow senders cost a socket, never a worker. A request refused from its headers gets its
// reply with "Connection: close" and its body is never read, nor taken for another request.
// Bodies being received share one budget of bytes per server, and each caller address a part
// of it and of the connections: a crowd of senders costs refusals, not memory, and leaves room
// for the others.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace httpserve {

struct Request {
    std::string method;  // as sent, e.g. "GET"
    std::string path;    // percent-decoded, without the query
    std::vector<std::pair<std::string, std::string>> params;   // query values, decoded, in order
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
    std::string body;
    std::string remoteAddr;

    // `name` in lower case.
    std::optional<std::string> header(std::string_view name) const;
    std::optional<std::string> param(std::string_view key) const;
};

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
};

// What the owner decides from the request line and headers alone.
struct Screened {
    std::optional<Reply> refusal;  // sent at once, the connection closed after it
    size_t maxBodyBytes = 0;       // a longer body gets errorReply(413) and the connection closed
    // The caller is proven (the library's owner): its body is bounded by maxBodyBytes alone,
    // outside the budget that callers not known yet share.
    bool knownCaller = false;
};

// Caller addresses are IPv4 addresses and IPv6 /64 blocks (what one machine usually holds).
// 127.0.0.1 and ::1, where this machine's own programs (the application, a proxy in front)
// come from, count against the totals only; other loopback addresses are callers of their own.
struct Limits {
    size_t workers = 16;
    unsigned ioThreads = 2;
    unsigned idleTimeoutSeconds = 10;
    // The whole request line and headers, however slowly they come; a keep-alive connection
    // waits as long for its next request.
    unsigned headDeadlineSeconds = 10;
    // The request line and headers must fit; it is also the read buffer of the body.
    size_t connectionMemoryBytes = 64 * 1024;
    unsigned maxConnections = 1024;
    // Open connections per caller address; the excess is closed as it is accepted.
    unsigned perAddressConnections = 32;
    // Bytes of bodies of callers not known (Screened::knownCaller) held at once, from their
    // declared length on, until the handler is done with them; per server, then per caller
    // address. A body over either is refused 503 before it is read.
    size_t bodyBudgetBytes = 64 * 1024 * 1024;
    size_t bodyBytesPerAddress = 16 * 1024 * 1024;
};

// The reason of a body refused over the budget.
inline constexpr const char* kBodyBudgetRefusal = "too many request bodies on their way, try again later";

struct Handlers {
    // Runs on an I/O thread: must be quick.
    std::function<Screened(const Request&)> screen;
    // Runs on a worker with the whole request.
    std::function<Reply(Request&)> handle;
    // The reply to a request the server itself refuses or cannot route (413, 503); `reason`
    // is empty or a short text for the caller.
    std::function<Reply(int status, const std::string& reason)> errorReply;
};

class Server final {
public:
    Server(Limits limits, Handlers handlers);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Serves HTTPS with these PEM texts; before listen().
    void setTls(std::string certPem, std::string keyPem);
    // Binds `host`:`port` (0: any free port) with SO_REUSEADDR only; the bound port, or nothing
    // when it is taken or the host does not resolve. Before listen().
    std::optional<uint16_t> bind(const std::string& host, uint16_t port, int backlog = 128);
    // Starts serving on the bound socket; throws std::runtime_error when the server cannot
    // start (no socket bound, TLS material refused).
    void listen();
    // Stops accepting, lets the requests in progress finish, closes every connection. Idempotent.
    void stop();
    bool running() const;
    // Bytes of the bodies of unknown callers held now, the budget's measure.
    size_t bodyBytesHeld() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// A multipart/form-data body split at the boundary of its Content-Type; nothing when malformed.
struct Part {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
};
std::optional<std::vector<Part>> parseMultipart(const std::string& contentType, const std::string& body);

}  // namespace httpserve
