/*
 * Registers the routes of the account screens in the router's table. Each route gets a builder
 * that fills the screen's dependencies from the app context and returns a new widget. The provider
 * and the theme are taken once at installation, while the navigator and the backends are fetched
 * inside the builders. Some builders also read the match: a query value for the share intent, and
 * the extra map for the e-mail and for the scan page's texts.
 */
#include "screens/account/account_module.h"

#include <QVBoxLayout>

#include "backends/account_backend.h"
#include "backends/backends.h"
#include "backends/backup_backend.h"
#include "backends/games_backend.h"
#include "navigation/router.h"
#include "state/account_sync_provider.h"
#include "state/app_context.h"
#include "state/theme_provider.h"
#include "screens/account/account_add_device_screen.h"
#include "screens/account/account_change_passphrase_screen.h"
#include "screens/account/account_join_screen.h"
#include "screens/account/account_scan_qr_screen.h"
#include "screens/account/account_signup_screen.h"
#include "screens/account/account_sync_screen.h"
#include "screens/account/profile_screen.h"
#include "screens/module_routes.h"
#include "services/translation_service.h"

namespace account_module {

void install(Router& router, AppContext& context) {
    using module_routes::fullWindow;
    RouteTable& table = router.table();
    // The builders live on in the table after this call, so they capture these pointers by value
    // and no local by reference.
    AccountSyncProvider* provider = &context.accountSync();
    ThemeProvider* theme = &context.settings();
    AppContext* ctx = &context;
    // A factory: each builder calls it for a lookup of its own. The lookup asks the theme for the
    // locale instead of holding the one in force at installation.
    const auto translate = [theme] { return TranslationService::lookupFor([theme] { return theme->locale(); }); };
    fullWindow(table, "/account-sync", QStringLiteral("Account sync"),
               [provider, theme, ctx, translate](const RouteMatch& match) -> QWidget* {
                   AccountSyncScreen::Dependencies deps;
                   deps.provider = provider;
                   deps.household = &ctx->household();
                   deps.bookRefresh = &ctx->bookRefresh();
                   deps.navigator = &ctx->shellNavigator();
                   deps.theme = theme;
                   deps.translate = translate();
                   // "/account-sync?intent=share" sets this; a missing or different value leaves
                   // it false.
                   deps.shareIntent = match.queryValue(QStringLiteral("intent")) == QStringLiteral("share");
                   BackupBackend* backup = &ctx->backends().backup();
                   // Only the backend pointer is captured, and the count runs when the screen asks
                   // for it, so the backend must outlive the screen.
                   deps.countDuplicates = [backup] { return backup->countDuplicateSurplus(); };
                   return new AccountSyncScreen(std::move(deps));
               });
    fullWindow(table, "/account-sync/create", QStringLiteral("Create an account"),
               [provider, theme, ctx, translate](const RouteMatch&) -> QWidget* {
                   AccountSignupScreen::Dependencies deps;
                   deps.provider = provider;
                   deps.navigator = &ctx->shellNavigator();
                   deps.theme = theme;
                   deps.translate = translate();
                   return new AccountSignupScreen(std::move(deps));
               });
    fullWindow(table, "/account-sync/join", QStringLiteral("Join an account"),
               [provider, theme, ctx, translate](const RouteMatch& match) -> QWidget* {
                   AccountJoinScreen::Dependencies deps;
                   deps.provider = provider;
                   deps.navigator = &ctx->shellNavigator();
                   deps.theme = theme;
                   deps.translate = translate();
                   // The sign-up screen passes this when the account already exists. Without the
                   // key the value converts to an empty string, and the join form then starts in
                   // its e-mail field. The device name is left unset here, so the screen falls
                   // back to its own default.
                   deps.email = match.extraMap().value(QStringLiteral("email")).toString();
                   AccountBackend* account = &ctx->backends().account();
                   // Called by the join screen after its first show, to decide on the merge
                   // warning.
                   deps.countBooks = [account] { return account->countLocalBooks(); };
                   return new AccountJoinScreen(std::move(deps));
               });
    fullWindow(table, "/account-sync/change-passphrase", QStringLiteral("Change passphrase"),
               [provider, theme, ctx, translate](const RouteMatch&) -> QWidget* {
                   AccountChangePassphraseScreen::Dependencies deps;
                   deps.provider = provider;
                   deps.navigator = &ctx->shellNavigator();
                   deps.theme = theme;
                   deps.translate = translate();
                   return new AccountChangePassphraseScreen(std::move(deps));
               });
    // Makes a builder for one role. The two pairing routes open the same screen and differ only in
    // the role, which is captured by value because the argument is gone when the builder runs.
    const auto pairing = [provider, theme, ctx, translate](AccountPairingRole role) {
        return [provider, theme, ctx, translate, role](const RouteMatch&) -> QWidget* {
            AccountAddDeviceScreen::Dependencies deps;
            deps.provider = provider;
            deps.navigator = &ctx->shellNavigator();
            deps.theme = theme;
            deps.translate = translate();
            deps.role = role;
            return new AccountAddDeviceScreen(std::move(deps));
        };
    };
    fullWindow(table, "/account-sync/add-device", QStringLiteral("Add a device"), pairing(AccountPairingRole::authorizer));
    fullWindow(table, "/account-sync/pair", QStringLiteral("Pair this device"), pairing(AccountPairingRole::newDevice));
    // Needs no provider: the screen hands the text of the code back through the navigator's pop,
    // and whoever opened the route acts on it.
    fullWindow(table, "/account-sync/scan", QStringLiteral("Scan the pairing code"),
               [ctx, translate](const RouteMatch& match) -> QWidget* {
                   const QVariantMap extra = match.extraMap();
                   AccountScanQrScreen::Dependencies deps;
                   deps.navigator = &ctx->shellNavigator();
                   deps.translate = translate();
                   deps.title = extra.value(QStringLiteral("title")).toString();
                   deps.instruction = extra.value(QStringLiteral("instruction")).toString();
                   // A missing token becomes an empty string, with which the screen takes the
                   // first code that has text. A caller that expects one kind of code must pass a
                   // token.
                   deps.token = extra.value(QStringLiteral("token")).toString();
                   return new AccountScanQrScreen(std::move(deps));
               });
    // The profile is registered through shell() instead of fullWindow(), and its screen takes the
    // whole context in place of a dependencies struct.
    module_routes::shell(table, "/profile", QStringLiteral("profile"), {},
                         [ctx](const RouteMatch&) -> QWidget* { return new ProfileScreen(*ctx); });
}

}  // namespace account_module
