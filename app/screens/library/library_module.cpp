/*
 * Registers the three library routes with one shared builder and one shared reuse hook. The
 * builder gathers services from the application context into the screen's dependencies, constructs
 * the screen, then hands it the factories for its shelves and collections tabs and the
 * quick-action services. The reuse hook gives a new route to the library screen already shown
 * instead of building another. The dependencies hold pointers and lambdas that reach into the
 * context, so it has to outlive the screens.
 */
#include "screens/library/library_module.h"

#include <memory>

#include <QPointer>

#include "backends/backends.h"
#include "backends/lending_backend.h"
#include "data/repositories/book_repository.h"
#include "data/repositories/collection_repository.h"
#include "data/repositories/tag_repository.h"
#include "models/collection.h"
#include "models/collection_book.h"
#include "navigation/router.h"
#include "platform/preferences_store.h"
#include "state/app_context.h"
#include "state/book_refresh_notifier.h"
#include "state/theme_provider.h"
#include "screens/library/book_list_data_source.h"
#include "screens/library/book_list_views.h"
#include "screens/bulk_shelving_services.h"
#include "screens/library/library_screen.h"
#include "screens/collections/collections_module.h"
#include "screens/invite/invite_module.h"
#include "screens/quick_actions/quick_actions_sheet.h"
#include "screens/shelves/shelves_module.h"
#include "screens/module_routes.h"
#include "services/api_service.h"
#include "services/sync_service.h"
#include "services/translation_service.h"
#include "utils/guarded_zone.h"
#include "widgets/book_views/bulk_shelving_flow.h"
#include "widgets/book_views/ownership_status_flow.h"

namespace library_module {

namespace {

// A repeated key keeps its last value: "tag=a&tag=b" gives the single entry tag = b.
QMap<QString, QString> libraryQueryMap(const QUrlQuery& query) {
    QMap<QString, QString> map;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) map.insert(key, value);
    return map;
}

LibraryScreen::Route libraryRoute(const RouteMatch& match) {
    return LibraryScreen::Route{.path = match.path, .query = libraryQueryMap(match.query)};
}

// The collections, then the book ids of each, one collection after the other.
QCoro::Task<CollectionMembers> loadCollectionMembers(CollectionRepository* collections, QPointer<QObject> alive) {
    // members[i] holds the book ids of collections[i]. A load cut short returns fewer member lists
    // than collections, so the length of one says nothing sure about the other.
    CollectionMembers out;
    out.collections = co_await collections->getCollections();
    for (const Collection& collection : out.collections) {
        // Tested after each wait and before the repository is used again: once the watched object
        // is gone, the raw repository pointer may be gone too.
        if (!alive) co_return out;
        const QString id = collection.id();
        const QList<CollectionBook> books = co_await collections->getCollectionBooks(id);
        QStringList ids;
        for (const CollectionBook& book : books) ids.append(book.bookId());
        out.members.append(ids);
    }
    co_return out;
}

// Gives one pair of ISBN and provider name for each entry, in the backend's order and without
// merging, so an ISBN listed for two providers appears twice. The backend pointer is not touched
// after the wait.
QCoro::Task<QList<std::pair<QString, QString>>> loadWishlistProviders(LendingBackend* lending) {
    QList<std::pair<QString, QString>> out;
    const QList<WishlistProvider> providers = co_await lending->getWishlistProviders();
    for (const WishlistProvider& p : providers) out.append({p.isbn, p.name});
    co_return out;
}

}  // namespace

void install(Router& router, AppContext& context) {
    // The lambdas below run after install has returned, so they copy this pointer; capturing
    // `context` by value would copy the context itself.
    AppContext* ctx = &context;
    // Shared by the three tabs' routes; the table, and so the source, outlives the screens.
    auto source = std::make_shared<BackendBookListDataSource>(context.backends().catalogue(), context.backends().profile());
    // Serves purely as a sign of life for loads still waiting when the router is destroyed.
    QPointer<QObject> alive(&router);
    // The list reloads on the refresh notifier by itself once it is among its dependencies.
    auto library = [ctx, source, alive](const RouteMatch& match) -> QWidget* {
        // This body runs for each screen built, including the sync request below. A tab or query
        // change accepted by keepLibrary does not come through here.
        ThemeProvider* theme = &ctx->settings();
        BookListScreen::Dependencies deps;
        deps.dataSource = source.get();
        deps.bookRefresh = &ctx->bookRefresh();
        deps.sortPrefs = &ctx->sortPreferences();
        deps.ownershipPrefs = &ctx->ownershipPreferences();
        deps.theme = theme;
        deps.navigator = &ctx->libraryNavigator();
        deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
        // Opening the list asks the peers to sync, where nobody else keeps up with them.
        zone::spawn(ctx->sync().syncAllPeersUnasked());
        // The capture takes its own copy of the translate function, because `deps` is local to the
        // builder and is moved into the screen.
        deps.resolveOwnershipForStatusChange = [ctx, translate = deps.translate](QWidget* parent, Book book, QString status) {
            return resolveOwnershipForStatusChange(parent, std::move(book), std::move(status),
                                                   {&ctx->ownershipPreferences(), &ctx->backends().catalogue(), translate, {}});
        };
        deps.preferences = &PreferencesStore::instance();
        const BookViewDeps viewDeps{.translate = deps.translate, .theme = theme, .favorites = &ctx->favorites()};
        deps.shelfFactory = book_list_views::shelfFactory(viewDeps);
        deps.viewFactory = book_list_views::viewFactory(viewDeps);
        deps.reorderBooks = [ctx](QStringList ids) { return ctx->books().reorderBooks(std::move(ids)); };
        deps.bulkShelve = [ctx, translate = deps.translate](QWidget* parent, QStringList ids,
                                                            std::optional<BulkShelvingSource> from) {
            return startBulkShelving(parent, std::move(ids), std::move(from), *ctx, translate);
        };
        deps.collectionMembers = [ctx, alive] { return loadCollectionMembers(&ctx->collections(), alive); };
        LendingBackend* lending = &ctx->backends().lending();
        deps.wishlistProviders = [lending] { return loadWishlistProviders(lending); };
        // Copied out before the move on the next line, after which deps.translate could no longer
        // be relied on.
        const TranslateFn translate = deps.translate;
        auto* screen = new LibraryScreen(libraryRoute(match), std::move(deps));
        screen->setShelvesBrowserFactory(shelves_module::browserFactory(*ctx));
        // During construction the screen had no collections factory, so a "/collections" route
        // opened on the books. This call adds the tab and then selects the route's tab again.
        screen->setCollectionsTabFactory(collections_module::listFactory(*ctx));
        screen->setQuickActionsServices({.navigator = &ctx->shellNavigator(),
                                         .catalogue = &ctx->backends().catalogue(),
                                         .translate = translate,
                                         .showInviteScreen = invite_module::inviteScreenOpener(*ctx)});
        return screen;
    };
    // Moving between the tabs, or to another query, hands the shown library screen the new route.
    auto keepLibrary = [](QWidget* screen, const RouteMatch& match) {
        auto* shown = qobject_cast<LibraryScreen*>(screen);
        // False declines the reuse: the page shown is not a library screen and cannot take the
        // route.
        if (!shown) return false;
        shown->setRoute(libraryRoute(match));
        return true;
    };
    RouteTable& table = router.table();
    // The three entries hold copies of the same builder and hook, and through them share one data
    // source. The hook has to be on all three for a move between tabs to keep the screen.
    table.add({.pattern = QStringLiteral("/books"), .inShell = true, .title = QStringLiteral("library"), .builder = library,
               .reuse = keepLibrary});
    table.add({.pattern = QStringLiteral("/shelves"), .inShell = true, .title = QStringLiteral("shelves"), .builder = library,
               .reuse = keepLibrary});
    table.add({.pattern = QStringLiteral("/collections"), .inShell = true, .title = QStringLiteral("collections"),
               .builder = library, .reuse = keepLibrary});
}

}  // namespace library_module
