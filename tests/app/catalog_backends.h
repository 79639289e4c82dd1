#pragma once

// The two backends the catalogue operations run against: the real core in this process with
// its local server (native mode), or the standalone core server as a separate process (HTTP
// mode). Each backend has a fresh database, an in-memory secure store and its own preferences.

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>

#include <QJsonValue>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/http_types.h"

class ApiService;
class Backends;
class CatalogueBackend;
class CollectionsBackend;
class LendingBackend;
class QJsonObject;

namespace test_support {

enum class CatalogMode { Native, Http };

// Runs each call and expects it to fail as a BackendError saying the mode has no such operation.
void expectUnsupported(std::initializer_list<std::function<void()>> calls);

inline std::ostream& operator<<(std::ostream& os, CatalogMode mode) {
    return os << (mode == CatalogMode::Native ? "Native" : "Http");
}

class CatalogBackend final {
public:
    explicit CatalogBackend(CatalogMode mode);
    ~CatalogBackend();
    CatalogBackend(const CatalogBackend&) = delete;
    CatalogBackend& operator=(const CatalogBackend&) = delete;

    ApiService& api() { return *_api; }
    // The backends the application builds for this mode.
    Backends& backends() { return *_backends; }
    CatalogueBackend& catalogue();
    CollectionsBackend& collections();
    LendingBackend& lending();
    CatalogMode mode() const { return _mode; }
    // The database the core (or the server) keeps the library in.
    QString databasePath() const { return _dir.filePath(QStringLiteral("shelvio.db")); }
    // The port of the core's HTTP server.
    int port() const { return _port; }
    // HTTP mode: the server's address and the session token of its test user.
    QString baseUrl() const;
    // The address other libraries reach this one at: its core's server in either mode.
    QString libraryUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }
    // A call on the library's own server as its owner, whatever the status of the answer.
    HttpResponse send(const char* method, const QString& path, std::optional<QJsonValue> body = std::nullopt);
    static QString serverToken();

    // Points the core's public book sources at other base URLs (a JSON object by source name).
    void setSourceUrls(const QJsonObject& urls);
    // Every public book source at an address where nothing answers, but `source` at `url`.
    void onlySourceAt(const QString& source, const QString& url);

    // Secure store, preferences and the local server's ports, fresh for a test; also used by
    // tests that run against fake servers only.
    static void isolateProcessState(const QTemporaryDir& dir);

private:
    CatalogMode _mode;
    QTemporaryDir _dir;
    std::unique_ptr<QProcess> _server;
    std::unique_ptr<ApiService> _api;
    std::unique_ptr<Backends> _backends;
    int _port = 0;
};

}  // namespace test_support
