// shelvio-core-server --db PATH --port N [--host ADDRESS]
// The core and its HTTP server in a process of their own: the backend that HTTP mode talks
// to. Prints the bound port on the first line of stdout, then serves until SIGINT or SIGTERM.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "core/http/http_server.h"
#include "core/runtime/runtime.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: shelvio-core-server --db PATH --port N [--host ADDRESS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string db;
    std::string host;
    long port = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--db") {
            db = argv[i + 1];
        } else if (flag == "--port") {
            char* end = nullptr;
            port = std::strtol(argv[i + 1], &end, 10);
            if (*end != '\0') return usage();
        } else if (flag == "--host") {
            host = argv[i + 1];
        } else {
            return usage();
        }
    }
    if (argc % 2 == 0 || db.empty() || port < 0 || port > 65535) return usage();

    // Blocked before any thread starts, so every thread leaves them to sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    core::Runtime& runtime = core::Runtime::global();
    try {
        runtime.openDatabase(db);
        if (!host.empty()) runtime.httpServer().setBindHost(host);
        const uint16_t bound = runtime.httpServer().start(static_cast<uint16_t>(port));
        std::printf("%u\n", static_cast<unsigned>(bound));
        std::fflush(stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "shelvio-core-server: %s\n", e.what());
        return 1;
    }

    int signal = 0;
    sigwait(&stopSignals, &signal);
    runtime.shutdown();
    return 0;
}
