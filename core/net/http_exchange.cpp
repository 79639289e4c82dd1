/*
 * Runs one blocking HTTP request through libcurl and turns its outcome into a reply or a named
 * failure. The request is checked and given to a fresh handle; while the transfer runs, libcurl
 * hands header lines and body pieces to callbacks that fill the reply and stop it at the caps.
 * They share one sink on the stack of the running call, whose flag tells a cap from other write
 * errors. A failure wipes what had come in. The client bound to an origin only builds a request
 * and passes it down the same path.
 */
#include "http_exchange.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace core::net {

namespace {

// libcurl's global set-up has to come before the first handle. When it fails, the throw leaves the
// flag unset, so the next exchange tries again; the exception passes through exchange() to its
// caller.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("no HTTP client library");
    });
}

struct ExchangeSink {
    const ExchangeLimits* limits = nullptr;
    ExchangeReply* reply = nullptr;
    size_t headerBytes = 0;
    bool tooLarge = false;
};

size_t onExchangeHeader(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<ExchangeSink*>(user);
    const size_t len = size * count;
    // The sum is never reset, so interim replies and redirects count together: with a cap of
    // 65536, heads of 40000 and 30000 bytes make 70000 and end the transfer.
    sink->headerBytes += len;
    if (sink->headerBytes > sink->limits->maxHeaderBytes) {
        // Returning fewer bytes than were given makes libcurl abort with a general write error;
        // this flag lets exchange() report the cap instead.
        sink->tooLarge = true;
        return 0;
    }
    std::string_view line(data, len);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // Each reply (an interim one, each redirect) starts with its status line.
    if (line.rfind("HTTP/", 0) == 0) {
        sink->reply->headers.clear();
        return len;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return len;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    sink->reply->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return len;
}

size_t onExchangeBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<ExchangeSink*>(user);
    const size_t len = size * count;
    // Tested before the append, so the body never grows past the cap: with a cap of 100 and 90
    // bytes held, 10 more are taken and 11 end the transfer.
    if (sink->reply->body.size() + len > sink->limits->maxBodyBytes) {
        sink->tooLarge = true;
        return 0;
    }
    sink->reply->body.append(data, len);
    return len;
}

// Words as the former client library named its failures: callers' texts stay as they were.
const char* exchangeFailureWord(ExchangeFailure failure) {
    switch (failure) {
        case ExchangeFailure::None: return "";
        case ExchangeFailure::InvalidAddress: return "invalid address";
        case ExchangeFailure::Connect: return "Connection";
        case ExchangeFailure::ConnectTimeout: return "ConnectionTimeout";
        // Deadline and Read share one word, so a caller that has to tell them apart reads the
        // failure value and not the text.
        case ExchangeFailure::Deadline: return "Read";
        case ExchangeFailure::Read: return "Read";
        case ExchangeFailure::Write: return "Write";
        case ExchangeFailure::TooLarge: return "reply too large";
        case ExchangeFailure::Tls: return "SSLConnection";
        case ExchangeFailure::TlsVerification: return "SSLServerVerification";
        case ExchangeFailure::Redirects: return "ExceedRedirectCount";
        case ExchangeFailure::InvalidHeader: return "invalid header";
        case ExchangeFailure::Cancelled: return "cancelled";
        case ExchangeFailure::Other: return "Unknown";
    }
    return "Unknown";
}

ExchangeFailure exchangeFailureOf(CURLcode code, CURL* easy) {
    switch (code) {
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL: return ExchangeFailure::InvalidAddress;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT: return ExchangeFailure::Connect;
        case CURLE_OPERATION_TIMEDOUT: {
            // One time-out code covers both phases. The connect time is in microseconds and stays
            // 0 until a connection is made: 0 gives ConnectTimeout, 12000 gives Deadline.
            curl_off_t connected = 0;
            curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected);
            return connected > 0 ? ExchangeFailure::Deadline : ExchangeFailure::ConnectTimeout;
        }
        // A single header line past the library's own bound, met before ours sees the line.
        case CURLE_OUT_OF_MEMORY:
        case CURLE_FILESIZE_EXCEEDED: return ExchangeFailure::TooLarge;
        case CURLE_SEND_ERROR: return ExchangeFailure::Write;
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_WEIRD_SERVER_REPLY: return ExchangeFailure::Read;
        case CURLE_SSL_CONNECT_ERROR: return ExchangeFailure::Tls;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE: return ExchangeFailure::TlsVerification;
        case CURLE_TOO_MANY_REDIRECTS: return ExchangeFailure::Redirects;
        case CURLE_ABORTED_BY_CALLBACK: return ExchangeFailure::Cancelled;
        default: return ExchangeFailure::Other;
    }
}

// The URL with its path and query escaped as the former client put them on the wire (spaces,
// "+", ",", ";", "'" and bytes past ASCII): a source reads a "+" in a query as a plus, as before.
std::string exchangeWireUrl(const std::string& url) {
    const auto scheme = url.find("://");
    const auto pathAt = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (scheme == std::string::npos || pathAt == std::string::npos) return url;
    std::string out = url.substr(0, pathAt);
    for (size_t i = pathAt; i < url.size(); ++i) {
        // Unsigned, so that bytes past ASCII compare as 0x80 and up and print as two digits. A "%"
        // is copied as it is, so text already encoded is not encoded twice: "/a b?q=%20+" becomes
        // "/a%20b?q=%20%2B".
        const auto c = static_cast<unsigned char>(url[i]);
        if (c == ' ' || c == '+' || c == '\'' || c == ',' || c == ';' || c == '\r' || c == '\n' || c >= 0x80) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// A header line holds neither a line break nor a NUL: either would end it, and what follows
// would be read as another header or another request.
bool fitsOneHeaderLine(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

// A result other than 0 makes libcurl abort with CURLE_ABORTED_BY_CALLBACK, which
// exchangeFailureOf turns into Cancelled.
int onExchangeProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel->load() ? 1 : 0;
}

struct CurlEasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

ExchangeReply exchange(const ExchangeRequest& request) {
    ExchangeReply reply;
    // Drops whatever part of a reply the callbacks had stored, so a body cut at the cap or the
    // deadline does not reach the caller as if it were whole.
    const auto fail = [&](ExchangeFailure failure) {
        reply.answered = false;
        reply.status = 0;
        reply.body.clear();
        reply.headers.clear();
        reply.failure = failure;
        reply.error = exchangeFailureWord(failure);
        return reply;
    };
    initCurlOnce();
    std::unique_ptr<CURL, CurlEasyDeleter> easy(curl_easy_init());
    if (!easy) return fail(ExchangeFailure::Other);
    CURL* e = easy.get();
    const ExchangeLimits& limits = request.limits;
    ExchangeSink sink{&limits, &reply};

    for (const auto& [name, value] : request.headers) {
        // A colon in the name would move the point where name and value part: the pair "X: a" and
        // "b" would go out as the header X with the value "a: b".
        if (name.empty() || name.find(':') != std::string::npos || !fitsOneHeaderLine(name) || !fitsOneHeaderLine(value)) {
            return fail(ExchangeFailure::InvalidHeader);
        }
    }
    const std::string url = exchangeWireUrl(request.url);
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Never through a proxy named in the environment.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // libcurl reads 0 here as its own default and in the next option as no deadline, so both
    // limits have to be above zero to bound the exchange.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.deadline.count()));
    // Refuses a reply by its declared length before the body is read; onExchangeBody counts the
    // bytes that come, which covers a reply that declares none.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, limits.followRedirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &onExchangeHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &sink);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onExchangeBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
    if (limits.cancel) {
        if (limits.cancel->load()) return fail(ExchangeFailure::Cancelled);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &onExchangeProgress);
        // The cast only fits libcurl's untyped pointer: onExchangeProgress takes it back as const
        // and does no more than load it. The flag has to outlive the exchange, and libcurl calls
        // the function only with the next option at 0.
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(limits.cancel));
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    }

    const std::string& method = request.method;
    if (method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method == "POST" || method == "PUT" || (method == "DELETE" && !request.body.empty())) {
        // PUT, and DELETE with a body, use libcurl's POST path with the method word replaced
        // below. The body is not copied, so its bytes have to stay in place until the transfer
        // ends; the size is given because they may hold a NUL.
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
        if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "DELETE") {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "DELETE");
    } else {
        return fail(ExchangeFailure::Other);
    }

    curl_slist* list = nullptr;
    bool listBuilt = true;
    const auto addHeader = [&](const std::string& line) {
        // A failed append returns null and leaves the list as it was; keeping the old pointer lets
        // headerList free it, and no later line is added to a list with a gap.
        curl_slist* next = listBuilt ? curl_slist_append(list, line.c_str()) : nullptr;
        if (next) list = next;
        else listBuilt = false;
    };
    // No "Expect: 100-continue" pause before a body.
    addHeader("Expect:");
    for (const auto& [name, value] : request.headers) addHeader(name + ": " + value);
    const std::unique_ptr<curl_slist, CurlListDeleter> headerList(list);
    if (!listBuilt) return fail(ExchangeFailure::Other);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);

    const CURLcode code = curl_easy_perform(e);
    // Tested before the code, which for a stop at a cap in the callbacks is a write error and
    // would come out as Other.
    if (sink.tooLarge) return fail(ExchangeFailure::TooLarge);
    if (code != CURLE_OK) return fail(exchangeFailureOf(code, e));
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    reply.answered = true;
    reply.status = static_cast<int>(status);
    return reply;
}

ExchangeReply OriginClient::get(const std::string& target, const ExchangeHeaders& headers) const {
    return send("GET", target, headers, {}, nullptr);
}

ExchangeReply OriginClient::post(const std::string& target, const ExchangeHeaders& headers, std::string_view body,
                                 const std::string& contentType) const {
    return send("POST", target, headers, body, &contentType);
}

ExchangeReply OriginClient::put(const std::string& target, const ExchangeHeaders& headers, std::string_view body,
                                const std::string& contentType) const {
    return send("PUT", target, headers, body, &contentType);
}

ExchangeReply OriginClient::del(const std::string& target, const ExchangeHeaders& headers) const {
    return send("DELETE", target, headers, {}, nullptr);
}

ExchangeReply OriginClient::send(const char* method, const std::string& target, const ExchangeHeaders& headers,
                                 std::string_view body, const std::string* contentType) const {
    ExchangeRequest request;
    request.method = method;
    request.url = _origin + target;
    request.headers = headers;
    // Without it libcurl would label the body as form data. It is added to the caller's headers,
    // not put in place of one they already hold.
    if (contentType) request.headers.emplace_back("Content-Type", *contentType);
    request.body = body;
    request.limits = _limits;
    return exchange(request);
}

}  // namespace core::net
