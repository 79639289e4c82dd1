#pragma once

// Who may use which route. The server is what the application calls on this machine and what
// other libraries call over the local network, without a login, so a caller that is not the
// library's owner reaches only the peer-facing part of the API: routes registered with
// Exposure::Network, and the peer views of a few owner routes (the catalogue read, the public
// part of the configuration), which answer a peer with what it may see instead.
//
// Being on this machine proves nothing: any local process, another user's included, reaches
// the loopback interface. Without logins the owner is the caller on this machine that presents
// the server's owner secret (HttpServer::ownerSecret, made anew at each start and handed to the
// application through the core API) as "Authorization: Bearer <secret>". With logins, a
// logged-in user is the owner.

#include <string_view>

#include "route_table.h"

namespace core::http {

// A caller on this machine that presents `secret` (compared in constant time; an empty secret
// matches nothing).
bool presentsOwnerSecret(const Request& request, std::string_view secret);

// The handler that answers `request` on `route` for a caller that is (`owner`) or is not the
// library's owner; null when the caller is refused (403).
const RouteHandler* handlerForCaller(const Route& route, const Request& request, bool owner);

// The peer view that answers `request` on an owner route, or null when there is none
// (peer_routes.cpp). A catalogue read in the peers' form ("owned_only=true", "since") gets the
// peer view from any caller, so a library never hands out more than peers may see.
const RouteHandler* peerViewOf(Method method, std::string_view pattern, const Request& request, bool fromOwner);

}  // namespace core::http
