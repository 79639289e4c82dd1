/*
 * Registers two routes whose builders create a tool page when the route is matched. Each builder
 * gathers its page's dependencies from the application context as pointers and small functions,
 * then ties the page to the theme so that a change of appearance draws it again. The duplicates
 * page gets the whole window, the completeness page sits in the shell.
 */
#include "screens/catalogue_tools/catalogue_tools_module.h"

#include <QTimer>

#include "backends/backends.h"
#include "backends/backup_backend.h"
#include "navigation/router.h"
#include "state/app_context.h"
#include "state/duplicate_books_provider.h"
#include "state/metadata_fill_provider.h"
#include "state/theme_provider.h"
#include "screens/catalogue_tools/duplicate_books_screen.h"
#include "screens/catalogue_tools/metadata_fill_screen.h"
#include "screens/module_routes.h"
#include "services/translation_service.h"
#include "utils/guarded_zone.h"
#include "widgets/import/import_actions.h"
#include "widgets/shell/shell_navigator.h"

namespace catalogue_tools_module {

namespace {

// The pages draw in the theme's colours: a new look rebuilds them once it is in place.
void followLook(ThemeProvider& settings, QWidget* page, std::function<void()> rebuild) {
    // The page is the context of both the connection and the timer, so a page deleted before the
    // timer fires is not rebuilt.
    QObject::connect(&settings, &ThemeProvider::changed, page, [page, rebuild](ThemeProvider::Settings what) {
        if (what & ThemeProvider::Setting::Appearance) QTimer::singleShot(0, page, rebuild);
    });
}

}  // namespace

void install(Router& router, AppContext& context) {
    RouteTable& table = router.table();
    // The builders run after install has returned, so they hold this pointer by value.
    AppContext* ctx = &context;
    auto duplicates = [ctx](const RouteMatch&) -> QWidget* {
        DuplicateBooksScreen::Dependencies deps;
        deps.backup = &ctx->backends().backup();
        deps.navigator = &ctx->shellNavigator();
        const ThemeProvider* theme = &ctx->settings();
        // The lookup gets a function instead of a locale, so the language is not fixed when the
        // page is built.
        deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
        auto* screen = new DuplicateBooksScreen(std::move(deps));
        // No data has changed here: the provider's signal is raised just to make its listeners
        // draw again.
        followLook(ctx->settings(), screen, [screen] { emit screen->provider().changed(); });
        return screen;
    };
    module_routes::fullWindow(table, "/duplicate-books", QStringLiteral("Duplicate books"), std::move(duplicates));

    auto completeness = [ctx](const RouteMatch&) -> QWidget* {
        MetadataFillScreen::Dependencies deps;
        const ThemeProvider* theme = &ctx->settings();
        deps.lists.fill = &ctx->metadataFill();
        deps.lists.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
        ShellNavigator* navigator = &ctx->shellNavigator();
        deps.navigator = navigator;
        // The id is taken by value, so the coroutine keeps its own copy across the wait.
        deps.lists.openBook = [navigator](QString bookId) -> QCoro::Task<> {
            const QString location = QStringLiteral("/books/") + bookId;
            co_await navigator->push(location);
        };
        deps.userLanguages = [theme] { return theme->userLanguages(); };
        deps.completeFromFile = [imports = ImportActions::servicesOf(*ctx)](QWidget* where) {
            zone::spawn(ImportActions::completeFromFile(where, imports));
        };
        auto* screen = new MetadataFillScreen(std::move(deps));
        followLook(ctx->settings(), screen, [screen] { screen->rebuildNow(); });
        return screen;
    };
    module_routes::shell(table, "/library-completeness", QStringLiteral("completeness_title"), {}, std::move(completeness));
}

}  // namespace catalogue_tools_module
