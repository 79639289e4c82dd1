/*
 * Recognises the owner's bearer token on loopback requests, and picks the handler a caller gets on
 * a route, or null to refuse it.
 */
#include "caller_rule.h"

#include <sodium.h>

#include "core/auth/auth_store.h"

namespace core::http {

bool presentsOwnerSecret(const Request& request, std::string_view secret) {
    if (secret.empty() || !isLoopbackAddress(request.remoteAddr)) return false;
    const auto token = auth::bearerToken(request.header("authorization").value_or(""));
    // sodium_memcmp reads secret.size() bytes from both sides, so the sizes must be compared
    // first.
    return token && token->size() == secret.size() && sodium_memcmp(token->data(), secret.data(), secret.size()) == 0;
}

const RouteHandler* handlerForCaller(const Route& route, const Request& request, bool owner) {
    if (route.exposure == Exposure::Network) return &route.handler;
    if (const RouteHandler* view = peerViewOf(route.method, route.pattern, request, owner)) return view;
    return owner ? &route.handler : nullptr;
}

}  // namespace core::http
