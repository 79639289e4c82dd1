// Full-window pages: no navigation shell around them.

#include "root/app_routes.h"
#include "navigation/route_args.h"
#include "screens/help/help_routes.h"
#include "screens/placeholder_page.h"

namespace app_routes {

namespace {

// Takes no redirect, so a route added here can't be diverted by a module switch as the shell's
// routes can. An empty builder is replaced by the plain page, which leaves every entry with
// something to show.
void fullWindow(RouteTable& table, const char* pattern, const QString& title, RouteBuilder builder = {}) {
    table.add({.pattern = QLatin1String(pattern), .inShell = false, .title = title,
               .builder = builder ? std::move(builder) : placeholder(title)});
}

}  // namespace

// Titles are readable text here, while the shell's routes pass identifiers such as
// "book_details_title". Only the tour and the invitation bring their own builders; the tour's is
// given the settings pointer, which may be null when the environment carries none.
void registerFullWindowRoutes(RouteTable& table, const RouteEnv& env) {
    fullWindow(table, "/onboarding", QStringLiteral("Onboarding tour"), help_routes::onboardingTour(env.settings));
    fullWindow(table, "/login", QStringLiteral("Log in"));
    fullWindow(table, "/shelves-management", QStringLiteral("Manage shelves"));
    // The payload is looked for when the page is built, not at registration, so the same path can
    // show either page from one visit to the next. The entry's title stays "Invitation" in both
    // cases.
    fullWindow(table, "/invite", QStringLiteral("Invitation"), [](const RouteMatch& match) -> QWidget* {
        if (route_args::invitePayload(match)) return new PlaceholderPage(QStringLiteral("Invitation"), match.location);
        // No payload: the library, books tab, without the shell.
        return new PlaceholderPage(QStringLiteral("Library"), match.location);
    });
    fullWindow(table, "/scan-qr", QStringLiteral("Scan a QR code"));
    fullWindow(table, "/duplicate-books", QStringLiteral("Duplicate books"));
    fullWindow(table, "/account-sync", QStringLiteral("Account sync"));
    fullWindow(table, "/account-sync/create", QStringLiteral("Create an account"));
    fullWindow(table, "/account-sync/join", QStringLiteral("Join an account"));
    fullWindow(table, "/account-sync/change-passphrase", QStringLiteral("Change passphrase"));
    fullWindow(table, "/account-sync/add-device", QStringLiteral("Add a device"));
    fullWindow(table, "/account-sync/pair", QStringLiteral("Pair this device"));
    fullWindow(table, "/account-sync/scan", QStringLiteral("Scan the pairing code"));
}

}  // namespace app_routes
