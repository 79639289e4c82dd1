#include "screens/account/account_module.h"

#include "navigation/router.h"
#include "providers/account_sync_provider.h"
#include "providers/app_context.h"
#include "providers/theme_provider.h"
#include "screens/account/account_change_passphrase_screen.h"
#include "screens/account/account_signup_screen.h"
#include "screens/module_routes.h"
#include "services/translation_service.h"

namespace account_module {

void install(Router& router, AppContext& context) {
    using module_routes::fullWindow;
    RouteTable& table = router.table();
    AccountSyncProvider* provider = &context.accountSync();
    ThemeProvider* theme = &context.settings();
    AppContext* ctx = &context;
    const auto translate = [theme] { return TranslationService::lookupFor([theme] { return theme->locale(); }); };
    fullWindow(table, "/account-sync", QStringLiteral("Account sync"));
    fullWindow(table, "/account-sync/create", QStringLiteral("Create an account"),
               [provider, theme, ctx, translate](const RouteMatch&) -> QWidget* {
                   AccountSignupScreen::Dependencies deps;
                   deps.provider = provider;
                   deps.navigator = &ctx->shellNavigator();
                   deps.theme = theme;
                   deps.translate = translate();
                   return new AccountSignupScreen(std::move(deps));
               });
    fullWindow(table, "/account-sync/join", QStringLiteral("Join an account"));
    fullWindow(table, "/account-sync/change-passphrase", QStringLiteral("Change passphrase"),
               [provider, theme, ctx, translate](const RouteMatch&) -> QWidget* {
                   AccountChangePassphraseScreen::Dependencies deps;
                   deps.provider = provider;
                   deps.navigator = &ctx->shellNavigator();
                   deps.theme = theme;
                   deps.translate = translate();
                   return new AccountChangePassphraseScreen(std::move(deps));
               });
    fullWindow(table, "/account-sync/add-device", QStringLiteral("Add a device"));
    fullWindow(table, "/account-sync/pair", QStringLiteral("Pair this device"));
    fullWindow(table, "/account-sync/scan", QStringLiteral("Scan the pairing code"));
    module_routes::shell(table, "/profile", QStringLiteral("profile"));
}

}  // namespace account_module
