#pragma once

// Outbound HTTP GET for the core's clients of public services. Short time-outs, a cap on the
// reply size, and error texts that never carry the URL (a query may hold an API key).
// Redirects are followed.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core::net {

struct FetchOptions {
    int connectTimeoutMs = 3000;
    int readTimeoutMs = 8000;  // the whole exchange, connecting included
    size_t maxBodyBytes = 4 * 1024 * 1024;
    std::vector<std::pair<std::string, std::string>> headers;
};

struct FetchResult {
    bool answered = false;  // a reply came back, whatever its status
    int status = 0;
    std::string body;
    std::string error;  // why nothing came back
};

// `url`: "http(s)://host[:port]/path?query".
FetchResult fetchGet(const std::string& url, const FetchOptions& options = {});

// Percent-encodes everything but the unreserved characters.
std::string urlEncode(std::string_view text);

}  // namespace core::net
