/*
 * Wires the invitation screens to the application: it fills their dependency structs from the
 * context and registers the "/invite" route. The structs carry pointers and callbacks instead of
 * the context itself, and the callbacks read settings and backends when they run, not when they
 * are made. Both the invite screen and the direct share load through linkLoader, while the
 * acceptance page and the scan view take the plain configuration from configLoader. The captured
 * pointers are not owned, so the context has to outlive whatever is built here.
 */
#include "screens/invite/invite_module.h"

#include "backends/backends.h"
#include "backends/profile_backend.h"
#include "navigation/route_args.h"
#include "navigation/router.h"
#include "platform/http_types.h"
#include "state/app_context.h"
#include "state/flash_message_provider.h"
#include "state/hub_directory_provider.h"
#include "state/theme_provider.h"
#include "screens/invite/invite_acceptance_screen.h"
#include "screens/invite/invite_prefetch.h"
#include "services/api_service.h"
#include "services/translation_service.h"
#include "utils/guarded_zone.h"

namespace invite_module {

namespace {

// The invitation is made from the configuration's fields under the names peers know them by.
QJsonObject payloadFieldsOf(const LibraryConfig& config) {
    QJsonObject out;
    const auto text = [&out](const char* key, const std::optional<QString>& value) {
        // An unset field leaves its key out altogether, so a reader sees it as absent and not as
        // an empty text.
        if (value) out.insert(QLatin1String(key), *value);
    };
    out.insert(QStringLiteral("name"), config.name);
    text("library_uuid", config.libraryUuid);
    text("relay_url", config.relayUrl);
    text("mailbox_id", config.mailboxId);
    text("relay_write_token", config.relayWriteToken);
    text("ed25519_public_key", config.ed25519PublicKey);
    text("x25519_public_key", config.x25519PublicKey);
    text("url", config.url);
    text("invite_secret", config.inviteSecret);
    return out;
}

// A free coroutine with the pointer as its parameter: the pointer is copied into the coroutine's
// own frame, so a suspended read does not depend on the loader that started it still existing.
QCoro::Task<QJsonObject> readConfig(ProfileBackend* profile) {
    const LibraryConfig config = co_await profile->getLibraryConfig();
    co_return payloadFieldsOf(config);
}

TranslateFn translatorOf(AppContext& context) {
    const ThemeProvider* theme = &context.settings();
    // The locale is passed as a function, so a language changed after this call can still be
    // picked up.
    return TranslationService::lookupFor([theme] { return theme->locale(); });
}

std::function<bool()> contactCardQuestion(AppContext& context) {
    HubDirectoryProvider* hub = &context.hubDirectory();
    // The setting is asked for when the question is put, not when the page is built.
    return [hub] { return hub->shouldInviteContactCard(); };
}

InviteScreen::Loader linkLoader(AppContext& context) {
    invite_payload::ConfigLoader config = configLoader(context.backends().profile());
    const ThemeProvider* theme = &context.settings();
    return [config, theme] {
        // Port, hub address and library name are read at each load, so a retry uses their current
        // values.
        return invite_payload::loadInviteLink(config, ApiService::httpPort(), ApiService::hubUrl(), theme->libraryName());
    };
}

}  // namespace

invite_payload::ConfigLoader configLoader(ProfileBackend& profile) {
    ProfileBackend* backend = &profile;
    // This lambda is not a coroutine itself; it just starts readConfig and hands back its task.
    return [backend] { return readConfig(backend); };
}

ScanContactView::Dependencies scanDependencies(AppContext& context) {
    ScanContactView::Dependencies deps;
    deps.peers = &context.backends().peers();
    deps.loadConfig = configLoader(context.backends().profile());
    deps.flashes = &context.flashes();
    deps.shouldInviteContactCard = contactCardQuestion(context);
    deps.navigator = &context.shellNavigator();
    deps.translate = translatorOf(context);
    return deps;
}

InviteScreen::Dependencies inviteScreenDependencies(AppContext& context) {
    InviteScreen::Dependencies deps;
    deps.load = linkLoader(context);
    // The name is copied here for display and for the share message, whereas the loader reads it
    // again when it runs.
    deps.libraryName = context.settings().libraryName();
    deps.translate = translatorOf(context);
    return deps;
}

std::function<void(QWidget* window)> inviteScreenOpener(AppContext& context) {
    AppContext* ctx = &context;
    return [ctx](QWidget* window) {
        // With an invite screen already open over this window, a second request does nothing, so
        // two are not stacked.
        if (invite_screen::openInviteScreen(window)) return;
        zone::spawn(invite_screen::showInviteScreen(window, inviteScreenDependencies(*ctx)));
    };
}

invite_share_direct::Dependencies shareDirectDependencies(AppContext& context) {
    invite_share_direct::Dependencies deps;
    deps.load = linkLoader(context);
    deps.libraryName = context.settings().libraryName();
    deps.translate = translatorOf(context);
    deps.openInviteScreen = inviteScreenOpener(context);
    return deps;
}

void install(Router& router, AppContext& context) {
    AppContext* ctx = &context;
    // The relay fetch of a new peer's catalogue outlives the page that started it.
    auto* prefetcher = new InvitePrefetcher(context.backends().relay(), context.backends().peerCatalogues(), std::chrono::seconds(5), &router);
    RouteDef invite;
    invite.pattern = QStringLiteral("/invite");
    // The page is shown outside the shell, which is why it is given the shell's navigator as a
    // dependency below.
    invite.inShell = false;
    invite.title = QStringLiteral("Invitation");
    // Without a payload that decodes, the library instead.
    invite.redirect = [](const RouteMatch& match) -> std::optional<QString> {
        if (route_args::invitePayload(match)) return std::nullopt;
        return QStringLiteral("/books");
    };
    // The builder runs after install has returned, so it captures the two pointers by value; the
    // prefetcher is a child of the router.
    invite.builder = [ctx, prefetcher](const RouteMatch& match) -> QWidget* {
        InviteAcceptanceScreen::Dependencies deps;
        deps.peers = &ctx->backends().peers();
        deps.loadConfig = configLoader(ctx->backends().profile());
        deps.flashes = &ctx->flashes();
        deps.shouldInviteContactCard = contactCardQuestion(*ctx);
        deps.prefetcher = prefetcher;
        deps.navigator = &ctx->shellNavigator();
        deps.translate = translatorOf(*ctx);
        // The redirect already turns away a match without a payload; the empty map covers the
        // optional without a second failure path.
        return new InviteAcceptanceScreen(route_args::invitePayload(match).value_or(QVariantMap()), std::move(deps));
    };
    router.table().add(std::move(invite));
}

}  // namespace invite_module
