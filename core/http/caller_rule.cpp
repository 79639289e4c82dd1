#include "caller_rule.h"

namespace core::http {

const RouteHandler* handlerForCaller(const Route& route, const Request& request) {
    if (route.exposure == Exposure::Network) return &route.handler;
    const bool loopback = isLoopbackAddress(request.remoteAddr);
    if (const RouteHandler* view = peerViewOf(route.method, route.pattern, request, loopback)) return view;
    return loopback ? &route.handler : nullptr;
}

}  // namespace core::http
