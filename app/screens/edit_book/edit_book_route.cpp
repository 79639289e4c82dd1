/*
 * Builds the edit-book page each time the router matches its path and wires it to the application.
 * The builder gathers repositories, settings and callbacks from the context into one Dependencies
 * value, turns a failed ISBN lookup into an empty result, and moves the book and the dependencies
 * into the new screen.
 */
#include "screens/edit_book/edit_book_route.h"

#include <QLocale>

#include "backends/backends.h"
#include "backends/catalogue_backend.h"
#include "navigation/route_args.h"
#include "navigation/router.h"
#include "providers/hub_directory_provider.h"
#include "providers/theme_provider.h"
#include "root/app_context.h"
#include "screens/edit_book/edit_book_screen.h"
#include "services/api_service.h"
#include "services/translation_service.h"
#include "widgets/book_form/book_selectors.h"

namespace edit_book_route {

void install(Router& router, AppContext& context, ShellNavigator& navigator) {
    AppContext* ctx = &context;
    ShellNavigator* nav = &navigator;
    router.table().setBuilder(QStringLiteral("/books/:id/edit"), [ctx, nav](const RouteMatch& match) -> QWidget* {
        Book book = route_args::requiredBookForEdit(match);
        EditBookScreen::Dependencies deps;
        deps.books = &ctx->books();
        deps.copies = &ctx->copies();
        deps.collections = &ctx->collections();
        deps.theme = &ctx->settings();
        deps.bookRefresh = &ctx->bookRefresh();
        deps.navigator = nav;
        const ThemeProvider* theme = &ctx->settings();
        deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
        CatalogueBackend* catalogue = &ctx->backends().catalogue();
        // The captures live in the closure, not in the coroutine's frame, so both are read before
        // the await; isbn is taken by value and stays in the frame.
        deps.lookupBook = [catalogue, theme](QString isbn) -> QCoro::Task<std::optional<QJsonObject>> {
            const QString lang = QLocale::languageToCode(QLocale(theme->locale().languageCode()).language());
            const IsbnLookup found = co_await catalogue->lookupBook(isbn, lang);
            if (!found.found()) co_return std::nullopt;
            co_return found.details;
        };
        // The cast assigns only the FormSeams part of the neighbours, so markCatalogDirty has to
        // be set separately below.
        static_cast<book_selectors::FormSeams&>(deps.neighbours) = book_selectors::formSeams(
            ctx->tags(), ctx->collections(), deps.translate, TranslationService::lookupByLocale());
        HubDirectoryProvider* hub = &ctx->hubDirectory();
        deps.neighbours.markCatalogDirty = [hub] { hub->markCatalogDirtyAndSync(); };
        return new EditBookScreen(std::move(book), std::move(deps));
    });
}

}  // namespace edit_book_route
