#include "screens/notifications/notifications_module.h"

#include <QJsonObject>

#include "navigation/router.h"
#include "platform/http_types.h"
#include "providers/app_context.h"
#include "providers/theme_provider.h"
#include "screens/module_routes.h"
#include "screens/notifications/notifications_screen.h"
#include "services/api_service.h"
#include "services/translation_service.h"

namespace notifications_module {

void install(Router& router, AppContext& context) {
    AppContext* ctx = &context;
    module_routes::shell(router.table(), "/notifications", QStringLiteral("notifications_title"), {},
                         [ctx](const RouteMatch&) -> QWidget* {
                             ThemeProvider* settings = &ctx->settings();
                             NotificationsScreen::Dependencies deps;
                             deps.notifications = &ctx->notifications();
                             deps.settings = settings;
                             deps.navigator = &ctx->shellNavigator();
                             deps.translate = TranslationService::lookupFor([settings] { return settings->locale(); });
                             ApiService* api = &ctx->api();
                             deps.peers = [api]() -> QCoro::Task<QJsonArray> {
                                 const HttpResponse reply = co_await api->getPeers();
                                 if (!reply.body || !reply.body->isObject()) co_return QJsonArray();
                                 co_return reply.body->toObject().value(QStringLiteral("data")).toArray();
                             };
                             return new NotificationsScreen(std::move(deps));
                         });
}

}  // namespace notifications_module
