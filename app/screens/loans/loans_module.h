#pragma once

// Loans: the loans screen at "/requests" (tabs "requests", "lent", "borrowed").

#include <memory>

class PeerRequestsBackend;
class PeersBackend;
class AppContext;
class PeerRequestsService;
class Router;

namespace loans_module {

// Adds the module's route to the router's table. Router and context outlive the pages built.
void install(Router& router, AppContext& context);

// The requests tab's peer calls over the service; a reply outside 2xx throws.
std::unique_ptr<PeerRequestsService> peerRequestsOver(PeerRequestsBackend& requests, PeersBackend& peers);

}  // namespace loans_module
