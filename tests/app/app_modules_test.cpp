// The route table the feature modules register: every route the application had, with its title,
// shell flag, redirect and builder, each once, and in the order that decides a match wherever two
// routes could match the same location or lead to the same one.

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include <QWidget>

#include "app_route_table.h"
#include "navigation/route_table.h"
#include "navigation/router.h"
#include "startup_fixture_test.h"
#include "screens/catalogue_tools/duplicate_books_screen.h"
#include "state/duplicate_books_provider.h"
#include "support/async_test.h"
#include <QCoreApplication>
#include <memory>

namespace {

// One row of the expected table. `redirects` and `builds` say only whether the route carries such
// a function, not what it does.
struct ExpectedRoute {
    const char* pattern;
    bool inShell;
    const char* title;
    bool redirects;
    bool builds;
};

// The application's routes in the order they were matched before the modules.
constexpr ExpectedRoute kExpected[] = {
    {"/onboarding", false, "Onboarding tour", false, true},
    {"/login", false, "Log in", false, true},
    {"/shelves-management", false, "Manage shelves", false, true},
    {"/invite", false, "Invitation", true, true},
    {"/scan-qr", false, "Scan a QR code", false, true},
    {"/duplicate-books", false, "Duplicate books", false, true},
    {"/account-sync", false, "Account sync", false, true},
    {"/account-sync/create", false, "Create an account", false, true},
    {"/account-sync/join", false, "Join an account", false, true},
    {"/account-sync/change-passphrase", false, "Change passphrase", false, true},
    {"/account-sync/add-device", false, "Add a device", false, true},
    {"/account-sync/pair", false, "Pair this device", false, true},
    {"/account-sync/scan", false, "Scan the pairing code", false, true},
    {"/dashboard", true, "dashboard", false, true},
    {"/games", true, "games_hub_title", true, true},
    {"/memory-game", true, "memory_game_title", true, true},
    {"/sliding-puzzle", true, "sliding_puzzle_title", true, true},
    {"/hangman", true, "hangman_title", true, true},
    {"/operation-log", true, "operation_log_title", true, true},
    {"/library-completeness", true, "completeness_title", false, true},
    {"/peer-view", true, "peer_view_title", false, true},
    {"/recommendations", true, "recommendations_title", false, true},
    {"/authors/:name", true, "author_title", false, true},
    {"/books", true, "library", false, true},
    {"/books/add", true, "add_book_title", false, true},
    {"/books/:id", true, "book_details_title", false, true},
    {"/books/:id/edit", true, "edit_book_title", false, true},
    {"/books/:id/notes", true, "book_notes_title", false, true},
    {"/books/:id/copies", true, "copies_title", false, true},
    {"/books/:id/sell", true, "record_sale_title", false, true},
    {"/search/external", true, "external_search_title", false, true},
    {"/network", true, "nav_network", true, true},
    {"/network/contact/:id", true, "contact_details_title", false, true},
    {"/contacts", true, "contacts_title", false, true},
    {"/contacts/add", true, "add_contact_title", false, true},
    {"/contacts/:id", true, "contact_details_title", false, true},
    {"/contacts/:id/borrow", true, "borrow_book_title", false, true},
    {"/scan", true, "scan_isbn_title", false, true},
    {"/p2p", true, "nav_network", true, false},
    {"/requests", true, "loans_menu", false, true},
    {"/profile", true, "profile", false, true},
    {"/peers", true, "nav_network", false, true},
    {"/peers/:id/books", true, "peer_library_title", false, true},
    {"/peers/:id/details", true, "peer_details_title", false, true},
    {"/peers/search", true, "find_library_title", false, true},
    {"/statistics", true, "library_insights", false, true},
    {"/settings", true, "nav_settings", false, true},
    {"/settings/migration-wizard", true, "migration_wizard_screen_title", false, true},
    {"/backup/restore", false, "wizard_restore_app_bar_title", false, true},
    {"/directory", true, "nav_network", true, true},
    {"/directory/:nodeId", true, "directory_catalog_title", false, true},
    {"/notifications", true, "notifications_title", false, true},
    {"/help", true, "help_title", false, true},
    {"/animations-test", true, "animations_test_title", false, true},
    {"/network-search", true, "network_search_title", false, true},
    {"/shelves", true, "shelves", false, true},
    {"/feedback", true, "feedback_title", false, true},
    {"/curated-lists", true, "explore_collections", false, true},
    {"/shared-lists/import", true, "import_shared_list", false, true},
    {"/collections", true, "collections", false, true},
    {"/collections/:id", true, "collection_title", false, true},
};

// A segment such as ":id" stands for whatever text a location has in that place; "books" matches
// only itself.
bool isParam(const QString& segment) { return segment.startsWith(QLatin1Char(':')); }

// Some path matches both patterns.
bool overlap(const QStringList& a, const QStringList& b) {
    // A parameter fills exactly one segment, so patterns of different lengths have no path in
    // common.
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // Only two differing literals rule out a common path. {books, add} and {books, :id} pass
        // because "/books/add" fits both; {books, :id} and {contacts, :id} already part at the
        // first segment.
        if (!isParam(a[i]) && !isParam(b[i]) && a[i] != b[i]) return false;
    }
    return true;
}

// `parent`'s redirect runs before `child`'s (the table's chain rule).
bool leads(const QStringList& parent, const QStringList& child) {
    // The parent has to be strictly shorter, so a pattern never leads to itself.
    if (parent.size() >= child.size()) return false;
    for (qsizetype i = 0; i < parent.size(); ++i) {
        // Segments are compared as written, parameters included: {books, :id} leads to {books,
        // :id, edit}, while {books, add} does not.
        if (parent[i] != child[i]) return false;
    }
    return true;
}

class AppModulesTest : public ::testing::Test {
protected:
    // Declared before `_app`, so the isolated stores exist before the route table is built and
    // outlast it when the fixture is torn down.
    startup_test::IsolatedStores _stores;
    test_support::AppRouteTable _app;
};

TEST_F(AppModulesTest, RegisterEveryRouteOnceAsItWas) {
    const std::vector<RouteDef>& routes = _app.router().table().routes();
    // Equal sizes, no repeated pattern and every expected pattern found together mean that the
    // table holds these routes and no others, so a newly registered route needs a row in kExpected
    // too.
    ASSERT_EQ(routes.size(), std::size(kExpected));
    std::set<QString> seen;
    // insert() reports false in `second` when the pattern is already in the set, which is how a
    // route registered twice shows up.
    for (const RouteDef& route : routes) EXPECT_TRUE(seen.insert(route.pattern).second) << route.pattern.toStdString();
    for (const ExpectedRoute& want : kExpected) {
        const RouteDef* route = _app.router().table().find(QLatin1String(want.pattern));
        // Stops the test here, because the checks below read through the pointer.
        ASSERT_NE(route, nullptr) << want.pattern;
        EXPECT_EQ(route->inShell, want.inShell) << want.pattern;
        EXPECT_EQ(route->title, QString::fromUtf8(want.title)) << want.pattern;
        // The conversion to bool tells whether a function is set, without calling it. "/p2p" is
        // the one row with a redirect and no builder.
        EXPECT_EQ(static_cast<bool>(route->redirect), want.redirects) << want.pattern;
        EXPECT_EQ(static_cast<bool>(route->builder), want.builds) << want.pattern;
    }
}

// Routes whose screens exist build them, not the plain page of a route still to come.
TEST_F(AppModulesTest, BuildTheScreensThatExist) {
    // The object name identifies the screen. Adding a device and pairing this one are expected to
    // build the same screen, so its name appears twice.
    const struct {
        const char* pattern;
        const char* screen;
    } built[] = {
        {"/account-sync", "accountSyncScreen"},
        {"/account-sync/create", "accountSignupScreen"},
        {"/account-sync/join", "accountJoinScreen"},
        {"/account-sync/change-passphrase", "accountChangePassphraseScreen"},
        {"/account-sync/add-device", "accountAddDeviceScreen"},
        {"/account-sync/pair", "accountAddDeviceScreen"},
        {"/account-sync/scan", "accountScanQrScreen"},
    };
    for (const auto& b : built) {
        const RouteDef* route = _app.router().table().find(QLatin1String(b.pattern));
        ASSERT_NE(route, nullptr) << b.pattern;
        RouteMatch match;
        // The match is filled in by hand instead of being resolved. These patterns have no
        // parameters, so location, path and pattern are the same text.
        match.location = match.path = match.pattern = QLatin1String(b.pattern);
        // The builder hands over a bare pointer; owning it here deletes each page before the next
        // one is built.
        std::unique_ptr<QWidget> page(route->builder(match));
        ASSERT_NE(page, nullptr) << b.pattern;
        EXPECT_EQ(page->objectName(), QLatin1String(b.screen)) << b.pattern;
    }
}

TEST_F(AppModulesTest, KeepTheOrderThatDecidesAMatchOrAChainOfRedirects) {
    const std::vector<RouteDef>& routes = _app.router().table().routes();
    // Gives the place in the registered table, not in kExpected, or -1 for a pattern that is not
    // there. Whether each route is present is checked by RegisterEveryRouteOnceAsItWas; here only
    // the order counts.
    auto position = [&](const char* pattern) {
        for (size_t i = 0; i < routes.size(); ++i) {
            if (routes[i].pattern == QLatin1String(pattern)) return static_cast<int>(i);
        }
        return -1;
    };
    // Counts the pairs compared, so that the test cannot pass by finding nothing to compare.
    int pairs = 0;
    for (size_t i = 0; i < std::size(kExpected); ++i) {
        const QStringList a = RouteTable::segmentsOf(QLatin1String(kExpected[i].pattern));
        // Starting after `i` visits each pair once, with the route that has to come first always
        // in `a`.
        for (size_t j = i + 1; j < std::size(kExpected); ++j) {
            const QStringList b = RouteTable::segmentsOf(QLatin1String(kExpected[j].pattern));
            // The first way to be related: one location could match both patterns, so the earlier
            // route decides which page it gets.
            bool related = overlap(a, b);
            for (const ExpectedRoute& other : kExpected) {
                const QStringList c = RouteTable::segmentsOf(QLatin1String(other.pattern));
                // The second way: both are proper prefixes of a third route, whose chain of
                // redirects runs through them. "/books" and "/books/:id" both lead to
                // "/books/:id/edit", so their order counts although their lengths differ.
                related = related || (leads(a, c) && leads(b, c));
            }
            // Other pairs may be registered in either order. "/books" and "/books/add", for
            // example, differ in length and no pattern continues both, so they are skipped.
            if (!related) continue;
            ++pairs;
            EXPECT_LT(position(kExpected[i].pattern), position(kExpected[j].pattern))
                << kExpected[i].pattern << " before " << kExpected[j].pattern;
        }
    }
    // "/books/add" before "/books/:id", "/contacts/add" before "/contacts/:id", the parents of
    // the book's sub-pages.
    EXPECT_GE(pairs, 3);
}

}  // namespace

namespace {

// The catalogue tools are real screens now: over a context on a server (which answers nowhere),
// each says why the server library has no such tool and asks it nothing.
TEST_F(AppModulesTest, TheCatalogueToolsBuildTheirScreens) {
    struct Case {
        const char* location;
        const char* objectName;
    };
    for (const Case& c : {Case{"/duplicate-books", "duplicateBooksScreen"}, Case{"/library-completeness", "metadataFillScreen"}}) {
        // Here the location goes through the table's own matching, and the builder receives the
        // match that came out of it.
        const auto resolved = _app.router().table().resolve(QLatin1String(c.location));
        ASSERT_TRUE(resolved.has_value()) << c.location;
        // find() looks up a pattern; the location can serve as one because neither route has
        // parameters.
        const RouteDef* route = _app.router().table().find(QLatin1String(c.location));
        ASSERT_NE(route, nullptr);
        std::unique_ptr<QWidget> page(route->builder(resolved->match));
        ASSERT_NE(page, nullptr) << c.location;
        EXPECT_EQ(page->objectName(), QLatin1String(c.objectName));
        // The cast tells the two screens apart: the duplicates screen also has a provider whose
        // state can be checked, while the other is judged by its note alone.
        if (auto* duplicates = qobject_cast<DuplicateBooksScreen*>(page.get())) {
            // Lets work queued while the page was built run first, so that a load or an error it
            // set off would show in the checks below.
            QCoreApplication::processEvents();
            EXPECT_FALSE(duplicates->provider().loading());
            EXPECT_FALSE(duplicates->provider().error().has_value());
            EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("duplicatesUnavailableNote")), nullptr);
        } else {
            EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("completenessUnavailableNote")), nullptr);
        }
    }
    // Both pages are gone by now; whatever they left in the queue runs while the fixture's stores
    // and routes still exist, not during a later test.
    QCoreApplication::processEvents();
}

}  // namespace
