/*
 * Registers the page builders for "/books/:id" and "/books/:id/copies" with the router. Whenever a
 * builder runs, it fills a fresh Dependencies struct from the AppContext and moves it into a new
 * screen. Features owned by other parts of the application, such as favourites, the catalogue push
 * and the ownership question, go in as small callbacks, so the page need not know their providers.
 * The callbacks that use the FFI service are filled in only when that service is initialised as
 * the page is built.
 */
#include "screens/book_details/book_details_route.h"

#include <QDebug>
#include <QPixmapCache>

#include "corewire/records/core_cover_metadata.h"
#include "backends/backends.h"
#include "navigation/route_args.h"
#include "navigation/router.h"
#include "providers/hub_directory_provider.h"
#include "providers/theme_provider.h"
#include "providers/app_context.h"
#include "screens/book_details/book_details_screen.h"
#include "screens/book_details/favorite_toggle_button.h"
#include "screens/copies/book_copies_screen.h"
#include "screens/notes/book_reader_extras.h"
#include "services/ffi_service.h"
#include "services/translation_service.h"
#include "utils/errors.h"
#include "widgets/book_link_chips.h"
#include "widgets/network_image.h"
#include "widgets/ownership_status_flow.h"

namespace book_details_route {

void install(Router& router, AppContext& context, ShellNavigator& navigator) {
    AppContext* ctx = &context;
    // The builders run long after this function has returned, so they capture plain pointers by
    // value. That is why the objects behind them must outlive the pages.
    ShellNavigator* nav = &navigator;
    // Notes, the series frieze, the author links and the routes of the notes and author pages.
    BookReaderExtras* extras = BookReaderExtras::install(router, context, navigator);
    router.table().setBuilder(QStringLiteral("/books/:id"), [ctx, nav, extras](const RouteMatch& match) -> QWidget* {
        std::optional<Book> book;
        try {
            book = route_args::bookFromExtra(match);
        } catch (...) {
            // An extra that is no book: the page loads the book by its id.
            qWarning().noquote() << QStringLiteral("Book details: unreadable book extra: ") + errorText(std::current_exception());
        }
        BookDetailsScreen::Dependencies deps;
        deps.books = &ctx->books();
        deps.copies = &ctx->copies();
        deps.collections = &ctx->collections();
        deps.loans = &ctx->loans();
        deps.contacts = &ctx->contacts();
        deps.api = &ctx->api();
        deps.catalogue = &ctx->backends().catalogue();
        deps.theme = &ctx->settings();
        deps.bookRefresh = &ctx->bookRefresh();
        deps.navigator = nav;
        const ThemeProvider* theme = &ctx->settings();
        // The lookup gets a function that reads the locale, not a locale fixed at this point. The
        // theme provider therefore has to stay alive as long as the lookup is used.
        deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
        deps.loadImage = network_image::load;
        // Works only for pixmaps cached under the URL itself as key; removing a key that is not in
        // the cache does nothing.
        deps.evictImage = [](const QString& url) { QPixmapCache::remove(url); };
        HubDirectoryProvider* hub = &ctx->hubDirectory();
        deps.catalogChanged = [hub] { hub->markCatalogDirtyAndSync(); };
        // Only marks the catalogue, whereas catalogChanged above also starts the sync.
        deps.actions.markCatalogDirty = [hub] { hub->markCatalogDirty(); };
        deps.actions.favoriteButton = [ctx, translate = deps.translate](const Book& shown, QWidget* parent) -> QWidget* {
            // The toggle is built from the id, so a book without one gets no button, and the
            // caller must accept a null widget.
            if (!shown.id()) return nullptr;
            return new FavoriteToggleButton(ctx->favorites(), *shown.id(), translate, {}, parent);
        };
        deps.neighbours.bookLinks = [ctx, translate = deps.translate](const Book& shown, QWidget* parent) -> QWidget* {
            auto* chips = new BookLinkChips(ctx->settings(), translate, parent);
            chips->setBook(shown);
            return chips;
        };
        // Checked once per page: without the service these members stay unset, and a page already
        // open does not gain them if the service starts later.
        if (FfiService::instance().initialized()) {
            deps.loanSettings = [] { return FfiService::instance().getLoanSettings(); };
            deps.bookLoanDuration = [](QString id) { return FfiService::instance().getBookLoanDuration(id); };
            // The id is taken by value because the coroutine still needs it after its caller has
            // returned.
            deps.removeFromWishlist = [](QString id) -> QCoro::Task<> {
                co_await FfiService::instance().removeBookFromWishlist(id);
            };
            deps.googleBooksEnabled = []() -> QCoro::Task<bool> {
                const corewire::CoreSearchSettings settings = co_await FfiService::instance().getSearchSettings();
                // The lookup yields a pointer, null when the preference was never stored. Both a
                // missing entry and a stored false therefore answer false.
                const bool* on = settings.fallbackPreferences.find("google_books");
                co_return on && *on;
            };
            deps.actions.effectiveLoanDuration = [](QString id) { return FfiService::instance().getEffectiveLoanDuration(id); };
            deps.actions.setBookLoanDuration = [](QString id, std::optional<int> days) {
                return FfiService::instance().setBookLoanDuration(id, days);
            };
        }
        deps.neighbours.askOwnership = [ctx, translate = deps.translate](QWidget* context, const Book& shown,
                                                                         const QString& status) {
            return resolveOwnershipForStatusChange(context, shown, status,
                                                   {&ctx->ownershipPreferences(), &ctx->copies(), translate, {}});
        };
        // Has to come before the return below, which moves deps away.
        extras->fillNeighbours(deps.neighbours);
        // The id goes in beside the optional book, so the page can load even when the route
        // carried no usable book.
        return new BookDetailsScreen(route_args::pathValue(match, QStringLiteral("id")), std::move(book), std::move(deps));
    });
    router.table().setBuilder(QStringLiteral("/books/:id/copies"), [ctx, nav](const RouteMatch& match) -> QWidget* {
        BookCopiesScreen::Dependencies deps;
        deps.copies = &ctx->copies();
        deps.theme = &ctx->settings();
        deps.navigator = nav;
        const ThemeProvider* theme = &ctx->settings();
        deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
        return new BookCopiesScreen(route_args::pathValue(match, QStringLiteral("id")), route_args::bookCopiesTitle(match),
                                    std::move(deps));
    });
}

}  // namespace book_details_route
