// shelvio-core-server --db PATH [--port N] [--host ADDRESS] [--add-user NAME]
//                     [--tls-cert FILE --tls-key FILE] [--session-days N]
// The core and its HTTP server in a process of their own: the backend that HTTP mode talks
// to. Every route but health and login asks for the bearer token of a logged-in user; a token
// lasts --session-days (30) days or until POST /api/auth/logout. It listens on 127.0.0.1 unless
// --host names another address, over HTTPS when given a PEM certificate and key.
// --add-user creates a user whose password is the first line of standard input (never an
// argument, which other users of the machine can read) and says so on one line; without
// --port it then exits.
// With --port it prints the bound port on the first line of stdout, then serves until SIGINT
// or SIGTERM.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include <sodium.h>

#include "core/archive/backup_archive.h"
#include "core/auth/auth_store.h"
#include "core/db/books_store.h"
#include "core/db/database.h"
#include "core/db/meta_values.h"
#include "core/identity/identity_store.h"
#include "core/http/http_server.h"
#include "core/runtime/runtime.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: shelvio-core-server --db PATH [--port N] [--host ADDRESS] [--add-user NAME]\n"
                 "                           [--tls-cert FILE --tls-key FILE] [--session-days N]\n");
    return 2;
}

// The server is the library HTTP mode shows: other libraries know it by its UUID and keys, which
// its configuration and its invitations carry, so it has them from its first start.
// One that cannot be unlocked (a database moved without its key file) leaves the server running
// without, as the application's core does.
void ensureIdentity(core::Runtime& runtime) {
    try {
        auto db = runtime.database();
        core::DbSession session = db->session();
        const std::string uuid = core::meta::read(session, core::meta::kLibraryUuid).value_or(core::newUuid());
        core::identity::initIdentity(session, db->path(), uuid);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "shelvio-core-server: identity: %s\n", e.what());
    }
}

void addUser(core::Runtime& runtime, const std::string& name) {
    std::string password;
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    auto db = runtime.database();
    core::DbSession session = db->session();
    core::auth::AuthStore(session, db->path()).createUser(name, password);
    sodium_memzero(password.data(), password.size());
}

}  // namespace

int main(int argc, char** argv) {
    std::string db;
    std::string host = "127.0.0.1";
    std::string newUser;
    std::string tlsCert;
    std::string tlsKey;
    long sessionDays = 30;
    long port = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--db") {
            db = argv[i + 1];
        } else if (flag == "--port") {
            char* end = nullptr;
            port = std::strtol(argv[i + 1], &end, 10);
            if (*end != '\0' || port < 0 || port > 65535) return usage();
        } else if (flag == "--host") {
            host = argv[i + 1];
        } else if (flag == "--add-user") {
            newUser = argv[i + 1];
        } else if (flag == "--tls-cert") {
            tlsCert = argv[i + 1];
        } else if (flag == "--tls-key") {
            tlsKey = argv[i + 1];
        } else if (flag == "--session-days") {
            char* end = nullptr;
            sessionDays = std::strtol(argv[i + 1], &end, 10);
            if (*end != '\0' || sessionDays < 1 || sessionDays > 3650) return usage();
        } else {
            return usage();
        }
    }
    if (argc % 2 == 0 || db.empty() || (port < 0 && newUser.empty()) || host.empty()) return usage();
    if (tlsCert.empty() != tlsKey.empty()) return usage();
    core::auth::AuthSettings settings = core::auth::currentAuthSettings();
    settings.sessionLifetimeSeconds = sessionDays * 24 * 3600;
    core::auth::setAuthSettings(std::move(settings));

    // Blocked before any thread starts, so every thread leaves them to sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    core::Runtime& runtime = core::Runtime::global();
    try {
        if (!db.empty()) core::archive::removeUnfinishedRestores(db);
        runtime.openDatabase(db);
        ensureIdentity(runtime);
        if (!newUser.empty()) {
            addUser(runtime, newUser);
            // Served, the first line of stdout is the port: the word goes to stderr then.
            std::fprintf(port < 0 ? stdout : stderr, "shelvio-core-server: user \"%s\" added\n", newUser.c_str());
            std::fflush(port < 0 ? stdout : stderr);
        }
        if (port < 0) {
            runtime.shutdown();
            return 0;
        }
        runtime.httpServer().setBindHost(host);
        if (!tlsCert.empty()) runtime.httpServer().setTls(tlsCert, tlsKey);
        runtime.httpServer().setLoginRequired(true);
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
