#pragma once

// Who may use which route. The server is what the application calls on this machine and what
// other libraries call over the local network, without a login, so a caller that is not on this
// machine reaches only the peer-facing part of the API: routes registered with
// Exposure::Network, and the peer views of a few loopback routes (the catalogue read, the
// public part of the configuration), which answer a peer with what it may see instead.

#include <string_view>

#include "route_table.h"

namespace core::http {

// The handler that answers a caller at `remoteAddr` for `route`; null when the caller is refused
// (403).
const RouteHandler* handlerForCaller(const Route& route, std::string_view remoteAddr);

// The peer view of a loopback-only route, or null when it has none (peer_routes.cpp).
const RouteHandler* peerViewOf(Method method, std::string_view pattern);

}  // namespace core::http
