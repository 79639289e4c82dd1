/*
 * Registers two routes, each with a builder that makes a new page from a route match. The /scan-qr
 * builder needs nothing from the match, while the /scan builder turns it into a destination and a
 * batch flag. The scan page gets its backends, navigator and callbacks as dependencies, so it
 * reads settings and reports new books without seeing the app context.
 */
#include "screens/scanner/scanner_module.h"

#include <QLocale>

#include "backends/backends.h"
#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "navigation/route_args.h"
#include "navigation/router.h"
#include "state/app_context.h"
#include "state/book_refresh_notifier.h"
#include "state/flash_message_provider.h"
#include "state/hub_directory_provider.h"
#include "state/theme_provider.h"
#include "screens/module_routes.h"
#include "screens/invite/invite_module.h"
#include "screens/scanner/scan_qr_screen.h"
#include "screens/scanner/scan_screen.h"
#include "services/translation_service.h"

namespace scanner_module {

void install(Router& router, AppContext& context) {
    // A pointer is captured by copy, since the builders run after install() has returned and its
    // parameters are gone.
    AppContext* ctx = &context;
    auto scanQr = [ctx](const RouteMatch&) -> QWidget* { return new ScanQrScreen(invite_module::scanDependencies(*ctx)); };
    module_routes::fullWindow(router.table(), "/scan-qr", QStringLiteral("Scan a QR code"), std::move(scanQr));

    auto scan = [ctx](const RouteMatch& match) -> QWidget* {
        const route_args::ScanArgs args = route_args::scanArgs(match);
        ScanScreen::Inputs inputs;
        inputs.destination = {args.shelfId, args.shelfName, args.collectionId, args.collectionName};
        inputs.batch = args.batch;
        ScanScreen::Dependencies deps;
        deps.catalogue = &ctx->backends().catalogue();
        deps.collections = &ctx->backends().collections();
        deps.navigator = &ctx->shellNavigator();
        const ThemeProvider* theme = &ctx->settings();
        deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
        // Asked at each call, so a settings change counts at once. Languages fr and en give
        // "fr,en"; with none chosen, a French locale gives "fr".
        deps.lookupLanguages = [theme] {
            const std::optional<QStringList> languages = theme->userLanguages();
            if (languages && !languages->isEmpty()) return languages->join(QLatin1Char(','));
            return QLocale::languageToCode(QLocale(theme->locale().languageCode()).language());
        };
        BookRefreshNotifier* refresh = &ctx->bookRefresh();
        FlashMessageProvider* flashes = &ctx->flashes();
        HubDirectoryProvider* hub = &ctx->hubDirectory();
        // Captures the three state objects and not the page, so the callback does not depend on
        // the page.
        deps.booksChanged = [refresh, flashes, hub] {
            hub->markCatalogDirty();
            refresh->refresh();
            flashes->markHasBooks();
        };
        return new ScanScreen(std::move(inputs), std::move(deps));
    };
    module_routes::shell(router.table(), "/scan", QStringLiteral("scan_isbn_title"), {}, std::move(scan));
}

}  // namespace scanner_module
