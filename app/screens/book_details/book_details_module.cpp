/*
 * Registers the page for a single book with the router and wires up what that page needs. The
 * builder passed to the router at the end takes the book from the route's extra if it can, fills a
 * fresh set of dependencies from the app context and returns a new screen. Many of those
 * dependencies are closures over pointers into the context, called long after install has
 * returned, so they rely on the context still being there.
 */
#include "screens/book_details/book_details_module.h"

#include <QDebug>
#include <QPixmapCache>

#include "backends/backend_error.h"
#include "backends/backends.h"
#include "backends/catalogue_backend.h"
#include "backends/lending_backend.h"
#include "backends/settings_backend.h"
#include "navigation/route_args.h"
#include "navigation/router.h"
#include "screens/module_routes.h"
#include "state/hub_directory_provider.h"
#include "state/theme_provider.h"
#include "state/app_context.h"
#include "screens/book_details/acquisition_link_sections.h"
#include "widgets/book_views/book_links_config_sheet.h"
#include "screens/book_details/acquisition_network_section.h"
#include "screens/book_details/book_details_screen.h"
#include "screens/book_details/borrow_provider_services.h"
#include "screens/book_details/favorite_toggle_button.h"
#include "screens/notes/book_reader_extras.h"
#include "screens/audiobooks/audio_section.h"
#include "state/audiobook_provider.h"
#include "services/translation_service.h"
#include "utils/errors.h"
#include "widgets/book_views/book_link_chips.h"
#include "widgets/book_views/wishlist_seeker_card.h"
#include "widgets/controls/network_image.h"
#include "widgets/book_views/ownership_status_flow.h"
#include "widgets/messages/celebration_overlays.h"
#include "widgets/messages/milestone_display.h"

namespace {

// Plain coroutines over pointers: a capturing coroutine lambda would read its captures from a
// closure that may be gone by the time it resumes.
// Where the mode keeps no search settings, the title search does without Google Books.
QCoro::Task<bool> googleBooksOn(SettingsBackend* settings) {
    // Carries the exception out of the handler so that it can be examined after the try block.
    // Only an unsupported operation becomes false; any other failure is rethrown and reaches
    // whoever awaits the task.
    std::exception_ptr failure;
    try {
        const SearchSettings read = co_await settings->getSearchSettings();
        co_return read.enabled(QStringLiteral("google_books"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!BackendError::isUnsupported(failure)) std::rethrow_exception(failure);
    co_return false;
}

}  // namespace

namespace book_details_module {

void install(Router& router, AppContext& context) {
    // The closures below copy these pointers. They run after install has returned, so they must
    // not refer to its local variables.
    AppContext* ctx = &context;
    ShellNavigator* nav = &context.shellNavigator();
    // Notes, the series frieze and the author links.
    BookReaderExtras* extras = &BookReaderExtras::of(router, context);
    auto details = [ctx, nav, extras](const RouteMatch& match) -> QWidget* {
        // Stays empty when the extra cannot be read. The id from the path is passed to the screen
        // in either case, so a bad extra does not stop the page from opening.
        std::optional<Book> book;
        try {
            book = route_args::bookFromExtra(match);
        } catch (...) {
            // An extra that is no book: the page loads the book by its id.
            qWarning().noquote() << QStringLiteral("Book details: unreadable book extra: ") + errorText(std::current_exception());
        }
        BookDetailsScreen::Dependencies deps;
        deps.catalogue = &ctx->backends().catalogue();
        deps.collections = &ctx->backends().collections();
        deps.lending = &ctx->backends().lending();
        deps.peers = &ctx->backends().peers();
        deps.peerRequests = &ctx->backends().peerRequests();
        deps.theme = &ctx->settings();
        deps.bookRefresh = &ctx->bookRefresh();
        deps.navigator = nav;
        // The same object as deps.theme, kept under its own name so that closures can capture it
        // after deps has been moved away.
        const ThemeProvider* theme = &ctx->settings();
        // The locale is passed as a function rather than as a string, so the lookup can ask for
        // the current one instead of being tied to the language at build time.
        deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
        deps.loadImage = network_image::load;
        // Removes the entry whose key is exactly this URL; a pixmap cached under any other key
        // stays.
        deps.evictImage = [](const QString& url) { QPixmapCache::remove(url); };
        HubDirectoryProvider* hub = &ctx->hubDirectory();
        // This callback marks the catalogue dirty and syncs, while markCatalogDirty below only
        // marks it. Swapping them changes when the hub hears of an edit.
        deps.catalogChanged = [hub] { hub->markCatalogDirtyAndSync(); };
        deps.actions.markCatalogDirty = [hub] { hub->markCatalogDirty(); };
        // Translate is copied into the closure because deps is moved into the screen at the end of
        // the builder. A book without an id gets no button, since the button is built from the id.
        deps.actions.favoriteButton = [ctx, translate = deps.translate](const Book& shown, QWidget* parent) -> QWidget* {
            if (!shown.id()) return nullptr;
            return new FavoriteToggleButton(ctx->favorites(), *shown.id(), translate, {}, parent);
        };
        deps.neighbours.wishlistSeekerCard = [ctx, translate = deps.translate](const Book& shown, QWidget* parent) -> QWidget* {
            return new WishlistSeekerCard(shown, ctx->backends().lending(), translate, parent);
        };
        deps.neighbours.acquisitionNetwork = [ctx, theme, translate = deps.translate](const Book& shown, QWidget* parent) -> QWidget* {
            // Each section gets its own services object, held by a shared pointer that is moved
            // into the section.
            auto services = std::make_shared<AppBorrowProviderServices>(ctx->backends().lending(), ctx->backends().peerRequests(), ctx->hubDirectory(),
                                                                        ContactMessageContext{translate, theme});
            return new AcquisitionNetworkSection(shown, ctx->backends().lending(), std::move(services), translate, parent);
        };
        deps.neighbours.acquisitionLinks = [ctx, translate = deps.translate](const Book& shown, QWidget* parent) -> QWidget* {
            return new AcquisitionLinkSections(shown, ctx->settings(), translate, parent);
        };
        // Here context is the widget the sheet is opened for, not the AppContext, which is reached
        // through ctx.
        deps.neighbours.configureBookLinks = [ctx, translate = deps.translate](QWidget* context) {
            openBookLinksConfigSheet(context, ctx->settings(), translate);
        };
        deps.neighbours.bookLinks = [ctx, translate = deps.translate](const Book& shown, QWidget* parent) -> QWidget* {
            auto* chips = new BookLinkChips(ctx->settings(), translate, parent);
            chips->setBook(shown);
            return chips;
        };
        // The settings backend, not the ctx->settings() object used for theme and locale above.
        // The closure is no coroutine: it passes the pointer on as an argument, so the running
        // task never reads the closure's captures.
        SettingsBackend* librarySettings = &ctx->backends().settings();
        deps.googleBooksEnabled = [librarySettings] { return googleBooksOn(librarySettings); };
        deps.neighbours.askOwnership = [ctx, translate = deps.translate](QWidget* context, const Book& shown,
                                                                         const QString& status) {
            return resolveOwnershipForStatusChange(context, shown, status,
                                                   {&ctx->ownershipPreferences(), &ctx->backends().catalogue(), translate, {}});
        };
        deps.neighbours.plusOne = [](QWidget* context, const QString& text) { celebrations::showPlusOne(context, text); };
        deps.neighbours.milestones = MilestoneHooks::over(ctx->backends().games(), deps.translate);
        // Fills entries of the same struct in place, so order counts: an entry set above can be
        // replaced here, and the audio entries below would replace anything set here.
        extras->fillNeighbours(deps.neighbours);
        AudioProvider* audio = &ctx->audio();
        deps.neighbours.audioSection = [audio, theme, translate = deps.translate](const Book& shown, QWidget* parent) -> QWidget* {
            // The id is dereferenced without a test, so this entry may only be called for a book
            // that has one. The favourite button, by contrast, checks for itself.
            AudioSection::Inputs in{*shown.id(), shown.title(), shown.author(), shown.language(), theme->userLanguages()};
            AudioSection::Dependencies sectionDeps{audio, translate, makeMediaPlayerBackend, {}};
            return new AudioSection(std::move(in), std::move(sectionDeps), parent);
        };
        deps.neighbours.metadataRefreshStarted = [audio](const QString& bookId) { audio->clearBookCache(bookId); };
        // Book and deps are moved, so this has to stay the last use of both; the closures above
        // already hold their own copies of translate.
        return new BookDetailsScreen(route_args::pathValue(match, QStringLiteral("id")), std::move(book), std::move(deps));
    };
    module_routes::shell(router.table(), "/books/:id", QStringLiteral("book_details_title"), {}, std::move(details));
}

}  // namespace book_details_module
