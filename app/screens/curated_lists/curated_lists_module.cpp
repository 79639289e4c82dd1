/*
 * Wires the curated lists into the app: a route that builds the catalogue page, and the import
 * dialog's services drawn from the app context. The same services serve the page and a direct
 * offer of one list.
 */
#include "screens/curated_lists/curated_lists_module.h"

#include "backends/backends.h"
#include "navigation/router.h"
#include "screens/curated_lists/import_curated_list_screen.h"
#include "screens/module_routes.h"
#include "services/translation_service.h"
#include "state/app_context.h"
#include "state/book_refresh_notifier.h"
#include "state/theme_provider.h"
#include "utils/guarded_zone.h"

namespace curated_lists_module {

CuratedImportDialog::Services importServices(AppContext& context) {
    CuratedImportDialog::Services s;
    s.catalogue = &context.backends().catalogue();
    s.collections = &context.backends().collections();
    s.settings = &context.settings();
    s.bookRefresh = &context.bookRefresh();
    const ThemeProvider* theme = &context.settings();
    // The lookup gets a function that reads the theme provider's locale, not a locale fixed here,
    // so the provider has to outlive the services.
    s.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
    return s;
}

namespace {

// List and services are taken by value because they must live in the coroutine until the dialog
// ends; the book count is dropped.
QCoro::Task<> runImport(QWidget* context, CuratedList list, CuratedImportDialog::Services services) {
    co_await CuratedImportDialog::show(context, std::move(list), std::move(services));
}

}  // namespace

void offerImport(QWidget* context, CuratedList list, CuratedImportDialog::Services services) {
    zone::spawn(runImport(context, std::move(list), std::move(services)));
}

void install(Router& router, AppContext& context) {
    AppContext* ctx = &context;
    auto page = [ctx](const RouteMatch&) -> QWidget* {
        // Dependencies are gathered afresh for each page built.
        ImportCuratedListScreen::Dependencies deps;
        deps.import = importServices(*ctx);
        deps.lending = &ctx->backends().lending();
        return new ImportCuratedListScreen(std::move(deps));
    };
    module_routes::shell(router.table(), "/curated-lists", QStringLiteral("explore_collections"), {}, std::move(page));
}

}  // namespace curated_lists_module
