#include "screens/shelves/shelves_module.h"

#include <memory>

#include "navigation/router.h"
#include "providers/app_context.h"
#include "providers/theme_provider.h"
#include "screens/library/library_screen.h"
#include "screens/quick_actions/quick_actions_sheet.h"
#include "screens/shelves/shelf_management_screen.h"
#include "screens/shelves/shelves_screen.h"
#include "services/translation_service.h"
#include "widgets/shell_navigator.h"

namespace shelves_module {

namespace {

class ShelvesRouterNavigator final : public ShellNavigator {
public:
    explicit ShelvesRouterNavigator(Router& router) : _router(router) {}
    QString location() const override { return _router.location(); }
    void go(const QString& location) override { _router.go(location); }
    QCoro::Task<QVariant> push(const QString& location, const QVariant& extra) override {
        return _router.push(location, extra);
    }
    bool canPop() const override { return _router.canPop(); }
    void pop(const QVariant& result) override { _router.pop(result); }

private:
    Router& _router;
};

ShelvesScreenDeps shelvesDeps(AppContext& context, ShellNavigator* navigator) {
    ShelvesScreenDeps deps;
    deps.tags = &context.tags();
    deps.ownership = &context.ownershipPreferences();
    deps.theme = &context.settings();
    deps.bookRefresh = &context.bookRefresh();
    deps.navigator = navigator;
    const ThemeProvider* theme = &context.settings();
    deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
    deps.quickActionsSheet =
        QuickActionsSheet::factory({.navigator = navigator, .tags = &context.tags(), .translate = deps.translate});
    return deps;
}

}  // namespace

void install(Router& router, AppContext& context) {
    auto navigator = std::make_shared<ShelvesRouterNavigator>(router);
    AppContext* ctx = &context;
    RouteTable& table = router.table();
    for (const char* pattern : {"/books", "/shelves"}) {
        const RouteDef* route = table.find(QLatin1String(pattern));
        if (!route || !route->builder) continue;
        RouteBuilder library = route->builder;
        table.setBuilder(QLatin1String(pattern), [library, ctx, navigator](const RouteMatch& match) -> QWidget* {
            QWidget* built = library(match);
            if (auto* screen = qobject_cast<LibraryScreen*>(built)) {
                screen->setShelvesBrowserFactory([ctx, navigator](RefreshTrigger* changes, QWidget* parent) -> QWidget* {
                    return new ShelvesScreen(shelvesDeps(*ctx, navigator.get()), changes, parent);
                });
            }
            return built;
        });
    }
    table.setBuilder(QStringLiteral("/shelves-management"), [ctx, navigator](const RouteMatch&) -> QWidget* {
        return new ShelfManagementScreen(shelvesDeps(*ctx, navigator.get()));
    });
}

}  // namespace shelves_module
