#pragma once

// What every route of the hub does alike: its requests and replies, the server that routes
// them, JSON replies and errors, the bearer token, and reading bounded texts and whole numbers
// from a request.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace hub {
class TrafficLimits;
}

namespace hub::http {

struct Request {
    std::string method;
    std::string path;
    std::vector<std::string> matches;  // the route pattern's groups, the whole path first
    std::vector<std::pair<std::string, std::string>> params;   // query values, in order
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
    std::string body;
    // The caller's address: the connection's, or the one a trusted proxy forwarded.
    std::string remoteAddr;

    bool hasParam(std::string_view key) const;
    // The index-th value of `key`; empty when there is none.
    std::string param(std::string_view key, size_t index = 0) const;
    size_t paramCount(std::string_view key) const;
    // Any case of `name`; empty when absent.
    std::string header(std::string_view name) const;
};

struct Response {
    int status = 200;
    std::string body;
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;
};

using Handler = std::function<void(const Request&, Response&)>;
// Whether the caller may send the route its body, decided from the request line and headers
// (`matches` set, no body yet); answers the refusal and gives false otherwise.
using Admission = std::function<bool(const Request&, Response&)>;

// The hub's routes on the shared server (httpserve): patterns are whole paths of literal text
// and groups (httpserve/path_pattern.h), tried in the order they were added. A route that takes
// a body for the holder of a token checks the token in its Admission, before the body is read.
class Server final {
public:
    // Bodies are capped a little above the largest payload a route accepts.
    static constexpr size_t kMaxBodyBytes = 4 * 1024 * 1024 + 64 * 1024;
    static constexpr unsigned kIdleTimeoutSeconds = 10;
    // A request head is a few hundred bytes a client sends at once; even a slow mobile link
    // gets it through in a second or two. A keep-alive connection waits as long for its next.
    static constexpr unsigned kHeadDeadlineSeconds = 10;
    // A library and its devices keep one or two connections each; a household or an office
    // behind one address stays far below this, and the 1,024 connections of the server take
    // 32 addresses to fill.
    static constexpr unsigned kConnectionsPerAddress = 32;
    // Bodies being received at once: 32 of the largest (blobs, deposits, catalogues), thousands
    // of the usual few-KiB ones, a fraction of the memory of a small host.
    static constexpr size_t kBodyBudgetBytes = 128 * 1024 * 1024;
    // Four of the largest bodies at once from one address: devices syncing behind one router.
    static constexpr size_t kBodyBytesPerAddress = 16 * 1024 * 1024;

    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void Get(const std::string& pattern, Handler handler, Admission admit = {});
    void Post(const std::string& pattern, Handler handler, Admission admit = {});
    void Put(const std::string& pattern, Handler handler, Admission admit = {});
    void Delete(const std::string& pattern, Handler handler, Admission admit = {});

    // Called once per request with its reply, from any thread.
    void setLogger(std::function<void(const Request&, const Response&)> logger);
    // Take effect at the next start.
    void setIdleTimeout(unsigned seconds);
    // Requests over a caller's limits are answered 429 with "Retry-After" before their body is
    // read. Before start().
    void setTrafficLimits(std::shared_ptr<TrafficLimits> limits);
    // The hub behind reverse proxies: a request that comes from one of `trustedProxies` is the
    // caller's that `header` names (forwardedCaller); any other connection is its own caller,
    // whatever it sends in that header. Before start().
    void setTrustedProxies(std::vector<std::string> trustedProxies, std::string header);
    // Listens on `host`:`port` (0: any free port) and serves; the bound port, or -1 when it
    // cannot listen.
    int start(const std::string& host, int port);
    // Idempotent; lets the requests in progress finish.
    void stop();
    // Bytes of request bodies the server holds now (httpserve::Server::bodyBytesHeld).
    size_t bodyBytesHeld() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// One text per address, whatever its spelling ("[::1]", a v4-mapped IPv6 address as its IPv4
// one); nothing when `text` is no address.
std::optional<std::string> canonicalAddress(std::string_view text);
// The caller of a request that reached the hub from `peer`: `peer` itself unless it is one of
// `trustedProxies`; else the right-most address of `forwarded` (the values of the forwarded-for
// header, in order, each a comma-separated list) that is no trusted proxy, since everything to
// its left is what the caller claimed. An entry that is no address ends the walk at the last
// address a proxy vouched for.
std::string forwardedCaller(const std::string& peer, const std::vector<std::string>& forwarded,
                            const std::vector<std::string>& trustedProxies);

void reply(Response& res, int status, const nlohmann::json& body);
// {"error": text}.
void error(Response& res, int status, const std::string& text);
// The refusal of a caller over its limits: 429 with "Retry-After".
void tooMany(Response& res, std::chrono::seconds retryAfter);
// The token of an "Authorization: Bearer …" header; empty without one.
std::string bearer(const Request& req);
// A text member of `body` between `min` and `max` bytes long; nothing otherwise.
std::optional<std::string> text(const nlohmann::json& body, const char* key, size_t min, size_t max);
// A whole, non-negative query parameter; nothing when absent or malformed.
std::optional<int64_t> number(const Request& req, const char* key);

}  // namespace hub::http
