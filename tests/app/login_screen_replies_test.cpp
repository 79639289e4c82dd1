// The login screen over server answers the real core server does not give: a refusal other
// than the second factor, and a user context that fails or holds no numbers.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "backends/http_account_backend.h"
#include "catalog_backends.h"
#include "fake_http_server.h"
#include "platform/secure_store.h"
#include "screens/login/login_screen.h"
#include "services/api_service.h"
#include "services/auth_service.h"
#include "support/async_test.h"
#include "support/recording_navigator.h"
#include "support/loopback_hosts.h"

namespace {

using test_support::spinUntil;

// Each row pairs the reply given to everything but the login route with the texts storage should
// hold afterwards; an empty text stands for a key that was not stored, because stored() turns a
// missing value into an empty string.
struct MeCase {
    const char* why;
    FakeReply me;
    QString userId;    // empty: not stored
    QString libraryId;
};

class LoginScreenReplies : public ::testing::TestWithParam<MeCase> {
protected:
    // The fixture's members are built before this runs, so _dir already exists when the process
    // state is moved into it.
    void SetUp() override { test_support::CatalogBackend::isolateProcessState(_dir); }
    // The port settings are set through a static call and so outlive the fixture; they are put
    // back here for the tests that follow.
    void TearDown() override { ApiService::setPortSettings(test_support::ownLocalPorts()); }

    // Waits for the asynchronous read to finish. A missing key and a stored empty text both come
    // back as an empty string.
    static QString stored(const char* key) {
        return test_support::waitFor(AuthService::storage().read(QLatin1String(key))).value_or(QString());
    }

    QTemporaryDir _dir;
    AuthService _auth;
    test_support::RecordingNavigator _navigator;
};

// The screen gets plain pointers to all four objects, so they must outlive it; callers declare the
// screen last so that it is destroyed first. Both fields are filled in, so a click on the login
// button gets past the empty-field check and reaches the server.
std::unique_ptr<LoginScreen> makeScreen(ApiService& api, AccountBackend& account, AuthService& auth,
                                        test_support::RecordingNavigator& navigator) {
    LoginScreen::Dependencies deps;
    deps.api = &api;
    deps.account = &account;
    deps.auth = &auth;
    deps.navigator = &navigator;
    auto screen = std::make_unique<LoginScreen>(std::move(deps));
    screen->usernameField()->setText(QStringLiteral("reader"));
    screen->passwordField()->setText(QStringLiteral("secret"));
    return screen;
}

// Only the login answer decides whether the user gets in. For every row the token and the user
// name must be stored and the library opened, while the two ids depend on what the user context
// held.
TEST_P(LoginScreenReplies, TheSessionIsStoredWhateverTheUserContextSays) {
    const MeCase& c = GetParam();
    // Picks the reply by exact target: login always succeeds with tok-1, and any other request
    // gets the row's reply.
    FakeHttpServer server([&](const FakeRequest& r) {
        if (r.target == QLatin1String("/api/auth/login")) return FakeReply{.status = 200, .body = R"({"token":"tok-1"})"};
        return c.me;
    });
    // The token is passed as a callback rather than a value, so a service built before the sign-in
    // can still send the token that the sign-in stores.
    ApiService api([this] { return _auth.getToken(); }, QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    HttpAccountBackend account(api);
    auto screen = makeScreen(api, account, _auth, _navigator);
    QTest::mouseClick(screen->loginButton(), Qt::LeftButton);
    // Navigation marks the end of the sign-in, so storage is read only after it.
    ASSERT_TRUE(spinUntil([&] { return !_navigator.gone.isEmpty(); })) << c.why;
    EXPECT_EQ(_navigator.gone, QStringList{QStringLiteral("/books")}) << c.why;
    EXPECT_EQ(stored("auth_token"), QStringLiteral("tok-1")) << c.why;
    EXPECT_EQ(stored("username"), QStringLiteral("reader")) << c.why;
    // A JSON number 7 is stored as the text "7", while a quoted "7" or the fraction 7.5 leaves the
    // key empty.
    EXPECT_EQ(stored("user_id"), c.userId) << c.why;
    EXPECT_EQ(stored("library_id"), c.libraryId) << c.why;
    // The user context went out with the new token (the network layer may resend it once
    // after a hang-up).
    ASSERT_GE(server.count(QStringLiteral("/api/auth/me")), 1);
    // The count check above stops the test when no request came, so last() has an element to
    // return.
    EXPECT_EQ(server.requests().last().headers.value("authorization"), QByteArray("Bearer tok-1"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoginScreenReplies,
    ::testing::Values(MeCase{"numbers", FakeReply{.status = 200, .body = R"({"user_id":7,"library_id":3})"}, "7", "3"},
                      MeCase{"texts", FakeReply{.status = 200, .body = R"({"user_id":"7","library_id":"3"})"}, "", ""},
                      MeCase{"fractions", FakeReply{.status = 200, .body = R"({"user_id":7.5})"}, "", ""},
                      MeCase{"failure", FakeReply{.status = 500, .body = R"({"error":"boom"})"}, "", ""},
                      MeCase{"no answer", FakeReply{.hangUp = true}, "", ""}));

// Status 403 appears twice with different error bodies, so the status alone cannot open the code
// dialog: "mfa_required" opens it, while "forbidden" must show an ordinary failure.
TEST(LoginScreenRefusals, OtherRefusalsSayTheLoginFailed) {
    QTemporaryDir dir;
    test_support::CatalogBackend::isolateProcessState(dir);
    struct Case {
        FakeReply reply;
        bool asksForCode;
    } cases[] = {
        {FakeReply{.status = 403, .body = R"({"error":"forbidden"})"}, false},
        {FakeReply{.status = 429, .body = R"({"error":"too_many_attempts"})"}, false},
        {FakeReply{.status = 403, .body = R"({"error":"mfa_required"})"}, true},
    };
    AuthService auth;
    for (const Case& c : cases) {
        // Each case gets its own server on its own port, which is why the service, the backend and
        // the screen are built again inside the loop.
        FakeHttpServer server([&](const FakeRequest&) { return c.reply; });
        ApiService api([&auth] { return auth.getToken(); }, QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
        test_support::RecordingNavigator navigator;
        HttpAccountBackend account(api);
        auto screen = makeScreen(api, account, auth, navigator);
        QTest::mouseClick(screen->loginButton(), Qt::LeftButton);
        // A refusal never navigates, so the end of loading is the signal to wait for here.
        ASSERT_TRUE(spinUntil([&] { return !screen->isLoading(); }));
        if (c.asksForCode) {
            EXPECT_NE(screen->mfaDialog(), nullptr);
            EXPECT_FALSE(screen->errorMessage());
        } else {
            // Must stop the test when there is no message, because the next lines dereference it.
            ASSERT_TRUE(screen->errorMessage()) << c.reply.status;
            EXPECT_TRUE(screen->errorMessage()->startsWith(QStringLiteral("Login failed: "))) << c.reply.status;
            // The message carries the status itself, so a 429 reply must show "429" after the
            // prefix.
            EXPECT_TRUE(screen->errorMessage()->contains(QString::number(c.reply.status)));
            EXPECT_EQ(screen->mfaDialog(), nullptr);
        }
        EXPECT_TRUE(navigator.gone.isEmpty());
    }
    // There is no fixture here to do this, so the process-wide port settings are put back by hand.
    ApiService::setPortSettings(test_support::ownLocalPorts());
}

}  // namespace
