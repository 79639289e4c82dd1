/*
 * Builds a context, a router and both navigators for one test, then has AppRoot register the
 * modules' routes in the router's table. Afterwards the builders of the listed routes are replaced
 * by placeholders that carry each route's own title. The order matters: the navigators need the
 * router, the context is given the navigators before the modules are installed, and the
 * replacement needs routes that are already in the table.
 */
#include "app_route_table.h"

#include "backends/backends.h"
#include "navigation/router.h"
#include "platform/preferences_store.h"
#include "state/app_context.h"
#include "state/theme_provider.h"
#include "root/app_root.h"
#include "root/router_navigators.h"
#include "screens/module_routes.h"

namespace test_support {

namespace {

// The routes whose screens load over the context: their plain pages instead.
constexpr const char* kLoadingScreens[] = {"/login",          "/books",           "/shelves",          "/books/add",
                                           "/books/:id",      "/books/:id/edit",  "/books/:id/notes",  "/books/:id/copies",
                                           "/authors/:name",  "/collections/:id", "/shelves-management", "/contacts",
                                           "/contacts/add",   "/contacts/:id",    "/network/contact/:id", "/settings",
                                           "/directory/:nodeId", "/peer-view", "/peers/:id/details"};

}  // namespace

AppRouteTable::AppRouteTable() {
    auto settings = std::make_unique<ThemeProvider>(PreferencesStore::instance());
    settings->loadSettings();
    // The settings are loaded before this point because ownership moves into the context here.
    _context = std::make_unique<AppContext>(AppContext::Inputs{
        .settings = std::move(settings),
        .backends = Backends::create({.environment = {{QStringLiteral("API_BASE_URL"), QStringLiteral("http://127.0.0.1:9")}}})});
    _router = std::make_unique<Router>(RouteTable());
    _shell = std::make_unique<RouterShellNavigator>(*_router);
    _library = std::make_unique<RouterLibraryNavigator>(*_router);
    // Only bare pointers are handed over; this object keeps ownership of both navigators.
    _context->setNavigation({.shell = _shell.get(), .library = _library.get()});
    AppRoot::installModules(*_router, *_context);
    RouteTable& table = _router->table();
    for (const char* pattern : kLoadingScreens) {
        const RouteDef* route = table.find(QLatin1String(pattern));
        // A listed pattern that is not in the table gives null and is skipped.
        if (route) table.setBuilder(route->pattern, module_routes::placeholder(route->title));
    }
}

AppRouteTable::~AppRouteTable() {
    // The pages go before the holders they were built over.
    _router.reset();
}

ThemeProvider& AppRouteTable::settings() { return _context->settings(); }

}  // namespace test_support
