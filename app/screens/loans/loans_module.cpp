#include "screens/loans/loans_module.h"

#include <QJsonObject>

#include "backends/backends.h"
#include "navigation/router.h"
#include "platform/http_types.h"
#include "platform/http_client.h"
#include "providers/app_context.h"
#include "providers/flash_message_provider.h"
#include "providers/hub_directory_provider.h"
#include "providers/pending_peers_provider.h"
#include "providers/theme_provider.h"
#include "screens/loans/loans_screen.h"
#include "screens/module_routes.h"
#include "services/api_service.h"
#include "services/translation_service.h"
#include "utils/local_cover_resolver.h"
#include "widgets/shell/shell_navigator.h"

namespace loans_module {

namespace {

QJsonArray loansReplyList(const HttpResponse& reply) {
    const QJsonValue body = reply.body.value_or(QJsonValue());
    return body.isArray() ? body.toArray() : QJsonArray();
}

QCoro::Task<PeerRequestLists> loadPeerRequestLists(ApiService* api, bool silent) {
    if (silent) {
        // News of the requests sent, when the peers can give it; nothing is said when not.
        try {
            co_await api->syncOutgoingRequests();
        } catch (...) {
        }
    }
    PeerRequestLists lists;
    const HttpResponse incoming = co_await api->getIncomingRequests();
    const HttpResponse outgoing = co_await api->getOutgoingRequests();
    const HttpResponse pending = co_await api->getPendingPeers();
    lists.incoming = loansReplyList(incoming);
    lists.outgoing = loansReplyList(outgoing);
    const QJsonValue body = pending.body.value_or(QJsonValue());
    lists.pendingPeers = body.isObject() ? body.toObject().value(QStringLiteral("requests")).toArray() : QJsonArray();
    co_return lists;
}

// A reply outside 2xx is a failure even where ApiService answers one instead of throwing, so
// nothing that follows a success (banners, follows) runs for it.
void throwUnlessSucceeded(const HttpResponse& reply, const QString& path) {
    if (reply.statusCode >= 200 && reply.statusCode < 300) return;
    QString cause = QStringLiteral("HTTP %1").arg(reply.statusCode);
    if (reply.body && reply.body->isObject()) {
        const QJsonValue error = reply.body->toObject().value(QStringLiteral("error"));
        if (error.isString() && !error.toString().isEmpty()) cause = error.toString();
    }
    HttpRequest request;
    request.path = path;
    throw HttpError(HttpErrorKind::BadResponse, request, cause, reply);
}

class ApiPeerRequests final : public PeerRequestsService {
public:
    explicit ApiPeerRequests(ApiService& api) : _api(api) {}

    QCoro::Task<> updateRequestStatus(QString id, QString status) override {
        const HttpResponse reply = co_await _api.updateRequestStatus(id, status);
        throwUnlessSucceeded(reply, QStringLiteral("/api/peers/requests/") + id);
    }
    QCoro::Task<> deleteRequest(QString id) override {
        const HttpResponse reply = co_await _api.deleteRequest(id);
        throwUnlessSucceeded(reply, QStringLiteral("/api/peers/requests/") + id);
    }
    QCoro::Task<> deleteOutgoingRequest(QString id) override {
        const HttpResponse reply = co_await _api.deleteOutgoingRequest(id);
        throwUnlessSucceeded(reply, QStringLiteral("/api/peers/requests/outgoing/") + id);
    }
    QCoro::Task<> updatePeerStatus(int peerId, QString status) override {
        const HttpResponse reply = co_await _api.updatePeerStatus(peerId, status);
        throwUnlessSucceeded(reply, QStringLiteral("/api/peers/%1/status").arg(peerId));
    }

private:
    ApiService& _api;
};

}  // namespace

std::unique_ptr<PeerRequestsService> peerRequestsOver(ApiService& api) { return std::make_unique<ApiPeerRequests>(api); }

void install(Router& router, AppContext& context) {
    AppContext* ctx = &context;
    std::shared_ptr<PeerRequestsService> peers = peerRequestsOver(ctx->api());
    module_routes::shell(router.table(), "/requests", QStringLiteral("loans_menu"), {}, [ctx, peers](const RouteMatch& match) -> QWidget* {
        ThemeProvider* theme = &ctx->settings();
        ApiService* api = &ctx->api();
        LoansScreenDeps deps;
        deps.lending = &ctx->backends().lending();
        deps.catalogue = &ctx->backends().catalogue();
        deps.theme = theme;
        deps.switches = {.canLendBooks = theme->canLendBooks(),
                         .canBorrowBooks = theme->canBorrowBooks(),
                         .connectionValidationEnabled = theme->connectionValidationEnabled(),
                         .networkDiscoveryEnabled = theme->networkDiscoveryEnabled(),
                         .remoteReachableEnabled = theme->remoteReachableEnabled(),
                         .hubRegistered = ctx->hubDirectory().config().has_value()};
        deps.navigator = &ctx->shellNavigator();
        deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
        deps.locale = [theme] { return QLocale(theme->locale().languageCode()); };
        deps.now = [] { return QDateTime::currentDateTime(); };
        deps.loadPeerRequests = [api](bool silent) { return loadPeerRequestLists(api, silent); };
        HubDirectoryProvider* hub = &ctx->hubDirectory();
        deps.loadHubRequestIsbns = [hub] { return hub->borrowRequestIsbns(); };
        deps.requests.peers = peers.get();
        deps.requests.hub = hub;
        deps.requests.flashes = &ctx->flashes();
        deps.requests.pendingPeers = &ctx->pendingPeers();
        deps.requests.coversDir = [] { return LocalCoverResolver::coversDir(); };
        return new LoansScreen(loans_rules::LoansRoute::fromQuery(match.query), std::move(deps));
    });
}

}  // namespace loans_module
