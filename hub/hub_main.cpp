// shelvio-hub --db PATH --port N [--host ADDRESS]
// The hub in a process of its own. Listens on loopback unless --host is given; --port 0 takes
// a free port. Prints the bound port on the first line of stdout, then serves until SIGINT or
// SIGTERM. Logs one line per request: method, path (never the query) and status.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include <httplib.h>

#include "account_routes.h"
#include "directory_routes.h"
#include "feedback_routes.h"
#include "hub_routes.h"
#include "mailbox_store.h"

namespace {

httplib::Server* gServer = nullptr;

void stop(int) {
    if (gServer) gServer->stop();
}

int usage() {
    std::fprintf(stderr, "usage: shelvio-hub --db PATH --port N [--host ADDRESS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string db;
    std::string host = "127.0.0.1";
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
        } else {
            return usage();
        }
    }
    if (db.empty() || port < 0 || argc % 2 == 0) return usage();
    try {
        hub::MailboxStore mailboxes(db);
        httplib::Server server;
        server.set_payload_max_length(hub::MailboxStore::kMaxPayloadBytes + 64 * 1024);
        server.set_read_timeout(10, 0);
        server.set_write_timeout(10, 0);
        server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
        });
        hub::registerHubRoutes(server, mailboxes);
        hub::DirectoryStore directory(db);
        hub::registerDirectoryRoutes(server, directory);
        hub::FeedbackStore feedback(db);
        hub::registerFeedbackRoutes(server, feedback);
        const auto accounts = hub::registerAccountRoutes(server, db);
        gServer = &server;
        std::signal(SIGINT, stop);
        std::signal(SIGTERM, stop);
        const int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, static_cast<int>(port))
                                                                            ? static_cast<int>(port)
                                                                            : -1);
        if (bound < 0) {
            std::fprintf(stderr, "shelvio-hub: cannot listen on %s:%ld\n", host.c_str(), port);
            return 1;
        }
        std::cout << bound << std::endl;
        server.listen_after_bind();
        gServer = nullptr;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "shelvio-hub: %s\n", e.what());
        return 1;
    }
    return 0;
}
