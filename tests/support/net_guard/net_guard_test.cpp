// The guard is reached the way every test process has it: preloaded, looked up by name. Nothing
// here can leave the machine: refused calls are made on a pipe, which no real call could send from.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

struct Guard {
    int (*allowsAddress)(const sockaddr*, socklen_t) = nullptr;
    int (*allowsName)(const char*) = nullptr;
    size_t (*takeRefusals)(char*, size_t) = nullptr;
    unsigned long (*passedCalls)() = nullptr;
};

Guard loadGuard() {
    Guard g;
    g.allowsAddress = reinterpret_cast<decltype(g.allowsAddress)>(dlsym(RTLD_DEFAULT, "shelvio_net_guard_allows_address"));
    g.allowsName = reinterpret_cast<decltype(g.allowsName)>(dlsym(RTLD_DEFAULT, "shelvio_net_guard_allows_name"));
    g.takeRefusals = reinterpret_cast<decltype(g.takeRefusals)>(dlsym(RTLD_DEFAULT, "shelvio_net_guard_take_refusals"));
    g.passedCalls = reinterpret_cast<decltype(g.passedCalls)>(dlsym(RTLD_DEFAULT, "shelvio_net_guard_passed_calls"));
    return g;
}

// Any text form of an address as the socket structure it stands for.
sockaddr_storage addressOf(const std::string& text, uint16_t port, socklen_t& length) {
    sockaddr_storage storage{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
    } else {
        ADD_FAILURE() << "not an address: " << text;
    }
    return storage;
}

std::string takeRefusals(const Guard& g) {
    char buffer[16384];
    g.takeRefusals(buffer, sizeof buffer);
    return buffer;
}

class NetGuard : public ::testing::Test {
protected:
    void SetUp() override {
        _guard = loadGuard();
        ASSERT_TRUE(_guard.allowsAddress && _guard.allowsName && _guard.takeRefusals && _guard.passedCalls)
            << "the network guard is not loaded into this test process";
        ASSERT_EQ(pipe(_pipe), 0);
        takeRefusals(_guard);
        // The refusals made here on purpose stay out of the harness's log, which would fail the test.
        if (const char* log = std::getenv("SHELVIO_NET_GUARD_LOG")) _harnessLog = log;
        ::unsetenv("SHELVIO_NET_GUARD_LOG");
    }
    void TearDown() override {
        close(_pipe[0]);
        close(_pipe[1]);
        if (_harnessLog) ::setenv("SHELVIO_NET_GUARD_LOG", _harnessLog->c_str(), 1);
    }
    Guard _guard;
    std::optional<std::string> _harnessLog;
    int _pipe[2] = {-1, -1};
};

TEST_F(NetGuard, AddressTable) {
    const struct {
        const char* address;
        bool allowed;
    } cases[] = {
        {"127.0.0.1", true},        {"127.255.255.254", true},   {"127.8.9.10", true},
        {"::1", true},              {"::ffff:127.0.0.1", true},  {"10.0.0.1", false},
        {"172.16.0.1", false},      {"172.31.255.1", false},     {"192.168.1.1", false},
        {"8.8.8.8", false},         {"93.184.216.34", false},    {"128.0.0.1", false},
        {"126.255.255.255", false}, {"0.0.0.0", false},          {"169.254.1.1", false},
        {"224.0.0.251", false},     {"255.255.255.255", false},  {"fe80::1", false},
        {"fc00::1", false},         {"2001:db8::1", false},      {"::", false},
        {"::ffff:10.0.0.1", false}, {"::ffff:8.8.8.8", false},   {"::ffff:169.254.0.1", false},
        {"ff02::fb", false},        {"::127.0.0.1", false},
    };
    for (const auto& c : cases) {
        socklen_t length = 0;
        const sockaddr_storage address = addressOf(c.address, 443, length);
        EXPECT_EQ(_guard.allowsAddress(reinterpret_cast<const sockaddr*>(&address), length) == 1, c.allowed) << c.address;
    }
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    EXPECT_EQ(_guard.allowsAddress(reinterpret_cast<const sockaddr*>(&local), sizeof local), 1) << "local sockets";
    // A structure too short for its family is not trusted.
    socklen_t length = 0;
    const sockaddr_storage loopback = addressOf("127.0.0.1", 80, length);
    EXPECT_EQ(_guard.allowsAddress(reinterpret_cast<const sockaddr*>(&loopback), 4), 0);
}

TEST_F(NetGuard, NameTable) {
    const struct {
        const char* name;
        bool allowed;
    } cases[] = {
        {"localhost", true},           {"LocalHost", true},        {"localhost.", true},
        {"api.localhost", false},       {"127.0.0.1", true},        {"127.1.2.3", true},
        {"::1", true},                 {"example.com", false},     {"localhost.example.com", false},
        {"notlocalhost", false},       {"10.0.0.1", false},        {"192.168.0.10", false},
        {"fe80::1", false},            {"::ffff:10.1.1.1", false}, {"", false},
        {"covers.example.org", false}, {"xlocalhost", false},      {"0.0.0.0", true},
        {"::", true},                  {"0.0.0.1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(_guard.allowsName(c.name) == 1, c.allowed) << '"' << c.name << '"';
    EXPECT_EQ(_guard.allowsName(nullptr), 1) << "a passive lookup names no host";
}

TEST_F(NetGuard, ARefusedConnectFailsBeforeTheRealCall) {
    const unsigned long before = _guard.passedCalls();
    socklen_t length = 0;
    const sockaddr_storage remote = addressOf("10.0.0.1", 443, length);
    errno = 0;
    EXPECT_EQ(connect(_pipe[0], reinterpret_cast<const sockaddr*>(&remote), length), -1);
    // The real call on a pipe would answer ENOTSOCK.
    EXPECT_EQ(errno, ENETUNREACH);
    EXPECT_EQ(_guard.passedCalls(), before);
    EXPECT_NE(takeRefusals(_guard).find("connect to 10.0.0.1:443"), std::string::npos);

    const sockaddr_storage mapped = addressOf("::ffff:192.168.1.1", 80, length);
    EXPECT_EQ(sendto(_pipe[1], "x", 1, 0, reinterpret_cast<const sockaddr*>(&mapped), length), -1);
    msghdr message{};
    sockaddr_storage linkLocal = addressOf("fe80::1", 5353, length);
    message.msg_name = &linkLocal;
    message.msg_namelen = length;
    EXPECT_EQ(sendmsg(_pipe[1], &message, 0), -1);
    EXPECT_EQ(_guard.passedCalls(), before);
    const std::string refused = takeRefusals(_guard);
    EXPECT_NE(refused.find("sendto to [::ffff:192.168.1.1]:80"), std::string::npos) << refused;
    EXPECT_NE(refused.find("sendmsg to [fe80::1]:5353"), std::string::npos) << refused;
}

TEST_F(NetGuard, AnAllowedConnectReachesTheRealCall) {
    const unsigned long before = _guard.passedCalls();
    socklen_t length = 0;
    const sockaddr_storage loopback = addressOf("127.0.0.1", 9, length);
    errno = 0;
    EXPECT_EQ(connect(_pipe[0], reinterpret_cast<const sockaddr*>(&loopback), length), -1);
    EXPECT_EQ(errno, ENOTSOCK);
    EXPECT_EQ(_guard.passedCalls(), before + 1);
    EXPECT_EQ(takeRefusals(_guard), "");
}

TEST_F(NetGuard, ARefusedLookupIsNeverMade) {
    const unsigned long before = _guard.passedCalls();
    addrinfo* result = nullptr;
    EXPECT_EQ(getaddrinfo("covers.example.org", "443", nullptr, &result), EAI_FAIL);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(gethostbyname("hub.example.org"), nullptr);
    EXPECT_EQ(_guard.passedCalls(), before);
    const std::string refused = takeRefusals(_guard);
    EXPECT_NE(refused.find("lookup of \"covers.example.org\""), std::string::npos) << refused;
    EXPECT_NE(refused.find("lookup of \"hub.example.org\""), std::string::npos) << refused;

    // Numeric loopback needs no resolver; a passive numeric lookup only prepares a bind.
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST;
    ASSERT_EQ(getaddrinfo("127.0.0.1", "80", &hints, &result), 0);
    freeaddrinfo(result);
    hints.ai_flags = AI_PASSIVE;
    ASSERT_EQ(getaddrinfo("0.0.0.0", "80", &hints, &result), 0);
    freeaddrinfo(result);
    EXPECT_EQ(_guard.passedCalls(), before + 2);
    EXPECT_EQ(takeRefusals(_guard), "");
}

TEST_F(NetGuard, RefusalsReachTheLogThatChildProcessesWriteTo) {
    const std::string path = ::testing::TempDir() + "net-guard-child-" + std::to_string(getpid()) + ".log";
    ::setenv("SHELVIO_NET_GUARD_LOG", path.c_str(), 1);
    addrinfo* result = nullptr;
    EXPECT_EQ(getaddrinfo("relay.example.net", nullptr, nullptr, &result), EAI_FAIL);
    ::unsetenv("SHELVIO_NET_GUARD_LOG");
    takeRefusals(_guard);
    std::ifstream log(path);
    std::ostringstream text;
    text << log.rdbuf();
    std::remove(path.c_str());
    EXPECT_NE(text.str().find("lookup of \"relay.example.net\""), std::string::npos) << text.str();
}

}  // namespace
