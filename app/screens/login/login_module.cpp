/*
 * Registers the login page and sends the user back to it when the server refuses a session. The
 * interceptor sees a failed request, refusesSession decides whether it counts, and the callback
 * spawns signOutToLogin, which logs out and then moves the router. The failed request still
 * reports its error to its caller.
 */
#include "screens/login/login_module.h"

#include <memory>

#include <QDebug>
#include <QPointer>

#include "backends/account_backend.h"
#include "backends/backends.h"
#include "navigation/router.h"
#include "state/app_context.h"
#include "screens/module_routes.h"
#include "state/theme_provider.h"
#include "screens/login/login_screen.h"
#include "services/api_service.h"
#include "services/auth_service.h"
#include "services/translation_service.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"

namespace login_module {

namespace {

const QString kLogin = QStringLiteral("/login");

// A prefix test, so a location with more behind it, such as "/login?x=1", counts as well.
bool showsLogin(const Router& router) { return router.location().startsWith(kLogin); }

// The refused token is forgotten first, so that the redirect keeps the user on the login screen.
QCoro::Task<> signOutToLogin(QPointer<Router> router) {
    // Shared by all calls: when several requests fail with 401 together, the first one signs out
    // and the others return here.
    static bool running = false;
    if (running || !router || showsLogin(*router)) co_return;
    running = true;
    qInfo().noquote() << QStringLiteral("🔒 Session refused by the server: signing in again");
    std::optional<QString> failure;
    try {
        AuthService auth;
        co_await auth.logout();
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // Reached after success and failure alike, since the catch takes everything; otherwise one
    // failed logout would block later ones.
    running = false;
    if (failure) qWarning().noquote() << QStringLiteral("Sign-out after a refused session failed: ") + *failure;
    // Tested again because the router may have gone, or reached the login page, during the await.
    if (router && !showsLogin(*router)) router->go(kLogin);
}

}  // namespace

// A 401 for the path "/api/books" gives true. A failure without a response, an absolute URL of
// another origin, or a path starting with "/api/auth/login" gives false.
bool SessionRefusedInterceptor::refusesSession(const HttpError& error) {
    const std::optional<HttpResponse>& reply = error.response();
    if (!reply || reply->statusCode != 401) return false;
    const HttpRequest& request = error.request();
    if (request.isAbsolute() && !sameOrigin(request.url(), QUrl(request.baseUrl))) return false;
    const QString path = request.isAbsolute() ? request.url().path() : request.path;
    return !path.startsWith(QLatin1String("/api/auth/login"));
}

QCoro::Task<HttpResponse> SessionRefusedInterceptor::onError(HttpError error, HttpClient&) {
    if (refusesSession(error) && _onRefused) _onRefused();
    throw error;
    // Not reached, but co_return makes this a coroutine, so the throw arrives through the task
    // when it is awaited.
    co_return HttpResponse{};
}

void install(Router& router, AppContext& context) {
    QPointer<Router> target(&router);
    ApiService& api = context.api();
    ApiService* client = &api;
    AccountBackend* account = &context.backends().account();
    AuthService* store = &context.auth();
    const ThemeProvider* theme = &context.settings();
    ShellNavigator* navigator = &context.shellNavigator();
    module_routes::fullWindow(router.table(), "/login", QStringLiteral("Log in"), [client, account, store, theme, navigator](const RouteMatch&) -> QWidget* {
        LoginScreen::Dependencies deps;
        deps.api = client;
        deps.account = account;
        deps.auth = store;
        deps.theme = theme;
        deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
        deps.navigator = navigator;
        return new LoginScreen(std::move(deps));
    });
    // Only a session a server handed out can be refused.
    if (!account->needsSignIn()) return;
    api.mainClient().addInterceptor(std::make_shared<SessionRefusedInterceptor>([target] {
        zone::spawn(signOutToLogin(target));
    }));
}

}  // namespace login_module
