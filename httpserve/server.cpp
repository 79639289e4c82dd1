/*
 * Serves HTTP over libmicrohttpd: its I/O threads read requests and send replies, while handlers
 * run on a separate pool with the connection suspended. Each request has an Exchange that onUri
 * creates, onRequest moves from phase to phase and onCompleted deletes. A watchdog thread shuts
 * down connections whose request head is late. The connection list, the per-address counts and the
 * body budget are shared by these threads under shareMutex. bind() has to come before listen(), as
 * does setTls() when TLS is wanted; stop() drains the pool before it ends the daemon.
 */
#include "server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <microhttpd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace httpserve {

namespace {

// When a key repeats, the first pair wins. The comparison is exact, case included.
template <typename Pairs>
std::optional<std::string> firstValue(const Pairs& pairs, std::string_view key) {
    for (const auto& [k, v] : pairs) {
        if (k == key) return v;
    }
    return std::nullopt;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A '%' without two hex digits after it stays as it is: "%41" gives "A" (4 * 16 + 1 = 65), while
// "%4" and "%zz" come out unchanged. The result can hold a zero byte, from "%00".
std::string percentDecoded(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            const int hi = hexDigit(text[i + 1]);
            const int lo = hexDigit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                // The loop adds the third step. Decoded characters are not looked at again, so
                // "%2541" gives "%41" and not "A".
                i += 2;
                continue;
            }
        }
        out.push_back(plusIsSpace && c == '+' ? ' ' : c);
    }
    return out;
}

// Splits first and decodes afterwards, so an encoded '&' or '=' stays inside its key or value:
// "a=1%262&b" gives a = "1&2" and b = "". Repeated keys are kept in order.
void parseQuery(std::string_view query, std::vector<std::pair<std::string, std::string>>& out) {
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
        if (item.empty()) continue;
        // Only the first '=' separates: "a=b=c" has the value "b=c".
        const size_t eq = item.find('=');
        out.emplace_back(percentDecoded(item.substr(0, eq), true),
                         eq == std::string_view::npos ? std::string() : percentDecoded(item.substr(eq + 1), true));
    }
}

// The full address as text, unlike callerKey(), which groups addresses. The buffer starts zeroed,
// so an address of another family gives an empty string.
std::string addressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (!address) return {};
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    } else if (address->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    }
    return text;
}

std::string ipv4Key(const in_addr& address) {
    // INADDR_LOOPBACK is in host byte order, the address in network order. The empty key exempts
    // the caller from the shares.
    if (ntohl(address.s_addr) == INADDR_LOOPBACK) return {};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// What a caller's shares are counted under (Limits); empty for this machine's own programs.
std::string callerKey(const sockaddr* address) {
    if (!address) return {};
    if (address->sa_family == AF_INET) return ipv4Key(reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    if (address->sa_family != AF_INET6) return {};
    const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&a)) return {};
    // A socket that takes both families shows an IPv4 client as a mapped IPv6 address, with the
    // IPv4 address in the last 4 of its 16 bytes. Unwrapping it gives the client the same key
    // whichever way it came.
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
        in_addr v4{};
        std::memcpy(&v4, a.s6_addr + 12, sizeof v4);
        return ipv4Key(v4);
    }
    // Keeps the first 8 bytes (64 bits) and leaves the rest zero. One host can usually pick freely
    // among the addresses of its /64, so counting them singly would not limit it.
    in6_addr block{};
    std::memcpy(block.s6_addr, a.s6_addr, 8);
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &block, text, sizeof text);
    return std::string(text) + "/64";
}

using Clock = std::chrono::steady_clock;

// An open connection, from its acceptance to its close.
struct Connection {
    std::string key;  // callerKey()
    // Belongs to MHD: it is shut down here but not closed. It stays -1 when MHD does not tell it.
    int fd = -1;
    // Since when the connection waits for a request head, while it does.
    Clock::time_point headSince = Clock::now();
    // True from the start, so a client that connects and sends nothing is under the deadline too.
    bool awaitingHead = true;
    // Set once the socket is shut down, so that the watchdog does not do it again on each round
    // until the close arrives.
    bool cutOff = false;
};

// The threads that run handlers. close() runs what was queued, then ends the threads.
class HandlerPool final {
public:
    // At least one thread, even for a count of 0; otherwise queued jobs would wait forever.
    explicit HandlerPool(size_t count) {
        for (size_t i = 0; i < std::max<size_t>(1, count); ++i) _threads.emplace_back([this] { run(); });
    }
    ~HandlerPool() { close(); }

    // False once the pool is closed; the job is then dropped and the caller has to answer the
    // request itself. A job taken before that is sure to run, because _closed is tested under the
    // lock that guards the queue.
    bool submit(std::function<void()> job) {
        {
            std::lock_guard lock(_mutex);
            if (_closed) return false;
            _jobs.push_back(std::move(job));
        }
        _wake.notify_one();
        return true;
    }

    // May be called again: stop() calls it and the destructor repeats it with no threads left. It
    // must not be called from a job, since a thread cannot join itself.
    void close() {
        {
            std::lock_guard lock(_mutex);
            _closed = true;
        }
        _wake.notify_all();
        for (auto& t : _threads) {
            if (t.joinable()) t.join();
        }
        _threads.clear();
    }

private:
    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(_mutex);
                _wake.wait(lock, [this] { return _closed || !_jobs.empty(); });
                // The wait ends with a job or with _closed, so an empty queue here means closed.
                // Testing the queue and not _closed is what lets the remaining jobs run first.
                if (_jobs.empty()) return;
                job = std::move(_jobs.front());
                _jobs.pop_front();
            }
            // Runs without the lock, so that other threads can take jobs meanwhile. An exception
            // that left the job would end the process.
            job();
        }
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _jobs;
    std::vector<std::thread> _threads;
    bool _closed = false;
};

// One request of a connection, from its request line to its reply.
struct Exchange {
    // The usual path is Headers, Body, Running, Answered, Refused. Refused thus means that a reply
    // has been queued, a normal one included, and not only that the request was turned down.
    enum class Phase : uint8_t { Headers, Body, Running, Answered, Refused };
    std::string uri;
    Phase phase = Phase::Headers;
    Request request;
    size_t maxBody = 0;
    // Written before the connection is resumed and read by the I/O thread after it, so it needs no
    // lock.
    Reply reply;
    bool handled = false;  // counted in Impl::unsent until its reply has gone
    // The body's part of the budget (Limits::bodyBudgetBytes), for a caller not known.
    bool budgeted = false;
    // The connection's callerKey(), set before the first reserve() so that release() finds the
    // same entry.
    std::string key;
    // Bytes this request holds of the body budget; 0 once they are given back, which makes a
    // second release() harmless.
    size_t held = 0;
};

// How often connections past the head deadline are looked for.
constexpr auto kWatchInterval = std::chrono::milliseconds(250);

// Called by MHD once per header, with cls the vector that readHead() passes. Names are stored in
// lower case; MHD_YES asks for the next one.
MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* headers = static_cast<std::vector<std::pair<std::string, std::string>>*>(cls);
    std::string name = key ? key : "";
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    headers->emplace_back(std::move(name), value ? value : "");
    return MHD_YES;
}

// MHD calls this when it no longer needs a response, with the string that queue() allocated.
void freeOwnedBody(void* body) { delete static_cast<std::string*>(body); }

}  // namespace

// The name has to be given in lower case, the form in which collectHeader() stores it.
std::optional<std::string> Request::header(std::string_view name) const { return firstValue(headers, name); }

std::optional<std::string> Request::param(std::string_view key) const { return firstValue(params, key); }

// MHD keeps a raw pointer to this object for its callbacks, so it must stay in place until the
// daemon has stopped.
struct Server::Impl {
    Impl(Limits l, Handlers h) : limits(l), handlers(std::move(h)) {}

    Limits limits;
    Handlers handlers;
    // A non-empty certificate is what turns TLS on in listen().
    std::string certPem;
    std::string keyPem;
    // Held here only between bind() and a successful listen(); -1 otherwise.
    int listenSocket = -1;
    MHD_Daemon* daemon = nullptr;
    std::unique_ptr<HandlerPool> pool;
    std::atomic<bool> stopping = false;
    // Requests handed to a handler whose reply is not sent yet: stop() lets them go out.
    std::atomic<int> unsent = 0;
    // The connections and the callers' shares; the watchdog cuts off heads past their deadline.
    mutable std::mutex shareMutex;
    std::unordered_set<Connection*> connections;
    // Callers with an empty key are not entered, and an entry goes when its count reaches 0, so
    // the map does not grow with past callers.
    std::unordered_map<std::string, unsigned> openPerAddress;
    std::unordered_map<std::string, size_t> bodyBytesPerAddress;
    // The sum of held over the current exchanges.
    size_t bodyBytes = 0;
    std::condition_variable watchdogWake;
    bool watchdogStop = false;
    std::thread watchdog;

    // The socket context is the pointer that onConnection() stored; null when there is none.
    static Connection* connectionOf(MHD_Connection* connection) {
        const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<Connection*>(info->socket_context) : nullptr;
    }

    void headArrived(MHD_Connection* connection) {
        Connection* c = connectionOf(connection);
        if (!c) return;
        std::lock_guard lock(shareMutex);
        c->awaitingHead = false;
    }

    // MHD calls this as soon as it has the request line, and what is returned becomes the context
    // of onRequest() and onCompleted(). The URI still has its query and escapes here.
    static void* onUri(void*, const char* uri, MHD_Connection*) {
        auto* exchange = new Exchange;
        exchange->uri = uri ? uri : "";
        return exchange;
    }

    // A request is over: its connection, kept alive, waits for the next head from now on.
    static void onCompleted(void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
        auto* self = static_cast<Impl*>(cls);
        auto* exchange = static_cast<Exchange*>(*context);
        if (exchange) {
            // The counterpart of the fetch_add() in onRequest(). Refused requests were not counted
            // there and must not be subtracted.
            if (exchange->handled) self->unsent.fetch_sub(1);
            // Matters for a request broken off before its handler ended its use of the body;
            // otherwise held is already 0.
            self->release(*exchange);
        }
        delete exchange;
        *context = nullptr;
        if (Connection* c = connectionOf(connection)) {
            std::lock_guard lock(self->shareMutex);
            c->awaitingHead = true;
            c->headSince = Clock::now();
        }
    }

    // Turns a caller away before a connection object is made for it. With a share of 8 and 8 open,
    // the ninth gets MHD_NO.
    static MHD_Result onAccept(void* cls, const sockaddr* address, socklen_t) {
        auto* self = static_cast<Impl*>(cls);
        const std::string key = callerKey(address);
        if (key.empty()) return MHD_YES;
        std::lock_guard lock(self->shareMutex);
        const auto it = self->openPerAddress.find(key);
        return it != self->openPerAddress.end() && it->second >= self->limits.perAddressConnections ? MHD_NO : MHD_YES;
    }

    // Keeps the connections the watchdog looks at and counts those of each address that
    // onAccept() limits. MHD tells of a close before it closes the socket, so a connection
    // still listed here still owns its descriptor.
    static void onConnection(void* cls, MHD_Connection* connection, void** context, MHD_ConnectionNotificationCode code) {
        auto* self = static_cast<Impl*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* c = new Connection;
            if (const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) {
                c->key = callerKey(info->client_addr);
            }
            if (const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)) {
                c->fd = info->connect_fd;
            }
            std::lock_guard lock(self->shareMutex);
            self->connections.insert(c);
            // onAccept() only looks: the pool's threads accept side by side, so two of one
            // address can both pass it. One past the share is ended here, as the watchdog ends.
            if (!c->key.empty() && ++self->openPerAddress[c->key] > self->limits.perAddressConnections &&
                c->fd >= 0) {
                ::shutdown(c->fd, SHUT_RDWR);
                // The connection stays listed and counted until MHD reports its close, so the
                // count goes down exactly once for it too.
                c->cutOff = true;
            }
            *context = c;
        } else if (code == MHD_CONNECTION_NOTIFY_CLOSED && *context) {
            auto* c = static_cast<Connection*>(*context);
            {
                std::lock_guard lock(self->shareMutex);
                // Erased under the lock before the delete below, so the watchdog cannot meet a
                // pointer to freed memory.
                self->connections.erase(c);
                const auto it = self->openPerAddress.find(c->key);
                if (it != self->openPerAddress.end() && --it->second == 0) self->openPerAddress.erase(it);
            }
            delete c;
            *context = nullptr;
        }
    }

    // A connection still waiting for its head at the deadline is shut down; its I/O thread
    // then sees the end of the stream and closes it.
    void watch() {
        // The check runs about every 250 ms, so a deadline of 10 seconds takes effect between 10
        // and roughly 10.25 seconds. The time counts from headSince, which onCompleted() sets anew
        // after each request of a kept connection.
        const auto deadline = std::chrono::seconds(limits.headDeadlineSeconds);
        std::unique_lock lock(shareMutex);
        while (!watchdogStop) {
            // Gives up the lock while it waits, so accepts, closes and budget changes go on
            // between rounds.
            watchdogWake.wait_for(lock, kWatchInterval);
            const auto now = Clock::now();
            for (Connection* c : connections) {
                if (c->awaitingHead && !c->cutOff && c->fd >= 0 && now - c->headSince >= deadline) {
                    ::shutdown(c->fd, SHUT_RDWR);
                    c->cutOff = true;
                }
            }
        }
    }

    // Takes `bytes` more of the budget for `exchange`; false when the server or the caller's
    // address has no more.
    bool reserve(Exchange& exchange, size_t bytes) {
        // Both limits are checked before either sum changes, so a refusal leaves the counts as
        // they were. With 100 bytes per address and 80 held, 30 more are refused and 20 more are
        // granted.
        std::lock_guard lock(shareMutex);
        if (bodyBytes + bytes > limits.bodyBudgetBytes) return false;
        if (!exchange.key.empty()) {
            const auto it = bodyBytesPerAddress.try_emplace(exchange.key, 0).first;
            if (it->second + bytes > limits.bodyBytesPerAddress) {
                // An entry at 0 was made just above, and would otherwise stay behind for a caller
                // that holds nothing.
                if (it->second == 0) bodyBytesPerAddress.erase(it);
                return false;
            }
            it->second += bytes;
        }
        bodyBytes += bytes;
        exchange.held += bytes;
        return true;
    }

    void release(Exchange& exchange) {
        if (exchange.held == 0) return;
        std::lock_guard lock(shareMutex);
        bodyBytes -= exchange.held;
        const auto it = bodyBytesPerAddress.find(exchange.key);
        // An exchange with an empty key has no entry and changes only the total.
        if (it != bodyBytesPerAddress.end() && (it->second -= exchange.held) == 0) bodyBytesPerAddress.erase(it);
        exchange.held = 0;
    }

    static MHD_Result queue(MHD_Connection* connection, Reply reply, bool close) {
        // MHD reads the body while it sends, after this call has returned, so the text moves to
        // the heap and MHD frees it through freeOwnedBody().
        auto* body = new std::string(std::move(reply.body));
        MHD_Response* response =
            MHD_create_response_from_buffer_with_free_callback_cls(body->size(), body->data(), freeOwnedBody, body);
        if (!response) {
            // Without a response MHD does not call the free callback, so the string is still ours.
            delete body;
            return MHD_NO;
        }
        if (!reply.contentType.empty()) MHD_add_response_header(response, "Content-Type", reply.contentType.c_str());
        for (const auto& [name, value] : reply.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
        // Also makes MHD close the connection once the reply is sent.
        if (close) MHD_add_response_header(response, "Connection", "close");
        const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
        // Drops our reference only; a queued response keeps MHD's own until it has gone out.
        MHD_destroy_response(response);
        return queued;
    }

    Reply errorReply(int status, const std::string& reason = {}) const {
        // The application's own format comes first; the plain text below is for a server without
        // that handler.
        if (handlers.errorReply) return handlers.errorReply(status, reason);
        Reply r;
        r.status = status;
        r.body = reason;
        r.contentType = reason.empty() ? "" : "text/plain";
        return r;
    }

    // Ends a request early. The connection is closed after the reply, since the client may still
    // be sending a body nobody wants. The collected body is freed before its budget is given back,
    // so that the budget does not promise memory still in use.
    MHD_Result refuse(MHD_Connection* connection, Exchange& exchange, Reply reply) {
        exchange.phase = Exchange::Phase::Refused;
        exchange.request.body = std::string();
        release(exchange);
        return queue(connection, std::move(reply), true);
    }

    void readHead(MHD_Connection* connection, const char* url, const char* method, Exchange& exchange) {
        Request& r = exchange.request;
        r.method = method ? method : "";
        // The URI kept by onUri() is preferred because MHD's url comes without the query and
        // already decoded.
        std::string_view uri = exchange.uri.empty() && url ? std::string_view(url) : std::string_view(exchange.uri);
        const size_t query = uri.find('?');
        // The query is cut off before decoding, so "%3F" in a path stays part of the path. A '+'
        // is kept, as it means a space only in queries.
        r.path = percentDecoded(uri.substr(0, query), false);
        if (query != std::string_view::npos) parseQuery(uri.substr(query + 1), r.params);
        MHD_get_connection_values(connection, MHD_HEADER_KIND, collectHeader, &r.headers);
        const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        if (info) r.remoteAddr = addressText(info->client_addr);
    }

    // MHD calls this several times per request: once with the head, once for each piece of body,
    // once with a size of 0 at the end of the body, and again after the connection is resumed. The
    // phase tells these calls apart.
    MHD_Result onRequest(MHD_Connection* connection, const char* url, const char* method, const char* upload,
                         size_t* uploadSize, void** context) {
        auto* exchange = static_cast<Exchange*>(*context);
        if (!exchange) {
            exchange = new Exchange;
            *context = exchange;
        }
        switch (exchange->phase) {
            case Exchange::Phase::Headers: {
                // Comes first, so that the time screen() takes does not count against the head
                // deadline.
                headArrived(connection);
                readHead(connection, url, method, *exchange);
                Screened screened;
                try {
                    // Without a screen handler the route has no body cap. An exception must not
                    // pass into MHD, which is C code, so it becomes a 500.
                    screened = handlers.screen ? handlers.screen(exchange->request) : Screened{{}, SIZE_MAX};
                } catch (const std::exception&) {
                    screened.refusal = errorReply(500);
                }
                // A declared length over the cap, or over what the budget has left, is refused
                // before any of the body is read.
                const auto length = exchange->request.header("content-length");
                const uint64_t declared = length ? std::strtoull(length->c_str(), nullptr, 10) : 0;
                if (!screened.refusal && declared > screened.maxBodyBytes) screened.refusal = errorReply(413);
                if (screened.refusal) return refuse(connection, *exchange, std::move(*screened.refusal));
                exchange->maxBody = screened.maxBodyBytes;
                // Bodies of known callers are outside the budget and meet only the route's cap.
                exchange->budgeted = !screened.knownCaller;
                exchange->key = connectionKey(connection);
                // A body of no declared length (chunked) may take all the route allows: only
                // here can the refusal still be answered.
                const bool chunked = exchange->request.header("transfer-encoding").has_value();
                const size_t expected = chunked ? screened.maxBodyBytes : declared;
                if (exchange->budgeted && expected > 0 && !reserve(*exchange, expected)) {
                    return refuse(connection, *exchange, errorReply(503, kBodyBudgetRefusal));
                }
                exchange->request.body.reserve(declared);
                // Returning MHD_YES without a queued reply tells MHD to go on and read the body.
                exchange->phase = Exchange::Phase::Body;
                return MHD_YES;
            }
            case Exchange::Phase::Body: {
                if (*uploadSize > 0) {
                    // Saved first, because setting *uploadSize to 0 is how MHD is told that all
                    // the data was taken.
                    const size_t incoming = *uploadSize;
                    *uploadSize = 0;
                    // Checked again piece by piece, as a chunked body has declared no length. With
                    // a cap of 10 and 8 bytes collected, a piece of 2 passes and one of 3 gets
                    // 413.
                    const size_t size = exchange->request.body.size() + incoming;
                    if (size > exchange->maxBody) return refuse(connection, *exchange, errorReply(413));
                    exchange->request.body.append(upload, incoming);
                    return MHD_YES;
                }
                // The body is complete from here on. During a stop, no new work goes to the pool.
                if (stopping.load()) return refuse(connection, *exchange, errorReply(503));
                exchange->phase = Exchange::Phase::Running;
                exchange->handled = true;
                // Counted before the job is submitted, so that stop(), once the pool has drained,
                // sees the replies still to be sent.
                unsent.fetch_add(1);
                // Has to come before submit(): a quick handler could otherwise resume the
                // connection before it was suspended.
                MHD_suspend_connection(connection);
                const bool submitted = pool->submit([this, exchange, connection] {
                    try {
                        // Runs on a pool thread. MHD makes no request calls for a suspended
                        // connection, so the exchange belongs to this thread alone until the
                        // resume.
                        exchange->reply = handlers.handle(exchange->request);
                    } catch (const std::exception&) {
                        exchange->reply = errorReply(500);
                    }
                    // The handler is done with the body: its budget goes to the next ones.
                    exchange->request.body = std::string();
                    release(*exchange);
                    // Set before the resume, after which the I/O thread may call onRequest() at
                    // once, send the reply and delete the exchange. Nothing here may touch the
                    // exchange after that.
                    exchange->phase = Exchange::Phase::Answered;
                    MHD_resume_connection(connection);
                });
                if (!submitted) {
                    // The pool was closed after the test of stopping. The reply takes the same
                    // path as a handler's, so the connection is resumed and unsent goes down as
                    // usual.
                    exchange->reply = errorReply(503);
                    exchange->phase = Exchange::Phase::Answered;
                    MHD_resume_connection(connection);
                }
                return MHD_YES;
            }
            case Exchange::Phase::Answered:
                // The reply is moved out on the next line, so the phase changes to keep a later
                // call from queueing it again.
                exchange->phase = Exchange::Phase::Refused;
                return queue(connection, std::move(exchange->reply), false);
            case Exchange::Phase::Running:
            // What still arrives of the body after a reply was queued is taken and dropped.
            case Exchange::Phase::Refused:
                *uploadSize = 0;
                return MHD_YES;
        }
        return MHD_NO;
    }

    // The key found when the connection opened, so connections and body bytes are counted under
    // the same name.
    static std::string connectionKey(MHD_Connection* connection) {
        const Connection* c = connectionOf(connection);
        return c ? c->key : std::string();
    }

    static MHD_Result onRequestThunk(void* cls, MHD_Connection* connection, const char* url, const char* method,
                                     const char*, const char* upload, size_t* uploadSize, void** context) {
        return static_cast<Impl*>(cls)->onRequest(connection, url, method, upload, uploadSize, context);
    }

    // Does nothing when the daemon has taken the socket over, as listenSocket is then -1.
    void closeSocket() {
        if (listenSocket >= 0) ::close(listenSocket);
        listenSocket = -1;
    }
};

Server::Server(Limits limits, Handlers handlers) : _impl(std::make_unique<Impl>(limits, std::move(handlers))) {}

// stop() deals with a running daemon and its socket; closeSocket() with one that was bound but not
// listened on.
Server::~Server() {
    stop();
    _impl->closeSocket();
}

// Takes effect at the next listen(); a running daemon keeps what it was started with.
void Server::setTls(std::string certPem, std::string keyPem) {
    _impl->certPem = std::move(certPem);
    _impl->keyPem = std::move(keyPem);
}

// Returns the port really bound, which matters for port 0, where the system picks one. An earlier
// socket that was not listened on is closed first.
std::optional<uint16_t> Server::bind(const std::string& host, uint16_t port, int backlog) {
    _impl->closeSocket();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // With a null host this gives the wildcard address, so an empty host listens on every
    // interface.
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found) != 0) return std::nullopt;
    std::optional<uint16_t> bound;
    // Tries the resolved addresses in order and keeps the first that can be bound; a failed one is
    // closed before the next.
    for (addrinfo* a = found; a && !bound; a = a->ai_next) {
        const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0) continue;
        // SO_REUSEADDR only: SO_REUSEPORT would let a second server share a port another holds.
        int yes = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        // The socket already listens here, so clients that connect before Server::listen() wait in
        // the backlog and are not refused.
        if (::bind(s, a->ai_addr, a->ai_addrlen) == 0 && ::listen(s, backlog) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
            const uint16_t p = local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                                           : reinterpret_cast<sockaddr_in*>(&local)->sin_port;
            bound = ntohs(p);
            _impl->listenSocket = s;
        } else {
            ::close(s);
        }
    }
    freeaddrinfo(found);
    return bound;
}

// Starts the pool, the daemon and the watchdog, and does nothing while a daemon runs. After stop()
// a new bind() is needed, since the daemon took the socket with it.
void Server::listen() {
    Impl& d = *_impl;
    if (d.daemon) return;
    if (d.listenSocket < 0) throw std::runtime_error("cannot start the HTTP server: no socket bound");
    d.stopping.store(false);
    // Made before the daemon, because a request may come in as soon as that starts.
    d.pool = std::make_unique<HandlerPool>(d.limits.workers);
    // Without MHD_ALLOW_SUSPEND_RESUME the connections could not be suspended while their handlers
    // run.
    unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
    const bool tls = !d.certPem.empty();
    if (tls) flags |= MHD_USE_TLS;
    std::vector<MHD_OptionItem> options = {
        {MHD_OPTION_LISTEN_SOCKET, d.listenSocket, nullptr},
        {MHD_OPTION_THREAD_POOL_SIZE, std::max(1u, d.limits.ioThreads), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, d.limits.idleTimeoutSeconds, nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(d.limits.connectionMemoryBytes), nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, d.limits.maxConnections, nullptr},
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&Impl::onUri), nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Impl::onCompleted), &d},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Impl::onConnection), &d},
    };
    if (tls) {
        options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(d.certPem.c_str())});
        options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(d.keyPem.c_str())});
    }
    // Ends the array; MHD reads the options up to this entry.
    options.push_back({MHD_OPTION_END, 0, nullptr});
    // The port argument is 0 because the daemon uses the socket given in the options.
    d.daemon = MHD_start_daemon(flags, 0, &Impl::onAccept, &d, &Impl::onRequestThunk, &d, MHD_OPTION_ARRAY,
                                options.data(), MHD_OPTION_END);
    if (!d.daemon) {
        d.pool.reset();
        throw std::runtime_error(tls ? "cannot start the HTTP server: the TLS certificate or key cannot be read"
                                     : "cannot start the HTTP server");
    }
    // The daemon owns the socket from here on and closes it when it stops.
    d.listenSocket = -1;
    // A deadline of 0 means no watchdog, and heads are then bound only by MHD's idle timeout.
    if (d.limits.headDeadlineSeconds > 0) {
        d.watchdogStop = false;
        d.watchdog = std::thread([&d] { d.watch(); });
    }
}

// The order matters: first refuse new work, then end the watchdog, drain the pool, wait for the
// replies and stop the daemon. Without a daemon it does nothing, so the destructor can call it
// again.
void Server::stop() {
    Impl& d = *_impl;
    if (!d.daemon) return;
    d.stopping.store(true);
    if (d.watchdog.joinable()) {
        {
            // Set under the mutex so that the watchdog cannot miss the wake-up between its test of
            // the flag and its wait.
            std::lock_guard lock(d.shareMutex);
            d.watchdogStop = true;
        }
        d.watchdogWake.notify_all();
        d.watchdog.join();
    }
    // Every handler that runs or waits finishes and resumes its connection: the daemon may
    // only stop with none suspended.
    d.pool->close();
    // Their replies are queued now but sent by the daemon's own thread: stopping it at once
    // would close those connections with nothing sent. A client that does not read is given up
    // after a while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Polls every 2 ms for at most 2 seconds; onCompleted() brings the count down on the I/O
    // threads.
    while (d.unsent.load() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Closes the connections that are left, which still calls onCompleted() and onConnection(), so
    // the state they use has to exist until this returns.
    MHD_stop_daemon(d.daemon);
    d.daemon = nullptr;
    d.pool.reset();
}

bool Server::running() const { return _impl->daemon != nullptr; }

// A momentary value. Bodies of known callers are not in it, as they take nothing from the budget.
size_t Server::bodyBytesHeld() const {
    std::lock_guard lock(_impl->shareMutex);
    return _impl->bodyBytes;
}

}  // namespace httpserve
