#pragma once

// Shared ground of the ApiService family tests: settings in a temporary folder, secrets in
// memory, ephemeral ports, the log, the real core in process (native mode) and the standalone
// core server as a child process (HTTP mode).

#include <functional>
#include <memory>
#include <optional>

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "support/log_capture.h"
#include "support/real_core_fixture.h"

class ApiService;
class QJsonObject;
struct HttpResponse;

namespace core {
class HandlerTable;
}  // namespace core

namespace api_test {

// True when a captured log line contains `part`.
bool logged(const QString& part);

// A token source for requests sent without a token.
QCoro::Task<std::optional<QString>> noToken();

// The reply's body when it is an object, else an empty object.
QJsonObject objectOf(const HttpResponse& r);

// Every op the core registers, for a core of the test's own in this process.
core::HandlerTable allOps();

// Preferences over a file of its own, an empty in-memory secure store, unused local ports, a
// cleared environment; all undone when it goes.
class IsolatedSettings final {
public:
    IsolatedSettings();
    ~IsolatedSettings();
    IsolatedSettings(const IsolatedSettings&) = delete;
    IsolatedSettings& operator=(const IsolatedSettings&) = delete;

private:
    QTemporaryDir _dir;
};

// The token the services under test send, as a login would have stored it.
struct TokenHolder {
    std::optional<QString> token;
    // A token source reading this holder at each request.
    std::function<QCoro::Task<std::optional<QString>>()> source();
};

// The real core on a fresh database with its server on a free loopback port, and a
// native-mode service over it.
class NativeApiTest : public test_support::RealCoreDatabaseTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<IsolatedSettings> _settings;
    std::unique_ptr<test_support::LogCapture> _log;
    TokenHolder _tokens;
    std::unique_ptr<ApiService> _api;
    int _port = 0;
};

// shelvio-core-server on a fresh database with one user, and an HTTP-mode service logged in
// as that user.
class HttpApiTest : public ::testing::Test {
protected:
    static constexpr const char* kUser = "librarian";
    static constexpr const char* kPassword = "correct horse battery staple";

    void SetUp() override;
    void TearDown() override;
    // The service's base URL.
    QString baseUrl() const;

    std::unique_ptr<IsolatedSettings> _settings;
    std::unique_ptr<test_support::LogCapture> _log;
    QTemporaryDir _dir;
    QProcess _server;
    int _port = 0;
    TokenHolder _tokens;
    std::unique_ptr<ApiService> _api;
};

// The current RFC 6238 code (SHA-1, 30 s, 6 digits) of a base32 secret, `stepOffset` steps
// from now.
QString totpNow(const QString& base32Secret, int stepOffset = 0);

}  // namespace api_test
