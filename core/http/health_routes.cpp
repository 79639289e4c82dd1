// The health probe: how the application, and other libraries, tell a backend of this product
// from whatever else holds a port.

#include <nlohmann/json.hpp>

#include "route_table.h"

namespace core::http {

inline constexpr const char* kServiceName = "shelvio";
inline constexpr const char* kServiceVersion = "0.1.0";

void registerHealthRoutes(RouteTable& table) {
    table.add(Method::Get, "/api/health", Exposure::Network, [](Runtime&, const Request&, Response& res) {
        nlohmann::ordered_json body;
        body["service"] = kServiceName;
        body["status"] = "ok";
        body["version"] = kServiceVersion;
        res.body = body.dump();
    });
}

}  // namespace core::http
