#include "screens/book_details/book_details_module.h"

#include <QDebug>
#include <QPixmapCache>

#include "corewire/records/core_cover_metadata.h"
#include "backends/backends.h"
#include "navigation/route_args.h"
#include "navigation/router.h"
#include "screens/module_routes.h"
#include "providers/hub_directory_provider.h"
#include "providers/theme_provider.h"
#include "providers/app_context.h"
#include "screens/book_details/acquisition_network_section.h"
#include "screens/book_details/book_details_screen.h"
#include "screens/book_details/borrow_provider_services.h"
#include "screens/book_details/favorite_toggle_button.h"
#include "screens/notes/book_reader_extras.h"
#include "services/ffi_service.h"
#include "services/translation_service.h"
#include "utils/errors.h"
#include "widgets/book_views/book_link_chips.h"
#include "widgets/book_views/wishlist_seeker_card.h"
#include "widgets/controls/network_image.h"
#include "widgets/book_views/ownership_status_flow.h"

namespace book_details_module {

void install(Router& router, AppContext& context) {
    AppContext* ctx = &context;
    ShellNavigator* nav = &context.shellNavigator();
    // Notes, the series frieze and the author links.
    BookReaderExtras* extras = &BookReaderExtras::of(router, context);
    auto details = [ctx, nav, extras](const RouteMatch& match) -> QWidget* {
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
        deps.lending = &ctx->backends().lending();
        deps.theme = &ctx->settings();
        deps.bookRefresh = &ctx->bookRefresh();
        deps.navigator = nav;
        const ThemeProvider* theme = &ctx->settings();
        deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
        deps.loadImage = network_image::load;
        deps.evictImage = [](const QString& url) { QPixmapCache::remove(url); };
        HubDirectoryProvider* hub = &ctx->hubDirectory();
        deps.catalogChanged = [hub] { hub->markCatalogDirtyAndSync(); };
        deps.actions.markCatalogDirty = [hub] { hub->markCatalogDirty(); };
        deps.actions.favoriteButton = [ctx, translate = deps.translate](const Book& shown, QWidget* parent) -> QWidget* {
            if (!shown.id()) return nullptr;
            return new FavoriteToggleButton(ctx->favorites(), *shown.id(), translate, {}, parent);
        };
        deps.neighbours.wishlistSeekerCard = [ctx, translate = deps.translate](const Book& shown, QWidget* parent) -> QWidget* {
            return new WishlistSeekerCard(shown, ctx->backends().lending(), ctx->api(), translate, parent);
        };
        deps.neighbours.acquisitionNetwork = [ctx, theme, translate = deps.translate](const Book& shown, QWidget* parent) -> QWidget* {
            auto services = std::make_shared<AppBorrowProviderServices>(ctx->api(), ctx->hubDirectory(),
                                                                        ContactMessageContext{translate, theme});
            return new AcquisitionNetworkSection(shown, ctx->backends().lending(), std::move(services), translate, parent);
        };
        deps.neighbours.bookLinks = [ctx, translate = deps.translate](const Book& shown, QWidget* parent) -> QWidget* {
            auto* chips = new BookLinkChips(ctx->settings(), translate, parent);
            chips->setBook(shown);
            return chips;
        };
        if (FfiService::instance().initialized()) {
            deps.loanSettings = [] { return FfiService::instance().getLoanSettings(); };
            deps.bookLoanDuration = [](QString id) { return FfiService::instance().getBookLoanDuration(id); };
            deps.removeFromWishlist = [](QString id) -> QCoro::Task<> {
                co_await FfiService::instance().removeBookFromWishlist(id);
            };
            deps.googleBooksEnabled = []() -> QCoro::Task<bool> {
                const corewire::CoreSearchSettings settings = co_await FfiService::instance().getSearchSettings();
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
        extras->fillNeighbours(deps.neighbours);
        return new BookDetailsScreen(route_args::pathValue(match, QStringLiteral("id")), std::move(book), std::move(deps));
    };
    module_routes::shell(router.table(), "/books/:id", QStringLiteral("book_details_title"), {}, std::move(details));
}

}  // namespace book_details_module
