/*
 * Registers the page for "/search/external" and, whenever the route is built, fills the screen's
 * dependencies from the application context. The screen receives pointers and callbacks instead of
 * the context itself, with the route's query already turned into typed inputs. A change to the
 * library leaves the screen through one callback, which passes it on to the refresh notifier, the
 * flash messages and the hub directory.
 */
#include "screens/external_search/external_search_module.h"

#include "backends/backends.h"
#include "backends/catalogue_backend.h"
#include "navigation/router.h"
#include "state/app_context.h"
#include "state/book_refresh_notifier.h"
#include "state/flash_message_provider.h"
#include "state/hub_directory_provider.h"
#include "state/theme_provider.h"
#include "screens/external_search/external_search_screen.h"
#include "screens/module_routes.h"
#include "services/translation_service.h"
#include "widgets/messages/celebration_overlays.h"
#include "widgets/messages/milestone_display.h"

namespace external_search_module {

void install(Router& router, AppContext& context) {
    AppContext* ctx = &context;
    auto build = [ctx](const RouteMatch& match) -> QWidget* {
        ExternalSearchScreen::Dependencies deps;
        deps.catalogue = &ctx->backends().catalogue();
        deps.navigator = &ctx->shellNavigator();
        const ThemeProvider* theme = &ctx->settings();
        deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
        // Both language lambdas read the settings anew at every call, so a language changed while
        // the page is open counts from the next call on.
        deps.readingLanguages = [theme] { return theme->userLanguages(); };
        deps.displayLanguage = [theme] { return theme->locale().languageCode(); };
        BookRefreshNotifier* refresh = &ctx->bookRefresh();
        FlashMessageProvider* flashes = &ctx->flashes();
        HubDirectoryProvider* hub = &ctx->hubDirectory();
        deps.booksChanged = [refresh, flashes, hub] {
            refresh->refresh();
            flashes->markHasBooks();
            hub->markCatalogDirty();
        };
        deps.plusOne = [](QWidget* context) { celebrations::showPlusOne(context); };
        // The hooks are given deps.translate, so the translator has to be assigned before this
        // line.
        deps.milestones = MilestoneHooks::over(ctx->backends().games(), deps.translate);
        return new ExternalSearchScreen(external_search_rules::routeInputs(match.query), std::move(deps));
    };
    module_routes::shell(router.table(), "/search/external", QStringLiteral("external_search_title"), {}, std::move(build));
}

}  // namespace external_search_module
