/*
 * Connects the loans screen to the application: install registers the "/requests" route, and its
 * builder collects backends, providers and settings into the dependencies of a new LoansScreen.
 * Peer calls go through a small service over two backends, and the request lists come from a
 * coroutine that reads them one after another. The pointers and references kept here do not own
 * what they refer to, so the context has to outlive the pages and the calls still running.
 */
#include "screens/loans/loans_module.h"

#include <QJsonObject>

#include "backends/backends.h"
#include "navigation/router.h"
#include "backends/peer_requests_backend.h"
#include "models/peer_request.h"
#include "backends/peers_backend.h"
#include "state/app_context.h"
#include "state/flash_message_provider.h"
#include "state/hub_directory_provider.h"
#include "state/pending_peers_provider.h"
#include "state/theme_provider.h"
#include "screens/loans/loans_screen.h"
#include "screens/module_routes.h"
#include "services/translation_service.h"
#include "utils/local_cover_resolver.h"
#include "widgets/shell/shell_navigator.h"

namespace loans_module {

namespace {

// Both backends are held as plain pointers across each co_await, so they must stay alive until the
// task ends. The three reads at the end are not guarded: a failure in one of them reaches the
// caller, and no partial lists are returned.
QCoro::Task<PeerRequestLists> loadPeerRequestLists(PeerRequestsBackend* requests, PeersBackend* peers, bool silent) {
    if (silent) {
        // News of the requests sent, when the peers can give it; nothing is said when not.
        try {
            // Runs before the lists are read, so that the outgoing requests fetched below can
            // already show what it brought. A failure is dropped, and the lists are then read as
            // they stand.
            co_await requests->syncOutgoingRequests();
        } catch (...) {
        }
    }
    PeerRequestLists lists;
    lists.incoming = co_await requests->getIncomingRequests();
    lists.outgoing = co_await requests->getOutgoingRequests();
    const QList<Peer> pending = co_await peers->getPendingPeers();
    for (const Peer& peer : pending) lists.pendingPeers.append(peer.toJson());
    co_return lists;
}

// The network backend throws for any refusal, so nothing that follows a success (banners,
// follows) runs for one.
class NetworkPeerRequests final : public PeerRequestsService {
public:
    // Keeps references only; both backends must outlive the service.
    NetworkPeerRequests(PeerRequestsBackend& requests, PeersBackend& peers) : _requests(requests), _peers(peers) {}

    // The texts are taken by value and moved on, so they live in the coroutine and do not depend
    // on the caller's variables during the wait.
    QCoro::Task<> updateRequestStatus(QString id, QString status) override {
        co_await _requests.updateRequestStatus(std::move(id), std::move(status));
    }
    QCoro::Task<> deleteRequest(QString id) override { co_await _requests.deleteRequest(std::move(id)); }
    QCoro::Task<> deleteOutgoingRequest(QString id) override { co_await _requests.deleteOutgoingRequest(std::move(id)); }
    QCoro::Task<> updatePeerStatus(int peerId, QString status) override {
        co_await _peers.updatePeerStatus(peerId, std::move(status));
    }

private:
    PeerRequestsBackend& _requests;
    PeersBackend& _peers;
};

}  // namespace

std::unique_ptr<PeerRequestsService> peerRequestsOver(PeerRequestsBackend& requests, PeersBackend& peers) {
    return std::make_unique<NetworkPeerRequests>(requests, peers);
}

void install(Router& router, AppContext& context) {
    AppContext* ctx = &context;
    // Turned into a shared pointer so that the route builder can hold it: a std::function needs a
    // callable that can be copied, which a captured unique_ptr would prevent. The capture keeps
    // the service alive as long as the builder.
    std::shared_ptr<PeerRequestsService> peers = peerRequestsOver(ctx->backends().peerRequests(), ctx->backends().peers());
    module_routes::shell(router.table(), "/requests", QStringLiteral("loans_menu"), {}, [ctx, peers](const RouteMatch& match) -> QWidget* {
        ThemeProvider* theme = &ctx->settings();
        PeerRequestsBackend* requests = &ctx->backends().peerRequests();
        PeersBackend* peerRecords = &ctx->backends().peers();
        LoansScreenDeps deps;
        deps.lending = &ctx->backends().lending();
        deps.catalogue = &ctx->backends().catalogue();
        deps.theme = theme;
        // These switches are read once, when the page is built, so a setting changed later does
        // not reach the copy held by this page.
        deps.switches = {.canLendBooks = theme->canLendBooks(),
                         .canBorrowBooks = theme->canBorrowBooks(),
                         .connectionValidationEnabled = theme->connectionValidationEnabled(),
                         .networkDiscoveryEnabled = theme->networkDiscoveryEnabled(),
                         .remoteReachableEnabled = theme->remoteReachableEnabled(),
                         .hubRegistered = ctx->hubDirectory().config().has_value(),
                         .pendingConnections = ctx->pendingPeers().count() > 0};
        deps.navigator = &ctx->shellNavigator();
        // Language and locale are passed as functions that ask the theme provider each time,
        // unlike the switches above.
        deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
        deps.locale = [theme] { return QLocale(theme->locale().languageCode()); };
        deps.now = [] { return QDateTime::currentDateTime(); };
        // The lambda captures the two backend pointers by value, as the local variables are gone
        // when the screen calls it.
        deps.loadPeerRequests = [requests, peerRecords](bool silent) { return loadPeerRequestLists(requests, peerRecords, silent); };
        HubDirectoryProvider* hub = &ctx->hubDirectory();
        deps.loadHubRequestIsbns = [hub] { return hub->requests().borrowRequestIsbns(); };
        // Only a raw pointer is passed on; ownership stays with the builder's capture.
        deps.requests.peers = peers.get();
        deps.requests.hub = hub;
        deps.requests.flashes = &ctx->flashes();
        deps.requests.pendingPeers = &ctx->pendingPeers();
        deps.requests.coversDir = [] { return LocalCoverResolver::coversDir(); };
        return new LoansScreen(loans_rules::LoansRoute::fromQuery(match.query), std::move(deps));
    });
}

}  // namespace loans_module
