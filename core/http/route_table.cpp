/*
 * Keeps routes in registration order, finds request values by key, and judges from exposure and
 * remote address whether a caller may use a route.
 */
#include "route_table.h"

#include <arpa/inet.h>

#include <cstring>

namespace core::http {

namespace {

template <typename Pairs>
std::optional<std::string> lookup(const Pairs& pairs, std::string_view key) {
    for (const auto& [k, v] : pairs) {
        // The match is case-sensitive, and the first of duplicate keys wins.
        if (k == key) return v;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> Request::param(std::string_view key) const { return lookup(params, key); }

std::optional<std::string> Request::header(std::string_view name) const { return lookup(headers, name); }

void RouteTable::add(Method method, std::string pattern, Exposure exposure, RouteHandler handler,
                     RouteLimits limits) {
    _routes.push_back(Route{method, std::move(pattern), exposure, std::move(handler), limits});
}

bool isLoopbackAddress(std::string_view address) {
    // inet_pton needs a terminated string, which a string_view does not promise.
    const std::string text(address);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

bool callerAllowed(Exposure exposure, std::string_view remoteAddr) {
    return exposure == Exposure::Network || isLoopbackAddress(remoteAddr);
}

}  // namespace core::http
