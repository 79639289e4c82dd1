// The router: the application's route table and redirects, the redirect limit, the page stack
// with awaited results, typed extras and the pages for failures.

#include <algorithm>

#include <gtest/gtest.h>

#include <QLabel>

#include <QLabel>
#include <QPushButton>

#include "models/book.h"
#include "platform/preferences_store.h"
#include "screens/peer_catalogue/peer_book_list_screen.h"
#include "root/app_redirect.h"
#include "app_route_table.h"
#include "screens/loans/loans_screen.h"
#include "screens/network/network_screen.h"
#include "screens/module_routes.h"
#include "navigation/not_found_page.h"
#include "navigation/route_args.h"
#include "navigation/router.h"
#include "platform/secure_store.h"
#include "state/theme_provider.h"
#include "screens/account/account_join_screen.h"
#include "screens/error_screen.h"
#include "screens/onboarding/onboarding_tour_screen.h"
#include "screens/placeholder_page.h"
#include "services/auth_service.h"
#include "services/wizard_service.h"
#include "startup_fixture_test.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"

namespace {

using test_support::LogCapture;

// The application's table and global redirect over a fresh settings store.
class AppRouterTest : public ::testing::Test {
protected:
    // Wires the router before a test can navigate: the global redirect, the page shown when a
    // builder fails, and the refresh on changed settings. The onboarding tour is left unseen, so a
    // test that wants to get past it calls markOnboardingTourSeen() before its first navigation.
    void SetUp() override {
        _app = std::make_unique<test_support::AppRouteTable>();
        _settings = &_app->settings();
        _router = &_app->router();
        ThemeProvider* store = _settings;
        // The lambda copies the plain pointer and owns nothing, so the store has to live as long
        // as the router may redirect.
        _router->setGlobalRedirect([store](QUrl uri) {
            return app_redirect::redirect(std::move(uri), store, [] { return std::optional<QString>(QStringLiteral("Desk")); });
        });
        _router->setFailurePageFactory([]() -> QWidget* { return new ReleaseErrorScreen; });
        // Settings changes reach the router through this connection. ModuleRedirects depends on
        // it: it flips a switch and waits for the location to move without navigating. The router
        // is the context object, so the connection ends with it.
        QObject::connect(store, &ThemeProvider::changed, _router, [this] { _router->refresh(); });
    }

    // Waits for the navigation to finish and returns where the router ended, not what was asked
    // for: with the tour seen, go("/login") gives "/books". Comparing the result with the argument
    // therefore shows whether a redirect took place.
    QString go(const QString& location, const QVariant& extra = {}) {
        test_support::waitFor(_router->navigate(location, extra));
        return _router->location();
    }

    // Declared before _app so that it is built first and destroyed last; the route table does not
    // outlive the stores beneath it.
    startup_test::IsolatedStores _stores;
    std::unique_ptr<test_support::AppRouteTable> _app;
    // Borrowed from _app, like _router, and valid from SetUp until _app is destroyed.
    ThemeProvider* _settings = nullptr;
    Router* _router = nullptr;
};

// An aggregate, so a case can leave out the last value: {"/login", "/books"} runs with the tour
// seen, while {"/login", "/onboarding", false} runs as a first start.
struct RouteRedirectCase {
    const char* from;
    const char* to;  // null: the not-found page
    bool tourSeen = true;
};

class AppRedirects : public AppRouterTest, public ::testing::WithParamInterface<RouteRedirectCase> {};

// One navigation per case on a fresh fixture, so no case starts from the page another one reached.
TEST_P(AppRedirects, EndWhereTheTableSays) {
    const RouteRedirectCase& c = GetParam();
    // Has to come before go(), because the redirect looks at the tour during the navigation.
    if (c.tourSeen) WizardService::markOnboardingTourSeen();
    const QString reached = go(QString::fromUtf8(c.from));
    if (c.to) {
        EXPECT_EQ(reached, QString::fromUtf8(c.to)) << c.from;
        QWidget* page = _router->currentScreen();
        // The first start shows the tour, the loans links the loans screen, joining an account its
        // screen, the network links the network page; every other route of the table is still a
        // plain page.
        EXPECT_TRUE(qobject_cast<PlaceholderPage*>(page) || qobject_cast<OnboardingTourScreen*>(page) ||
                    qobject_cast<LoansScreen*>(page) || qobject_cast<AccountJoinScreen*>(page) ||
                    qobject_cast<NetworkScreen*>(page))
            << c.from;
    } else {
        // For these cases the kind of page decides and the location reached is not compared.
        EXPECT_NE(qobject_cast<NotFoundPage*>(_router->currentScreen()), nullptr) << c.from;
    }
}

// Locations are compared as exact strings, so the cases also fix what a redirect keeps.
// "/contacts/" keeps its final slash, "/directory/node%2520one" keeps its double encoding, and
// "/network/contact/7?tab=lent" loses the contact but keeps the tab. "/directory" alone moves to
// the discover tab, while a directory entry stays where it is.
INSTANTIATE_TEST_SUITE_P(
    Table, AppRedirects,
    ::testing::Values(RouteRedirectCase{"/books", "/books"}, RouteRedirectCase{"/books", "/onboarding", false},
                      RouteRedirectCase{"/login", "/books"}, RouteRedirectCase{"/login", "/onboarding", false},
                      // An invitation whose payload does not decode shows the library instead.
                      RouteRedirectCase{"shelvio://invite?d=abc", "/books"},
                      RouteRedirectCase{"shelvio://invite", "/books"}, RouteRedirectCase{"?d=xyz", "/books"},
                      RouteRedirectCase{"/invite", "/onboarding", false}, RouteRedirectCase{"/network?tab=lent", "/requests?tab=lent"},
                      RouteRedirectCase{"/network?tab=borrowed", "/requests?tab=borrowed"},
                      RouteRedirectCase{"/network/contact/7?tab=lent", "/requests?tab=lent"},
                      RouteRedirectCase{"/network?tab=discover", "/network?tab=discover"},
                      RouteRedirectCase{"/contacts", "/contacts"}, RouteRedirectCase{"/contacts/", "/contacts/"},
                      RouteRedirectCase{"/contacts/add", "/contacts/add"},
                      RouteRedirectCase{"/directory", "/network?tab=discover"},
                      RouteRedirectCase{"/directory/node%2520one", "/directory/node%2520one"},
                      RouteRedirectCase{"/p2p", "/network"}, RouteRedirectCase{"/books/add", "/books/add"},
                      RouteRedirectCase{"/books/42", "/books/42"}, RouteRedirectCase{"/books/42/notes", "/books/42/notes"},
                      RouteRedirectCase{"/authors/Ursula%20Le%20Guin", "/authors/Ursula%20Le%20Guin"},
                      RouteRedirectCase{"/account-sync/join", "/account-sync/join"}, RouteRedirectCase{"/nowhere", nullptr},
                      RouteRedirectCase{"/books/1/2/3", nullptr}));

// The name becomes the test's suffix in the instantiation below, so it must be unique and hold
// just letters, digits and underscores, as GoogleTest demands.
struct ModuleCase {
    const char* name;
    const char* from;
    // A function rather than a single setting, so that one case can turn several switches off.
    std::function<void(ThemeProvider&)> switchOff;
    const char* to;
};

// A second fixture class is needed because a parameterised suite has one parameter type.
class ModuleRedirects : public AppRouterTest, public ::testing::WithParamInterface<ModuleCase> {};

// Starts on the module's own screen, switches the module off and expects the router to leave by
// itself: the setting emits changed, the router refreshes, and the redirect picks the new place.
TEST_P(ModuleRedirects, SwitchingAModuleOffLeavesItsScreenAtOnce) {
    const ModuleCase& c = GetParam();
    WizardService::markOnboardingTourSeen();
    // Stops the test if the screen cannot be opened while its module is on; a start that was
    // already redirected would make the checks below pass without the switch.
    ASSERT_EQ(go(QString::fromUtf8(c.from)), QString::fromUtf8(c.from));
    c.switchOff(*_settings);
    // The refresh is started by a signal and hands nothing back to wait on, so the event loop runs
    // until the location has changed.
    EXPECT_TRUE(test_support::spinUntil([&] { return _router->location() == QString::fromUtf8(c.to); }))
        << _router->location().toStdString();
    // Going back there directly is redirected the same way.
    EXPECT_EQ(go(QString::fromUtf8(c.from)), QString::fromUtf8(c.to));
}

INSTANTIATE_TEST_SUITE_P(
    Switches, ModuleRedirects,
    ::testing::Values(
        ModuleCase{"games", "/games", [](ThemeProvider& s) { s.setGamesEnabled(false); }, "/dashboard"},
        ModuleCase{"hangman", "/hangman", [](ThemeProvider& s) { s.setHangmanEnabled(false); }, "/games"},
        ModuleCase{"hangmanAndGames", "/hangman",
                   [](ThemeProvider& s) {
                       // With hangman alone off the user lands on "/games". Here that page is off
                       // too, so the expected end is "/dashboard".
                       s.setGamesEnabled(false);
                       s.setHangmanEnabled(false);
                   },
                   "/dashboard"},
        ModuleCase{"memory", "/memory-game", [](ThemeProvider& s) { s.setMemoryGameEnabled(false); }, "/games"},
        ModuleCase{"puzzle", "/sliding-puzzle", [](ThemeProvider& s) { s.setSlidingPuzzleEnabled(false); },
                   "/games"}),
    [](const auto& info) { return std::string(info.param.name); });

// On fresh settings the viewer is off and its route leads to "/settings"; the same location opens
// once the switch is on.
TEST_F(AppRouterTest, TheOperationLogNeedsItsSwitch) {
    WizardService::markOnboardingTourSeen();
    EXPECT_EQ(go(QStringLiteral("/operation-log")), QStringLiteral("/settings"));
    _settings->setOperationLogViewerEnabled(true);
    EXPECT_EQ(go(QStringLiteral("/operation-log")), QStringLiteral("/operation-log"));
}

// The tour is left unseen on purpose. Setup and login are side effects of the redirect, so a
// single go() has to leave the setup complete and the session open, besides ending on the tour.
TEST_F(AppRouterTest, TheFirstNavigationSetsUpAndLogsIn) {
    // Created before the navigation, because the messages are logged while it runs.
    LogCapture log;
    EXPECT_EQ(go(QStringLiteral("/books")), QStringLiteral("/onboarding"));
    EXPECT_TRUE(_settings->isSetupComplete());
    EXPECT_TRUE(log.has(QStringLiteral("✅ Redirect: auto-initialized and logged in")));
    EXPECT_TRUE(test_support::waitFor(startup_test::auth().isLoggedIn()));
    // A lost session is restored on the next navigation.
    test_support::waitFor(startup_test::auth().logout());
    // Where this ends does not matter here; the log line shows that the redirect noticed the
    // missing session and logged in again.
    go(QStringLiteral("/settings"));
    EXPECT_TRUE(log.has(QStringLiteral("✅ Redirect: auto-logged in")));
}

// Every operation fails, as a locked or broken keyring does.
class BrokenStore final : public SecureStorageInterface {
public:
    // The co_return after the throw is not reached but must stay: it makes the function a
    // coroutine, so the error is kept in the task and surfaces where the caller awaits it. Without
    // it the call itself would throw. The two methods below have the same shape for the same
    // reason.
    QCoro::Task<std::optional<QString>> read(QString) override {
        throw SecureStoreError("keyring locked");
        co_return std::nullopt;
    }
    QCoro::Task<> write(QString, QString) override {
        throw SecureStoreError("keyring locked");
        co_return;
    }
    QCoro::Task<> deleteKey(QString) override {
        throw SecureStoreError("keyring locked");
        co_return;
    }
};

// Follows a storage failure through the redirect: the first error is logged, the recovery login
// fails as well, and the navigation still reaches the page asked for.
TEST_F(AppRouterTest, ABrokenSecureStoreLeavesTheUserWhereTheyAsked) {
    WizardService::markOnboardingTourSeen();
    go(QStringLiteral("/books"));
    // Swapped in after the first go(), so that setup and the first login ran on working storage
    // and the failure meets a user already inside the application.
    AuthService::setStorage(std::make_shared<BrokenStore>());
    LogCapture log;
    EXPECT_EQ(go(QStringLiteral("/settings")), QStringLiteral("/settings"));
    // The text in brackets is the message of the SecureStoreError thrown by BrokenStore, so it has
    // to change together with it.
    EXPECT_TRUE(log.has(QStringLiteral("⚠️ Redirect: secure storage error (keyring locked), performing auto-login")));
    EXPECT_TRUE(log.has(QStringLiteral("⚠️ Redirect: recovery auto-login also failed (keyring locked)")));
    // The session now lives in memory: later navigations pass without errors.
    log.lines().clear();
    EXPECT_EQ(go(QStringLiteral("/statistics")), QStringLiteral("/statistics"));
    EXPECT_TRUE(test_support::waitFor(startup_test::auth().isLoggedIn()));
    // The log was cleared after the failing navigation, so a match here could come just from the
    // later one.
    for (const QString& line : log.lines()) EXPECT_FALSE(line.contains(QStringLiteral("secure storage error")));
}

// The same location is opened without and with its extra. Without it the builder throws, and the
// router logs this and shows the page from the failure factory set in SetUp.
TEST_F(AppRouterTest, RoutesThatNeedAnExtraShowTheErrorScreenWithoutOne) {
    WizardService::markOnboardingTourSeen();
    LogCapture log;
    go(QStringLiteral("/peers/3/books"));
    EXPECT_NE(qobject_cast<ReleaseErrorScreen*>(_router->currentScreen()), nullptr);
    // Pages that go by the id in their path open without anything handed along.
    for (const char* location : {"/books/9/edit", "/peers/3/details", "/collections/c1"}) {
        // Compares the location as well as the page, so a silent redirect to some other plain page
        // would not pass.
        EXPECT_EQ(go(QString::fromUtf8(location)), QString::fromUtf8(location));
        EXPECT_NE(qobject_cast<PlaceholderPage*>(_router->currentScreen()), nullptr) << location;
    }
    // Matches the start of the line alone, because what follows is the text of the error. The
    // route is named by its pattern, "/peers/:id/books", not by the location visited.
    EXPECT_TRUE(std::any_of(log.lines().begin(), log.lines().end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("Router: building /peers/:id/books failed: "));
    })) << log.lines().join('\n').toStdString();
    // The edit page opened above without an extra; a typed Book handed along must not upset it.
    go(QStringLiteral("/books/9/edit"), QVariant::fromValue(Book({.title = QStringLiteral("Dune")})));
    EXPECT_NE(qobject_cast<PlaceholderPage*>(_router->currentScreen()), nullptr);
    // The location that failed at the start of the test now builds its screen; the map is the one
    // difference.
    go(QStringLiteral("/peers/3/books"), QVariantMap{{"id", 3}, {"name", "Ann"}, {"url", "http://127.0.0.1:9"}});
    EXPECT_NE(qobject_cast<PeerBookListScreen*>(_router->currentScreen()), nullptr);
}

// Covers both ways a pushed page can end: closed by pop with a value, or swept away by a
// navigation. In both, the coroutine waiting in push must resume.
TEST_F(AppRouterTest, PushGivesTheResultThePageClosesWith) {
    WizardService::markOnboardingTourSeen();
    go(QStringLiteral("/books"));
    std::optional<QVariant> result;
    // Kept in a named variable because a coroutine lambda reads its captures from the lambda
    // object, which must still exist when push resumes. A temporary would be gone by then.
    auto pushAdd = [&]() -> QCoro::Task<> { result = co_await _router->push(QStringLiteral("/books/add")); };
    // Started without waiting: push completes when the page closes, and that happens further down
    // in this same function.
    zone::spawn(pushAdd());
    // Two means "/books" with the pushed page on top. Popping before this would not close the page
    // under test.
    ASSERT_TRUE(test_support::spinUntil([&] { return _router->depth() == 2; }));
    EXPECT_TRUE(_router->canPop());
    EXPECT_EQ(_router->location(), QStringLiteral("/books/add"));
    _router->pop(QStringLiteral("new-book-id"));
    // The pop hands the value over, but the waiting coroutine stores it when it resumes, so the
    // loop has to run first.
    ASSERT_TRUE(test_support::spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->toString(), QStringLiteral("new-book-id"));
    EXPECT_EQ(_router->location(), QStringLiteral("/books"));
    EXPECT_FALSE(_router->canPop());

    // Replaced by go: the pusher hears nothing came of it.
    result.reset();
    // The result was reset first; otherwise the value of the first push would satisfy the wait
    // below at once.
    zone::spawn(pushAdd());
    ASSERT_TRUE(test_support::spinUntil([&] { return _router->depth() == 2; }));
    go(QStringLiteral("/settings"));
    ASSERT_TRUE(test_support::spinUntil([&] { return result.has_value(); }));
    // The optional holds a value, so push did return, but the QVariant inside is invalid. This is
    // how the pusher tells "closed without a result" from "still open".
    EXPECT_FALSE(result->isValid());
    // Going somewhere replaces the whole stack, the "/books" underneath included.
    EXPECT_EQ(_router->depth(), 1);
}

// Two routes share one builder and one reuse function. Moving between them must update the widget
// already there, which the build counter and the widget's address both show.
TEST(RouterReuse, AScreenThatTakesTheNewMatchStaysWithItsState) {
    RouteTable table;
    int builds = 0;
    // The label shows the location it was built for, so a test can read off which match reached
    // it. The object name marks it for the reuse function.
    auto build = [&builds](const RouteMatch& match) -> QWidget* {
        ++builds;
        auto* page = new QLabel(match.location);
        page->setObjectName(QStringLiteral("library"));
        return page;
    };
    // Only the library's own screen takes a new match.
    auto reuse = [](QWidget* screen, const RouteMatch& match) {
        // Returning false declines the screen, which is left untouched, and the router then builds
        // a new page. The name is checked as well as the type, since another page could also be a
        // QLabel.
        auto* page = qobject_cast<QLabel*>(screen);
        if (!page || page->objectName() != QLatin1String("library")) return false;
        page->setText(match.location);
        return true;
    };
    // The route is added before its reuse function is set, and the ASSERT stops the test if the
    // table does not accept the function.
    for (const char* pattern : {"/books", "/shelves"}) {
        table.add({.pattern = QLatin1String(pattern), .builder = build});
        ASSERT_TRUE(table.setReuse(QLatin1String(pattern), reuse));
    }
    // These two have no reuse function, so going to them replaces or covers the library.
    table.add({.pattern = QStringLiteral("/books/add"), .builder = module_routes::placeholder(QStringLiteral("Add"))});
    table.add({.pattern = QStringLiteral("/settings"), .builder = module_routes::placeholder(QStringLiteral("Settings"))});
    // The table is moved into the router, so the routes have to be complete by this point.
    Router router(std::move(table));
    QStringList moves;
    QObject::connect(&router, &Router::locationChanged, [&moves](const QString& at) { moves << at; });

    test_support::waitFor(router.navigate(QStringLiteral("/books")));
    // A QPointer turns null when its widget is deleted, so a rebuilt page cannot pass for the old
    // one by landing on the same address.
    QPointer<QWidget> library = router.currentScreen();
    // Each step changes the route, and the last two carry a query as well; the label's text must
    // follow while the widget stays the same.
    for (const char* to : {"/shelves", "/books?status=read", "/shelves?tag=Crime"}) {
        test_support::waitFor(router.navigate(QString::fromUtf8(to)));
        EXPECT_EQ(router.currentScreen(), library.data()) << to;
        EXPECT_EQ(router.location(), QString::fromUtf8(to));
        EXPECT_EQ(qobject_cast<QLabel*>(library.data())->text(), QString::fromUtf8(to));
    }
    EXPECT_EQ(builds, 1);
    // The first visit to "/books" and the three moves of the loop: reusing the screen must still
    // announce the new location.
    EXPECT_EQ(moves.size(), 4) << "the shell hears every move";

    // A page pushed over it closes when the library is gone to; the library stays.
    std::optional<QVariant> result;
    auto pushAdd = [&]() -> QCoro::Task<> { result = co_await router.push(QStringLiteral("/books/add")); };
    zone::spawn(pushAdd());
    ASSERT_TRUE(test_support::spinUntil([&] { return router.depth() == 2; }));
    // The library is found again beneath the pushed page, so the depth falls from 2 to 1 without a
    // new build.
    test_support::waitFor(router.navigate(QStringLiteral("/books")));
    EXPECT_EQ(router.depth(), 1);
    EXPECT_EQ(router.currentScreen(), library.data());
    ASSERT_TRUE(test_support::spinUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->isValid());

    // Another route replaces it, and coming back builds it anew.
    test_support::waitFor(router.navigate(QStringLiteral("/settings")));
    test_support::waitFor(router.navigate(QStringLiteral("/books")));
    // The second build belongs to this return: "/settings" had replaced the library, so there was
    // no screen left to reuse.
    EXPECT_EQ(builds, 2);
}

// Also checks that the payload stays out of the log: the value of d is replaced by its length, 13
// for "secretpayload", both in the location and in the query, while x=1 is left readable.
TEST_F(AppRouterTest, TheNotFoundPageLeadsBackToTheLibrary) {
    WizardService::markOnboardingTourSeen();
    LogCapture log;
    go(QStringLiteral("/nowhere?d=secretpayload&x=1"));
    auto* page = qobject_cast<NotFoundPage*>(_router->currentScreen());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(log.has(QStringLiteral("Router: no route found for /nowhere?d=<redacted 13 chars>&x=1 path=/nowhere "
                                       "scheme= host= query=d=<redacted 13 chars>&x=1")))
        << log.lines().join('\n').toStdString();
    for (const QString& line : log.lines()) EXPECT_FALSE(line.contains(QStringLiteral("secretpayload")));
    // Found by its object name, so renaming the button in the page breaks this test.
    auto* back = page->findChild<QPushButton*>(QStringLiteral("backToLibrary"));
    ASSERT_NE(back, nullptr);
    back->click();
    // The click starts the navigation but gives the test nothing to wait on, hence the loop.
    EXPECT_TRUE(test_support::spinUntil([&] { return _router->location() == QStringLiteral("/books"); }));
}

// Routes of their own, to count redirects.
TEST(RouterRedirectLimit, MoreThanFiveHopsOrALoopEndOnTheErrorPage) {
    RouteTable table;
    // Builds a chain from /hop0 to /hop7 in which /hop7 is the one that stays. A start at /hopN
    // needs 7 - N redirects.
    for (int i = 0; i <= 7; ++i) {
        // The index is captured by value, because the redirect runs long after the loop variable
        // is gone.
        table.add({.pattern = QStringLiteral("/hop%1").arg(i), .redirect = [i](const RouteMatch&) -> std::optional<QString> {
                       if (i == 7) return std::nullopt;
                       return QStringLiteral("/hop%1").arg(i + 1);
                   },
                   .builder = module_routes::placeholder(QStringLiteral("hop"))});
    }
    // These two send each other back and forth. They need no builder, as neither is reached as a
    // page.
    table.add({.pattern = QStringLiteral("/ping"), .redirect = [](const RouteMatch&) { return std::optional<QString>("/pong"); }});
    table.add({.pattern = QStringLiteral("/pong"), .redirect = [](const RouteMatch&) { return std::optional<QString>("/ping"); }});
    // A redirect to the very location being opened counts as staying, so this route shows its page
    // and is not treated as a loop.
    table.add({.pattern = QStringLiteral("/self"), .redirect = [](const RouteMatch& m) { return std::optional<QString>(m.location); },
               .builder = module_routes::placeholder(QStringLiteral("self"))});
    Router router(std::move(table));
    // The limit lies between the first two cases: /hop2 takes five redirects to /hop7 and arrives,
    // /hop1 would take six and ends on the not-found page.
    struct Case {
        const char* from;
        bool reachesPage;
    } cases[] = {{"/hop2", true}, {"/hop1", false}, {"/ping", false}, {"/self", true}};
    for (const Case& c : cases) {
        test_support::waitFor(router.navigate(QString::fromUtf8(c.from)));
        // Both kinds of page are checked, so an empty screen or some third page fails the case
        // too.
        EXPECT_EQ(qobject_cast<PlaceholderPage*>(router.currentScreen()) != nullptr, c.reachesPage) << c.from;
        EXPECT_EQ(qobject_cast<NotFoundPage*>(router.currentScreen()) != nullptr, !c.reachesPage) << c.from;
    }
}

// The table has no route for "/" and nothing names a first page, so "/books" must come from the
// router's own initial location.
TEST(RouterStart, TheBareStartOpensTheInitialLocation) {
    RouteTable table;
    table.add({.pattern = QStringLiteral("/books"), .builder = module_routes::placeholder(QStringLiteral("Library"))});
    Router router(std::move(table));
    for (const char* start : {"", "/"}) {
        router.start(QString::fromUtf8(start));
        EXPECT_TRUE(test_support::spinUntil([&] { return router.location() == QStringLiteral("/books"); })) << start;
    }
}

TEST(RouterShell, ShellRoutesAreWrappedAndFullWindowRoutesAreNot) {
    RouteTable table;
    table.add({.pattern = QStringLiteral("/in"), .inShell = true, .builder = module_routes::placeholder(QStringLiteral("In"))});
    table.add({.pattern = QStringLiteral("/out"), .inShell = false, .builder = module_routes::placeholder(QStringLiteral("Out"))});
    Router router(std::move(table));
    QStringList shelled;
    // The factory takes the built screen, puts it inside a frame of its own and returns the frame.
    // The router then has the frame as currentPage() and the screen as currentScreen().
    router.setShellFactory([&](QWidget* child, const QString& location) -> QWidget* {
        shelled << location;
        auto* frame = new QWidget;
        child->setParent(frame);
        return frame;
    });
    test_support::waitFor(router.navigate(QStringLiteral("/in")));
    // Inside the shell the page and the screen differ, and the screen is a child of the page. For
    // the full-window route below they are the same widget.
    EXPECT_NE(router.currentPage(), router.currentScreen());
    EXPECT_EQ(router.currentScreen()->parent(), router.currentPage());
    test_support::waitFor(router.navigate(QStringLiteral("/out")));
    EXPECT_EQ(router.currentPage(), router.currentScreen());
    // One entry shows that the factory was not called at all for "/out".
    EXPECT_EQ(shelled, QStringList{QStringLiteral("/in")});
}

// Retry on the error page builds the failed page again where it stood: inside the shell, with
// what it was handed, never on a full-window "not found" page.
TEST(RouterShell, RetryOnTheErrorPageBuildsTheFailedPageAgainInsideTheShell) {
    // Declared before the router, so it outlives the builder that counts in it by reference.
    int attempts = 0;
    RouteTable table;
    table.add({.pattern = QStringLiteral("/books"), .inShell = true, .builder = module_routes::placeholder(QStringLiteral("Library"))});
    table.add({.pattern = QStringLiteral("/collections/:id"),
               .inShell = true,
               .builder = [&attempts](const RouteMatch& match) -> QWidget* {
                   // The first build fails and later ones succeed, so the retry has something
                   // different to show.
                   if (++attempts == 1) throw StateError("not yet");
                   // The label carries the extra, so its text shows whether the retry passed on
                   // what the first navigation was given.
                   auto* page = new QLabel(match.extra.toString());
                   page->setObjectName(QStringLiteral("collectionPage"));
                   return page;
               }});
    Router router(std::move(table));
    router.setFailurePageFactory([]() -> QWidget* { return new ReleaseErrorScreen; });
    router.setShellFactory([](QWidget* child, const QString&) -> QWidget* {
        auto* frame = new QWidget;
        frame->setObjectName(QStringLiteral("shellFrame"));
        child->setParent(frame);
        return frame;
    });
    test_support::waitFor(router.navigate(QStringLiteral("/collections/c1"), QStringLiteral("Holiday")));
    auto* error = qobject_cast<ReleaseErrorScreen*>(router.currentScreen());
    ASSERT_NE(error, nullptr);
    // The failure page sits in the same frame a normal page would, so the shell stays around an
    // error.
    EXPECT_EQ(router.currentPage()->objectName(), QStringLiteral("shellFrame"));
    auto* retry = error->findChild<QPushButton*>(QStringLiteral("errorRetry"));
    ASSERT_NE(retry, nullptr);
    retry->click();
    // The old error page is compared by address alone and not read, since the router may have
    // deleted it. The count shows that the builder ran again, the second condition that its page
    // was put in place.
    ASSERT_TRUE(test_support::spinUntil([&] { return attempts == 2 && router.currentScreen() != error; }));
    EXPECT_EQ(router.location(), QStringLiteral("/collections/c1"));
    EXPECT_EQ(router.currentScreen()->objectName(), QStringLiteral("collectionPage"));
    EXPECT_EQ(qobject_cast<QLabel*>(router.currentScreen())->text(), QStringLiteral("Holiday"));
    EXPECT_EQ(router.currentPage()->objectName(), QStringLiteral("shellFrame"));
}

// Resolves a location against two bare patterns, without a router or pages. The location must fit
// "/x" or "/x/:id", because the result is dereferenced unchecked. The match is returned by value
// and so does not depend on the local table.
RouteMatch matchOf(const char* location, QVariant extra = {}) {
    RouteTable table;
    table.add({.pattern = QStringLiteral("/x/:id")});
    table.add({.pattern = QStringLiteral("/x")});
    return table.resolve(QString::fromUtf8(location), extra)->match;
}

// The extra wins key by key. The number 12 beats the query's "q" and arrives as text. A key
// present with an empty value still hides the query, giving no collection. An extra that is not a
// map is ignored, so batch=true from the query stands. "TRUE" does not count as true.
TEST(RouteArgs, ScanTakesTheExtraBeforeTheQuery) {
    struct Case {
        const char* location;
        QVariant extra;
        std::optional<QString> shelfId, collectionId;
        bool batch;
    } cases[] = {
        {"/x?batch=true&shelfId=Poetry", {}, QStringLiteral("Poetry"), std::nullopt, true},
        {"/x?batch=true", QVariantMap{{"batch", false}}, std::nullopt, std::nullopt, false},
        {"/x?batch=TRUE", {}, std::nullopt, std::nullopt, false},
        {"/x?collectionId=q", QVariantMap{{"collectionId", 12}, {"shelfId", "Sci-fi"}}, QStringLiteral("Sci-fi"),
         QStringLiteral("12"), false},
        {"/x?collectionId=q", QVariantMap{{"collectionId", QVariant()}}, std::nullopt, std::nullopt, false},
        {"/x?batch=true", QVariant(QStringLiteral("not a map")), std::nullopt, std::nullopt, true},
    };
    for (const Case& c : cases) {
        const route_args::ScanArgs args = route_args::scanArgs(matchOf(c.location, c.extra));
        EXPECT_EQ(args.shelfId, c.shelfId) << c.location;
        EXPECT_EQ(args.collectionId, c.collectionId) << c.location;
        EXPECT_EQ(args.batch, c.batch) << c.location;
    }
}

// Values that are missing or cannot be read fall back quietly: "tab=two" is no number and gives 0,
// as does no tab at all.
TEST(RouteArgs, SimpleValuesOfTheLocation) {
    EXPECT_EQ(route_args::dashboardTab(matchOf("/x?tab=2")), 2);
    EXPECT_EQ(route_args::dashboardTab(matchOf("/x?tab=two")), 0);
    EXPECT_EQ(route_args::dashboardTab(matchOf("/x")), 0);
    EXPECT_EQ(route_args::networkTab(matchOf("/x?tab=discover")), 1);
    EXPECT_EQ(route_args::networkTab(matchOf("/x?tab=mine")), 0);
    // The path value is handed out decoded, so the page sees a real space.
    EXPECT_EQ(route_args::pathValue(matchOf("/x/Le%20Guin"), QStringLiteral("id")), QStringLiteral("Le Guin"));
    // Needs a table of its own, because the value is looked up under the name nodeId, which
    // matchOf's patterns lack.
    const RouteMatch directory = [] {
        RouteTable table;
        table.add({.pattern = QStringLiteral("/directory/:nodeId")});
        return table.resolve(QStringLiteral("/directory/node%2520one"))->match;
    }();
    // The id is decoded twice: "node%2520one" becomes "node%20one" and then "node one".
    EXPECT_EQ(route_args::directoryNodeId(directory), QStringLiteral("node one"));
    // Mixes both sources: the isbn is in both and the extra's 978 wins over 123, the collection
    // comes from the extra as a number and is turned into text, and the shelf name is found in the
    // query alone.
    const route_args::AddBookArgs add =
        route_args::addBookArgs(matchOf("/x?isbn=123&shelfName=Q", QVariantMap{{"isbn", "978"}, {"collectionId", 5}}));
    EXPECT_EQ(add.isbn, QStringLiteral("978"));
    EXPECT_EQ(add.collectionId, QStringLiteral("5"));
    EXPECT_EQ(add.shelfName, QStringLiteral("Q"));
    const route_args::LoansArgs loans = route_args::loansArgs(matchOf("/x?tab=lent&status=returned"));
    EXPECT_EQ(loans.tab, QStringLiteral("lent"));
    EXPECT_EQ(loans.status, QStringLiteral("returned"));
    // A key the location does not carry is left unset.
    EXPECT_FALSE(loans.sub);
    EXPECT_TRUE(route_args::accountSyncShareIntent(matchOf("/x?intent=share")));
    EXPECT_EQ(route_args::accountScanArgs(matchOf("/x", QVariantMap{{"token", "t"}})).title, QString());
}

}  // namespace
