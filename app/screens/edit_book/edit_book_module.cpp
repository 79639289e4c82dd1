/*
 * Registers the page that edits a book at "/books/:id/edit" and wires its screen to the
 * application's backends and settings. One builder turns a book into a finished screen, and both
 * ways in share it: a book handed over with the navigation is used at once, while an address alone
 * first loads the book by its id behind a deferred page.
 */
#include "screens/edit_book/edit_book_module.h"

#include <QLocale>

#include "backends/backends.h"
#include "backends/catalogue_backend.h"
#include "navigation/route_args.h"
#include "navigation/router.h"
#include "screens/module_routes.h"
#include "state/hub_directory_provider.h"
#include "state/theme_provider.h"
#include "state/app_context.h"
#include "screens/edit_book/edit_book_screen.h"
#include "services/api_service.h"
#include "services/translation_service.h"
#include "widgets/book_form/book_selectors.h"
#include "widgets/controls/deferred_page.h"
#include "widgets/messages/milestone_display.h"

namespace edit_book_module {

// The lambdas keep plain pointers into the context and run whenever the route is opened, so the
// context must outlive the routes registered here.
void install(Router& router, AppContext& context) {
    AppContext* ctx = &context;
    ShellNavigator* nav = &context.shellNavigator();
    auto build = [ctx, nav](Book book) -> QWidget* {
        EditBookScreen::Dependencies deps;
        deps.catalogue = &ctx->backends().catalogue();
        deps.collections = &ctx->backends().collections();
        deps.theme = &ctx->settings();
        deps.bookRefresh = &ctx->bookRefresh();
        deps.navigator = nav;
        const ThemeProvider* theme = &ctx->settings();
        deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
        CatalogueBackend* catalogue = &ctx->backends().catalogue();
        // The captures are read only before the suspension; afterwards the coroutine touches
        // nothing but its own locals. A lookup without a match becomes nullopt, not empty details.
        deps.lookupBook = [catalogue, theme](QString isbn) -> QCoro::Task<std::optional<QJsonObject>> {
            const QString lang = QLocale::languageToCode(QLocale(theme->locale().languageCode()).language());
            const IsbnLookup found = co_await catalogue->lookupBook(isbn, lang);
            if (!found.found()) co_return std::nullopt;
            co_return found.details;
        };
        // Replaces only the FormSeams part of neighbours; the assignments after it then can't be
        // overwritten. deps.translate must already be set, as it is passed on here.
        static_cast<book_selectors::FormSeams&>(deps.neighbours) = book_selectors::formSeams(
            ctx->backends().catalogue(), ctx->backends().collections(), deps.translate, TranslationService::lookupByLocale());
        HubDirectoryProvider* hub = &ctx->hubDirectory();
        deps.neighbours.markCatalogDirty = [hub] { hub->markCatalogDirtyAndSync(); };
        deps.neighbours.milestones = MilestoneHooks::over(ctx->backends().games(), deps.translate);
        return new EditBookScreen(std::move(book), std::move(deps));
    };
    auto editBook = [ctx, build](const RouteMatch& match) -> QWidget* {
        if (std::optional<Book> book = route_args::bookFromExtra(match)) return build(std::move(*book));
        // Opened by its address alone (a link, a retry): the book is loaded by the id in the path.
        const QString id = match.param(QStringLiteral("id")).value_or(QString());
        CatalogueBackend* catalogue = &ctx->backends().catalogue();
        return new DeferredPage([catalogue, id, build]() -> QCoro::Task<QWidget*> {
            // Copied into the frame: the page holding this function may close during the load.
            const QString bookId = id;
            CatalogueBackend* books = catalogue;
            const auto makeScreen = build;
            // If the load throws, the exception leaves through the task to the deferred page and
            // no edit screen is built.
            Book stored = co_await books->getBook(bookId);
            co_return makeScreen(std::move(stored));
        });
    };
    module_routes::shell(router.table(), "/books/:id/edit", QStringLiteral("edit_book_title"), {}, std::move(editBook));
}

}  // namespace edit_book_module
