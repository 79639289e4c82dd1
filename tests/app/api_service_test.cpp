// ApiService's frame against real sockets: fakes on ephemeral ports, the real core in-process
// (native mode) and the standalone core server (HTTP mode).

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "api_family_test_support.h"
#include "backends/http_account_backend.h"
#include "core_bridge/api/lifecycle_api.h"
#include "core_bridge/core_lib.h"
#include "platform/env_config.h"
#include "fake_http_server.h"
#include "platform/http_client.h"
#include "platform/preferences_store.h"
#include "services/api_service.h"
#include "services/api_service_retry_interceptor.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/loopback_hosts.h"
#include "support/net_guard/net_guard_check.h"

// Tests how ApiService picks a port, judges a server's health, restarts a dead server and decides
// which request may carry a credential. The port, the port settings, the health mark and the clock
// are static, so all ApiService objects share them and the fixture sets them before each test and
// restores them after. A typical test starts a fake, makes its port the current one, sends
// something and then counts what the fake received. mainClient() talks to the configured base URL,
// while the client fetched through ApiServiceTestPeer talks to the local port and adds the retries
// and restarts.
struct ApiServiceTestPeer {
    static QCoro::Task<std::unique_ptr<HttpClient>> localClient(ApiService& s) { return s._getLocalClient(); }
};

namespace {

QStringList& logLines() { return test_support::LogCapture::lines(); }

using api_test::logged;

// The same token for every service in these tests, so a request that carries the login shows up at
// a fake as "Bearer tok".
QCoro::Task<std::optional<QString>> storedToken() { co_return QStringLiteral("tok"); }

FakeReply json(const char* body, int status = 200) { return FakeReply{status, body}; }

// Names the product but no library. That is enough for the health checks, yet not enough to
// recognise a moved library in port discovery.
const char* const kOurHealth = R"({"service":"shelvio","status":"ok"})";

class ApiServiceTest : public ::testing::Test {
protected:
    // Gives each role a port on which nothing listens, so a test only meets servers it started
    // itself. The retry delay is cut to 10 ms, and the clock stands still at noon until a test
    // moves it.
    void SetUp() override {
        env_config::clear();
        ApiPortSettings ports;
        ports.defaultPort = unusedPort();
        ports.foreignPort = unusedPort();
        ports.probeFirst = ports.probeLast = unusedPort();
        ports.retryDelay = std::chrono::milliseconds(10);
        ApiService::setPortSettings(ports);
        _now = QDateTime(QDate(2024, 5, 1), QTime(12, 0));
        // The lambda keeps a pointer to this fixture, which is why TearDown has to remove the
        // clock before the fixture is destroyed.
        ApiService::setClock([this] { return _now; });
    }
    void TearDown() override {
        ApiService::setClock({});
        ApiService::setPortSettings(test_support::ownLocalPorts());
        env_config::clear();
    }

    // Narrows discovery to one port without moving the current one. setPortSettings puts the port
    // back to the default, so it is read first and set again afterwards. Setting it also renews
    // the healthy mark.
    static void setProbeRange(int port) {
        ApiPortSettings ports = ApiService::portSettings();
        ports.probeFirst = ports.probeLast = port;
        const int http = ApiService::httpPort();
        ApiService::setPortSettings(ports);
        ApiService::setHttpPort(http);
    }

    QDateTime _now;
    test_support::LogCapture _log;  // clears the lines and collects them for the test
};

TEST_F(ApiServiceTest, EnvironmentValuesAndTheirDefaults) {
    const test_support::ShippedHosts shippedHosts;
    QTemporaryDir dir;
    struct Case {
        const char* name;
        std::optional<QByteArray> file;  // none: no file at all
        QString baseUrl;
        QString hub;
    };
    const QString builtInHub = QStringLiteral("https://hub.shelvio.app");
    // An empty value counts as a missing one and gives the default. In the last case the comment
    // line is skipped and the quotes around HUB_URL are not part of the value.
    const Case cases[] = {
        {"no file", std::nullopt, QStringLiteral("http://localhost:8001"), builtInHub},
        {"empty values", QByteArray("API_BASE_URL=\nHUB_URL=\n"), QStringLiteral("http://localhost:8001"), builtInHub},
        {"set values", QByteArray("# local\nAPI_BASE_URL=http://10.0.0.5:9000\nHUB_URL=\"https://hub.test\"\n"),
         QStringLiteral("http://10.0.0.5:9000"), QStringLiteral("https://hub.test")},
    };
    for (const Case& c : cases) {
        // Each case has a path of its own, so the file of one case cannot turn up in the case that
        // expects none.
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".env"));
        if (c.file) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(*c.file);
        }
        // The first case logs the missing file; without clearing, that line would still be found
        // in the later ones.
        logLines().clear();
        EXPECT_EQ(env_config::load(path), c.file.has_value()) << c.name;
        EXPECT_EQ(logged(QStringLiteral("No .env file found, using default configuration")), !c.file) << c.name;
        EXPECT_EQ(ApiService::defaultBaseUrl(), c.baseUrl) << c.name;
        EXPECT_EQ(ApiService::hubUrl(), c.hub) << c.name;
        // A service built without a base URL must take the same default.
        EXPECT_EQ(ApiService(storedToken).baseUrl(), c.baseUrl) << c.name;
    }
}

TEST_F(ApiServiceTest, AHealthyMarkIsTrustedForFewerThanThirtySeconds) {
    FakeHttpServer server([](const FakeRequest&) { return json(kOurHealth); });
    struct Case {
        int secondsLater;
        bool markedUnhealthy;
        int probes;
    };
    // The limit is exclusive: after 29 seconds the mark still counts and nothing is asked, after
    // 30 it has run out and one probe goes out. An explicit unhealthy mark overrides a mark only 5
    // seconds old.
    const Case cases[] = {{0, false, 0}, {29, false, 0}, {30, false, 1}, {5, true, 1}};
    for (const Case& c : cases) {
        const QDateTime start = _now;
        // Setting the port also marks the server as healthy at the present time of the clock, so
        // every round starts with a fresh mark.
        ApiService::setHttpPort(server.port());
        if (c.markedUnhealthy) ApiService::markServerUnhealthy();
        _now = start.addSecs(c.secondsLater);
        // All rounds share one server, so only the difference from this count belongs to the
        // current round.
        const int before = server.count(QStringLiteral("/api/health"));
        EXPECT_TRUE(test_support::waitFor(ApiService::ensureServerRunning())) << c.secondsLater;
        EXPECT_EQ(server.count(QStringLiteral("/api/health")) - before, c.probes) << c.secondsLater;
    }
}

TEST_F(ApiServiceTest, OnlyStatus200CountsAsHealthy) {
    struct Case {
        int status;
        bool answers;
    };
    // The body is the healthy one each time, which leaves the status as the only thing that can
    // decide. Even 204, a success by HTTP rules, is not enough.
    const Case cases[] = {{200, true}, {204, false}, {500, false}};
    for (const Case& c : cases) {
        FakeHttpServer server([&](const FakeRequest&) { return json(kOurHealth, c.status); });
        EXPECT_EQ(test_support::waitFor(ApiService::serverAnswersOn(server.port())), c.answers) << c.status;
    }
    // A refused connection is answered with false and a log line, not with an exception.
    EXPECT_FALSE(test_support::waitFor(ApiService::serverAnswersOn(unusedPort())));
    EXPECT_TRUE(logged(QStringLiteral("⚠️ Server health check failed: ")));

    // A server that answers 204 is restarted; here the core cannot, so it stays unhealthy.
    FakeHttpServer noContent([](const FakeRequest&) { return json("", 204); });
    ApiService::setHttpPort(noContent.port());
    // Setting the port left it trusted. Without this mark ensureServerRunning would return true
    // without asking the server at all.
    ApiService::markServerUnhealthy();
    EXPECT_FALSE(test_support::waitFor(ApiService::ensureServerRunning()));
    EXPECT_TRUE(logged(QStringLiteral("🔄 Attempting to restart embedded HTTP server...")));
}

TEST_F(ApiServiceTest, AForeignServiceOnTheReferencePortIsDetected) {
    struct Case {
        const char* name;
        std::optional<FakeReply> reply;  // none: nothing listens
        bool foreign;
    };
    // The service name must match exactly, including its case, and come with status 200. Whatever
    // cannot be shown to be our own backend counts as foreign, even a port where nothing answers.
    const Case cases[] = {
        {"our backend", json(kOurHealth), false},
        {"other case", json(R"({"service":"Shelvio"})"), true},
        {"another service", json(R"({"service":"printer"})"), true},
        {"no service key", json(R"({"status":"ok"})"), true},
        {"html page", FakeReply{200, "<html>hi</html>", "text/html"}, true},
        {"error status", json(kOurHealth, 500), true},
        {"refused", std::nullopt, true},
    };
    for (const Case& c : cases) {
        // The server exists only in cases with a reply, and it has to live until the end of the
        // round because both diagnoses below probe it again.
        std::optional<FakeHttpServer> server;
        ApiPortSettings ports = ApiService::portSettings();
        if (c.reply) {
            server.emplace([&](const FakeRequest&) { return *c.reply; });
            ports.foreignPort = server->port();
        } else {
            ports.foreignPort = unusedPort();
        }
        // Also returns the current port to the default, undoing the move made at the end of the
        // previous round. The first check below depends on that.
        ApiService::setPortSettings(ports);
        EXPECT_EQ(test_support::waitFor(ApiService::probePortHeldByForeignApp()), c.foreign) << c.name;

        // The warning only applies once the server moved off its usual port.
        test_support::waitFor(ApiService::refreshPortConflictDiagnosis());
        EXPECT_FALSE(ApiService::shouldWarnAboutPortConflict()) << c.name;
        // Any port other than the default will do; nothing needs to listen there, as the diagnosis
        // only compares the numbers and probes the reference port.
        ApiService::setHttpPort(ports.defaultPort + 1);
        test_support::waitFor(ApiService::refreshPortConflictDiagnosis());
        EXPECT_EQ(ApiService::shouldWarnAboutPortConflict(), c.foreign) << c.name;
    }
}

const char* const kLibrary = "cccccccc-0000-4000-8000-00000000000c";

// The configured server stops answering: another local port may hold the same library, or any
// other process, another user's library among them. Only the library the user logged in to is
// reported, no port is asked more than the login-free health probe, and the configured server
// is never switched nor the failed request, which carries the login, sent elsewhere.
TEST_F(ApiServiceTest, PortDiscoveryReportsOnlyTheSameLibraryAndNeverSwitches) {
    // Remembered libraries are kept in the preferences, so the test works on settings of its own.
    api_test::IsolatedSettings settings;
    struct Case {
        const char* name;
        QByteArray health;
        bool remembered;
        bool loopbackBase;
        bool reported;
        int probes;
    };
    const QByteArray ours = QByteArray(R"({"service":"shelvio","status":"ok","library_uuid":")") + kLibrary + "\"}";
    // A report needs three things together: a library remembered for the configured server, a
    // configured server on this machine, and a probe naming that same library. If one of the first
    // two is missing, no port is even asked, hence 0 probes.
    const Case cases[] = {
        {"the same library", ours, true, true, true, 1},
        {"another user's library", R"({"service":"shelvio","library_uuid":"dddddddd-0000-4000-8000-00000000000d"})", true,
         true, false, 1},
        {"our product naming no library", kOurHealth, true, true, false, 1},
        {"another product", R"({"service":"other","library_uuid":"cccccccc-0000-4000-8000-00000000000c"})", true, true,
         false, 1},
        {"no library known for the configured server", ours, false, true, false, 0},
        {"backend on another machine", ours, true, false, false, 0},
    };
    for (const Case& c : cases) {
        FakeHttpServer server([&](const FakeRequest& r) {
            // Book requests would succeed here. A request wrongly sent on to this port would
            // therefore be answered and counted, and would also break the expected exception.
            return r.target.startsWith(QStringLiteral("/api/health")) ? FakeReply{200, c.health} : json(R"({"books":[]})");
        });
        setProbeRange(server.port());
        const QString base = (c.loopbackBase ? QStringLiteral("http://127.0.0.1:%1") : QStringLiteral("http://192.0.2.2:%1"))
                                 .arg(unusedPort());
        // Forgets what the previous round stored, so that the case without a remembered library
        // really has none.
        PreferencesStore::instance().remove(QStringLiteral("backend_library_uuid"));
        if (c.remembered) ApiService::rememberBackendLibrary(base, QString::fromLatin1(kLibrary));
        ApiService api(storedToken, base);
        EXPECT_THROW(test_support::waitFor(api.mainClient().get(QStringLiteral("/api/books"))), HttpError) << c.name;
        EXPECT_EQ(api.baseUrl(), base) << c.name;
        const std::optional<QString> reported =
            c.reported ? std::optional<QString>(QStringLiteral("http://localhost:%1").arg(server.port())) : std::nullopt;
        // The find is only offered through movedBackend(); the request still fails and baseUrl()
        // stays as it was.
        EXPECT_EQ(api.movedBackend(), reported) << c.name;
        EXPECT_EQ(server.count(QStringLiteral("/api/health")), c.probes) << c.name;
        // Nothing but the probe reached the other port, and never a credential.
        EXPECT_EQ(static_cast<int>(server.requests().size()), c.probes) << c.name;
        for (const FakeRequest& r : server.requests()) EXPECT_FALSE(r.headers.contains("authorization")) << c.name;
        // The other machine is never reached: the harness refuses it before a packet leaves.
        const std::string refused = test_support::takeNetGuardRefusals();
        // Works in both directions: the refusal must be there when the configured server is on
        // another machine and absent when it is local. Taking the refusals also empties them for
        // the next round.
        EXPECT_EQ(refused.find("192.0.2.2") != std::string::npos, !c.loopbackBase) << c.name << refused;
        EXPECT_NE(ApiService::httpPort(), server.port()) << c.name;
    }
}

// The library a login reaches is the one its health probe names, asked without the token.
TEST_F(ApiServiceTest, ALoginRemembersWhichLibraryTheServerIs) {
    api_test::IsolatedSettings settings;
    FakeHttpServer server([](const FakeRequest& r) {
        if (r.target.startsWith(QStringLiteral("/api/health"))) {
            return FakeReply{200, QByteArray(R"({"service":"shelvio","library_uuid":")") + kLibrary + "\"}"};
        }
        return json(R"({"token":"tok"})");
    });
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    ApiService api(storedToken, base);
    HttpAccountBackend account(api);
    // Signing in makes two requests, the login itself and the health probe that names the library.
    EXPECT_EQ(test_support::waitFor(account.login(QStringLiteral("reader"), QStringLiteral("pw"))).outcome,
              LoginResult::Outcome::SignedIn);
    EXPECT_EQ(ApiService::rememberedBackendLibrary(base), QString::fromLatin1(kLibrary));
    EXPECT_EQ(ApiService::rememberedBackendLibrary(QStringLiteral("http://localhost:%1").arg(server.port())), std::nullopt);
    EXPECT_EQ(ApiService::rememberedBackendLibrary(QStringLiteral("http://127.0.0.1:%1").arg(unusedPort())), std::nullopt);
    // Without this count the loop below would also pass if no health probe had been sent.
    ASSERT_EQ(server.count(QStringLiteral("/api/health")), 1);
    for (const FakeRequest& r : server.requests()) {
        if (r.target.startsWith(QStringLiteral("/api/health"))) EXPECT_FALSE(r.headers.contains("authorization"));
    }
}

TEST_F(ApiServiceTest, AServiceDestroyedDuringPortDiscoveryFailsTheRequest) {
    api_test::IsolatedSettings settings;
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(unusedPort());
    ApiService::rememberBackendLibrary(base, QString::fromLatin1(kLibrary));
    // Held by a pointer so that the server's handler can destroy it in the middle of a request.
    auto api = std::make_unique<ApiService>(storedToken, base);
    // The application quits while a probe is out: the service is gone before the probe answers.
    FakeHttpServer server([&](const FakeRequest&) {
        // Runs while waitFor drives the request below. When the reply arrives the service is
        // already gone, so the waiting coroutine must not touch it any more.
        api.reset();
        return FakeReply{200, QByteArray(R"({"service":"shelvio","library_uuid":")") + kLibrary + "\"}"};
    });
    setProbeRange(server.port());
    // The configured port has no listener, so this request fails first and sets off the discovery
    // that probes the fake.
    auto request = api->mainClient().get(QStringLiteral("/api/books"));
    // The reply names the right library, so only the missing service can stop the report. The
    // caller must still get an ordinary HttpError.
    EXPECT_THROW(test_support::waitFor(std::move(request)), HttpError);
    EXPECT_EQ(api, nullptr);
    EXPECT_EQ(server.count(QStringLiteral("/api/health")), 1);
    EXPECT_EQ(static_cast<int>(server.requests().size()), 1);
}

// The in-process server's owner secret goes with every request to that server, from any
// client, and to nothing else: not another local port (another library), not a request that
// carries its own credential; and the request values that errors and replies keep never hold it.
TEST_F(ApiServiceTest, TheOwnerSecretGoesOnlyToTheLocalServer) {
    FakeHttpServer local([](const FakeRequest&) { return json("{}"); });
    FakeHttpServer other([](const FakeRequest&) { return json("{}"); });
    ApiService::setHttpPort(local.port());
    // The port is given as a function, not a number, so it is looked up anew and can change after
    // the credential was set.
    HttpClient::setLocalServerCredential(
        HttpClient::LocalServerCredential{[] { return ApiService::httpPort(); }, QByteArrayLiteral("run-secret")});
    struct Case {
        QString url;
        std::optional<QByteArray> own;
        const FakeHttpServer* receiver;
        QByteArray authorization;
    };
    // Both spellings of the loopback address count as the local server. A header the caller set is
    // kept, and the second fake gets nothing because its port is not the current one.
    const Case cases[] = {
        {QStringLiteral("http://127.0.0.1:%1/api/peers").arg(local.port()), std::nullopt, &local, "Bearer run-secret"},
        {QStringLiteral("http://localhost:%1/api/peers").arg(local.port()), std::nullopt, &local, "Bearer run-secret"},
        {QStringLiteral("http://127.0.0.1:%1/api/peers").arg(local.port()), QByteArrayLiteral("Bearer mine"), &local,
         "Bearer mine"},
        {QStringLiteral("http://127.0.0.1:%1/api/config").arg(other.port()), std::nullopt, &other, QByteArray()},
    };
    for (const Case& c : cases) {
        HttpClient client({QString()});
        HttpRequest request;
        request.path = c.url;
        if (c.own) request.setHeader("Authorization", *c.own);
        const HttpResponse reply = test_support::waitFor(client.send(request));
        ASSERT_FALSE(c.receiver->requests().isEmpty());
        EXPECT_EQ(c.receiver->requests().last().headers.value("authorization"), c.authorization) << c.url.toStdString();
        // Compares with what the caller set, not with what was sent: in the first two cases the
        // fake saw the secret, but the request kept in the reply has no such header.
        EXPECT_EQ(reply.request.header("Authorization"), c.own) << c.url.toStdString();
    }
    // The port follows the local server when it moves.
    ApiService::setHttpPort(other.port());
    // The same port that received no header in the last case now gets the secret, merely because
    // it has become the local server's port.
    test_support::waitFor(HttpClient({QStringLiteral("http://127.0.0.1:%1").arg(other.port())}).get(QStringLiteral("/x")));
    EXPECT_EQ(other.requests().last().headers.value("authorization"), QByteArray("Bearer run-secret"));
    // The credential holds for every client in the process, so it is removed here, and one more
    // request shows that it no longer goes out.
    HttpClient::setLocalServerCredential(std::nullopt);
    test_support::waitFor(HttpClient({QStringLiteral("http://127.0.0.1:%1").arg(other.port())}).get(QStringLiteral("/x")));
    EXPECT_EQ(other.requests().last().headers.value("authorization"), QByteArray());
}

TEST_F(ApiServiceTest, TheTokenCrossesTheNetworkOnlyOverHttps) {
    struct Case {
        const char* baseUrl;
        bool withToken;
    };
    // Plain HTTP is accepted only on the machine itself. Any other host needs HTTPS, so the last
    // address gets the request without a token.
    const Case cases[] = {
        {"http://127.0.0.1:8000", true},
        {"http://localhost:8000", true},
        {"https://library.example:8443", true},
        {"http://192.0.2.2:8000", false},
    };
    // The interceptor is called directly, so no request leaves and the hosts in the table need not
    // exist.
    TokenInterceptor interceptor(storedToken);
    for (const Case& c : cases) {
        HttpRequest request;
        request.baseUrl = QString::fromUtf8(c.baseUrl);
        request.path = QStringLiteral("/api/books");
        test_support::waitFor(interceptor.onRequest(request));
        EXPECT_EQ(request.header(QByteArrayLiteral("Authorization")).has_value(), c.withToken) << c.baseUrl;
    }
}

TEST_F(ApiServiceTest, TheTokenGoesOnlyToTheBackendsOwnOrigin) {
    FakeHttpServer backend([](const FakeRequest&) { return json("{}"); });
    FakeHttpServer elsewhere([](const FakeRequest&) { return json("{}"); });
    ApiService api(storedToken, QStringLiteral("http://127.0.0.1:%1").arg(backend.port()));
    struct Case {
        QString path;
        const FakeHttpServer* receiver;
        bool withToken;
    };
    // A relative path is joined to the base URL, and an absolute one on the same host and port is
    // treated alike. A different port is already a different origin, so the token stays behind.
    const Case cases[] = {
        {QStringLiteral("/api/config"), &backend, true},
        {QStringLiteral("http://127.0.0.1:%1/api/peers").arg(backend.port()), &backend, true},
        {QStringLiteral("http://127.0.0.1:%1/api/peers").arg(elsewhere.port()), &elsewhere, false},
    };
    for (const Case& c : cases) {
        test_support::waitFor(api.mainClient().get(c.path));
        ASSERT_FALSE(c.receiver->requests().isEmpty());
        const auto auth = c.receiver->requests().last().headers.value("authorization");
        EXPECT_EQ(auth, c.withToken ? QByteArray("Bearer tok") : QByteArray()) << c.path.toStdString();
    }
}

TEST_F(ApiServiceTest, NativeModesMainClientRefusesRelativePathsWithoutAScan) {
    ApiService api(storedToken, QStringLiteral("ffi://local"));
    try {
        test_support::waitFor(api.mainClient().get(QStringLiteral("/api/books")));
        ADD_FAILURE() << "the request went out";
    } catch (const HttpError& e) {
        EXPECT_TRUE(QString::fromStdString(e.what()).contains(QStringLiteral("Unsupported scheme 'ffi'")));
    }
    EXPECT_FALSE(logged(QStringLiteral("Smart Port Discovery")));
}

TEST_F(ApiServiceTest, TheLocalClientRepeatsOnlyWhatIsSafeToRepeat) {
    // The request arrives but the connection closes without a reply, so the client cannot know
    // whether it was carried out. Repeating a GET or PUT does no harm then, but a second POST
    // might create the thing twice.
    FakeHttpServer server([](const FakeRequest&) { return FakeReply{.hangUp = true}; });
    ApiService::setHttpPort(server.port());
    ApiService api(storedToken);
    struct Case {
        QByteArray method;
        int sends;
    };
    // Four sends are the first attempt and three retries.
    const Case cases[] = {{"GET", 4}, {"PUT", 4}, {"POST", 1}};
    for (const Case& c : cases) {
        ApiService::setHttpPort(server.port());  // trusted: no probe before the first send
        logLines().clear();
        auto client = test_support::waitFor(ApiServiceTestPeer::localClient(api));
        HttpRequest request;
        request.method = c.method;
        request.path = QStringLiteral("/api/things");
        request.jsonBody = QJsonObject{{QStringLiteral("name"), QStringLiteral("x")}};
        const int before = server.count(QStringLiteral("/api/things"));
        // The limit is wide because the retries wait 500 ms each and come with attempts to bring
        // the server back.
        EXPECT_THROW(test_support::waitFor(client->send(request), std::chrono::seconds(30)), HttpError) << c.method.data();
        // The network layer may itself resend an idempotent request once on a hang-up.
        const int sends = server.count(QStringLiteral("/api/things")) - before;
        // A POST must arrive exactly once, while for the others only a lower limit can be given.
        if (c.sends == 1) {
            EXPECT_EQ(sends, 1) << c.method.data();
        } else {
            EXPECT_GE(sends, c.sends) << c.method.data();
        }
        for (int attempt = 1; attempt <= 3; ++attempt) {
            EXPECT_EQ(logged(QStringLiteral("retrying in 500ms... (Attempt %1/3)").arg(attempt)), c.sends > 1)
                << c.method.data() << " attempt " << attempt;
        }
        // Expected for POST as well: the lost connection makes the server suspect even when the
        // request is not repeated.
        EXPECT_TRUE(logged(QStringLiteral("⚠️ Server marked as unhealthy"))) << c.method.data();
        EXPECT_EQ(logged(QStringLiteral("❌ Local server connection failed after 3 retries.")), c.sends == 4)
            << c.method.data();
    }
    // A refused status is passed on at once.
    FakeHttpServer missing([](const FakeRequest&) { return json(R"({"error":"not found"})", 404); });
    ApiService::setHttpPort(missing.port());
    // Clears the lines of the loop above, which contain the very text that must be absent below.
    logLines().clear();
    auto client = test_support::waitFor(ApiServiceTestPeer::localClient(api));
    EXPECT_THROW(test_support::waitFor(client->get(QStringLiteral("/api/nothing"))), HttpError);
    EXPECT_EQ(missing.count(QStringLiteral("/api/nothing")), 1);
    EXPECT_FALSE(logged(QStringLiteral("Server marked as unhealthy")));
}

TEST_F(ApiServiceTest, TheLocalClientRestartsADeadServerThroughTheCore) {
    qunsetenv("CORE_LIB_DIR");
    auto& lib = core_bridge::CoreLib::instance();
    // The library is loaded once per process, and an earlier test may already have done it.
    if (!lib.initialized()) test_support::waitFor(lib.init());
    QTemporaryDir dir;
    test_support::waitFor(core_api::initBackend(dir.filePath(QStringLiteral("shelvio.db"))));
    const int port = ApiService::portSettings().defaultPort;
    ASSERT_EQ(test_support::waitFor(core_api::startServer(static_cast<uint16_t>(port))), port);
    // Marks the server as healthy, and the test's clock stands still, so the mark does not run
    // out. The client therefore sends first and learns of the dead server from the failed
    // connection, not from a probe.
    ApiService::setHttpPort(port);
    ApiService api(storedToken, QStringLiteral("ffi://local"));
    auto client = test_support::waitFor(ApiServiceTestPeer::localClient(api));

    test_support::waitFor(core_api::shutdownBackendFfi());  // the server dies with it
    const HttpResponse health = test_support::waitFor(client->get(QStringLiteral("/api/health")));
    EXPECT_EQ(health.statusCode, 200);
    EXPECT_TRUE(logged(QStringLiteral("🔄 Connection failed, attempting server restart...")));
    EXPECT_TRUE(logged(QStringLiteral("✅ Server restarted, retrying request...")));
    // The restarted server must be back on its old port, or addresses already handed out would
    // stop working.
    EXPECT_EQ(ApiService::httpPort(), port);
    // The restart brought the server up again, so it has to be shut down a second time, before the
    // directory with its database is removed.
    test_support::waitFor(core_api::shutdownBackendFfi());
}

TEST_F(ApiServiceTest, HttpModeTalksToTheStandaloneCoreServer) {
    QTemporaryDir dir;
    QProcess server;
    // Port 0 lets the system choose, and the server prints the chosen port as its first line of
    // output.
    server.start(QStringLiteral(SHELVIO_CORE_SERVER_PATH),
                 {QStringLiteral("--db"), dir.filePath(QStringLiteral("shelvio.db")), QStringLiteral("--port"), QStringLiteral("0"),
                  QStringLiteral("--host"), QStringLiteral("127.0.0.1")});
    ASSERT_TRUE(server.waitForStarted());
    ASSERT_TRUE(test_support::spinUntil([&] { return server.canReadLine(); }));
    // toInt() gives 0 for anything that is not a number, so the check below also catches an
    // unexpected first line.
    const int port = server.readLine().trimmed().toInt();
    ASSERT_GT(port, 0);

    ApiService api(storedToken, QStringLiteral("http://127.0.0.1:%1").arg(port));
    const HttpResponse health = test_support::waitFor(api.mainClient().get(QStringLiteral("/api/health")));
    EXPECT_EQ(health.statusCode, 200);
    EXPECT_EQ(health.header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    EXPECT_TRUE(isSuccessStatus(health.statusCode) && health.body && health.body->isObject());
    EXPECT_EQ(health.body->toObject().value(QStringLiteral("service")).toString(), QStringLiteral("shelvio"));
    EXPECT_TRUE(test_support::waitFor(ApiService::serverAnswersOn(port)));

    ApiPortSettings ports = ApiService::portSettings();
    // Makes the real server the reference port, so the check for foreign services is tried on a
    // genuine health reply and not only on the fakes' texts.
    ports.foreignPort = port;
    ApiService::setPortSettings(ports);
    EXPECT_FALSE(test_support::waitFor(ApiService::probePortHeldByForeignApp()));

    try {
        test_support::waitFor(api.mainClient().get(QStringLiteral("/api/no-such-route")));
        ADD_FAILURE() << "404 accepted";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpErrorKind::BadResponse);
        // Must stop the test if there is no response, since the next line reads through it.
        ASSERT_TRUE(e.response());
        EXPECT_EQ(e.response()->statusCode, 404);
    }
    server.terminate();
    EXPECT_TRUE(server.waitForFinished());
    // A normal end with code 0 shows that the server handles the request to terminate and closes
    // down by itself.
    EXPECT_EQ(server.exitCode(), 0);
}

}  // namespace
