#include "screens/loans/loans_module.h"

#include <QJsonObject>

#include "backends/backends.h"
#include "navigation/router.h"
#include "platform/http_types.h"
#include "providers/app_context.h"
#include "providers/hub_directory_provider.h"
#include "providers/theme_provider.h"
#include "screens/loans/loans_screen.h"
#include "screens/module_routes.h"
#include "services/api_service.h"
#include "services/translation_service.h"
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

}  // namespace

void install(Router& router, AppContext& context) {
    AppContext* ctx = &context;
    module_routes::shell(router.table(), "/requests", QStringLiteral("loans_menu"), {}, [ctx](const RouteMatch& match) -> QWidget* {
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
        return new LoansScreen(loans_rules::LoansRoute::fromQuery(match.query), std::move(deps));
    });
}

}  // namespace loans_module
