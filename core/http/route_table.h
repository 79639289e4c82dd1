#pragma once

// The routes of the core's HTTP server, registered per domain like the op table: each domain
// has core/http/<domain>_routes.cpp defining register<Domain>Routes(RouteTable&), declared
// below and called from registerAllRoutes() in routes.cpp.
//
//   table.add(Method::Get, "/api/things/([^/]+)", Exposure::LoopbackOnly,
//             [](Runtime& rt, const Request& req, Response& res) {
//                 const std::string id = req.matches.at(1);   // regex groups, whole path at 0
//                 ...
//                 res.body = json.dump();
//             });
//
// The server is also what other libraries on the local network call, without any login, so a
// route answers only the library's owner (caller_rule.h: on this machine and presenting the
// server's owner secret) unless it is registered with Exposure::Network. Only the peer-facing
// routes (health, the public catalogue read, peer intake) may be.
// A std::exception thrown by a handler becomes 500 {"error": what()}. Bodies are capped per
// route (RouteLimits, a few MB unless the route says otherwise) before they are read.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {
class Runtime;
}

namespace core::http {

enum class Method : uint8_t { Get, Post, Put, Patch, Delete };

enum class Exposure : uint8_t {
    LoopbackOnly,  // the library's owner only (caller_rule.h); others get 403 or a peer view
    Network,       // any caller, local network included
};

// What a route's request body must be. A state-changing request to a Json route carries no
// body or a JSON one: a plain HTML form (urlencoded, multipart or text) cannot reach it.
enum class BodyKind : uint8_t { Json, Multipart };

inline constexpr size_t kDefaultMaxBodyBytes = 4 * 1024 * 1024;

struct RouteLimits {
    BodyKind body = BodyKind::Json;
    size_t maxBodyBytes = kDefaultMaxBodyBytes;
};

// One part of a multipart form.
struct FormPart {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
};

struct Request {
    Method method = Method::Get;
    std::string path;
    std::vector<std::string> matches;                         // the pattern's groups, path first
    std::vector<std::pair<std::string, std::string>> params;  // query values, in order
    std::vector<std::pair<std::string, std::string>> headers; // names lower-cased
    std::string body;
    std::vector<FormPart> parts;  // a multipart form's parts; its body is then empty
    std::string remoteAddr;

    std::optional<std::string> param(std::string_view key) const;
    // `name` in lower case.
    std::optional<std::string> header(std::string_view name) const;
};

struct Response {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
};

using RouteHandler = std::function<void(Runtime&, const Request&, Response&)>;

struct Route {
    Method method;
    std::string pattern;  // the whole path: literal text and groups (httpserve/path_pattern.h)
    Exposure exposure;
    RouteHandler handler;
    RouteLimits limits;
};

class RouteTable final {
public:
    void add(Method method, std::string pattern, Exposure exposure, RouteHandler handler,
             RouteLimits limits = {});
    const std::vector<Route>& routes() const { return _routes; }

private:
    std::vector<Route> _routes;
};

// 127.0.0.0/8, ::1 and IPv4-mapped loopback.
bool isLoopbackAddress(std::string_view address);
// The one exposure rule of the server: whether a caller at `remoteAddr` may use a route.
bool callerAllowed(Exposure exposure, std::string_view remoteAddr);

void registerHealthRoutes(RouteTable& table);
// Books, copies, shelves, collections, search and lookup.
void registerCatalogRoutes(RouteTable& table);
// Contacts, loans, sales, configuration, profile, user, leaderboard, reset, export and import.
void registerAccountRoutes(RouteTable& table);

// Peers, their connection requests and the relay mailbox; the peer-facing routes (peer_routes.cpp).
void registerPeerRoutes(RouteTable& table);
// The copies of peer catalogues (peer_catalog_routes.cpp) and the relay (relay_routes.cpp).
void registerPeerCatalogRoutes(RouteTable& table);
void registerBorrowRoutes(RouteTable& table);
void registerRelayRoutes(RouteTable& table);

// The spreadsheet import of uploaded files.
void registerImportRoutes(RouteTable& table);

// Covers of peers' books fetched for the application (cover_proxy_routes.cpp).
void registerCoverProxyRoutes(RouteTable& table);

// Personal and similar-book suggestions and the discovery lookup inputs.
void registerRecommendationRoutes(RouteTable& table);

void registerAllRoutes(RouteTable& table);

}  // namespace core::http
