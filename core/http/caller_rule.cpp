#include "caller_rule.h"

namespace core::http {

const RouteHandler* handlerForCaller(const Route& route, std::string_view remoteAddr) {
    if (route.exposure == Exposure::Network || isLoopbackAddress(remoteAddr)) return &route.handler;
    return peerViewOf(route.method, route.pattern);
}

}  // namespace core::http
