#include "hub_http.h"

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
    Admission admit;
};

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

bool Request::hasParam(std::string_view key) const { return paramCount(key) > 0; }

std::string Request::param(std::string_view key, size_t index) const {
    for (const auto& [k, v] : params) {
        if (k == key && index-- == 0) return v;
    }
    return {};
}

size_t Request::paramCount(std::string_view key) const {
    return static_cast<size_t>(std::count_if(params.begin(), params.end(), [&](const auto& p) { return p.first == key; }));
}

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
    std::mutex mutex;
    std::unique_ptr<httpserve::Server> server;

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

    static Request toHubRequest(httpserve::Request& in) {
        Request out;
        out.method = std::move(in.method);
        out.path = std::move(in.path);
        out.params = std::move(in.params);
        out.headers = std::move(in.headers);
        out.body = std::move(in.body);
        out.remoteAddr = std::move(in.remoteAddr);
        return out;
    }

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
            uint64_t declared = 0;
            if (const auto length = in.header("content-length")) {
                std::from_chars(length->data(), length->data() + length->size(), declared);
            }
            if (const auto wait = limits->admit(in.method, in.path, in.remoteAddr, declared)) {
                httpserve::Reply refusal;
                refusal.status = 429;
                refusal.body = nlohmann::json{{"error", "too many requests, try again later"}}.dump();
                refusal.headers.emplace_back("Retry-After", std::to_string(wait->count()));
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
                res = Response{500, {}, {}};
            }
        }
        log(req, res);
        httpserve::Reply out;
        out.status = res.status;
        out.body = std::move(res.body);
        out.contentType = std::move(res.contentType);
        return out;
    }
};

Server::Server() : _impl(std::make_unique<Impl>()) {}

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
    const auto bound = port < 0 || port > 65535 ? std::nullopt : server->bind(host, static_cast<uint16_t>(port));
    if (!bound) return -1;
    try {
        server->listen();
    } catch (const std::runtime_error&) {
        return -1;
    }
    _impl->server = std::move(server);
    return *bound;
}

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

std::string bearer(const Request& req) {
    const std::string value = req.header("Authorization");
    constexpr std::string_view prefix = "Bearer ";
    if (value.size() <= prefix.size() || value.compare(0, prefix.size(), prefix) != 0) return {};
    return value.substr(prefix.size());
}

std::optional<std::string> text(const nlohmann::json& body, const char* key, size_t min, size_t max) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    std::string v = it->get<std::string>();
    if (v.size() < min || v.size() > max) return std::nullopt;
    return v;
}

std::optional<int64_t> number(const Request& req, const char* key) {
    if (!req.hasParam(key)) return std::nullopt;
    const std::string v = req.param(key);
    int64_t out = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc() || end != v.data() + v.size() || out < 0) return std::nullopt;
    return out;
}

}  // namespace hub::http
