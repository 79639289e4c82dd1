// The outbound exchange against servers that misbehave on purpose: plain sockets on 127.0.0.1
// that trickle, flood or never answer. Each ends at its deadline or cap with an error that holds
// neither the address nor the query; a sound reply comes back whole. Then one real caller: a
// peer catalogue sync against a trickling peer ends at its deadline.

#include <gtest/gtest.h>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/http/peer_catalog_sync.h"
#include "core/net/http_exchange.h"
#include "core/net/http_fetch.h"
#include "core/net/peer_client.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"

namespace {

using namespace std::chrono_literals;
using core::net::ExchangeFailure;
using core::net::ExchangeReply;
using core::net::ExchangeRequest;

// One send may take only part of the data, so the loop drops what was taken and sends the rest.
// MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE would
// end the whole test program. On false, part of the data may already be out.
bool outboundSendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Waits up to `wait` for the client to hang up; true when it did.
bool outboundClientHungUp(int fd, std::chrono::milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    // Time-out and poll error both count as still connected. When the client stays silent the full
    // wait passes, and the trickle relies on that for its pace.
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
    char buf[512];
    // Readable means either bytes or the end of the stream. Zero from recv is an orderly close and
    // a negative result a reset; real bytes are swallowed here and count as still connected.
    return ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0;
}

// Sends `head`, then `count` more bytes one every 100 ms; true when the client hung up first.
bool outboundTrickle(int fd, const std::string& head, int count) {
    // A head that can't be sent means the client is already gone, so it counts as a hang-up.
    if (!outboundSendAll(fd, head)) return true;
    for (int i = 0; i < count; ++i) {
        // The wait in the hang-up check is the only pause between bytes. With a count of 50 the
        // script lasts about 5 s, so a client with a 1 s deadline should leave after roughly ten
        // bytes.
        if (outboundClientHungUp(fd, 100ms) || !outboundSendAll(fd, "a")) return true;
    }
    return false;
}

// A loopback server that runs a script on each connection, one at a time, once it has read
// the request. The script tells whether the client hung up before the script was done.
class OutboundScriptServer final {
public:
    using Script = std::function<bool(int fd, const std::string& request)>;

    // Leaves the port at zero so that the kernel picks a free one, then reads it back with
    // getsockname for origin(). The thread starts last, in the constructor's body, when the mutex,
    // condition variable and counters it uses are all built, although they are declared after it.
    explicit OutboundScriptServer(Script script) : _script(std::move(script)) {
        _listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // ADD_FAILURE records the problem without returning, which the fatal assertions can't do
        // in a constructor. The backlog of 8 lets further clients queue while a script is running.
        if (::bind(_listen, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(_listen, 8) != 0) {
            ADD_FAILURE() << "no loopback listener";
        }
        ::getsockname(_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        _port = ntohs(addr.sin_port);
        _thread = std::thread([this] { serve(); });
    }
    // The join comes before the close because the thread still polls and accepts on the listening
    // socket until it sees the flag. An idle thread notices within about 50 ms; a running script
    // is waited for to its end.
    ~OutboundScriptServer() {
        _stop = true;
        _thread.join();
        ::close(_listen);
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(_port); }

    // Waits for `count` connections to be served; whether the client cut the last one short.
    bool waitServed(int count = 1) {
        // The count covers the server's whole life, so a test that makes several requests passes a
        // growing number. The predicate is checked under the lock, so a connection served before
        // the call is not missed. After a time-out the failure is recorded and the last known flag
        // is still returned.
        std::unique_lock lock(_mutex);
        EXPECT_TRUE(_changed.wait_for(lock, 30s, [&] { return _served >= count; })) << "never served";
        return _lastCutShort;
    }
    std::string lastRequest() {
        // Returns a copy, since the serving thread may replace the string. Call waitServed()
        // first: a client can have its reply before the request is recorded here.
        std::lock_guard lock(_mutex);
        return _lastRequest;
    }

private:
    void serve() {
        while (!_stop) {
            pollfd p{_listen, POLLIN, 0};
            // The short time-out brings the loop back to check _stop even when no client connects.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept(_listen, nullptr, nullptr);
            if (fd < 0) continue;
            const std::string request = readRequest(fd);
            // The script runs without the lock held, so a slow one doesn't block lastRequest().
            const bool cutShort = _script(fd, request);
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
            // Recorded only after the socket is closed, and all under one lock, so a waiter sees
            // the count, the flag and the request of the same connection.
            std::lock_guard lock(_mutex);
            ++_served;
            _lastCutShort = cutShort;
            _lastRequest = request;
            _changed.notify_all();
        }
    }
    // The head and, after a Content-Length, the body.
    static std::string readRequest(int fd) {
        std::string in;
        // npos stands for a head that is not complete yet. Once the blank line is found this
        // becomes the full length: a head whose blank line starts at 100 with a Content-Length of
        // 7 gives 100 + 4 + 7 = 111.
        size_t want = std::string::npos;
        // The size is checked before each read, so the result can pass 256 KiB by less than one
        // buffer. A client that stops sending for 5 s, or closes, ends the loop too, and what came
        // so far is returned.
        while (in.size() < 256 * 1024) {
            const auto end = in.find("\r\n\r\n");
            if (end != std::string::npos && want == std::string::npos) {
                want = end + 4;
                const auto at = in.find("Content-Length: ");
                // 16 is the length of "Content-Length: ", and stoul stops at the line break after
                // the digits. The position must lie before the end of the head, so the same words
                // inside a body are not taken for a header.
                if (at != std::string::npos && at < end) want += std::stoul(in.substr(at + 16));
            }
            if (want != std::string::npos && in.size() >= want) break;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            in.append(buf, static_cast<size_t>(n));
        }
        return in;
    }

    Script _script;
    int _listen = -1;
    int _port = 0;
    // Atomic because the destructor sets it on the test's thread while the serving thread reads it
    // without the mutex.
    std::atomic<bool> _stop{false};
    std::thread _thread;
    // Guards _served, _lastCutShort and _lastRequest, which the serving thread writes and the test
    // reads.
    std::mutex _mutex;
    std::condition_variable _changed;
    int _served = 0;
    bool _lastCutShort = false;
    std::string _lastRequest;
};

// The width is that of the value alone. With 1024 a line comes to 1036 bytes or slightly more,
// counting the name, the separator and the line break.
std::string outboundHeaderLines(int count, size_t width) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "X-Line-" + std::to_string(i) + ": " + std::string(width, 'h') + "\r\n";
    return out;
}

// Sends whole chunks only, so the total is rounded up: 2500 in chunks of 1000 gives 3000 bytes. A
// chunk of 1000 is headed "3e8", its size in hex. The chunk size must not be zero, or the loop
// would not advance.
std::string outboundChunks(size_t total, size_t chunk) {
    std::string out;
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk);
    for (size_t sent = 0; sent < total; sent += chunk) out += size + std::string(chunk, 'b') + "\r\n";
    return out + "0\r\n\r\n";
}

// One bad server and the outcome expected of the client. The error is compared as a whole, so any
// address or query added to it would fail the test.
struct HostileCase {
    const char* name;  // of the test
    OutboundScriptServer::Script script;
    ExchangeFailure failure;
    const char* error;
    bool clientCutsShort;  // the client hangs up before the server is done
};

// The trickling and silent scripts report what they saw of the client. The flooding ones return a
// fixed false, whatever the client did.
const HostileCase kHostileCases[] = {
    {"HeaderTrickled",
     [](int fd, const std::string&) { return outboundTrickle(fd, "HTTP/1.1 200 OK\r\nX-Slow: ", 50); },
     ExchangeFailure::Deadline, "Read", true},
    {"BodyTrickled",
     [](int fd, const std::string&) {
         // At most 50 of the 100 announced bytes are sent, so the body can't be completed and only
         // the deadline ends the read.
         return outboundTrickle(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", 50);
     },
     ExchangeFailure::Deadline, "Read", true},
    {"NeverAnswers", [](int fd, const std::string&) { return outboundClientHungUp(fd, 5s); },
     ExchangeFailure::Deadline, "Read", true},
    {"HeaderLineOf1MiB",
     [](int fd, const std::string&) {
         // The result of the send is ignored on purpose: whether the client leaves before the last
         // byte is out depends on timing and socket buffers, so the script returns false either
         // way.
         outboundSendAll(fd, "HTTP/1.1 200 OK\r\nX-Big: " + std::string(1024 * 1024, 'h') + "\r\n\r\n");
         return false;
     },
     ExchangeFailure::TooLarge, "reply too large", false},
    {"ThousandHeaderLinesOf1KiB",
     [](int fd, const std::string&) {
         // Here each line is modest and only their sum, over a million bytes, is too much. A limit
         // on single lines would not catch it.
         outboundSendAll(fd, "HTTP/1.1 200 OK\r\n" + outboundHeaderLines(1000, 1024) + "\r\n");
         return false;
     },
     ExchangeFailure::TooLarge, "reply too large", false},
    {"AnnouncedBodyOverTheCap",
     [](int fd, const std::string&) {
         // The announced length alone is past the cap of 65536, before any of the body is counted.
         outboundSendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 300000\r\n\r\n" + std::string(300000, 'b'));
         return false;
     },
     ExchangeFailure::TooLarge, "reply too large", false},
    {"ChunkedBodyOverTheCap",
     [](int fd, const std::string&) {
         // No length is announced, so the size shows only as chunks arrive: 65 of them make 65000
         // bytes, and the 66th passes the cap of 65536.
         outboundSendAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + outboundChunks(300000, 1000));
         return false;
     },
     ExchangeFailure::TooLarge, "reply too large", false},
    {"StatusLineWithoutEnd",
     [](int fd, const std::string&) {
         // The server closes the connection as soon as the script returns, so the client meets the
         // end of the stream inside the status line. That is a Read failure, not a Deadline,
         // though both carry the error text "Read".
         outboundSendAll(fd, "HTTP/1.1 200 OK");
         return false;
     },
     ExchangeFailure::Read, "Read", false},
};

class HttpExchangeHostile : public testing::TestWithParam<HostileCase> {};

// A trickle is one byte each 100 ms, far past the 1 s deadline; caps are 64 KiB.
TEST_P(HttpExchangeHostile, EndsAtItsDeadlineOrCap) {
    const HostileCase& c = GetParam();
    OutboundScriptServer server(c.script);
    ExchangeRequest request;
    // The key is there to be missed: the exact comparison of the error below fails if the query
    // leaks into it.
    request.url = server.origin() + "/api/books?key=SECRET-KEY";
    request.limits = {.connectTimeout = 1s, .deadline = 1s, .maxBodyBytes = 64 * 1024};
    const ExchangeReply reply = core::net::exchange(request);
    EXPECT_FALSE(reply.answered);
    EXPECT_EQ(reply.failure, c.failure);
    EXPECT_EQ(reply.error, c.error);
    // Holds also where part of a body had arrived: a failed exchange hands back no partial data.
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(server.waitServed(), c.clientCutsShort);
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Servers, HttpExchangeHostile, testing::ValuesIn(kHostileCases),
                         [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST(HttpExchange, ASoundReplyComesBackWholeWithItsStatusAndHeaders) {
    OutboundScriptServer server([](int fd, const std::string& request) {
        // Echoing the body shows that it arrived whole. A request without a body gets just
        // "echo:".
        const std::string body = "echo:" + request.substr(request.find("\r\n\r\n") + 4);
        outboundSendAll(fd, "HTTP/1.1 201 Created\r\nX-Catalog-Cursor:  7 \r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        return false;
    });
    struct Sent {
        const char* method;
        std::string_view body;
    };
    const Sent sent[] = {{"GET", ""}, {"POST", R"({"a":1})"}, {"PUT", "{}"}, {"DELETE", ""}};
    int served = 0;
    for (const Sent& s : sent) {
        SCOPED_TRACE(s.method);
        ExchangeRequest request;
        request.method = s.method;
        request.url = server.origin() + "/api/relay/mailbox/x?through=3";
        request.headers = {{"Authorization", "Bearer t0ken"}, {"Content-Type", "application/json"}};
        request.body = s.body;
        const ExchangeReply reply = core::net::exchange(request);
        ASSERT_TRUE(reply.answered) << reply.error;
        EXPECT_EQ(reply.status, 201);
        EXPECT_EQ(reply.body, "echo:" + std::string(s.body));
        EXPECT_EQ(reply.error, "");
        // The reply sends this value with spaces around it, and they must be gone. Taking the
        // front also checks that the first header line sent is the first in the list.
        EXPECT_EQ(reply.headers.front(), (std::pair<std::string, std::string>{"X-Catalog-Cursor", "7"}));
        // The server closes after each reply, so every pass makes one more connection. Without
        // this wait lastRequest() could still hold the request of the pass before.
        server.waitServed(++served);
        const std::string got = server.lastRequest();
        // rfind with position 0 can match only at the very start, so this is a test for a prefix.
        EXPECT_EQ(got.rfind(std::string(s.method) + " /api/relay/mailbox/x?through=3 HTTP/1.1\r\n", 0), 0u) << got;
        EXPECT_NE(got.find("\r\nAuthorization: Bearer t0ken\r\n"), std::string::npos) << got;
        // A client that sends "Expect: 100-continue" may hold its body back for an interim reply,
        // which this server does not send.
        EXPECT_EQ(got.find("Expect:"), std::string::npos) << got;
    }
}

TEST(HttpExchange, TheTargetGoesOnTheWireEscapedAsBefore) {
    OutboundScriptServer server([](int fd, const std::string&) {
        outboundSendAll(fd, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
        return false;
    });
    ExchangeRequest request;
    // The two hex escapes are one letter in UTF-8. The "h" after them is no hex digit and so ends
    // the escape; a letter from a to f there would be read as part of it.
    request.url = server.origin() + "/p a+b'c,d;e:f%41g\xc3\xa9h!i*j(k)l$m&n=o@p[q]r~s?q=1 2+3'4,5;6%7E/../x";
    const ExchangeReply reply = core::net::exchange(request);
    ASSERT_TRUE(reply.answered) << reply.error;
    EXPECT_EQ(reply.status, 204);
    server.waitServed();
    const std::string line = server.lastRequest().substr(0, server.lastRequest().find("\r\n"));
    // Space, plus, quote, comma, semicolon and the non-ASCII bytes are escaped, in path and query
    // alike. The existing %41 and %7E stay as they are, without a second escape of the percent
    // sign, and the dots in the query are left alone.
    EXPECT_EQ(line, "GET /p%20a%2Bb%27c%2Cd%3Be:f%41g%C3%A9h!i*j(k)l$m&n=o@p[q]r~s?q=1%202%2B3%274%2C5%3B6%7E/../x HTTP/1.1");
}

// A header name or value holding a line break (or a NUL) would end its line: the exchange fails
// before anything is sent, so nothing the caller did not mean reaches the server.
TEST(HttpExchange, AHeaderThatWouldBreakItsLineIsNeverSent) {
    // Answers whatever arrives, so a bad header that did get out would show as an answered
    // exchange.
    OutboundScriptServer server([](int fd, const std::string&) {
        outboundSendAll(fd, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
        return false;
    });
    // Covers a CRLF, a lone LF, a lone CR and a NUL in the value, then breaks in the name. The
    // value with the NUL is built with an explicit length, because a plain literal would end at
    // the NUL.
    const struct {
        std::string name;
        std::string value;
    } cases[] = {
        {"Authorization", "Bearer t0ken\r\nX-Injected: 1\r\nCookie: session=stolen"},
        {"Authorization", "Bearer t0ken\nX-Injected: 1"},
        {"Authorization", "Bearer t0ken\rX-Injected: 1"},
        {"Authorization", std::string("Bearer t0ken\0X-Injected: 1", 27)},
        {"X-A\r\nX-Injected", "1"},
        {"X-Injected: 1\r\nX-A", "1"},
    };
    for (const auto& c : cases) {
        ExchangeRequest request;
        request.url = server.origin() + "/x";
        request.headers = {{c.name, c.value}};
        const ExchangeReply reply = core::net::exchange(request);
        EXPECT_FALSE(reply.answered) << c.name;
        EXPECT_EQ(reply.failure, ExchangeFailure::InvalidHeader) << c.name;
        EXPECT_EQ(reply.error, "invalid header");
    }
    ExchangeRequest sound;
    sound.url = server.origin() + "/x";
    sound.headers = {{"Authorization", "Bearer t0ken"}};
    ASSERT_TRUE(core::net::exchange(sound).answered);
    server.waitServed();
    // The sound request was the first and only one the server saw.
    EXPECT_EQ(server.lastRequest().find("X-Injected"), std::string::npos);
    // Shows that a real request was recorded; an empty string would pass the check above as well.
    EXPECT_NE(server.lastRequest().find("\r\nAuthorization: Bearer t0ken\r\n"), std::string::npos);
}

// Dot segments of the path are resolved before it goes on the wire: what a path names is what
// the server reads, not a folder above it.
TEST(HttpExchange, DotSegmentsOfThePathAreResolved) {
    OutboundScriptServer server([](int fd, const std::string&) {
        outboundSendAll(fd, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
        return false;
    });
    ExchangeRequest request;
    // The three ".." segments take away mailbox, relay and api in turn, which leaves
    // /admin/reboot. The one after the question mark belongs to the query and must stay.
    request.url = server.origin() + "/api/relay/mailbox/../../../admin/reboot?x=/../y";
    ASSERT_TRUE(core::net::exchange(request).answered);
    server.waitServed();
    const std::string line = server.lastRequest().substr(0, server.lastRequest().find("\r\n"));
    EXPECT_EQ(line, "GET /admin/reboot?x=/../y HTTP/1.1");
}

TEST(HttpExchange, RedirectsOnlyWhenAskedAndNeverThroughAnEnvironmentProxy) {
    OutboundScriptServer server([](int fd, const std::string& request) {
        // Only /moved redirects; every other path gets the final page, so a followed redirect
        // takes a second request.
        if (request.rfind("GET /moved", 0) == 0) {
            outboundSendAll(fd, "HTTP/1.1 302 Found\r\nLocation: /final\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        } else {
            outboundSendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nfinal");
        }
        return false;
    });
    // A proxy that would answer for every address, were it used.
    OutboundScriptServer proxy([](int fd, const std::string&) {
        // Status and length match those of the final page, so when redirects are followed the body
        // is what tells the two servers apart.
        outboundSendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nproxy");
        return false;
    });
    // The environment belongs to the whole process. Clearing it in a destructor covers the early
    // return of a failed ASSERT too, so the proxy address doesn't stay behind for later tests.
    struct ProxyEnvironment {
        explicit ProxyEnvironment(const std::string& url) {
            ::setenv("http_proxy", url.c_str(), 1);
            ::setenv("ALL_PROXY", url.c_str(), 1);
        }
        ~ProxyEnvironment() {
            ::unsetenv("http_proxy");
            ::unsetenv("ALL_PROXY");
        }
    } environment(proxy.origin());
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow ? "followed" : "not followed");
        ExchangeRequest request;
        request.url = server.origin() + "/moved";
        request.limits.followRedirects = follow;
        const ExchangeReply reply = core::net::exchange(request);
        ASSERT_TRUE(reply.answered) << reply.error;
        // A redirect that is not followed is still an answered exchange, with its own status and
        // an empty body, not a failure.
        EXPECT_EQ(reply.status, follow ? 200 : 302);
        EXPECT_EQ(reply.body, follow ? "final" : "");
    }
}

TEST(HttpExchange, FailuresToConnectOrVerifyAreNamedWithoutTheAddress) {
    // A port that nothing listens on.
    const int closed = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(closed, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ::getsockname(closed, reinterpret_cast<sockaddr*>(&addr), &len);
    // The kernel has just handed out this port as free. The address is built while the socket can
    // still name it; after the close nothing listens there and a connect is refused.
    const std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/?key=SECRET-KEY";
    ::close(closed);
    ExchangeRequest request;
    request.url = refused;
    ExchangeReply reply = core::net::exchange(request);
    EXPECT_FALSE(reply.answered);
    EXPECT_EQ(reply.failure, ExchangeFailure::Connect);
    EXPECT_EQ(reply.error, "Connection");
    // Both callers put their own words before the exchange's short error, and the exact comparison
    // shows that neither adds the address.
    EXPECT_EQ(core::net::fetchGet(refused).error, "connection failed: Connection");
    EXPECT_EQ(core::net::peerGet(*core::net::parsePeerUrl(refused.substr(0, refused.find("/?"))), "/").error,
              "peer unreachable: Connection");

    // An unsupported scheme must be reported as a bad address, not as a failed connection.
    request.url = "ftp://127.0.0.1/";
    EXPECT_EQ(core::net::exchange(request).failure, ExchangeFailure::InvalidAddress);

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    // A certificate that no authority of this system signed.
    if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs the openssl tool";
    core_test::TempDir dir;
    const std::string cert = (dir.path() / "cert.pem").string();
    const std::string key = (dir.path() / "key.pem").string();
    ASSERT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                           "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                           key + " -out " + cert + " >/dev/null 2>&1")
                              .c_str()),
              0);
    httplib::SSLServer tls(cert.c_str(), key.c_str());
    tls.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    // Binding comes before the thread starts, so the port is known here; the loop below then waits
    // until the server really runs.
    const int port = tls.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { tls.listen_after_bind(); });
    while (!tls.is_running()) std::this_thread::yield();
    request.url = "https://127.0.0.1:" + std::to_string(port) + "/?key=SECRET-KEY";
    reply = core::net::exchange(request);
    // Stopped and joined before the checks, because destroying a thread that is still joinable
    // ends the program.
    tls.stop();
    serving.join();
    EXPECT_FALSE(reply.answered);
    EXPECT_EQ(reply.failure, ExchangeFailure::TlsVerification);
    EXPECT_EQ(reply.error, "SSLServerVerification");
#endif
}

TEST(HttpExchange, APeerCatalogueSyncAgainstATricklingPeerEndsAtItsDeadline) {
    OutboundScriptServer peer([](int fd, const std::string&) { return outboundTrickle(fd, "HTTP/1.1 200 OK\r\nX-Slow: ", 50); });
    // Declared before the runtime and so destroyed after it: the folder outlives the runtime that
    // opened a database in it.
    core_test::TempDir dir;
    core::Runtime rt(core_test::allOps(), 1);
    rt.setPostFn(&core_test::MessageLog::post);
    rt.openDatabase(dir.path() / "library.sqlite");
    core::PeerRecord record;
    record.id = 1;
    record.url = peer.origin();
    // Both deadlines are 1 s while the peer would trickle for about 5 s, so a sync that waited for
    // the whole reply would show below as not cut short.
    const core::http::CatalogSync sync = core::http::syncPeerCatalog(rt, record, {.peerDeadline = 1s, .fullReadDeadline = 1s});
    EXPECT_FALSE(sync.ok);
    EXPECT_EQ(sync.status, 502);
    // The caller gets the sync's own wording here, not the exchange's bare "Read".
    EXPECT_EQ(sync.error, "peer reply too slow");
    EXPECT_TRUE(peer.waitServed()) << "the peer trickled to its end";
    rt.shutdown();
}

}  // namespace
