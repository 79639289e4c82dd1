#pragma once

// One outbound HTTP/1.1 exchange, bounded against a hostile or broken server: a connect
// time-out, a deadline for the whole exchange (a server trickling its headers or body is cut
// off there, not at each read), and caps on the reply's header and body bytes. No proxy from
// the environment, TLS peers verified against the system's CAs, redirects only when asked for.
// Error texts never hold the URL (a query may carry an API key) nor anything the server sent.
// A header whose name or value holds a line break (or a NUL) is never sent: the exchange fails
// before it starts. Dot segments of the path are resolved before it goes on the wire.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core::net {

using ExchangeHeaders = std::vector<std::pair<std::string, std::string>>;

struct ExchangeLimits {
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds deadline{20000};  // from the start to the last body byte
    size_t maxHeaderBytes = 64 * 1024;          // status line and header lines, every reply
    size_t maxBodyBytes = 64 * 1024 * 1024;
    bool followRedirects = false;
    // When given, the exchange ends (Cancelled) soon after it turns true.
    const std::atomic<bool>* cancel = nullptr;
};

enum class ExchangeFailure {
    None,
    InvalidAddress,
    Connect,         // no connection (refused, unknown host, ...)
    ConnectTimeout,  // no connection within the connect time-out or the deadline
    Deadline,        // connected, but the reply did not end before the deadline
    Read,
    Write,
    TooLarge,  // the reply's headers or body went past their cap
    Tls,
    TlsVerification,
    Redirects,
    InvalidHeader,  // a header line that would break the request's lines
    Cancelled,
    Other,
};

struct ExchangeReply {
    bool answered = false;  // a whole reply came back, whatever its status
    int status = 0;
    std::string body;
    ExchangeHeaders headers;  // of the last reply, names as sent
    ExchangeFailure failure = ExchangeFailure::None;
    std::string error;  // a word for the failure; empty when answered
};

struct ExchangeRequest {
    std::string method = "GET";  // GET, POST, PUT or DELETE
    std::string url;             // "http(s)://host[:port]/path?query"
    ExchangeHeaders headers;
    std::string_view body;  // not copied: the caller may wipe it afterwards
    ExchangeLimits limits;
};

ExchangeReply exchange(const ExchangeRequest& request);

// Exchanges with one origin ("http(s)://host[:port]"), each under the same limits.
class OriginClient final {
public:
    OriginClient(std::string origin, ExchangeLimits limits) : _origin(std::move(origin)), _limits(limits) {}

    ExchangeReply get(const std::string& target, const ExchangeHeaders& headers = {}) const;
    ExchangeReply post(const std::string& target, const ExchangeHeaders& headers, std::string_view body,
                       const std::string& contentType) const;
    ExchangeReply put(const std::string& target, const ExchangeHeaders& headers, std::string_view body,
                      const std::string& contentType) const;
    ExchangeReply del(const std::string& target, const ExchangeHeaders& headers = {}) const;
    // The same client with another cap on reply bodies.
    OriginClient withMaxBody(size_t maxBodyBytes) const {
        OriginClient copy = *this;
        copy._limits.maxBodyBytes = maxBodyBytes;
        return copy;
    }

private:
    ExchangeReply send(const char* method, const std::string& target, const ExchangeHeaders& headers,
                       std::string_view body, const std::string* contentType) const;

    std::string _origin;
    ExchangeLimits _limits;
};

}  // namespace core::net
