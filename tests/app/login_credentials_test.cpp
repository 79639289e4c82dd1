// Credentials and the session token never follow a redirect to another origin; a redirect
// within the server's own origin is still followed.

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTemporaryDir>

#include "backends/http_account_backend.h"
#include "catalog_backends.h"
#include "fake_http_server.h"
#include "platform/http_types.h"
#include "services/api_service.h"
#include "support/async_test.h"
#include "support/loopback_hosts.h"

namespace {

// Both tests give this to ApiService as its token source. It yields a token on each call, so the
// backend has a session that a followed redirect could carry away.
QCoro::Task<std::optional<QString>> sessionToken() { co_return QStringLiteral("session-token"); }

class LoginCredentialsTest : public ::testing::Test {
protected:
    void SetUp() override { test_support::CatalogBackend::isolateProcessState(_dir); }
    // The port settings are static, so a value left behind would reach the next test in the same
    // process.
    void TearDown() override { ApiService::setPortSettings(test_support::ownLocalPorts()); }

    QTemporaryDir _dir;
    // Where a hostile redirect would lead: it must never be asked anything.
    FakeHttpServer _elsewhere{[](const FakeRequest&) { return FakeReply{.status = 200, .body = R"({"token":"stolen"})"}; }};
};

TEST_F(LoginCredentialsTest, ARedirectToAnotherOriginIsNotFollowed) {
    const QByteArray away = "http://127.0.0.1:" + QByteArray::number(_elsewhere.port());
    FakeHttpServer server([&](const FakeRequest& r) {
        // A 307 keeps the method and body, so a client that followed it would send the password
        // again. The target is appended unchanged: /api/auth/login would become the same path on
        // the other port.
        return FakeReply{.status = 307, .body = {}, .location = away + r.target.toUtf8()};
    });
    ApiService api(sessionToken, QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    HttpAccountBackend account(api);
    struct Case {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        {"login", [&] { test_support::waitFor(account.login(QStringLiteral("reader"), QStringLiteral("secret"))); }},
        {"second factor",
         [&] { test_support::waitFor(account.loginMfa(QStringLiteral("reader"), QStringLiteral("secret"), QStringLiteral("123456"))); }},
        {"request with the token", [&] { test_support::waitFor(account.getMe()); }},
    };
    for (const Case& c : cases) {
        // The other server answers 200 with a token, so a followed login would succeed here
        // instead of throwing.
        EXPECT_THROW(c.call(), HttpError) << c.what;
    }
    // One request for each of the three calls: a refused redirect is not retried, and a failed
    // login sends no health probe.
    EXPECT_EQ(server.requests().size(), 3);
    EXPECT_TRUE(_elsewhere.requests().isEmpty());
}

TEST_F(LoginCredentialsTest, ARedirectWithinTheServersOriginIsFollowed) {
    FakeHttpServer server([](const FakeRequest& r) {
        // The location is a bare path, which resolves against the server's own origin. Any other
        // target, /v2/login and the probe included, gets the token body below.
        if (r.target == QLatin1String("/api/auth/login")) return FakeReply{.status = 307, .body = {}, .location = "/v2/login"};
        return FakeReply{.status = 200, .body = R"({"token":"server-token"})"};
    });
    ApiService api(sessionToken, QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    HttpAccountBackend account(api);
    const LoginResult reply = test_support::waitFor(account.login(QStringLiteral("reader"), QStringLiteral("secret")));
    EXPECT_EQ(reply.outcome, LoginResult::Outcome::SignedIn);
    EXPECT_EQ(reply.token, QStringLiteral("server-token"));
    // Then the health probe that names the library logged in to.
    ASSERT_EQ(server.requests().size(), 3);
    // Index 0 is the original login request, so the followed one comes second.
    EXPECT_EQ(server.requests().at(1).target, QStringLiteral("/v2/login"));
    EXPECT_EQ(server.requests().at(2).target, QStringLiteral("/api/health"));
}

}  // namespace
