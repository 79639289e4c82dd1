/*
 * Puts the "/books/add" page into the router and ties it to the application's services. The route
 * table gets a builder; each match turns the route's arguments into the screen's inputs, gathers
 * borrowed pointers and callbacks from the context and builds a fresh AddBookScreen from them. The
 * callbacks adapt the services to what the screen expects, for instance by turning a failed lookup
 * result into an exception.
 */
#include "screens/add_book/add_book_module.h"

#include <QLocale>

#include "backends/backends.h"
#include "backends/backend_error.h"
#include "backends/catalogue_backend.h"
#include "navigation/route_args.h"
#include "navigation/router.h"
#include "screens/module_routes.h"
#include "state/theme_provider.h"
#include "state/hub_directory_provider.h"
#include "state/app_context.h"
#include "widgets/book_form/book_selectors.h"
#include "widgets/book_views/edition_picker_sheet.h"
#include "widgets/messages/celebration_overlays.h"
#include "widgets/messages/milestone_display.h"
#include "screens/add_book/add_book_screen.h"
#include "services/api_service.h"
#include "services/sync_service.h"
#include "services/translation_service.h"
#include "utils/language_constants.h"

namespace add_book_module {

void install(Router& router, AppContext& context) {
    // The builder runs after this function has returned, so it captures plain pointers and no
    // reference to the parameters.
    AppContext* ctx = &context;
    ShellNavigator* nav = &context.shellNavigator();
    auto addBook = [ctx, nav](const RouteMatch& match) -> QWidget* {
        const route_args::AddBookArgs args = route_args::addBookArgs(match);
        AddBookScreen::Inputs inputs{args.isbn, args.collectionId, args.collectionName, args.shelfId, args.shelfName};
        AddBookScreen::Dependencies deps;
        deps.catalogue = &ctx->backends().catalogue();
        deps.collections = &ctx->backends().collections();
        deps.theme = &ctx->settings();
        deps.bookRefresh = &ctx->bookRefresh();
        deps.flashes = &ctx->flashes();
        deps.navigator = nav;
        const ThemeProvider* theme = &ctx->settings();
        // The locale goes in as a function, not as a value, so it can be read again after the user
        // changes the language.
        deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
        CatalogueBackend* catalogue = &ctx->backends().catalogue();
        deps.lookupBook = [catalogue, theme](QString isbn) -> QCoro::Task<std::optional<QJsonObject>> {
            const std::optional<QStringList> languages = theme->userLanguages();
            // The user's languages go out as one list, so "fr" and "en" become "fr,en". With none
            // set, the interface language stands in, reduced by QLocale to its bare code such as
            // "de".
            const QString lang = languages && !languages->isEmpty()
                                     ? languages->join(QLatin1Char(','))
                                     : QLocale::languageToCode(QLocale(theme->locale().languageCode()).language());
            // The captured pointers live in the closure, not in the coroutine's frame. They are
            // read before this await; code after it should use locals, as the screen holding the
            // closure may be gone.
            const IsbnLookup found = co_await catalogue->lookupBook(isbn, lang);
            // A failed lookup is no answer about the book: the screen reports it as a failure.
            if (found.failed()) throw BackendError(BackendError::Kind::Unavailable, found.error);
            if (!found.found()) co_return std::nullopt;
            co_return found.details;
        };
        deps.searchBooks = [catalogue, theme](QString query) -> QCoro::Task<QList<QJsonObject>> {
            const std::optional<QString> lang = theme->locale().languageCode();
            co_return co_await catalogue->searchBooks(query, lang);
        };
        // The cast to a base reference assigns just the FormSeams part of the neighbours; the
        // entries AddBookNeighbours adds are set one by one below.
        static_cast<book_selectors::FormSeams&>(deps.neighbours) = book_selectors::formSeams(
            ctx->backends().catalogue(), ctx->backends().collections(), deps.translate, TranslationService::lookupByLocale());
        HubDirectoryProvider* hub = &ctx->hubDirectory();
        deps.neighbours.markCatalogDirty = [hub] { hub->markCatalogDirtyAndSync(); };
        // A copy of its own for the closure, because deps is moved into the screen at the end.
        const TranslateFn translate = deps.translate;
        deps.neighbours.pickEdition = [translate](QWidget* context, QList<QJsonObject> editions, QJsonObject chosen,
                                                  QString title, QString author) {
            const std::optional<QString> by = author.isEmpty() ? std::nullopt : std::optional<QString>(author);
            return EditionPickerSheet::show(context, title, by, std::move(editions), std::move(chosen), translate);
        };
        deps.neighbours.plusOne = [](QWidget* context, const QString& text) { celebrations::showPlusOne(context, text); };
        deps.neighbours.milestones = MilestoneHooks::over(ctx->backends().games(), deps.translate);
        SyncService* sync = &ctx->sync();
        deps.neighbours.syncAllPeers = [sync]() -> QCoro::Task<> { co_await sync->syncAllPeersUnasked(); };
        return new AddBookScreen(std::move(inputs), std::move(deps));
    };
    module_routes::shell(router.table(), "/books/add", QStringLiteral("add_book_title"), {}, std::move(addBook));
}

}  // namespace add_book_module
