// The health probe: how the application, and other libraries, tell a backend of this product
// from whatever else holds a port, and which library it is.

#include <nlohmann/json.hpp>

#include "core/db/database.h"
#include "core/db/meta_values.h"
#include "core/runtime/runtime.h"
#include "route_table.h"
#include "shelvio_version.h"

namespace core::http {

inline constexpr const char* kServiceName = "shelvio";
inline constexpr const char* kServiceVersion = SHELVIO_VERSION;

namespace {

// The library's UUID, as peers see it in its public configuration; null while it has none or
// no database is open. Without a login it lets the application recognise its own library at
// another address before it sends that address any credential.
nlohmann::ordered_json healthLibraryUuid(Runtime& rt) {
    try {
        auto db = rt.database();
        DbSession session = db->session();
        if (const auto uuid = meta::read(session, meta::kLibraryUuid); uuid && !uuid->empty()) return *uuid;
    } catch (const std::exception&) {
    }
    return nullptr;
}

}  // namespace

void registerHealthRoutes(RouteTable& table) {
    table.add(Method::Get, "/api/health", Exposure::Network, [](Runtime& rt, const Request&, Response& res) {
        nlohmann::ordered_json body;
        body["service"] = kServiceName;
        body["status"] = "ok";
        body["version"] = kServiceVersion;
        body["library_uuid"] = healthLibraryUuid(rt);
        res.body = body.dump();
    });
}

}  // namespace core::http
