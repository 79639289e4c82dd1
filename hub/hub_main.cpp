// shelvio-hub --db PATH --port N [--host ADDRESS] [--cities FOLDER] [--discovery FILE]
//             [--trusted-proxy ADDRESS]... [--forwarded-header NAME]
// The hub in a process of its own. Listens on loopback unless --host is given; --port 0 takes
// a free port. --cities names the folder of the country city files (<CC>.json.gz) it publishes;
// --discovery the series and authors it knows, loaded at start (discovery_routes.cpp).
// Behind a reverse proxy, each --trusted-proxy names an address the proxy connects from: a
// request from there is counted as the caller's that the proxy's --forwarded-header
// ("X-Forwarded-For" unless given) names, and loopback callers are counted like any other
// (they may be the proxy's clients). Without it the header is never read.
// Prints the bound port on the first line of stdout, then serves until SIGINT or SIGTERM. Logs
// one line per request: method, path (never the query) and status.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <pthread.h>

#include "account_routes.h"
#include "city_routes.h"
#include "directory_routes.h"
#include "discovery_routes.h"
#include "feedback_routes.h"
#include "hub_http.h"
#include "hub_routes.h"
#include "hub_sql.h"
#include "invite_routes.h"
#include "mailbox_store.h"
#include "traffic_limits.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: shelvio-hub --db PATH --port N [--host ADDRESS] [--cities FOLDER] [--discovery FILE]\n"
                 "                   [--trusted-proxy ADDRESS]... [--forwarded-header NAME]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string db;
    std::string host = "127.0.0.1";
    std::string cities;
    std::string discoveryFile;
    std::vector<std::string> proxies;
    std::string forwardedHeader = "X-Forwarded-For";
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
        } else if (flag == "--cities") {
            cities = argv[i + 1];
        } else if (flag == "--discovery") {
            discoveryFile = argv[i + 1];
        } else if (flag == "--trusted-proxy") {
            const auto address = hub::http::canonicalAddress(argv[i + 1]);
            if (!address) return usage();
            proxies.push_back(*address);
        } else if (flag == "--forwarded-header") {
            forwardedHeader = argv[i + 1];
            if (forwardedHeader.empty()) return usage();
        } else {
            return usage();
        }
    }
    if (db.empty() || port < 0 || argc % 2 == 0) return usage();
    // Blocked before any thread starts, so every thread leaves them to sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    try {
        // One connection for every store (hub_sql.h).
        const auto database = hub::sql::openDatabase(db);
        hub::MailboxStore mailboxes(*database);
        hub::http::Server server;
        server.setLogger([](const hub::http::Request& req, const hub::http::Response& res) {
            std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
        });
        if (!proxies.empty()) server.setTrustedProxies(proxies, forwardedHeader);
        server.setTrafficLimits(
            std::make_shared<hub::TrafficLimits>(hub::TrafficLimits::defaults(), !proxies.empty()));
        hub::registerHubRoutes(server, mailboxes);
        hub::DirectoryStore directory(*database);
        hub::registerDirectoryRoutes(server, directory);
        hub::DiscoveryStore discovery(*database);
        if (!discoveryFile.empty()) hub::loadDiscoveryReference(discovery, discoveryFile);
        hub::registerDiscoveryRoutes(server, discovery);
        hub::FeedbackStore feedback(*database);
        hub::registerFeedbackRoutes(server, feedback);
        const auto accounts = hub::registerAccountRoutes(server, *database);
        hub::registerCityRoutes(server, cities);
        hub::registerInviteRoutes(server);
        const int bound = server.start(host, static_cast<int>(port));
        if (bound < 0) {
            std::fprintf(stderr, "shelvio-hub: cannot listen on %s:%ld\n", host.c_str(), port);
            return 1;
        }
        std::cout << bound << std::endl;
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "shelvio-hub: %s\n", e.what());
        return 1;
    }
    return 0;
}
