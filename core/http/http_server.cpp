#include "http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

#include "core/auth/auth_store.h"
#include "core/db/database.h"
#include "core/runtime/runtime.h"
#include "core/text/plain_text.h"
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

std::string errorBody(const std::string& text) { return nlohmann::json{{"error", text}}.dump(); }

Request toRequest(Method method, const httplib::Request& in) {
    Request out;
    out.method = method;
    out.path = in.path;
    for (const auto& m : in.matches) out.matches.push_back(m.str());
    for (const auto& [k, v] : in.params) out.params.emplace_back(k, v);
    for (const auto& [k, v] : in.headers) out.headers.emplace_back(lowered(k), v);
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

void refuse(httplib::Response& out, int status, const std::string& text) {
    out.status = status;
    out.set_content(errorBody(text), "application/json");
}

bool changesState(const std::string& method) { return method != "GET" && method != "HEAD" && method != "OPTIONS"; }

Method methodOf(const std::string& name) {
    if (name == "POST") return Method::Post;
    if (name == "PUT") return Method::Put;
    if (name == "PATCH") return Method::Patch;
    if (name == "DELETE") return Method::Delete;
    return Method::Get;
}

// The media type of a Content-Type value: lower case, without parameters or blanks.
std::string mediaType(const std::string& value) {
    std::string type = lowered(value.substr(0, value.find(';')));
    type.erase(std::remove_if(type.begin(), type.end(), [](unsigned char c) { return std::isspace(c); }), type.end());
    return type;
}

// The host name of a Host header value, lower case, without port, brackets or final dot.
std::string hostName(const std::string& value) {
    std::string host = lowered(value);
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        host = close == std::string::npos ? std::string() : host.substr(1, close - 1);
    } else if (std::count(host.begin(), host.end(), ':') == 1) {
        host = host.substr(0, host.find(':'));
    }
    if (!host.empty() && host.back() == '.') host.pop_back();
    return host;
}

bool isIpLiteral(const std::string& host) {
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

std::string machineName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return lowered(name);
}

bool isDatabaseUnwritable(const std::exception& e) {
    const auto* db = dynamic_cast<const DbError*>(&e);
    return db && db->unwritable();
}

}  // namespace

struct HttpServer::Impl {
    explicit Impl(Runtime& rt) : runtime(rt) {
        for (const Route& route : allRoutes().routes()) {
            matchers.push_back({&route, std::regex(route.pattern)});
            maxBody = std::max(maxBody, route.limits.maxBodyBytes);
        }
    }

    struct Matcher {
        const Route* route;
        std::regex pattern;
    };

    Runtime& runtime;
    mutable std::mutex mutex;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    std::optional<uint16_t> port;
    std::string bindHost = kDefaultBindHost;
    uint16_t lastPort = kDefaultLastPort;
    std::string tlsCert;
    std::string tlsKey;
    std::atomic<bool> loginRequired = false;
    std::atomic<bool> stopping = false;
    std::vector<Matcher> matchers;
    size_t maxBody = 0;
    const std::string machine = machineName();
    int listeningSocket = -1;

    const Route* routeFor(const httplib::Request& in) const {
        const Method method = methodOf(in.method);
        for (const Matcher& m : matchers) {
            if (m.route->method == method && std::regex_match(in.path, m.pattern)) return m.route;
        }
        return nullptr;
    }

    // DNS rebinding: a page of another site that resolves its name to this machine reaches the
    // server with that name as Host. Only this machine's own names and addresses are served;
    // other libraries call the peer routes by address.
    bool hostAllowed(const Route& route, const httplib::Request& in) const {
        if (!in.has_header("Host")) return true;
        const std::string host = hostName(in.get_header_value("Host"));
        if (host == "localhost" || isLoopbackAddress(host)) return true;
        if (host == lowered(bindHost) && bindHost != "0.0.0.0" && bindHost != "::") return true;
        // Peers call by address; a loopback route that has a peer view answers them that view only.
        if (route.exposure != Exposure::Network &&
            (isLoopbackAddress(in.remote_addr) ||
             !peerViewOf(route.method, route.pattern, toRequest(route.method, in), false))) {
            return false;
        }
        return isIpLiteral(host) || (!machine.empty() && (host == machine || host == machine + ".local"));
    }

    bool hasValidToken(const httplib::Request& in) const {
        const auto token = auth::bearerToken(in.get_header_value("Authorization"));
        if (!token) return false;
        auto db = runtime.database();
        DbSession session = db->session();
        return auth::AuthStore(session, db->path()).userForToken(*token).has_value();
    }

    // Everything decided from the request line and headers, before the body is read: a refused
    // request never gets its body buffered.
    httplib::Server::HandlerResponse screen(const httplib::Request& in, httplib::Response& out) const {
        const Route* route = routeFor(in);
        if (!route) return httplib::Server::HandlerResponse::Unhandled;
        const auto refused = [&](int status, const std::string& text) {
            refuse(out, status, text);
            // The unread body must not be taken for the next request.
            out.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        };
        const bool login = loginRequired.load();
        // With logins, a page that rebinds a name reaches nothing without the bearer token, and
        // a proxy in front may pass on the name it serves.
        if (!login && !hostAllowed(*route, in)) return refused(403, "forbidden: unknown host name");
        if (changesState(in.method)) {
            if (in.has_header("Origin")) return refused(403, "forbidden: requests from web pages are refused");
            const bool hasBody = in.get_header_value<uint64_t>("Content-Length") > 0 || in.has_header("Transfer-Encoding");
            const std::string type = mediaType(in.get_header_value("Content-Type"));
            if (route->limits.body == BodyKind::Json) {
                if ((in.has_header("Content-Type") || hasBody) && type != "application/json") {
                    return refused(415, "unsupported content type: send application/json");
                }
            } else if (type != "multipart/form-data") {
                return refused(415, "unsupported content type: send multipart/form-data");
            }
        }
        // Only a declared length can be refused before the body arrives.
        if (in.has_header("Transfer-Encoding")) return refused(411, "length required: send the body with a Content-Length");
        if (in.get_header_value<uint64_t>("Content-Length") > route->limits.maxBodyBytes) {
            return refused(413, "request body too large: at most " + std::to_string(route->limits.maxBodyBytes) + " bytes");
        }
        bool loggedIn = false;
        const bool loginFree = isLoginFree(route->pattern);
        if (login && !loginFree) {
            try {
                loggedIn = hasValidToken(in);
            } catch (const std::exception& e) {
                return refused(503, e.what());
            }
            if (!loggedIn) {
                out.set_header("WWW-Authenticate", "Bearer");
                return refused(401, "login required: send the token of POST /api/auth/login as a bearer token");
            }
        }
        const bool openForLogin = login && loginFree;
        if (!loggedIn && !openForLogin && !handlerForCaller(*route, toRequest(route->method, in))) {
            return refused(403, "forbidden: this route answers callers on this machine only");
        }
        return httplib::Server::HandlerResponse::Unhandled;
    }

    httplib::Server::Handler wrap(const Route& route) {
        return [this, &route](const httplib::Request& in, httplib::Response& out) {
            // The declared length was checked; this is the library's own bound, in case.
            if (in.body.size() > route.limits.maxBodyBytes) {
                refuse(out, 413, "request body too large: at most " + std::to_string(route.limits.maxBodyBytes) + " bytes");
                return;
            }
            // With logins every caller passed the token check; without, a caller off this machine
            // may get the route's peer view instead of the route itself.
            const Request request = toRequest(route.method, in);
            const RouteHandler* handler = loginRequired.load() ? &route.handler : handlerForCaller(route, request);
            if (!handler) {
                refuse(out, 403, "forbidden: this route answers callers on this machine only");
                return;
            }
            Response res;
            try {
                (*handler)(runtime, request, res);
            } catch (const std::exception& e) {
                res = Response{};
                res.status = isDatabaseUnwritable(e) ? 503 : 500;
                res.body = errorBody(e.what());
            }
            out.status = res.status;
            for (const auto& [k, v] : res.headers) out.set_header(k, v);
            out.set_content(res.body, res.contentType.c_str());
        };
    }

    std::unique_ptr<httplib::Server> makeServer() {
        std::unique_ptr<httplib::Server> s;
        if (!tlsCert.empty()) {
            auto tls = std::make_unique<httplib::SSLServer>(tlsCert.c_str(), tlsKey.c_str());
            if (!tls->is_valid()) {
                throw std::runtime_error("cannot start the HTTP server: the TLS certificate or key cannot be read");
            }
            s = std::move(tls);
        } else {
            s = std::make_unique<httplib::Server>();
        }
        // Each connection holds a worker while it lives: bounded waits and a pool sized for the
        // machine keep a few idle or slow clients from taking every worker.
        const size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency() * 4, kMinWorkers, kMaxWorkers);
        s->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
        s->set_socket_options([this](socket_t sock) { socketOptions(sock); });
        s->set_tcp_nodelay(true);
        s->set_read_timeout(kReadTimeoutSeconds);
        s->set_write_timeout(kWriteTimeoutSeconds);
        s->set_keep_alive_timeout(kKeepAliveSeconds);
        s->set_keep_alive_max_count(kKeepAliveMaxCount);
        s->set_payload_max_length(maxBody);
        s->set_pre_routing_handler(
            [this](const httplib::Request& in, httplib::Response& out) { return screen(in, out); });
        for (const Route& route : allRoutes().routes()) {
            auto handler = wrap(route);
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
                const char* text = res.status == 404   ? "not found"
                                   : res.status == 413 ? "request body too large"
                                                       : "request failed";
                res.set_content(errorBody(text), "application/json");
            }
        });
        return s;
    }

    // SO_REUSEADDR only: the library's default also sets SO_REUSEPORT, which would let a second
    // backend share a port that another one holds. Small replies go out at once (TCP_NODELAY)
    // instead of waiting for the client's delayed acknowledgement.
    void socketOptions(int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
        listeningSocket = sock;
    }

    void stopLocked() {
        if (!server) return;
        stopping.store(true);
        server->stop();
        if (thread.joinable()) thread.join();
        server.reset();
        port.reset();
        stopping.store(false);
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

    // The library listens with a backlog of 5; listen() again on a listening socket resizes it.
    if (_impl->listeningSocket >= 0) ::listen(_impl->listeningSocket, kListenBacklog);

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

void HttpServer::setTls(std::string certFile, std::string keyFile) {
    std::lock_guard lock(_impl->mutex);
    _impl->tlsCert = std::move(certFile);
    _impl->tlsKey = std::move(keyFile);
}

bool HttpServer::stopping() const { return _impl->stopping.load(); }

void HttpServer::setLastFallbackPort(uint16_t port) {
    std::lock_guard lock(_impl->mutex);
    _impl->lastPort = port;
}

}  // namespace core::http
