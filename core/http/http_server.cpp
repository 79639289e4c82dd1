#include "http_server.h"

#include <sys/socket.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/auth/auth_store.h"
#include "core/db/database.h"
#include "core/runtime/runtime.h"
#include "caller_rule.h"
#include "route_table.h"

namespace core::http {

namespace {

const RouteTable& allRoutes() {
    static const RouteTable table = [] {
        RouteTable t;
        registerAllRoutes(t);
        return t;
    }();
    return table;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string errorBody(const std::string& text) { return nlohmann::json{{"error", text}}.dump(); }

Request toRequest(Method method, const httplib::Request& in) {
    Request out;
    out.method = method;
    out.path = in.path;
    for (const auto& m : in.matches) out.matches.push_back(m.str());
    for (const auto& [k, v] : in.params) out.params.emplace_back(k, v);
    for (const auto& [k, v] : in.headers) out.headers.emplace_back(lower(k), v);
    out.body = in.body;
    if (in.is_multipart_form_data()) {
        for (const auto& [name, part] : in.files) {
            out.parts.push_back({part.name, part.filename, part.content_type, part.content});
        }
    }
    out.remoteAddr = in.remote_addr;
    return out;
}

// Reachable without a login even on the standalone server.
bool isLoginFree(const std::string& pattern) {
    return pattern == "/api/health" || pattern == "/api/auth/login" || pattern == "/api/auth/login-mfa";
}

bool hasValidToken(Runtime& runtime, const httplib::Request& in) {
    const auto token = auth::bearerToken(in.get_header_value("Authorization"));
    if (!token) return false;
    auto db = runtime.database();
    DbSession session = db->session();
    return auth::AuthStore(session, db->path()).userForToken(*token).has_value();
}

void refuse(httplib::Response& out, int status, const std::string& text) {
    out.status = status;
    out.set_content(errorBody(text), "application/json");
}

httplib::Server::Handler wrap(Runtime& runtime, const Route& route, const std::atomic<bool>& loginRequired) {
    return [&runtime, &route, &loginRequired](const httplib::Request& in, httplib::Response& out) {
        bool loggedIn = false;
        const bool loginFree = isLoginFree(route.pattern);
        if (loginRequired.load() && !loginFree) {
            try {
                loggedIn = hasValidToken(runtime, in);
            } catch (const std::exception& e) {
                refuse(out, 503, e.what());
                return;
            }
            if (!loggedIn) {
                out.set_header("WWW-Authenticate", "Bearer");
                refuse(out, 401, "login required: send the token of POST /api/auth/login as a bearer token");
                return;
            }
        }
        const bool openForLogin = loginRequired.load() && loginFree;
        const Request request = toRequest(route.method, in);
        const RouteHandler* handler = loggedIn || openForLogin ? &route.handler : handlerForCaller(route, request);
        if (!handler) {
            refuse(out, 403, "forbidden: this route answers callers on this machine only");
            return;
        }
        Response res;
        try {
            (*handler)(runtime, request, res);
        } catch (const std::exception& e) {
            res = Response{};
            res.status = 500;
            res.body = errorBody(e.what());
        }
        out.status = res.status;
        for (const auto& [k, v] : res.headers) out.set_header(k, v);
        out.set_content(res.body, res.contentType.c_str());
    };
}

// SO_REUSEADDR only: the library's default also sets SO_REUSEPORT, which would let a second
// backend share a port that another one holds.
void socketOptions(int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

}  // namespace

struct HttpServer::Impl {
    explicit Impl(Runtime& rt) : runtime(rt) {}

    Runtime& runtime;
    mutable std::mutex mutex;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    std::optional<uint16_t> port;
    std::string bindHost = kDefaultBindHost;
    uint16_t lastPort = kDefaultLastPort;
    std::atomic<bool> loginRequired = false;

    std::unique_ptr<httplib::Server> makeServer() {
        auto s = std::make_unique<httplib::Server>();
        s->set_socket_options(socketOptions);
        s->set_keep_alive_timeout(2);
        for (const Route& route : allRoutes().routes()) {
            auto handler = wrap(runtime, route, loginRequired);
            switch (route.method) {
                case Method::Get: s->Get(route.pattern, handler); break;
                case Method::Post: s->Post(route.pattern, handler); break;
                case Method::Put: s->Put(route.pattern, handler); break;
                case Method::Patch: s->Patch(route.pattern, handler); break;
                case Method::Delete: s->Delete(route.pattern, handler); break;
            }
        }
        s->set_error_handler([](const httplib::Request&, httplib::Response& res) {
            if (res.body.empty()) {
                res.set_content(errorBody(res.status == 404 ? "not found" : "request failed"), "application/json");
            }
        });
        return s;
    }

    void stopLocked() {
        if (!server) return;
        server->stop();
        if (thread.joinable()) thread.join();
        server.reset();
        port.reset();
    }
};

HttpServer::HttpServer(Runtime& runtime) : _impl(std::make_unique<Impl>(runtime)) {}

HttpServer::~HttpServer() { stop(); }

uint16_t HttpServer::start(uint16_t port) {
    std::lock_guard lock(_impl->mutex);
    if (_impl->server && _impl->port) return *_impl->port;

    auto server = _impl->makeServer();
    std::optional<uint16_t> bound;
    if (port == 0) {
        const int any = server->bind_to_any_port(_impl->bindHost);
        if (any > 0) bound = static_cast<uint16_t>(any);
    } else {
        const unsigned last = std::max<unsigned>(port, _impl->lastPort);
        for (unsigned candidate = port; candidate <= last && !bound; ++candidate) {
            if (server->bind_to_port(_impl->bindHost, static_cast<int>(candidate))) {
                bound = static_cast<uint16_t>(candidate);
            }
        }
    }
    if (!bound) {
        throw std::runtime_error("cannot start the HTTP server: no free port from " + std::to_string(port) +
                                 " to " + std::to_string(std::max<unsigned>(port, _impl->lastPort)) + " on " +
                                 _impl->bindHost);
    }

    httplib::Server* raw = server.get();
    _impl->thread = std::thread([raw] { raw->listen_after_bind(); });
    // stop() is only heard once the accept loop runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!raw->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    _impl->server = std::move(server);
    _impl->port = bound;
    return *bound;
}

void HttpServer::stop() {
    std::lock_guard lock(_impl->mutex);
    _impl->stopLocked();
}

std::optional<uint16_t> HttpServer::port() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->port;
}

void HttpServer::setBindHost(std::string host) {
    std::lock_guard lock(_impl->mutex);
    _impl->bindHost = std::move(host);
}

void HttpServer::setLoginRequired(bool required) { _impl->loginRequired.store(required); }

void HttpServer::setLastFallbackPort(uint16_t port) {
    std::lock_guard lock(_impl->mutex);
    _impl->lastPort = port;
}

}  // namespace core::http
