#pragma once

// Who may use which route. The server is what the application calls on this machine and what
// other libraries call over the local network, without a login, so a caller that is not on this
// machine reaches only the peer-facing part of the API: routes registered with
// Exposure::Network, and the peer views of a few loopback routes (the catalogue read, the
// public part of the configuration), which answer a peer with what it may see instead.

#include <string_view>

#include "route_table.h"

namespace core::http {

// The handler that answers `request` (its remoteAddr is the caller's) on `route`; null when the
// caller is refused (403).
const RouteHandler* handlerForCaller(const Route& route, const Request& request);

// The peer view that answers `request` on a loopback-only route, or null when there is none
// (peer_routes.cpp). A catalogue read in the peers' form ("owned_only=true", "since") gets the
// peer view from any caller, so a library never hands out more than peers may see.
const RouteHandler* peerViewOf(Method method, std::string_view pattern, const Request& request, bool fromLoopback);

}  // namespace core::http
