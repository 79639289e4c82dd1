/*
 * Builds the collections tab of the library screen and the page of a single collection, and wires
 * both to the services of the app context. Each entry point hands out a closure that keeps only
 * the context pointer, so the services are fetched when a widget is built, not when the tab or
 * route is registered. Every widget gets its own dependency struct, filled first and then moved
 * into the constructor. Both screens share the context's book refresh notifier and the same way of
 * forgetting a dismissed curated list.
 */
#include "screens/collections/collections_module.h"

#include <QDebug>

#include "backends/backends.h"
#include "data/repositories/collection_repository.h"
#include "data/repositories/loan_repository.h"
#include "data/repositories/tag_repository.h"
#include "models/collection.h"
#include "models/loan.h"
#include "models/tag.h"
#include "navigation/route_args.h"
#include "navigation/router.h"
#include "state/app_context.h"
#include "state/book_refresh_notifier.h"
#include "state/theme_provider.h"
#include "screens/bulk_shelving_services.h"
#include "screens/collections/collection_detail_screen.h"
#include "screens/collections/collection_list_screen.h"
#include "screens/collections/recommendation_teaser_source.h"
#include "screens/curated_lists/curated_lists_module.h"
#include "screens/module_routes.h"
#include "state/recommendation_provider.h"
#include "utils/guarded_zone.h"
#include "widgets/recommendations/recommendation_display.h"
#include "services/translation_service.h"
#include "utils/errors.h"
#include "widgets/book_views/bulk_shelving_flow.h"

namespace collections_module {

namespace {

// The curated list of a deleted collection may be suggested again; the provider hides nothing
// more and writes the store (a store that cannot be written only leaves it dismissed, logged).
std::function<void(const Collection&)> forgetDismissalThrough(AppContext* ctx) {
    // The returned function only starts the task and comes back at once; the provider is looked up
    // at each call.
    return [ctx](const Collection& collection) {
        zone::spawn(recommendation_display::forgetCuratedListDismissal(ctx->recommendations(), collection));
    };
}

}  // namespace

LibraryScreen::CollectionsTabFactory listFactory(AppContext& context) {
    AppContext* ctx = &context;
    return [ctx](QWidget* parent) -> QWidget* {
        CollectionListScreen::Dependencies deps;
        deps.collections = &ctx->backends().collections();
        deps.bookRefresh = &ctx->bookRefresh();
        deps.theme = &ctx->settings();
        const ThemeProvider* theme = &ctx->settings();
        // The locale goes in as a function rather than a value, so the lookup can ask for the
        // language in force instead of the one at build time.
        deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
        deps.forgetCuratedListDismissal = forgetDismissalThrough(ctx);
        // Made without a parent because the screen does not exist yet. It copies deps.translate,
        // so it has to come before deps is moved away.
        auto* curated = new RecommendationTeaserSource({.provider = &ctx->recommendations(),
                                                        .bookRefresh = &ctx->bookRefresh(),
                                                        .settings = &ctx->settings(),
                                                        .translate = deps.translate});
        CuratedImportDialog::Services import = curated_lists_module::importServices(*ctx);
        // Captures the services by value, since the local is gone once the factory returns while
        // the import can be asked for much later.
        curated->setImportList([import](QWidget* context, const CuratedList& list) {
            curated_lists_module::offerImport(context, list, import);
        });
        deps.curated = curated;
        auto* screen = new CollectionListScreen(std::move(deps), parent);
        // The screen takes ownership here. As a QObject child the source is deleted only after the
        // screen's own destructor body and members are done, so the raw pointer in the
        // dependencies stays valid until then.
        curated->setParent(screen);
        return screen;
    };
}

void install(Router& router, AppContext& context) {
    AppContext* ctx = &context;
    // Reached from a tile, a link or a retry alike: without the record the page goes by the id.
    auto page = [ctx](const RouteMatch& match) -> QWidget* {
        std::optional<Collection> collection;
        // The cast from the raw variant data is valid only for exactly this type, hence the check
        // first; any other extra, or none, leaves the record empty.
        if (match.extra.metaType() == QMetaType::fromType<Collection>()) collection = *static_cast<const Collection*>(match.extra.constData());
        CollectionDetailScreen::Dependencies deps;
        deps.collections = &ctx->backends().collections();
        deps.catalogue = &ctx->backends().catalogue();
        deps.bookRefresh = &ctx->bookRefresh();
        deps.theme = &ctx->settings();
        const ThemeProvider* theme = &ctx->settings();
        deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
        LoanRepository* loans = &ctx->loans();
        // This lambda is a coroutine, and its captures live in the closure, not in the coroutine's
        // frame. `loans` is therefore read only before the wait; afterwards the code uses locals
        // alone.
        deps.copiesOnLoan = [loans]() -> QCoro::Task<QSet<QString>> {
            const std::optional<QString> active = QStringLiteral("active");
            const QList<Loan> running = co_await loans->getLoans(active);
            QSet<QString> ids;
            for (const Loan& loan : running) {
                // Keeps running loans only, each copy once: two active loans of copy "a" and a
                // returned one of "b" give just "a".
                if (loan.status() == QLatin1String("active")) ids.insert(loan.copyId());
            }
            co_return ids;
        };
        // A copy of its own for the closure below, which outlives the local deps.
        TranslateFn translate = deps.translate;
        deps.fileOnShelves = [ctx, translate](QWidget* screen, QStringList ids, BulkShelvingSource source) {
            return startBulkShelving(screen, std::move(ids), std::optional<BulkShelvingSource>(std::move(source)), *ctx, translate);
        };
        deps.forgetCuratedListDismissal = forgetDismissalThrough(ctx);
        return new CollectionDetailScreen(route_args::pathValue(match, QStringLiteral("id")), std::move(collection), std::move(deps));
    };
    module_routes::shell(router.table(), "/collections/:id", QStringLiteral("collection_title"), {}, std::move(page));
}

}  // namespace collections_module
