// How the application reaches the login screen: the global redirect per mode and session, the
// whole window in HTTP mode against the real core server (no session, a refused session, a
// wrong and a right password), and the native mode that never shows the screen.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "backends/backends.h"
#include "config/local_session.h"
#include "config/startup_sequence.h"
#include "login_test_server.h"
#include "platform/preferences_store.h"
#include "root/app_redirect.h"
#include "navigation/router.h"
#include "platform/secure_store.h"
#include "state/theme_provider.h"
#include "root/app_root.h"
#include "widgets/book_views/book_list_model.h"
#include "screens/library/book_list_screen.h"
#include "screens/library/library_screen.h"
#include "screens/login/login_screen.h"
#include "services/ffi_service.h"
#include "services/api_service.h"
#include "services/auth_service.h"
#include "services/wizard_service.h"
#include "startup_fixture_test.h"
#include "support/async_test.h"

namespace {

using test_support::LoginTestServer;
using test_support::spinUntil;

// Which session is in the store before the redirect is asked: nothing, the one local_session::save
// writes, or a token saved as if the server had issued it.
enum class Token { none, local, server };

// One row of the table: the mode, the requested location and the stored state, with the location
// the redirect must answer.
struct LoginRedirectCase {
    bool native;
    const char* from;
    Token token;
    const char* to;  // null: stays
    // Defaults to true so that only the row about onboarding has to mention it.
    bool tourSeen = true;
};

class LoginRedirects : public ::testing::TestWithParam<LoginRedirectCase> {
protected:
    // GoogleTest builds a new fixture for each row, so this member is set up again before each
    // one.
    startup_test::IsolatedStores _stores;
};

TEST_P(LoginRedirects, FollowTheModeAndTheSession) {
    const LoginRedirectCase& c = GetParam();
    ThemeProvider settings(PreferencesStore::instance());
    settings.loadSettings();
    // The flag and the token have to be stored before the redirect is called, as its answer
    // depends on both. With a server token, /books stays when the tour was seen and turns into
    // /onboarding when it was not.
    if (c.tourSeen) WizardService::markOnboardingTourSeen();
    AuthService auth;
    if (c.token == Token::local) test_support::waitFor(local_session::save(auth));
    if (c.token == Token::server) test_support::waitFor(auth.saveToken(QStringLiteral("issued-by-the-server")));
    // The last argument is true for HTTP mode, hence the negation of native.
    const std::optional<QString> reached = test_support::waitFor(app_redirect::redirect(
        QUrl(QString::fromUtf8(c.from)), &settings, [] { return std::optional<QString>(); }, !c.native));
    // An empty optional means that the requested location stands, so a null target in the row is
    // compared with nullopt.
    EXPECT_EQ(reached, c.to ? std::optional<QString>(QString::fromUtf8(c.to)) : std::nullopt) << c.from;
    if (!c.native) {
        // Only the server hands out a session in HTTP mode.
        const std::optional<QString> token = test_support::waitFor(auth.getToken());
        // The redirect must neither create nor remove a token. In the Token::local row for /books
        // the answer is /login, yet the stored token is still there afterwards.
        EXPECT_EQ(token.has_value(), c.token != Token::none) << c.from;
    }
}

// Native mode turns /login into /books even without a token. In HTTP mode a missing or local token
// leads from /books to /login, while /login and /invite stay reachable without a session.
INSTANTIATE_TEST_SUITE_P(
    Table, LoginRedirects,
    ::testing::Values(LoginRedirectCase{true, "/login", Token::none, "/books"}, LoginRedirectCase{true, "/books", Token::none, nullptr},
                      LoginRedirectCase{false, "/login", Token::none, nullptr}, LoginRedirectCase{false, "/login", Token::server, nullptr},
                      LoginRedirectCase{false, "/books", Token::none, "/login"}, LoginRedirectCase{false, "/books", Token::local, "/login"},
                      LoginRedirectCase{false, "/settings", Token::none, "/login"},
                      LoginRedirectCase{false, "/books", Token::server, nullptr},
                      LoginRedirectCase{false, "/books", Token::server, "/onboarding", false},
                      LoginRedirectCase{false, "/invite", Token::none, nullptr}));

// The application's root in HTTP mode over the standalone server.
class LoginFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without this the start would lead to the onboarding instead of the login or the library.
        WizardService::markOnboardingTourSeen();
        _server.addBooks({QStringLiteral("Dune"), QStringLiteral("Emma"), QStringLiteral("Ivanhoe")});
    }

    void TearDown() override {
        // A test may fail before it creates the root, so null is allowed here. The quit is awaited
        // before the object is destroyed, while the server it talks to still exists.
        if (_root) test_support::waitFor(_root->quit());
        _root.reset();
    }

    // The order matters: the backends are built from the environment that holds the server's
    // address, the scheduler from those backends, and only then is the whole result moved into the
    // root. Tokens a test wants found at the start must be saved before this call.
    void startRoot(const QString& location = QStringLiteral("/")) {
        StartupResult startup;
        startup.settings = std::make_unique<ThemeProvider>(PreferencesStore::instance());
        startup.settings->loadSettings();
        startup.environment = {{QStringLiteral("API_BASE_URL"), _server.baseUrl()}};
        startup.backends = Backends::create({.environment = startup.environment});
        startup.backupScheduler = StartupSubsystems::standard().makeBackupScheduler(PreferencesStore::instance(), startup.backends);
        _root = std::make_unique<AppRoot>(std::move(startup));
        _root->window()->resize(1000, 760);
        _root->start(location);
    }

    // Waits for the login screen and returns null if it does not appear, so callers assert on the
    // result before using it.
    LoginScreen* loginShown() {
        if (!spinUntil([&] { return qobject_cast<LoginScreen*>(_root->router().currentScreen()); })) return nullptr;
        EXPECT_EQ(_root->router().location(), QStringLiteral("/login"));
        return qobject_cast<LoginScreen*>(_root->router().currentScreen());
    }

    // The library's titles once it shows and has loaded.
    QStringList libraryTitles() {
        LibraryScreen* library = nullptr;
        // The current screen is looked up again on each poll, since redirects may still replace
        // it. Waiting for the end of loading keeps a list that is not yet filled from being read
        // as the result.
        if (!spinUntil([&] {
                library = qobject_cast<LibraryScreen*>(_root->router().currentScreen());
                return library && !library->booksTab()->isLoading();
            })) {
            // An empty list never equals the expected titles, so a library that does not appear
            // fails the caller's comparison.
            return {};
        }
        QStringList titles;
        const BookListScreen& list = *library->booksTab();
        for (int r = 0; r < list.model()->rowCount(); ++r) titles << list.model()->index(r).data().toString();
        // Sorted so that the comparison does not depend on the order in which the library shows
        // its books.
        titles.sort();
        return titles;
    }

    // Works through the widgets as a user would and returns without waiting for the outcome, so
    // the caller has to wait for an error or the library. The text replaces what an earlier
    // attempt left in the fields.
    static void submit(LoginScreen& screen, const QString& password) {
        screen.usernameField()->setText(QLatin1String(LoginTestServer::kUser));
        screen.passwordField()->setText(password);
        QTest::mouseClick(screen.loginButton(), Qt::LeftButton);
    }

    LoginTestServer _server;
    std::unique_ptr<AppRoot> _root;
};

TEST_F(LoginFlowTest, WithoutASessionTheStartShowsTheLoginAndTheRightPasswordTheServersBooks) {
    startRoot();
    LoginScreen* login = loginShown();
    ASSERT_NE(login, nullptr);

    submit(*login, QStringLiteral("not the password"));
    // The first attempt has to be answered before the second is submitted. The same screen pointer
    // is used for both, so a wrong password must leave the screen in place.
    ASSERT_TRUE(spinUntil([&] { return login->errorMessage().has_value(); }));
    EXPECT_EQ(login->errorMessage(), QStringLiteral("Invalid credentials"));
    EXPECT_EQ(_root->router().location(), QStringLiteral("/login"));

    submit(*login, QLatin1String(LoginTestServer::kPassword));
    EXPECT_EQ(libraryTitles(), (QStringList{"Dune", "Emma", "Ivanhoe"}));
    EXPECT_EQ(_root->router().location(), QStringLiteral("/books"));
}

TEST_F(LoginFlowTest, ASessionTheServerRefusesLeadsBackToTheLogin) {
    // A token of an earlier run that the server no longer knows.
    test_support::waitFor(startup_test::auth().saveToken(QStringLiteral("expired-session")));
    // A stored token is enough for the redirect to let /books through, as the table above shows,
    // so it takes the server's refusal to bring up the login.
    startRoot(QStringLiteral("/books"));
    LoginScreen* login = loginShown();
    ASSERT_NE(login, nullptr);
    // The refused token must be gone from the store by the time the login shows.
    EXPECT_FALSE(test_support::waitFor(startup_test::auth().getToken()));

    submit(*login, QLatin1String(LoginTestServer::kPassword));
    EXPECT_EQ(libraryTitles(), (QStringList{"Dune", "Emma", "Ivanhoe"}));
}

TEST_F(LoginFlowTest, AValidSessionGoesStraightToTheLibrary) {
    // The server itself issues this token, so it accepts it, unlike the one in the test before.
    // Starting at the default "/" must then end at /books without a login.
    test_support::waitFor(startup_test::auth().saveToken(_server.signIn()));
    startRoot();
    EXPECT_EQ(libraryTitles(), (QStringList{"Dune", "Emma", "Ivanhoe"}));
    EXPECT_EQ(_root->router().location(), QStringLiteral("/books"));
}

}  // namespace
