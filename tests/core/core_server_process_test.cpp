// shelvio-core-server as a process of its own: where it listens by default, and HTTPS with a
// certificate and key. Traffic to 127.0.0.1 only.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "support/spawn_first_line.h"

extern char** environ;

namespace {

using namespace core_test;

// The server with `args`, its first stdout line (the bound port) read; stopped with SIGTERM.
class ServerProcess final {
public:
    // The program path becomes the first argument. atoi gives 0 for an empty or non-numeric line,
    // so a server that reports no port leaves `port` at 0.
    explicit ServerProcess(std::vector<std::string> args) {
        args.insert(args.begin(), SHELVIO_CORE_SERVER_PATH);
        const std::string line = test_support::spawnForFirstLine(std::move(args), _pid);
        port = static_cast<uint16_t>(std::atoi(line.c_str()));
    }
    ~ServerProcess() {
        // The guard matters: kill() with -1 would signal every process the user may signal, and
        // with 0 the test's own process group.
        if (_pid <= 0) return;
        ::kill(_pid, SIGTERM);
        // Waiting after the signal reaps the child and ensures it has ended before the test goes
        // on.
        int status = 0;
        ::waitpid(_pid, &status, 0);
    }
    // A copy would signal and wait for the same process a second time.
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    uint16_t port = 0;

private:
    pid_t _pid = -1;
};

// The local addresses listening on `port` over IPv4, from the kernel's socket table
// ("0100007F" is 127.0.0.1, "00000000" every interface).
std::vector<std::string> listeningAddresses(uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // The first line of the table holds the column headings.
    std::getline(table, line);
    char wanted[8];
    // The table writes ports as four hex digits, so 8080 becomes ":1F90": five characters and a
    // terminator.
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    std::vector<std::string> out;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // State 0A is a listening socket; connections on the same port have other states. In
        // "0100007F:1F90" the last five characters are the port and the first eight the address.
        if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == wanted) out.push_back(local.substr(0, 8));
    }
    return out;
}

// Returns the command's standard output only. The exit status is dropped, so a command that fails
// shows up as missing text.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
    return out;
}

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

TEST(CoreServerProcess, ListensOnLoopbackUnlessToldOtherwise) {
    TempDir dir;
    const std::string db = (dir.path() / "library.db").string();
    {
        ServerProcess server({"--db", db, "--port", "0"});
        ASSERT_NE(server.port, 0);
        // Comparing the whole list also rules out a second listening socket on that port. The
        // enclosing block stops this server before the next one opens the same database.
        EXPECT_EQ(listeningAddresses(server.port), std::vector<std::string>{"0100007F"});
    }
    ServerProcess everywhere({"--db", db, "--port", "0", "--host", "0.0.0.0"});
    ASSERT_NE(everywhere.port, 0);
    EXPECT_EQ(listeningAddresses(everywhere.port), std::vector<std::string>{"00000000"});
}

TEST(CoreServerProcess, ServesHttpsWithACertificateAndKey) {
    if (!have("openssl") || !have("curl")) GTEST_SKIP() << "needs the openssl and curl tools";
    TempDir dir;
    const std::string cert = (dir.path() / "cert.pem").string();
    const std::string key = (dir.path() / "key.pem").string();
    // A self-signed certificate for the address curl will use, with an unencrypted key so that no
    // passphrase is asked for.
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " + key +
                           " -out " + cert + " >/dev/null 2>&1")
                              .c_str()),
              0);
    ServerProcess server({"--db", (dir.path() / "library.db").string(), "--port", "0", "--tls-cert", cert, "--tls-key", key});
    ASSERT_NE(server.port, 0);
    // The scheme is left off so that HTTPS and plain HTTP are tried on the same port and path.
    const std::string base = "://127.0.0.1:" + std::to_string(server.port) + "/api/health";
    // --cacert makes curl check the server against this very certificate; if that fails, -s prints
    // nothing and the text is not found.
    EXPECT_NE(run("curl -s --max-time 10 --cacert " + cert + " https" + base).find("\"shelvio\""), std::string::npos);
    EXPECT_EQ(run("curl -s --max-time 10 http" + base).find("shelvio"), std::string::npos);  // plain HTTP gets nothing
}

TEST(CoreServerProcess, ACertificateWithoutItsKeyIsAUsageError) {
    TempDir dir;
    ServerProcess server({"--db", (dir.path() / "library.db").string(), "--port", "0", "--tls-cert", "cert.pem"});
    // No port was reported, so the server did not start listening with only half of the pair.
    EXPECT_EQ(server.port, 0);
}

}  // namespace
