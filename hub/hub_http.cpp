/*
 * Puts the hub's routes, caller detection and admission rules on top of httpserve. A request
 * passes through screen first, which can refuse it for its route, its traffic or the route's own
 * check, and then through handle, which finds the route again and runs its handler. Both convert
 * the httpserve request to the hub's own type and settle the caller's address on the way. Routes
 * and settings are read while serving without taking the mutex, so they have to be in place before
 * start. The free functions at the end build replies and read input for handlers.
 */
#include "hub_http.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "httpserve/path_pattern.h"
#include "httpserve/server.h"
#include "traffic_limits.h"

namespace hub::http {

namespace {

struct HubRoute {
    std::string method;
    httpserve::PathPattern pattern;
    Handler handler;
    // May be empty, in which case screen lets the request through without a route check.
    Admission admit;
};

// Without a reason the reply has neither body nor content type, which is how screen answers an
// unknown route.
httpserve::Reply hubErrorReply(int status, const std::string& reason) {
    httpserve::Reply out;
    out.status = status;
    out.contentType.clear();
    if (!reason.empty()) {
        out.body = nlohmann::json{{"error", reason}}.dump();
        out.contentType = "application/json";
    }
    return out;
}

}  // namespace

// Gives one spelling per address so that addresses can be compared as plain strings. Blanks around
// it and one pair of square brackets are dropped; text with a port or a host name is no address
// and gives nullopt.
std::optional<std::string> canonicalAddress(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    // inet_pton needs a terminated string, which a string_view does not promise.
    const std::string s(text);
    in_addr v4{};
    char out[INET6_ADDRSTRLEN] = {};
    if (inet_pton(AF_INET, s.c_str(), &v4) == 1) return std::string(inet_ntop(AF_INET, &v4, out, sizeof out));
    in6_addr v6{};
    if (inet_pton(AF_INET6, s.c_str(), &v6) != 1) return std::nullopt;
    // An IPv4 address carried inside IPv6 is written as plain IPv4, from its last four bytes, so
    // that it equals the same address configured in IPv4 form.
    if (IN6_IS_ADDR_V4MAPPED(&v6)) return std::string(inet_ntop(AF_INET, v6.s6_addr + 12, out, sizeof out));
    return std::string(inet_ntop(AF_INET6, &v6, out, sizeof out));
}

// Finds the caller behind trusted proxies. Each proxy appends the address it saw, so the list is
// read from the right, and only as far as trusted addresses vouch for it. With P and Q trusted,
// peer P and the header "A, B, Q", Q is passed over and B is the caller; A is never considered,
// because B could have written it.
std::string forwardedCaller(const std::string& peer, const std::vector<std::string>& forwarded,
                            const std::vector<std::string>& trustedProxies) {
    std::vector<std::string> trusted;
    for (const std::string& p : trustedProxies) {
        if (auto a = canonicalAddress(p)) trusted.push_back(std::move(*a));
    }
    const auto isTrusted = [&trusted](const std::string& a) {
        return std::find(trusted.begin(), trusted.end(), a) != trusted.end();
    };
    const auto self = canonicalAddress(peer);
    // A peer that is not a trusted proxy is the caller itself, whatever its headers say.
    if (!self || !isTrusted(*self)) return peer;
    std::vector<std::string_view> hops;
    // Repeated headers are joined in the order they came, as if they were one comma-separated
    // list.
    for (const std::string& value : forwarded) {
        std::string_view rest = value;
        while (true) {
            const size_t comma = rest.find(',');
            hops.push_back(rest.substr(0, comma));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    std::string caller = *self;
    for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
        const auto address = canonicalAddress(*hop);
        // An unreadable or empty hop ends the walk and leaves the last address accepted, at first
        // the peer's own. If every hop is trusted, the leftmost one is returned.
        if (!address) break;
        caller = *address;
        if (!isTrusted(caller)) break;
    }
    return caller;
}

bool Request::hasParam(std::string_view key) const { return paramCount(key) > 0; }

// The index counts only values of this key, as it is decremented only on a match: in a=1, b=2,
// a=3, index 1 of "a" is 3. A missing value gives an empty string, so hasParam is needed to tell
// it from an empty one.
std::string Request::param(std::string_view key, size_t index) const {
    for (const auto& [k, v] : params) {
        if (k == key && index-- == 0) return v;
    }
    return {};
}

size_t Request::paramCount(std::string_view key) const {
    return static_cast<size_t>(std::count_if(params.begin(), params.end(), [&](const auto& p) { return p.first == key; }));
}

// Only the name asked for is lowered, so the stored names must already be lower case. The first of
// repeated headers wins.
std::string Request::header(std::string_view name) const {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [k, v] : headers) {
        if (k == lower) return v;
    }
    return {};
}

struct Server::Impl {
    std::vector<HubRoute> routes;
    std::function<void(const Request&, const Response&)> logger;
    unsigned idleTimeout = kIdleTimeoutSeconds;
    std::shared_ptr<TrafficLimits> limits;
    std::vector<std::string> trustedProxies;
    std::string forwardedHeader;
    // Guards the server pointer below, not the routes or settings.
    std::mutex mutex;
    std::unique_ptr<httpserve::Server> server;

    // The first registered match wins, so a specific pattern must be registered before a general
    // one that also covers it.
    const HubRoute* routeFor(const std::string& method, const std::string& path, std::vector<std::string>* groups) const {
        // HEAD is answered as GET, without the body.
        const std::string wanted = method == "HEAD" ? "GET" : method;
        for (const HubRoute& r : routes) {
            if (r.method == wanted && r.pattern.match(path, groups)) return &r;
        }
        return nullptr;
    }

    void log(const Request& req, const Response& res) const {
        if (logger) logger(req, res);
    }

    std::string callerOf(const httpserve::Request& in) const {
        if (trustedProxies.empty()) return in.remoteAddr;
        std::vector<std::string> forwarded;
        for (const auto& [name, value] : in.headers) {
            if (name == forwardedHeader) forwarded.push_back(value);
        }
        return forwardedCaller(in.remoteAddr, forwarded, trustedProxies);
    }

    // Moves the contents out of its argument, so callers that still need the request pass a copy.
    // The caller's address is worked out first, because it is read from the headers that are moved
    // next.
    Request toHubRequest(httpserve::Request& in) const {
        const std::string caller = callerOf(in);
        Request out;
        out.method = std::move(in.method);
        out.path = std::move(in.path);
        out.params = std::move(in.params);
        out.headers = std::move(in.headers);
        out.body = std::move(in.body);
        out.remoteAddr = caller;
        return out;
    }

    // Decides from the request's head whether to go on to the body. The cheap route lookup comes
    // first, then the traffic limits, then the route's own admission; the first refusal ends it
    // and is logged here.
    httpserve::Screened screen(const httpserve::Request& in) const {
        httpserve::Screened out;
        out.maxBodyBytes = kMaxBodyBytes;
        std::vector<std::string> groups;
        const HubRoute* route = routeFor(in.method, in.path, &groups);
        // An unknown route is answered before its body is read.
        if (!route) {
            out.refusal = hubErrorReply(404, {});
            if (logger) {
                httpserve::Request copy = in;
                log(toHubRequest(copy), Response{404, {}, {}});
            }
            return out;
        }
        if (limits) {
            // The size the sender declares stands in for the body; a missing or unreadable length
            // counts as 0.
            uint64_t declared = 0;
            if (const auto length = in.header("content-length")) {
                std::from_chars(length->data(), length->data() + length->size(), declared);
            }
            if (const auto wait = limits->admit(in.method, in.path, callerOf(in), declared)) {
                Response refused;
                tooMany(refused, *wait);
                httpserve::Reply refusal;
                refusal.status = refused.status;
                refusal.body = std::move(refused.body);
                refusal.headers = std::move(refused.headers);
                out.refusal = std::move(refusal);
                if (logger) {
                    httpserve::Request copy = in;
                    log(toHubRequest(copy), Response{429, {}, {}});
                }
                return out;
            }
        }
        if (route->admit) {
            httpserve::Request copy = in;
            Request req = toHubRequest(copy);
            req.matches = std::move(groups);
            Response res;
            // On refusal the admission has filled in the response to send. On success that
            // response is dropped and the handler starts with a fresh one.
            if (!route->admit(req, res)) {
                log(req, res);
                httpserve::Reply refusal;
                refusal.status = res.status;
                refusal.body = std::move(res.body);
                refusal.contentType = std::move(res.contentType);
                out.refusal = std::move(refusal);
            }
        }
        return out;
    }

    httpserve::Reply handle(httpserve::Request& in) const {
        std::vector<std::string> groups;
        // Must come before toHubRequest, which moves the method and path away.
        const HubRoute* route = routeFor(in.method, in.path, &groups);
        Request req = toHubRequest(in);
        req.matches = std::move(groups);
        Response res;
        if (!route) {
            res.status = 404;
        } else {
            try {
                route->handler(req, res);
            } catch (const std::exception&) {
                // Replaces whatever the handler had filled in before it threw, so no half-built
                // answer is sent.
                res = Response{500, {}, {}};
            }
        }
        // Runs before the response is moved into the reply, so the logger still sees its body and
        // headers.
        log(req, res);
        httpserve::Reply out;
        out.status = res.status;
        out.body = std::move(res.body);
        out.contentType = std::move(res.contentType);
        out.headers = std::move(res.headers);
        return out;
    }
};

Server::Server() : _impl(std::make_unique<Impl>()) {}

// The server's callbacks hold a raw pointer to Impl, so serving has to stop before Impl is
// destroyed.
Server::~Server() { stop(); }

void Server::Get(const std::string& pattern, Handler handler, Admission admit) {
    _impl->routes.push_back({"GET", httpserve::PathPattern(pattern), std::move(handler), std::move(admit)});
}
void Server::Post(const std::string& pattern, Handler handler, Admission admit) {
    _impl->routes.push_back({"POST", httpserve::PathPattern(pattern), std::move(handler), std::move(admit)});
}
void Server::Put(const std::string& pattern, Handler handler, Admission admit) {
    _impl->routes.push_back({"PUT", httpserve::PathPattern(pattern), std::move(handler), std::move(admit)});
}
void Server::Delete(const std::string& pattern, Handler handler, Admission admit) {
    _impl->routes.push_back({"DELETE", httpserve::PathPattern(pattern), std::move(handler), std::move(admit)});
}

void Server::setLogger(std::function<void(const Request&, const Response&)> logger) { _impl->logger = std::move(logger); }

void Server::setIdleTimeout(unsigned seconds) { _impl->idleTimeout = seconds; }

void Server::setTrafficLimits(std::shared_ptr<TrafficLimits> limits) { _impl->limits = std::move(limits); }

void Server::setTrustedProxies(std::vector<std::string> trustedProxies, std::string header) {
    // Lowered once here because callerOf compares header names exactly.
    std::transform(header.begin(), header.end(), header.begin(), [](unsigned char c) { return std::tolower(c); });
    _impl->trustedProxies = std::move(trustedProxies);
    _impl->forwardedHeader = std::move(header);
}

// Returns the bound port, or -1 when already running, when the port is out of range, or when
// binding or listening fails. The idle timeout is copied here, so a later change counts only from
// the next start.
int Server::start(const std::string& host, int port) {
    std::lock_guard lock(_impl->mutex);
    if (_impl->server) return -1;
    httpserve::Limits limits;
    limits.idleTimeoutSeconds = _impl->idleTimeout;
    limits.headDeadlineSeconds = kHeadDeadlineSeconds;
    limits.perAddressConnections = kConnectionsPerAddress;
    limits.bodyBudgetBytes = kBodyBudgetBytes;
    limits.bodyBytesPerAddress = kBodyBytesPerAddress;
    httpserve::Handlers handlers;
    handlers.screen = [impl = _impl.get()](const httpserve::Request& in) { return impl->screen(in); };
    handlers.handle = [impl = _impl.get()](httpserve::Request& in) { return impl->handle(in); };
    handlers.errorReply = hubErrorReply;
    auto server = std::make_unique<httpserve::Server>(limits, std::move(handlers));
    // The range is checked before the narrowing cast, which would turn 65536 into port 0.
    const auto bound = port < 0 || port > 65535 ? std::nullopt : server->bind(host, static_cast<uint16_t>(port));
    if (!bound) return -1;
    try {
        server->listen();
    } catch (const std::runtime_error&) {
        return -1;
    }
    // Kept only once it listens, so a failed start leaves nothing behind and can be tried again.
    _impl->server = std::move(server);
    return *bound;
}

// Does nothing when no server runs. Routes and settings stay, so start may be called again.
void Server::stop() {
    std::lock_guard lock(_impl->mutex);
    if (_impl->server) _impl->server->stop();
    _impl->server.reset();
}

size_t Server::bodyBytesHeld() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->server ? _impl->server->bodyBytesHeld() : 0;
}

void reply(Response& res, int status, const nlohmann::json& body) {
    res.status = status;
    res.body = body.dump();
    res.contentType = "application/json";
}

void error(Response& res, int status, const std::string& text) {
    reply(res, status, nlohmann::json{{"error", text}});
}

void tooMany(Response& res, std::chrono::seconds retryAfter) {
    error(res, 429, "too many requests, try again later");
    res.headers.emplace_back("Retry-After", std::to_string(retryAfter.count()));
}

// The scheme must be spelled exactly "Bearer " with one space. An empty result means that no token
// was sent.
std::string bearer(const Request& req) {
    const std::string value = req.header("Authorization");
    constexpr std::string_view prefix = "Bearer ";
    if (value.size() <= prefix.size() || value.compare(0, prefix.size(), prefix) != 0) return {};
    return value.substr(prefix.size());
}

// Both limits are inclusive and count bytes, not characters. A missing key, another type or a
// length outside them all give nullopt.
std::optional<std::string> text(const nlohmann::json& body, const char* key, size_t min, size_t max) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    std::string v = it->get<std::string>();
    if (v.size() < min || v.size() > max) return std::nullopt;
    return v;
}

// The whole value must be a decimal number from 0 up to the int64_t maximum: "12" gives 12, while
// "12a", "-1", an empty value and an overflow give nullopt. Of repeated parameters the first is
// read.
std::optional<int64_t> number(const Request& req, const char* key) {
    if (!req.hasParam(key)) return std::nullopt;
    const std::string v = req.param(key);
    int64_t out = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc() || end != v.data() + v.size() || out < 0) return std::nullopt;
    return out;
}

}  // namespace hub::http
