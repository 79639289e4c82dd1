#pragma once

#include <filesystem>

#include "hub_http.h"

#include "discovery_store.h"

namespace hub {

// Registers the discovery routes (discovery_routes.cpp tells the protocol) on `server`.
void registerDiscoveryRoutes(http::Server& server, DiscoveryStore& discovery);

// Replaces the store's reference with the file's (format in discovery_routes.cpp). Throws
// std::runtime_error when the file cannot be read or is no JSON object.
DiscoveryStore::Loaded loadDiscoveryReference(DiscoveryStore& discovery, const std::filesystem::path& file);

}  // namespace hub
