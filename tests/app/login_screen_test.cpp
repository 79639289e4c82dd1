// The login screen against the real standalone core server: the field checks, a refused and
// an accepted password, the second factor with its code checks, the server sheet, and how the
// screen looks in the light and dark themes and in a narrow window.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "fake_http_server.h"
#include "login_test_server.h"
#include "platform/http_types.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "state/theme_provider.h"
#include "screens/login/login_mfa_dialog.h"
#include "screens/login/login_screen.h"
#include "screens/login/login_server_sheet.h"
#include "backends/http_account_backend.h"
#include "services/api_service.h"
#include "services/auth_service.h"
#include "services/translation_service.h"
#include "support/async_test.h"
#include "support/recording_navigator.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "widgets/controls/modal_overlay.h"

namespace {

using test_support::LoginTestServer;
using test_support::spinUntil;

// Runs each test against a core server process of its own, with a screen built over real services
// and a navigator that only records where it was sent. Tests act through submit() or the widgets,
// spin the event loop until the screen settles, then look at the screen, the navigator and the
// stored session.
class LoginScreenTest : public ::testing::Test {
protected:
    // The order matters: the settings are loaded before the theme takes its banner colour from
    // them, and the service must exist before build() dereferences it.
    void SetUp() override {
        _settings = std::make_unique<ThemeProvider>(PreferencesStore::instance());
        _settings->loadSettings();
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), _settings->bannerColor()));
        _api = std::make_unique<ApiService>([this] { return _auth.getToken(); }, _server.baseUrl());
        build();
    }

    // Torn down from the user to the used: the window's screen points at the backend, and the
    // backend refers to the service. The theme is applied to the whole application, so it is set
    // back to the default for the next test.
    void TearDown() override {
        _window.reset();
        _account.reset();
        _api.reset();
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor()));
    }

    // Over the service of the moment: a test may point `_api` elsewhere before building again.
    void build(bool translated = false) {
        // The old screen goes first, because it still points at the backend that the next line
        // replaces.
        _window.reset();
        // The backend is bound to one service, so it has to be made again whenever a test has
        // replaced _api.
        _account = std::make_unique<HttpAccountBackend>(*_api);
        _window = std::make_unique<QWidget>();
        _window->resize(520, 820);
        auto* layout = new QVBoxLayout(_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        LoginScreen::Dependencies deps;
        deps.api = _api.get();
        deps.account = _account.get();
        deps.auth = &_auth;
        deps.theme = _settings.get();
        deps.navigator = &_navigator;
        // Without a translate function the screen falls back to built-in wording or the bare key,
        // which most tests compare against. With one, the locale is asked for through a callback,
        // so the settings must outlive the screen.
        if (translated) {
            TranslationService::loadTranslations();
            deps.translate = TranslationService::lookupFor([s = _settings.get()] { return s->locale(); });
        }
        // Adding the screen to the layout makes the window its owner. _screen is therefore a
        // borrowed pointer that dies with _window and is set again by each build().
        _screen = new LoginScreen(std::move(deps));
        layout->addWidget(_screen);
        _window->show();
    }

    // Replaces whatever the fields held and clicks, without waiting for an answer. A caller that
    // expects a request has to spin on settled() or on the navigator afterwards.
    void submit(const QString& user, const QString& password) {
        _screen->usernameField()->setText(user);
        _screen->passwordField()->setText(password);
        QTest::mouseClick(_screen->loginButton(), Qt::LeftButton);
    }

    bool settled() const { return !_screen->isLoading(); }

    // Waits for the secure store's asynchronous read; a key that is absent reads as an empty
    // string.
    QString stored(const char* key) {
        return test_support::waitFor(AuthService::storage().read(QLatin1String(key))).value_or(QString());
    }

    // Declared first on purpose: its constructor isolates the store and preferences before the
    // other members are built, and, since members are destroyed in reverse, the server stops after
    // everything that talks to it.
    LoginTestServer _server;
    AuthService _auth;
    std::unique_ptr<ThemeProvider> _settings;
    std::unique_ptr<ApiService> _api;
    std::unique_ptr<HttpAccountBackend> _account;
    std::unique_ptr<QWidget> _window;
    LoginScreen* _screen = nullptr;
    test_support::RecordingNavigator _navigator;
};

// The result is checked straight after the click with no spinning, so the refusal has to happen
// within the click itself. The three rows leave out the user name, the password and both.
TEST_F(LoginScreenTest, AnEmptyFieldIsRefusedBeforeAnyRequest) {
    struct Case {
        const char* user;
        const char* password;
    } cases[] = {{"", "secret"}, {LoginTestServer::kUser, ""}, {"", ""}};
    for (const Case& c : cases) {
        submit(QString::fromUtf8(c.user), QString::fromUtf8(c.password));
        EXPECT_FALSE(_screen->isLoading()) << c.user << "/" << c.password;
        EXPECT_EQ(_screen->errorMessage(), QStringLiteral("Please fill in all fields"));
        EXPECT_TRUE(_screen->findChild<QFrame*>(QStringLiteral("loginErrorBox"))->isVisible());
    }
    EXPECT_TRUE(_navigator.gone.isEmpty());
}

TEST_F(LoginScreenTest, ARefusedPasswordShowsInvalidCredentialsAndLeavesNothingStored) {
    // Blanks count as a password and are sent as typed.
    for (const char* password : {"wrong password", "   "}) {
        submit(QLatin1String(LoginTestServer::kUser), QLatin1String(password));
        // Checked before the event loop is spun, while the request is still under way: the button
        // must be disabled so that a second click cannot send the login twice.
        EXPECT_TRUE(_screen->isLoading());
        EXPECT_FALSE(_screen->loginButton()->isEnabled());
        ASSERT_TRUE(spinUntil([&] { return settled(); }));
        // The second round runs on the same screen, so it also shows that a failed attempt leaves
        // the form ready for another.
        EXPECT_EQ(_screen->errorMessage(), QStringLiteral("Invalid credentials")) << password;
        EXPECT_EQ(_screen->findChild<QLabel*>(QStringLiteral("loginErrorText"))->text(), QStringLiteral("Invalid credentials"));
        EXPECT_TRUE(_screen->loginButton()->isEnabled());
    }
    EXPECT_TRUE(_navigator.gone.isEmpty());
    // A refused login must not leave a token behind.
    EXPECT_FALSE(test_support::waitFor(_auth.getToken()));
}

// A server that is down is told in words, with its address, never as the client's error text.
TEST_F(LoginScreenTest, AServerThatIsDownIsToldInWords) {
    // A port nobody listens on, so the connection itself fails and no HTTP status ever arrives.
    const quint16 closed = unusedPort();
    // The screen and backend made in SetUp still refer to the service replaced here, so build()
    // has to run before either is used again.
    _api = std::make_unique<ApiService>([this] { return _auth.getToken(); }, QStringLiteral("http://127.0.0.1:%1").arg(closed));
    for (const bool translated : {false, true}) {
        build(translated);
        submit(QLatin1String(LoginTestServer::kUser), QStringLiteral("secret"));
        ASSERT_TRUE(spinUntil([&] { return settled(); }));
        ASSERT_TRUE(_screen->errorMessage());
        const QString shown = *_screen->errorMessage();
        // The full sentence is compared only for the built-in English. The translated round checks
        // just what holds in any language: the address is shown, and neither the error's type name
        // nor a bare translation key is.
        if (!translated) {
            EXPECT_EQ(shown, QStringLiteral("Login failed: The server at 127.0.0.1:%1 could not be reached. Check that it is "
                                            "running and that its address is right.")
                                 .arg(closed));
        }
        EXPECT_TRUE(shown.contains(QStringLiteral("127.0.0.1:%1").arg(closed))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QLatin1String("HttpError"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QLatin1String("error_server"))) << shown.toStdString();
    }
    EXPECT_TRUE(_navigator.gone.isEmpty());
}

TEST_F(LoginScreenTest, TheRightPasswordStoresTheSessionAndGoesToTheLibrary) {
    // Enter moves from the user name to the password, and Enter there signs in.
    _screen->usernameField()->setFocus();
    // Typed key by key rather than set, so that the whole sign-in runs from the keyboard.
    QTest::keyClicks(_screen->usernameField(), QLatin1String(LoginTestServer::kUser));
    QTest::keyClick(_screen->usernameField(), Qt::Key_Return);
    // The window's focusWidget() names the child chosen for focus even when the window is not
    // active, so this check does not depend on the test window being in front.
    EXPECT_EQ(_window->focusWidget(), _screen->passwordField());
    QTest::keyClicks(_screen->passwordField(), QLatin1String(LoginTestServer::kPassword));
    QTest::keyClick(_screen->passwordField(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !_navigator.gone.isEmpty(); }));
    EXPECT_EQ(_navigator.gone, QStringList{QStringLiteral("/books")});
    EXPECT_FALSE(_screen->errorMessage());
    const std::optional<QString> token = test_support::waitFor(_auth.getToken());
    // Stops here when no token was stored, because the next line dereferences it.
    ASSERT_TRUE(token);
    EXPECT_FALSE(token->isEmpty());
    EXPECT_EQ(stored("username"), QLatin1String(LoginTestServer::kUser));
    // The server chooses the id, so the test only asks that one was stored.
    EXPECT_FALSE(stored("user_id").isEmpty());
    EXPECT_EQ(test_support::waitFor(_auth.getLibraryId()), 1);
    // The stored token is the server's: the user's own request goes through with it.
    EXPECT_TRUE(test_support::waitFor(_account->getMe()).has_value());
}

TEST_F(LoginScreenTest, ThePasswordEyeShowsAndHidesThePassword) {
    // The action is looked up by object name and triggered directly, so the test does not depend
    // on where the icon is drawn in the field.
    auto* eye = _screen->passwordField()->findChild<QAction*>(QStringLiteral("togglePasswordAction"));
    ASSERT_NE(eye, nullptr);
    // The fixture builds the screen without translations, so the tooltip is the bare key.
    EXPECT_EQ(eye->toolTip(), QStringLiteral("tooltip_toggle_password"));
    EXPECT_EQ(_screen->passwordField()->echoMode(), QLineEdit::Password);
    eye->trigger();
    EXPECT_EQ(_screen->passwordField()->echoMode(), QLineEdit::Normal);
    EXPECT_FALSE(_screen->isPasswordObscured());
    eye->trigger();
    EXPECT_EQ(_screen->passwordField()->echoMode(), QLineEdit::Password);
}

TEST_F(LoginScreenTest, TheSecondFactorChecksTheCodeThenSignsIn) {
    // Switching the factor on uses up the current step's code, which is why the sign-in further
    // down uses the code of the next step.
    const QString secret = _server.enableTotp();
    submit(QLatin1String(LoginTestServer::kUser), QLatin1String(LoginTestServer::kPassword));
    // The password was right but is not enough, so the wait is for the dialog and not for
    // navigation.
    ASSERT_TRUE(spinUntil([&] { return _screen->mfaDialog() && _screen->mfaDialog()->isVisible(); }));
    // The button behind the dialog is usable again.
    EXPECT_TRUE(_screen->loginButton()->isEnabled());
    // Being asked for a code is not a failure, so no error may show behind the dialog.
    EXPECT_FALSE(_screen->errorMessage());
    LoginMfaDialog* dialog = _screen->mfaDialog();
    test_support::saveScreenshot(*dialog, QStringLiteral("login_mfa_dialog"));

    // Too short once trimmed: refused on the spot.
    dialog->codeField()->setText(QStringLiteral("12345 "));
    QTest::mouseClick(dialog->verifyButton(), Qt::LeftButton);
    // The text "12345 " has six characters but only five once trimmed; no check is under way after
    // the click, so nothing was sent.
    EXPECT_FALSE(dialog->isVerifying());
    EXPECT_EQ(dialog->errorMessage(), QStringLiteral("Invalid code length"));
    EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("mfaError"))->isVisible());
    // The field takes six characters at most.
    dialog->codeField()->clear();
    QTest::keyClicks(dialog->codeField(), QStringLiteral("1234567"));
    EXPECT_EQ(dialog->codeField()->text(), QStringLiteral("123456"));

    // A code the authenticator does not show now.
    QString wrong = QStringLiteral("000000");
    // Collects the codes of nearby steps so that the "wrong" one cannot happen to be right, even
    // if the clock moves into the next step meanwhile. Should 000000 be among them, the loop tries
    // 111111, then 222222, until one is not.
    const QStringList near{LoginTestServer::totpCode(secret, -1), LoginTestServer::totpCode(secret, 0),
                           LoginTestServer::totpCode(secret, 1), LoginTestServer::totpCode(secret, 2)};
    while (near.contains(wrong)) wrong = QStringLiteral("%1").arg(wrong.toInt() + 111111, 6, 10, QLatin1Char('0'));
    dialog->codeField()->setText(wrong);
    QTest::mouseClick(dialog->verifyButton(), Qt::LeftButton);
    // This time the length is right and the server decides, so the answer has to be waited for.
    ASSERT_TRUE(spinUntil([&] { return !dialog->isVerifying(); }));
    EXPECT_EQ(dialog->errorMessage(), QStringLiteral("Invalid code"));
    EXPECT_TRUE(_navigator.gone.isEmpty());

    // The next step's code: the one used to switch the factor on is spent.
    QPointer<LoginMfaDialog> open(dialog);
    dialog->codeField()->setText(LoginTestServer::totpCode(secret, 1));
    QTest::mouseClick(dialog->verifyButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !_navigator.gone.isEmpty(); }));
    EXPECT_EQ(_navigator.gone, QStringList{QStringLiteral("/books")});
    // The dialog may have been deleted or only hidden by now. The QPointer turns null in the first
    // case, so both count as closed and a dead pointer is never used.
    EXPECT_TRUE(!open || !open->isVisible());
    ASSERT_TRUE(test_support::waitFor(_auth.getToken()));
    EXPECT_TRUE(test_support::waitFor(_account->getMe()).has_value());
}

TEST_F(LoginScreenTest, CancellingTheSecondFactorLeavesTheUserOnTheScreen) {
    _server.enableTotp();
    submit(QLatin1String(LoginTestServer::kUser), QLatin1String(LoginTestServer::kPassword));
    ASSERT_TRUE(spinUntil([&] { return _screen->mfaDialog() && _screen->mfaDialog()->isVisible(); }));
    // Guarded, because cancelling may delete the dialog while the loop below is still looking at
    // it.
    QPointer<LoginMfaDialog> dialog(_screen->mfaDialog());
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(spinUntil([&] { return !dialog || !dialog->isVisible(); }));
    EXPECT_TRUE(_navigator.gone.isEmpty());
    // The password was accepted, yet without the second factor no session may be stored.
    EXPECT_FALSE(test_support::waitFor(_auth.getToken()));
}

TEST_F(LoginScreenTest, TheServerSheetTakesOnlyAnAddressFitForAPassword) {
    // A session is planted first, so the test can see that refused addresses keep it and an
    // accepted one removes it.
    test_support::waitFor(_auth.saveToken(QStringLiteral("old-server-token")));
    const QString before = _api->baseUrl();
    QTest::mouseClick(_screen->findChild<QPushButton*>(QStringLiteral("serverSettingsButton")), Qt::LeftButton);
    LoginServerSheet* sheet = _screen->serverSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isVisible());
    // The sheet opens with the address in use, so the user edits it rather than starting from
    // nothing.
    EXPECT_EQ(sheet->urlField()->text(), before);
    EXPECT_EQ(sheet->urlField()->placeholderText(), QStringLiteral("http://127.0.0.1:8000"));

    // Each row names the refusal key expected for an address: a scheme that is not for the web, no
    // scheme, no host, and plain http to a machine other than this one.
    struct Refused {
        const char* address;
        const char* key;
    } refused[] = {
        {"ftp://library.example", "server_url_invalid"},
        {"library.example", "server_url_invalid"},
        {"http://", "server_url_invalid"},
        {"http://192.0.2.7:8000", "server_url_insecure"},
    };
    for (const Refused& r : refused) {
        sheet->urlField()->setText(QLatin1String(r.address));
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        EXPECT_EQ(sheet->refusal(), QLatin1String(r.key)) << r.address;
        // A refusal leaves the service on its old address, so a bad entry cannot cut the user off.
        EXPECT_EQ(_api->baseUrl(), before);
    }
    // The token has survived all four refusals.
    EXPECT_EQ(test_support::waitFor(_auth.getToken()), QStringLiteral("old-server-token"));
    test_support::saveScreenshot(*_window, QStringLiteral("login_server_sheet"));

    // Accepted: the old session goes before the address changes.
    const QString next = QStringLiteral("https://library.example:8443");
    sheet->urlField()->setText(next);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    // The wait ends as soon as the address changes, and the token is read right after. That holds
    // only because the session is cleared first; in the other order the old token could still be
    // found, or be sent to the new server.
    ASSERT_TRUE(spinUntil([&] { return _api->baseUrl() == next; }));
    EXPECT_FALSE(test_support::waitFor(_auth.getToken()));
    EXPECT_TRUE(spinUntil([&] { return !ModalBottomSheet::openOn(_screen); }));
}

TEST_F(LoginScreenTest, TheServerSheetLeadsToTheLibraryForANewServer) {
    QTest::mouseClick(_screen->findChild<QPushButton*>(QStringLiteral("serverSettingsButton")), Qt::LeftButton);
    ASSERT_NE(_screen->serverSheet(), nullptr);
    QTest::mouseClick(_screen->serverSheet()->newServerButton(), Qt::LeftButton);
    // Checked without spinning, so the button has to navigate within the click; only the sheet's
    // closing is waited for.
    EXPECT_EQ(_navigator.gone, QStringList{QStringLiteral("/books")});
    EXPECT_TRUE(spinUntil([&] { return !ModalBottomSheet::openOn(_screen); }));
}

// Needs no screen or server, since the check depends on the text alone.
TEST(ServerAddress, OnlyWebAddressesWithAHostAndHttpsBeyondThisMachine) {
    using server_address::Verdict;
    struct Case {
        const char* address;
        Verdict verdict;
    } cases[] = {
        {"http://127.0.0.1:8000", Verdict::ok},   {"http://localhost:8001", Verdict::ok},
        {"http://[::1]:8000", Verdict::ok},        {"https://books.example.org", Verdict::ok},
        {" https://books.example.org ", Verdict::ok}, {"http://books.example.org", Verdict::insecure},
        {"http://10.0.0.5:8000", Verdict::insecure}, {"ftp://books.example.org", Verdict::invalid},
        {"file:///etc/passwd", Verdict::invalid},  {"books.example.org", Verdict::invalid},
        {"", Verdict::invalid},                    {"https://", Verdict::invalid},
    };
    for (const Case& c : cases) EXPECT_EQ(server_address::check(QLatin1String(c.address)), c.verdict) << c.address;
}

TEST_F(LoginScreenTest, LooksRightInTheLightAndDarkThemesAndInANarrowWindow) {
    struct Case {
        const char* theme;
        QSize size;
        const char* name;
    } cases[] = {
        {"default", {520, 820}, "login_screen_light"},
        {"dark", {520, 820}, "login_screen_dark"},
        {"default", {340, 600}, "login_screen_narrow"},
        {"dark", {340, 600}, "login_screen_narrow_dark"},
    };
    for (const Case& c : cases) {
        // Both steps are needed: the first sets the style in the settings the screen is given, the
        // second repaints the application itself.
        _settings->setThemeStyle(QLatin1String(c.theme));
        applyThemeData(*qApp, buildThemeData(QLatin1String(c.theme), _settings->bannerColor()));
        build(true);
        // Comes after build(), which makes a new window of 520 by 820 each time.
        _window->resize(c.size);
        // The picture is taken only once the entrance animation has ended, otherwise it could
        // catch a half-shown form.
        ASSERT_TRUE(spinUntil([&] { return !_screen->entranceRunning(); }));
        submit(QString(), QString());  // the error box too
        // Lets the layout make room for the error box before the picture is taken and the card is
        // measured.
        QCoreApplication::processEvents();
        const QImage shot = test_support::saveScreenshot(*_window, QLatin1String(c.name));
        EXPECT_FALSE(test_support::isBlank(shot)) << c.name;
        // The form fits the window: nothing is cut on the sides.
        auto* card = _screen->findChild<QWidget*>(QStringLiteral("loginCard"));
        EXPECT_LE(card->width(), c.size.width()) << c.name;
        // The card's left edge is measured in window coordinates. In the 340 wide window the card
        // may be at most 340 wide and may not start left of 0.
        EXPECT_GE(card->mapTo(_window.get(), QPoint(0, 0)).x(), 0) << c.name;
        // The button keeps its height in the narrow window too, instead of being squeezed.
        EXPECT_EQ(_screen->loginButton()->height(), 56);
    }
}

}  // namespace
