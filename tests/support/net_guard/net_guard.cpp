/*
 * Defines the C library's connect, send and host look-up functions itself, so that calls bound to
 * these definitions pass a destination check first. Loopback destinations and local names go on to
 * the next definition of the same function; others fail with the error that call normally reports.
 * Each refusal is written to stderr, to a log file when the environment names one, and into a
 * fixed buffer the harness empties. Calls that go on are counted, which gives the harness a figure
 * for both outcomes.
 */
#include "net_guard.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::atomic<unsigned long> passedCalls{0};

// Refusals of this process, kept until the harness takes them. Fixed storage: this library runs
// before and after any C++ runtime state of its host.
std::mutex refusalsMutex;
char refusals[16384];
// Length of the text without its final NUL, so at most 16383.
size_t refusalsLength = 0;
size_t refusalsCount = 0;

template <typename F>
F realFunction(const char* name) {
    // RTLD_NEXT searches only behind this library. A search from the start could find the function
    // defined here, which would then call itself without end.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void writeAll(int fd, const char* text, size_t length) {
    while (length > 0) {
        // write() may take only part of the text, so the loop goes on with the rest; an error ends
        // it silently.
        const ssize_t n = ::write(fd, text, length);
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void refuse(const char* what) {
    char line[600];
    const int n = std::snprintf(line, sizeof line, "network guard: refused %s (pid %d)\n", what, static_cast<int>(getpid()));
    if (n <= 0) return;
    // snprintf returns the length it wanted, not what fitted: a result of 650 is cut to the 599
    // characters that `line` really holds.
    const size_t length = std::min(static_cast<size_t>(n), sizeof line - 1);
    writeAll(STDERR_FILENO, line, length);
    if (const char* log = std::getenv("SHELVIO_NET_GUARD_LOG"); log && *log) {
        // Append mode lets several processes share one log without overwriting each other's lines.
        const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            writeAll(fd, line, length);
            ::close(fd);
        }
    }
    std::lock_guard lock(refusalsMutex);
    // The count goes up even when the text no longer fits. With 16300 characters stored there is
    // room for 83, so a line of 100 is cut to 83 and later ones add only to the count.
    ++refusalsCount;
    const size_t room = sizeof refusals - 1 - refusalsLength;
    const size_t kept = std::min(room, length);
    std::memcpy(refusals + refusalsLength, line, kept);
    refusalsLength += kept;
    refusals[refusalsLength] = '\0';
}

bool isLoopbackV4(const in_addr& address) { return (ntohl(address.s_addr) >> 24) == 127; }

bool isNumeric(const char* name) {
    if (name == nullptr) return false;
    unsigned char scratch[sizeof(in6_addr)];
    return inet_pton(AF_INET, name, scratch) == 1 || inet_pton(AF_INET6, name, scratch) == 1;
}

// A family other than AF_INET is read as IPv6. That holds because the address check refuses no
// other families.
void describe(const sockaddr* address, const char* call, char* out, size_t size) {
    char host[INET6_ADDRSTRLEN] = "?";
    unsigned port = 0;
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
        port = ntohs(v4->sin_port);
        std::snprintf(out, size, "%s to %s:%u", call, host, port);
    } else {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
        port = ntohs(v6->sin6_port);
        std::snprintf(out, size, "%s to [%s]:%u", call, host, port);
    }
}

// Checks a destination; on refusal reports it and sets errno.
bool admit(const sockaddr* address, socklen_t length, const char* call) {
    // A null address passes: a send on a connected socket names no destination, and connect() has
    // its own check.
    if (address == nullptr || shelvio_net_guard_allows_address(address, length)) return true;
    char what[200];
    describe(address, call, what, sizeof what);
    refuse(what);
    // Set last, because the writes done while reporting may change errno.
    errno = ENETUNREACH;
    return false;
}

bool admitName(const char* name, const char* call) {
    if (shelvio_net_guard_allows_name(name)) return true;
    char what[400];
    // The name is cut to 300 characters so that the closing quote always fits.
    std::snprintf(what, sizeof what, "%s of \"%.300s\"", call, name);
    refuse(what);
    return false;
}

}  // namespace

extern "C" {

int shelvio_net_guard_allows_address(const struct sockaddr* address, socklen_t length) {
    if (address == nullptr) return 1;
    switch (address->sa_family) {
        case AF_INET: {
            // A length too short for the family's structure is refused before the address is read
            // from it.
            if (length < static_cast<socklen_t>(sizeof(sockaddr_in))) return 0;
            return isLoopbackV4(reinterpret_cast<const sockaddr_in*>(address)->sin_addr) ? 1 : 0;
        }
        case AF_INET6: {
            if (length < static_cast<socklen_t>(sizeof(sockaddr_in6))) return 0;
            const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
            if (IN6_IS_ADDR_LOOPBACK(&a)) return 1;
            if (IN6_IS_ADDR_V4MAPPED(&a)) {
                in_addr v4;
                std::memcpy(&v4, a.s6_addr + 12, sizeof v4);
                return isLoopbackV4(v4) ? 1 : 0;
            }
            return 0;
        }
        case AF_UNSPEC:  // disconnects a datagram socket
        default:
            // Unix domain sockets also end up here and pass, as they stay on the machine.
            return 1;
    }
}

int shelvio_net_guard_allows_name(const char* name) {
    // A look-up without a host name asks for the loopback or wildcard address, so no name server
    // is needed.
    if (name == nullptr) return 1;
    // Names below localhost are not in the hosts file: the resolver would ask a name server.
    if (strcasecmp(name, "localhost") == 0 || strcasecmp(name, "localhost.") == 0) return 1;
    // The unspecified addresses are what a server binds to; a connection to them is still refused.
    if (std::strcmp(name, "0.0.0.0") == 0 || std::strcmp(name, "::") == 0) return 1;
    in_addr v4;
    if (inet_pton(AF_INET, name, &v4) == 1) return isLoopbackV4(v4) ? 1 : 0;
    in6_addr v6;
    if (inet_pton(AF_INET6, name, &v6) == 1) {
        // Wrapped in a socket address so that literal addresses follow the same IPv6 rules as
        // connections, mapped ones included.
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = v6;
        return shelvio_net_guard_allows_address(reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    // Any other name is refused unresolved, even one that the hosts file maps to loopback.
    return 0;
}

// Hands over the stored text and the count under one lock and resets both, so each refusal is
// reported once. Text beyond `size` - 1 characters is dropped, but the count is still complete; a
// null buffer just fetches the count and clears.
size_t shelvio_net_guard_take_refusals(char* buffer, size_t size) {
    std::lock_guard lock(refusalsMutex);
    if (buffer != nullptr && size > 0) {
        const size_t copied = std::min(size - 1, refusalsLength);
        std::memcpy(buffer, refusals, copied);
        buffer[copied] = '\0';
    }
    const size_t count = refusalsCount;
    refusalsCount = 0;
    refusalsLength = 0;
    refusals[0] = '\0';
    return count;
}

unsigned long shelvio_net_guard_passed_calls(void) { return passedCalls.load(); }

// The interposed calls. Each checks its destination, then hands over to the next definition
// (the C library's, or a sanitizer's interceptor).

int connect(int fd, const struct sockaddr* address, socklen_t length) {
    // Looked up once, on the first call, and kept for later ones.
    static const auto real = realFunction<int (*)(int, const sockaddr*, socklen_t)>("connect");
    if (!admit(address, length, "connect")) return -1;
    // Counted before the real call, so a connection that then fails is included.
    ++passedCalls;
    return real(fd, address, length);
}

ssize_t sendto(int fd, const void* data, size_t size, int flags, const struct sockaddr* address, socklen_t length) {
    static const auto real = realFunction<ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t)>("sendto");
    if (!admit(address, length, "sendto")) return -1;
    ++passedCalls;
    return real(fd, data, size, flags, address, length);
}

ssize_t sendmsg(int fd, const struct msghdr* message, int flags) {
    static const auto real = realFunction<ssize_t (*)(int, const msghdr*, int)>("sendmsg");
    // A message without a name goes to the peer the socket is already connected to.
    if (message != nullptr && message->msg_name != nullptr &&
        !admit(static_cast<const sockaddr*>(message->msg_name), message->msg_namelen, "sendmsg")) {
        return -1;
    }
    ++passedCalls;
    return real(fd, message, flags);
}

int sendmmsg(int fd, struct mmsghdr* messages, unsigned int count, int flags) {
    static const auto real = realFunction<int (*)(int, mmsghdr*, unsigned int, int)>("sendmmsg");
    // The whole batch is checked before anything is sent: if the third of three messages is
    // refused, the first two do not go out either.
    for (unsigned int i = 0; i < count; ++i) {
        const msghdr& m = messages[i].msg_hdr;
        if (m.msg_name != nullptr && !admit(static_cast<const sockaddr*>(m.msg_name), m.msg_namelen, "sendmmsg")) return -1;
    }
    // A batch counts as one call, however many messages it holds.
    ++passedCalls;
    return real(fd, messages, count, flags);
}

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** result) {
    static const auto real = realFunction<int (*)(const char*, const char*, const addrinfo*, addrinfo**)>("getaddrinfo");
    // A passive lookup of a numeric address only fills in a structure for bind().
    const bool passiveNumeric = hints != nullptr && (hints->ai_flags & AI_PASSIVE) && isNumeric(node);
    // EAI_FAIL means a permanent failure, so a caller has no cause to retry as it might after
    // EAI_AGAIN.
    if (!passiveNumeric && !admitName(node, "lookup")) return EAI_FAIL;
    ++passedCalls;
    return real(node, service, hints, result);
}

struct hostent* gethostbyname(const char* name) {
    static const auto real = realFunction<hostent* (*)(const char*)>("gethostbyname");
    if (!admitName(name, "lookup")) {
        // This family of calls reports its errors through h_errno, not errno.
        h_errno = NO_RECOVERY;
        return nullptr;
    }
    ++passedCalls;
    return real(name);
}

struct hostent* gethostbyname2(const char* name, int family) {
    static const auto real = realFunction<hostent* (*)(const char*, int)>("gethostbyname2");
    // The name alone decides; the address family plays no part in the check.
    if (!admitName(name, "lookup")) {
        h_errno = NO_RECOVERY;
        return nullptr;
    }
    ++passedCalls;
    return real(name, family);
}

int gethostbyname_r(const char* name, struct hostent* entry, char* buffer, size_t size, struct hostent** result, int* error) {
    static const auto real = realFunction<int (*)(const char*, hostent*, char*, size_t, hostent**, int*)>("gethostbyname_r");
    if (!admitName(name, "lookup")) {
        // The reentrant form reports failure in three places: a null result, the error behind the
        // pointer and a nonzero return value. Callers may test any of them, so all are set.
        if (result) *result = nullptr;
        if (error) *error = NO_RECOVERY;
        return ENETUNREACH;
    }
    ++passedCalls;
    return real(name, entry, buffer, size, result, error);
}

int gethostbyname2_r(const char* name, int family, struct hostent* entry, char* buffer, size_t size,
                     struct hostent** result, int* error) {
    static const auto real =
        realFunction<int (*)(const char*, int, hostent*, char*, size_t, hostent**, int*)>("gethostbyname2_r");
    if (!admitName(name, "lookup")) {
        // Both outputs are filled here too, since callers may read them without looking at the
        // return value.
        if (result) *result = nullptr;
        if (error) *error = NO_RECOVERY;
        return ENETUNREACH;
    }
    ++passedCalls;
    return real(name, family, entry, buffer, size, result, error);
}

}  // extern "C"
