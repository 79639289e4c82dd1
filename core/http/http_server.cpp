/*
 * Answers HTTP requests from a fixed route table and owns the listening server's life from start
 * to stop. A request passes twice through the same route lookup: screen() decides from the head
 * whether it may go on and how large its body may be, then handle() parses the body, judges the
 * caller again and runs the route's handler, or its peer view. The public methods are a thin shell
 * over Impl, whose main mutex covers starting and stopping, while the login flag, the stopping
 * flag and the owner secret are kept apart from it so that running requests can read them.
 */
#include "http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/auth/auth_store.h"
#include "core/crypto/random_hex.h"
#include "core/db/database.h"
#include "core/runtime/runtime.h"
#include "core/text/plain_text.h"
#include "httpserve/path_pattern.h"
#include "httpserve/server.h"
#include "caller_rule.h"
#include "peer_sync_queue.h"
#include "route_table.h"

namespace core::http {

namespace {

// Built on the first call and kept for the life of the process. Impl's matchers point into this
// table, so it must not change or move once it has been returned.
const RouteTable& allRoutes() {
    static const RouteTable table = [] {
        RouteTable t;
        registerAllRoutes(t);
        return t;
    }();
    return table;
}

std::string errorBody(const std::string& text) { return nlohmann::json{{"error", text}}.dump(); }

httpserve::Reply errorReply(int status, const std::string& text) {
    httpserve::Reply out;
    out.status = status;
    out.body = errorBody(text);
    return out;
}

// What the server says when it refuses or fails a request by itself.
httpserve::Reply libraryError(int status) {
    // The fixed texts cover only 404 and 413; another status, such as the 400 for an unreadable
    // form, reads "request failed".
    return errorReply(status, status == 404   ? "not found"
                              : status == 413 ? "request body too large"
                                              : "request failed");
}

// Whether a request counts as a state change and is dispatched at all, and to which routes.
bool isDispatched(const std::string& method) {
    // methodOf() turns a name it does not know into Get, so OPTIONS on a GET path finds a route.
    // This list is what lets screen() refuse it with 404 instead of running the GET handler.
    return method == "GET" || method == "HEAD" || method == "POST" || method == "PUT" || method == "PATCH" ||
           method == "DELETE";
}

// Copies the head only. Path groups, form parts and body stay empty here and are filled in by
// handle(), so code that screen() calls with this request must not rely on them.
Request toRequest(Method method, const httpserve::Request& in) {
    Request out;
    out.method = method;
    out.path = in.path;
    out.params = in.params;
    out.headers = in.headers;
    out.remoteAddr = in.remoteAddr;
    return out;
}

// Reachable without a login even on the standalone server.
bool isLoginFree(const std::string& pattern) {
    // Compared with the route's pattern rather than the path sent, so the answer depends on which
    // route matched.
    return pattern == "/api/health" || pattern == "/api/auth/login" || pattern == "/api/auth/login-mfa";
}

// Works by exclusion: a method name nobody thought of counts as a change and meets the stricter
// checks.
bool changesState(const std::string& method) { return method != "GET" && method != "HEAD" && method != "OPTIONS"; }

// HEAD shares the GET routes by falling through to the last line, as does an unknown name.
Method methodOf(const std::string& name) {
    if (name == "POST") return Method::Post;
    if (name == "PUT") return Method::Put;
    if (name == "PATCH") return Method::Patch;
    if (name == "DELETE") return Method::Delete;
    return Method::Get;
}

// The media type of a Content-Type value: lower case, without parameters or blanks.
std::string mediaType(const std::string& value) {
    // "Application/JSON; charset=utf-8" becomes "application/json". Without a semicolon, find()
    // gives npos and substr() keeps the whole value.
    std::string type = lowered(value.substr(0, value.find(';')));
    type.erase(std::remove_if(type.begin(), type.end(), [](unsigned char c) { return std::isspace(c); }), type.end());
    return type;
}

// The host name of a Host header value, lower case, without port, brackets or final dot.
std::string hostName(const std::string& value) {
    // "[::1]:8010" becomes "::1", and "Shelf.local.:8010" becomes "shelf.local". A bare IPv6
    // address has more than one colon and is left whole, since cutting at a colon would damage it.
    std::string host = lowered(value);
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        // The name starts at index 1, so its length is close - 1. A bracket that is not closed
        // gives an empty name.
        host = close == std::string::npos ? std::string() : host.substr(1, close - 1);
    } else if (std::count(host.begin(), host.end(), ':') == 1) {
        host = host.substr(0, host.find(':'));
    }
    // Has to follow the port's removal, because in "name.:8010" the dot is last only once the port
    // is gone.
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
    // The buffer is zeroed and one byte is held back, so a truncated name still ends in a null. On
    // failure the result is empty, which hostAllowed() tests for.
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return lowered(name);
}

bool isDatabaseUnwritable(const std::exception& e) {
    const auto* db = dynamic_cast<const DbError*>(&e);
    return db && db->unwritable();
}

}  // namespace

struct HttpServer::Impl {
    explicit Impl(Runtime& rt) : runtime(rt), peerSyncs(rt) {
        // Matchers keep the order of registration, and routeFor() takes the first that fits, so
        // where two patterns overlap the earlier route wins.
        for (const Route& route : allRoutes().routes()) matchers.push_back({&route, httpserve::PathPattern(route.pattern)});
    }

    struct Matcher {
        const Route* route;
        httpserve::PathPattern pattern;
    };

    Runtime& runtime;
    PeerSyncQueue peerSyncs;
    // Held by start() and by stop(), which waits for running requests under it. A handler that
    // locks it during a stop would wait for stop() while stop() waits for the handler.
    mutable std::mutex mutex;
    std::unique_ptr<httpserve::Server> server;
    std::optional<uint16_t> port;
    std::string bindHost = kDefaultBindHost;
    uint16_t lastPort = kDefaultLastPort;
    std::string tlsCert;
    std::string tlsKey;
    unsigned idleTimeout = kIdleTimeoutSeconds;
    std::atomic<bool> loginRequired = false;
    // True only while server->stop() runs. Atomic because handlers read it at the moment `mutex`
    // is taken.
    std::atomic<bool> stopping = false;
    std::vector<Matcher> matchers;
    // Read once at construction, so a later change of the machine's name is not noticed.
    const std::string machine = machineName();
    // Made anew at each start; read by every request, so not under `mutex`, which stop() holds
    // while requests finish.
    mutable std::mutex secretMutex;
    std::string ownerSecret;
    std::string origin;

    // Returns a copy, so the lock is released before the caller compares it.
    std::string currentSecret() const {
        std::lock_guard lock(secretMutex);
        return ownerSecret;
    }

    // The route and the path's groups (whole path first).
    const Route* routeFor(const std::string& methodName, const std::string& path,
                          std::vector<std::string>* groups = nullptr) const {
        const Method method = methodOf(methodName);
        for (const Matcher& m : matchers) {
            // A path that exists under another method only is no match, so the caller answers 404
            // and does not tell the two cases apart.
            if (m.route->method == method && m.pattern.match(path, groups)) return m.route;
        }
        return nullptr;
    }

    // DNS rebinding: a page of another site that resolves its name to this machine reaches the
    // server with that name as Host. Only this machine's own names and addresses are served;
    // other libraries call the peer routes by address.
    bool hostAllowed(const Route& route, const httpserve::Request& in) const {
        const auto hostHeader = in.header("host");
        // Browsers send a Host header, so a request without one is not the rebinding case this
        // check is for.
        if (!hostHeader) return true;
        const std::string host = hostName(*hostHeader);
        if (host == "localhost" || isLoopbackAddress(host)) return true;
        // A wildcard bind address names no host, so it is not accepted as one here.
        if (host == lowered(bindHost) && bindHost != "0.0.0.0" && bindHost != "::") return true;
        // Peers call by address; a loopback route that has a peer view answers them that view only.
        if (route.exposure != Exposure::Network &&
            (isLoopbackAddress(in.remoteAddr) ||
             !peerViewOf(route.method, route.pattern, toRequest(route.method, in), false))) {
            return false;
        }
        // A literal address involves no name lookup, so it cannot be rebound. The test for an
        // empty machine name keeps an empty host, or ".local" alone, from matching when
        // gethostname failed.
        return isIpLiteral(host) || (!machine.empty() && (host == machine || host == machine + ".local"));
    }

    // Opens a database session for each token it checks, and may throw. screen() turns that into
    // 503, loggedInCaller() into "not logged in", and callerIsOwner() passes it on.
    bool hasValidToken(const std::optional<std::string>& authorization) const {
        const auto token = auth::bearerToken(authorization.value_or(""));
        if (!token) return false;
        auto db = runtime.database();
        DbSession session = db->session();
        return auth::AuthStore(session, db->path()).userForToken(*token).has_value();
    }

    // Everything decided from the request line and headers, before the body is read: a refused
    // request never gets its body buffered, and its connection is closed after the reply.
    httpserve::Screened screen(const httpserve::Request& in) const {
        // The order decides which refusal a caller sees: route, host name, origin and body type,
        // length, then login and caller. The token lookup comes late, so requests refused earlier
        // cost no database access.
        httpserve::Screened out;
        const Route* route = routeFor(in.method, in.path);
        if (!route) {
            out.refusal = libraryError(404);
            return out;
        }
        out.maxBodyBytes = route->limits.maxBodyBytes;
        const auto refused = [&](int status, const std::string& text) {
            out.refusal = errorReply(status, text);
            return out;
        };
        // Read once, so a call of setLoginRequired() in the middle cannot apply one rule to the
        // host check and the other to the login check.
        const bool login = loginRequired.load();
        // With logins, a page that rebinds a name reaches nothing without the bearer token, and
        // a proxy in front may pass on the name it serves.
        if (!login && !hostAllowed(*route, in)) return refused(403, "forbidden: unknown host name");
        const auto length = in.header("content-length");
        // strtoull saturates on overflow instead of wrapping, so an absurdly long number stays
        // huge and fails the cap check below.
        const uint64_t declared = length ? std::strtoull(length->c_str(), nullptr, 10) : 0;
        const bool chunked = in.header("transfer-encoding").has_value();
        if (changesState(in.method)) {
            // The value is not examined: even an Origin that names this server is refused, with or
            // without logins.
            if (in.header("origin")) return refused(403, "forbidden: requests from web pages are refused");
            const bool hasBody = declared > 0 || chunked;
            const auto contentType = in.header("content-type");
            const std::string type = mediaType(contentType.value_or(""));
            if (route->limits.body == BodyKind::Json) {
                // A POST with neither type nor body passes, so actions without arguments need no
                // header. A body without a type is refused, and so is a wrong type without a body.
                if ((contentType || hasBody) && type != "application/json") {
                    return refused(415, "unsupported content type: send application/json");
                }
            } else if (type != "multipart/form-data") {
                // Demanded even when there is no body, because handle() needs the header to take
                // the form apart.
                return refused(415, "unsupported content type: send multipart/form-data");
            }
        }
        // Only a declared length can be refused before the body arrives.
        if (chunked) return refused(411, "length required: send the body with a Content-Length");
        // Comes after the chunked refusal, since a chunked request without a Content-Length has a
        // declared length of 0 and would pass. A body of exactly the cap is accepted.
        if (declared > route->limits.maxBodyBytes) {
            return refused(413, "request body too large: at most " + std::to_string(route->limits.maxBodyBytes) + " bytes");
        }
        bool loggedIn = false;
        const bool loginFree = isLoginFree(route->pattern);
        if (login && !loginFree) {
            try {
                loggedIn = hasValidToken(in.header("authorization"));
            } catch (const std::exception& e) {
                // A failed lookup says nothing about the token, so the answer is 503 rather than a
                // 401 that would tell the client its session had ended.
                return refused(503, e.what());
            }
            // Other libraries have no login: they get what the library shows its peers, as from
            // the core in the application.
            // A token that no longer holds is an owner's ended session, not another library.
            if (!loggedIn && (in.header("authorization") || !handlerForCaller(*route, toRequest(route->method, in), false))) {
                // Two cases meet here: an Authorization header that does not hold, even if the
                // route has a peer view, and no header on a route without one.
                out.refusal = errorReply(401, "login required: send the token of POST /api/auth/login as a bearer token");
                out.refusal->headers.emplace_back("WWW-Authenticate", "Bearer");
                return out;
            }
        }
        const bool openForLogin = login && loginFree;
        const Request request = toRequest(route->method, in);
        const bool owner = login ? loggedIn : presentsOwnerSecret(request, currentSecret());
        // With logins on, a caller without a token and without a peer view has already got 401
        // above, so this 403 is in effect the answer of a server without logins.
        if (!loggedIn && !openForLogin && !handlerForCaller(*route, request, owner)) {
            return refused(403, "forbidden: this route answers callers on this machine only");
        }
        // Everyone else's bodies share the budget.
        out.knownCaller = owner;
        // Reached by names such as OPTIONS that were matched as Get. The refusal replaces what was
        // decided so far.
        if (!isDispatched(in.method)) out.refusal = libraryError(404);
        return out;
    }

    // A lookup that throws counts as no login, so a database failure narrows the caller to the
    // peer view and does not widen access.
    bool loggedInCaller(const httpserve::Request& in) const {
        try {
            return hasValidToken(in.header("authorization"));
        } catch (const std::exception&) {
            return false;
        }
    }

    // Takes the request as non-const because the body or the parsed parts are moved out of it,
    // which spares a copy of a large upload. `in` must not be read for its body afterwards.
    httpserve::Reply handle(httpserve::Request& in) {
        std::vector<std::string> groups;
        // screen() hands nothing over, so the route is looked up again, this time with the path's
        // groups.
        const Route* route = routeFor(in.method, in.path, &groups);
        if (!route) return libraryError(404);
        Request request = toRequest(route->method, in);
        request.matches = std::move(groups);
        if (route->limits.body == BodyKind::Multipart) {
            auto parts = httpserve::parseMultipart(in.header("content-type").value_or(""), in.body);
            if (!parts) return libraryError(400);
            for (auto& part : *parts) {
                request.parts.push_back({std::move(part.name), std::move(part.filename), std::move(part.contentType),
                                         std::move(part.content)});
            }
        } else {
            request.body = std::move(in.body);
        }
        // With logins a caller without a token gets the route's peer view; without logins, so
        // does a caller that does not present the owner's secret.
        const RouteHandler* handler = loginRequired.load()
                                          ? (isLoginFree(route->pattern) || loggedInCaller(in) ? &route->handler
                                                                                               : handlerForCaller(*route, request, false))
                                          : handlerForCaller(*route, request, presentsOwnerSecret(request, currentSecret()));
        // The caller was judged anew after the body arrived, so a token that ended in the meantime
        // no longer opens the owner's handler and may end here.
        if (!handler) return errorReply(403, "forbidden: this route answers callers on this machine only");
        Response res;
        try {
            (*handler)(runtime, request, res);
        } catch (const std::exception& e) {
            // Starts from a fresh response, so that headers or a partial body set before the
            // exception are not sent with the error.
            res = Response{};
            res.status = isDatabaseUnwritable(e) ? 503 : 500;
            res.body = errorBody(e.what());
        }
        // A handler may set just an error status and gets the standard body for it. Headers it had
        // set are dropped on this path.
        if (res.status >= 400 && res.body.empty()) return libraryError(res.status);
        httpserve::Reply out;
        out.status = res.status;
        out.body = std::move(res.body);
        out.contentType = std::move(res.contentType);
        out.headers = std::move(res.headers);
        return out;
    }

    // Reads the settings as they are now, which is why changes to them wait for the next start.
    // start() calls it with `mutex` held.
    std::unique_ptr<httpserve::Server> makeServer() {
        httpserve::Limits limits;
        // Four workers per hardware thread within 16 to 64: 2 threads give 8, raised to 16; 8 give
        // 32; 32 give 128, cut to 64. hardware_concurrency() may return 0 when unknown, which also
        // ends at 16.
        limits.workers = std::clamp<size_t>(std::thread::hardware_concurrency() * 4, kMinWorkers, kMaxWorkers);
        limits.idleTimeoutSeconds = idleTimeout;
        limits.headDeadlineSeconds = kHeadDeadlineSeconds;
        limits.perAddressConnections = kConnectionsPerAddress;
        limits.bodyBudgetBytes = kBodyBudgetBytes;
        limits.bodyBytesPerAddress = kBodyBytesPerAddress;
        httpserve::Handlers handlers;
        // The callbacks hold a bare pointer to this Impl, so the server must be stopped before
        // Impl goes away.
        handlers.screen = [this](const httpserve::Request& in) { return screen(in); };
        handlers.handle = [this](httpserve::Request& in) { return handle(in); };
        handlers.errorReply = [](int status, const std::string& reason) {
            return reason.empty() ? libraryError(status) : errorReply(status, reason);
        };
        auto s = std::make_unique<httpserve::Server>(limits, std::move(handlers));
        // An empty certificate path means plain HTTP. Unreadable files throw before a port is
        // bound, so the failed start leaves the previous state as it was.
        if (!tlsCert.empty()) {
            const auto cert = fileText(tlsCert);
            const auto key = fileText(tlsKey);
            if (!cert || !key) {
                throw std::runtime_error("cannot start the HTTP server: the TLS certificate or key cannot be read");
            }
            s->setTls(*cert, *key);
        }
        return s;
    }

    static std::optional<std::string> fileText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The caller must hold `mutex`. The syncs are stopped even when no server is running.
    void stopLocked() {
        // Requests waiting for a sync's end are answered once it is cancelled.
        peerSyncs.stop();
        if (!server) return;
        // Set before server->stop(), which waits: a long handler sees the flag and can give up,
        // and setting it later would come too late to shorten the wait.
        stopping.store(true);
        server->stop();
        server.reset();
        port.reset();
        stopping.store(false);
    }
};

HttpServer::HttpServer(Runtime& runtime) : _impl(std::make_unique<Impl>(runtime)) {}

// Stops the server while Impl is still whole, because requests in progress use its members.
HttpServer::~HttpServer() { stop(); }

uint16_t HttpServer::start(uint16_t port) {
    std::lock_guard lock(_impl->mutex);
    // The port asked for is ignored when already running, so callers must use the returned one.
    if (_impl->server && _impl->port) return *_impl->port;

    auto server = _impl->makeServer();
    std::optional<uint16_t> bound;
    // From 8000 with the last port 8010 there are eleven tries; from 9000 only 9000 itself is
    // tried, and port 0 is tried once. The counter is wider than uint16_t because a 16-bit one
    // would wrap after 65535 and not end the loop.
    const unsigned last = port == 0 ? 0 : std::max<unsigned>(port, _impl->lastPort);
    for (unsigned candidate = port; candidate <= last && !bound; ++candidate) {
        bound = server->bind(_impl->bindHost, static_cast<uint16_t>(candidate), kListenBacklog);
    }
    if (!bound) {
        throw std::runtime_error("cannot start the HTTP server: no free port from " + std::to_string(port) +
                                 " to " + std::to_string(std::max<unsigned>(port, _impl->lastPort)) + " on " +
                                 _impl->bindHost);
    }
    server->listen();
    {
        std::lock_guard secretLock(_impl->secretMutex);
        // A new value at each start makes a secret handed out before a restart worthless.
        _impl->ownerSecret = crypto::randomHex(32);
        const std::string& bindHost = _impl->bindHost;
        std::string host = bindHost.empty() || bindHost == "0.0.0.0" || bindHost == "::" ? "127.0.0.1" : bindHost;
        if (host.find(':') != std::string::npos) host = "[" + host + "]";
        _impl->origin = (_impl->tlsCert.empty() ? "http://" : "https://") + host + ":" + std::to_string(*bound);
    }
    // Stored only once binding and listening have succeeded. After an exception the local server
    // is destroyed and a later start() can try again.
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

// Applies to requests screened from now on, without a restart.
void HttpServer::setLoginRequired(bool required) { _impl->loginRequired.store(required); }

bool HttpServer::loginRequired() const { return _impl->loginRequired.load(); }

std::string HttpServer::ownerSecret() const { return _impl->currentSecret(); }

// Takes no lock on `mutex`, so handlers may call it during a stop. Where logins are required the
// owner secret counts for nothing.
bool HttpServer::callerIsOwner(const Request& request) const {
    if (_impl->loginRequired.load()) return _impl->hasValidToken(request.header("authorization"));
    return presentsOwnerSecret(request, _impl->currentSecret());
}

// Keeps its last value after stop(), so an origin is no sign that the server is running.
std::string HttpServer::origin() const {
    std::lock_guard lock(_impl->secretMutex);
    return _impl->origin;
}

// An empty certificate path goes back to plain HTTP at the next start.
void HttpServer::setTls(std::string certFile, std::string keyFile) {
    std::lock_guard lock(_impl->mutex);
    _impl->tlsCert = std::move(certFile);
    _impl->tlsKey = std::move(keyFile);
}

void HttpServer::setIdleTimeout(unsigned seconds) {
    std::lock_guard lock(_impl->mutex);
    _impl->idleTimeout = seconds;
}

bool HttpServer::stopping() const { return _impl->stopping.load(); }

// Waits for a stop in progress, so it is not for use in handlers. Gives 0 when no server is
// running.
size_t HttpServer::bodyBytesHeld() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->server ? _impl->server->bodyBytesHeld() : 0;
}
// The queue belongs to Impl, so the reference holds only as long as this HttpServer.
PeerSyncQueue& HttpServer::peerSyncs() { return _impl->peerSyncs; }

// A value below the port given to start() is harmless: start() takes the larger of the two and
// tries that port alone.
void HttpServer::setLastFallbackPort(uint16_t port) {
    std::lock_guard lock(_impl->mutex);
    _impl->lastPort = port;
}

}  // namespace core::http
