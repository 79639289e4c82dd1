/*
 * Brings up a real core for the catalogue tests, inside this process or as a child server, and
 * hands out the backends built over it. The constructor first replaces process-wide settings
 * (configuration, secure storage, preferences, ports), then starts the core, then builds the
 * ApiService and the backends on top; the destructor takes them down in the opposite order. The
 * port learned at start-up feeds the base URL and the direct calls. Ports, stores and session
 * token belong to the whole process, so two instances alive at once would overwrite each other's
 * state.
 */
#include "catalog_backends.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include <QJsonObject>

#include "api_family_test_support.h"
#include "backends/backend_error.h"
#include "backends/backends.h"
#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "platform/env_config.h"
#include "core_bridge/api/lifecycle_api.h"
#include "core_bridge/core_lib.h"
#include "fake_http_server.h"
#include "platform/http_client.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "services/api_service.h"
#include "services/ffi_service.h"
#include "services/auth_service.h"
#include "support/async_test.h"
#include "support/test_core.h"
#include "services/core_session.h"
#include "support/loopback_hosts.h"

namespace test_support {

// A call that returns is recorded as a non-fatal failure, so the remaining calls still run. An
// exception of another type is not caught here and ends the loop.
void expectUnsupported(std::initializer_list<std::function<void()>> calls) {
    for (const std::function<void()>& call : calls) {
        try {
            call();
            ADD_FAILURE() << "the mode answered";
        } catch (const BackendError& e) {
            EXPECT_EQ(e.kind(), BackendError::Kind::Unsupported) << e.what();
        }
    }
}

namespace {

using api_test::noToken;

// The bearer token of the standalone server's test user.
QString& sessionToken() {
    // The static outlives each CatalogBackend: the token of the last HTTP-mode login stays until
    // the next login replaces it, and native mode leaves it alone.
    static QString token;
    return token;
}

QCoro::Task<std::optional<QString>> currentSessionToken() {
    // A copy: QCoro moves from an lvalue handed to co_return when it must convert it.
    co_return QString(sessionToken());
}

}  // namespace

void CatalogBackend::isolateProcessState(const QTemporaryDir& dir) {
    env_config::clear();
    AuthService::setStorage(std::make_shared<InMemorySecureStorage>());
    PreferencesStore::setInstance(std::make_shared<IniPreferencesStore>(dir.filePath(QStringLiteral("prefs.ini"))));
    ApiPortSettings ports;
    ports.defaultPort = unusedPort();
    ports.foreignPort = unusedPort();
    // First and last are equal, so the probe range is a single port, picked like the two above
    // instead of a fixed number.
    ports.probeFirst = ports.probeLast = unusedPort();
    ports.retryDelay = std::chrono::milliseconds(10);
    ApiService::setPortSettings(ports);
}

CatalogBackend::CatalogBackend(CatalogMode mode) : _mode(mode) {
    isolateProcessState(_dir);
    const QString db = _dir.filePath(QStringLiteral("shelvio.db"));
    if (mode == CatalogMode::Native) {
        qunsetenv("CORE_LIB_DIR");
        auto& lib = core_bridge::CoreLib::instance();
        // CoreLib is one instance per process, so later tests skip this step and only open their
        // own database with initBackend.
        if (!lib.initialized()) test_support::waitFor(lib.init());
        test_support::waitFor(core_api::initBackend(db));
        // The port kept is the one startServer returns, which need not be the one asked for.
        _port = test_support::waitFor(core_api::startServer(static_cast<uint16_t>(unusedPort())));
        ApiService::setHttpPort(_port);
        test_support::waitFor(core_session::adoptLocalServerSecret());
        _api = std::make_unique<ApiService>(noToken, QStringLiteral("ffi://local"));
        _backends = Backends::forMode(Backends::Mode::Native, *_api, test_support::core());
        return;
    }
    _server = std::make_unique<QProcess>();
    // Port 0 lets the system choose a free port; the server's first output line carries the
    // number, read below.
    _server->start(QStringLiteral(SHELVIO_CORE_SERVER_PATH),
                   {QStringLiteral("--db"), db, QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--host"),
                    QStringLiteral("127.0.0.1"), QStringLiteral("--add-user"), QStringLiteral("tester")});
    if (!_server->waitForStarted()) throw std::runtime_error("the core server did not start");
    // The new user's password goes in on standard input, and closing the channel gives the server
    // its end of input. The login below must send the same text.
    _server->write("not-a-real-secret\n");
    _server->closeWriteChannel();
    // Waits for a whole line, so that readLine cannot return part of the number.
    if (!test_support::spinUntil([this] { return _server->canReadLine(); })) {
        throw std::runtime_error("the core server reported no port");
    }
    _port = _server->readLine().trimmed().toInt();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(_port);

    HttpClient login(HttpClient::Options{base});
    QJsonObject credentials;
    credentials.insert(QStringLiteral("username"), QStringLiteral("tester"));
    credentials.insert(QStringLiteral("password"), QStringLiteral("not-a-real-secret"));
    const HttpResponse session = test_support::waitFor(login.post(QStringLiteral("/api/auth/login"), credentials));
    sessionToken() = session.body->toObject().value(QStringLiteral("token")).toString();
    _api = std::make_unique<ApiService>(currentSessionToken, base);
    _backends = Backends::forMode(Backends::Mode::Http, *_api, test_support::core());
}

QString CatalogBackend::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }

QString CatalogBackend::serverToken() { return sessionToken(); }

HttpResponse CatalogBackend::send(const char* method, const QString& path, std::optional<QJsonValue> body) {
    HttpRequest r;
    r.method = method;
    r.path = path;
    r.jsonBody = std::move(body);
    // Accepting each status makes an error answer come back as a response the test can inspect
    // instead of an exception.
    r.acceptStatus = [](int) { return true; };
    if (_mode == CatalogMode::Native) return test_support::waitFor(ApiService::sendToLocalServer(std::move(r)));
    return test_support::waitFor(_api->mainClient().send(std::move(r)));
}

CatalogueBackend& CatalogBackend::catalogue() { return _backends->catalogue(); }
CollectionsBackend& CatalogBackend::collections() { return _backends->collections(); }

LendingBackend& CatalogBackend::lending() { return _backends->lending(); }

void CatalogBackend::setSourceUrls(const QJsonObject& urls) {
    const QString path = QStringLiteral("/api/integrations/sources");
    if (_mode == CatalogMode::Native) {
        HttpClient local(HttpClient::Options{QStringLiteral("http://127.0.0.1:%1").arg(_port)});
        test_support::waitFor(local.put(path, urls));
    } else {
        test_support::waitFor(_api->mainClient().put(path, urls));
    }
}

void CatalogBackend::onlySourceAt(const QString& source, const QString& url) {
    const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(unusedPort());
    QJsonObject urls;
    for (const char* name : {"inventaire", "openlibrary", "openlibrary_covers", "bnf", "google_books"}) {
        urls.insert(QLatin1String(name), nowhere);
    }
    // Replaces the dead address inserted above when the source is one of the five names; another
    // name would add a sixth entry.
    urls.insert(source, url);
    setSourceUrls(urls);
}

CatalogBackend::~CatalogBackend() {
    // The backends were built over a reference to the ApiService, so they go first, and the core
    // stops last.
    _backends.reset();
    _api.reset();
    if (_mode == CatalogMode::Native) {
        test_support::waitFor(core_api::shutdownBackendFfi());
    } else {
        _server->terminate();
        // The server keeps its database in _dir, so it has to be gone before that directory is
        // removed with the members.
        _server->waitForFinished();
    }
    ApiService::setPortSettings(test_support::ownLocalPorts());
}

}  // namespace test_support
