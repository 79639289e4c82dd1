// Gives the library in a database its identity (its UUID and key pairs) before
// shelvio-core-server serves it, as the application's start-up does through the core API; the
// standalone server has no route that makes one, and without it no peer can seal to it.
//
//   library_identity DB LIBRARY_UUID
//
// Exit status 0 on success; the reason on stderr otherwise.

#include <cstdio>
#include <exception>
#include <string>

#include "core/db/database.h"
#include "core/identity/identity_store.h"
#include "core/runtime/runtime.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: library_identity DB LIBRARY_UUID\n");
        return 2;
    }
    core::Runtime& runtime = core::Runtime::global();
    try {
        runtime.openDatabase(argv[1]);
        {
            auto db = runtime.database();
            core::DbSession session = db->session();
            const std::string outcome = core::identity::initIdentity(session, db->path(), argv[2]);
            std::printf("%s\n", outcome.c_str());
        }
        runtime.shutdown();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "library_identity: %s\n", e.what());
        return 1;
    }
    return 0;
}
