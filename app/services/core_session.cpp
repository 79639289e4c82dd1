/*
 * Forwards start-up, identity, search-setting and book calls to the core's asynchronous API, as
 * coroutines that hold no state of their own. The plain forwards let an exception from the core
 * reach the caller, while startServer() and adoptLocalServerSecret() log it and carry on. A
 * successful server start leads straight into taking the owner secret, and shutdown ends by
 * closing the port registry, so no core call should be started after it.
 */
#include "services/core_session.h"

#include "core_bridge/api/books_api.h"
#include "core_bridge/api/lifecycle_api.h"
#include "core_bridge/api/metadata_api.h"
#include "core_bridge/core_lib.h"
#include "core_bridge/port_registry.h"
#include "platform/http_client.h"
#include "services/api_service.h"
#include "utils/errors.h"

#include <QDebug>

namespace core_session {

QCoro::Task<> loadCore() { co_await core_bridge::CoreLib::instance().init(); }

QCoro::Task<QString> initBackend(QString dbPath) { co_return co_await core_api::initBackend(dbPath); }

QCoro::Task<QString> shutdownBackendFfi() {
    // The process ends after this: calls still waiting on the core are ended now, so the
    // coroutines behind them unwind rather than being dropped with the event queue.
    QString reply;
    // closeAll() stands on both paths so that a failing shutdown also releases the waiting
    // coroutines. It comes after the reply because the shutdown call itself waits on the core for
    // its answer.
    try {
        reply = co_await core_api::shutdownBackendFfi();
    } catch (...) {
        core_bridge::PortRegistry::instance().closeAll();
        throw;
    }
    core_bridge::PortRegistry::instance().closeAll();
    co_return reply;
}

QCoro::Task<> setHubUrlFfi(QString hubUrl) { co_await core_api::setHubUrlFfi(hubUrl); }

QCoro::Task<std::optional<uint16_t>> startServer(uint16_t port) {
    std::optional<uint16_t> bound;
    try {
        bound = co_await core_api::startServer(port);
        qInfo().noquote() << QStringLiteral("🚀 FfiService: HTTP Server started on port %1").arg(*bound);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("❌ FfiService: Failed to start server: ") +
                                    errorText(std::current_exception());
        co_return std::nullopt;
    }
    // Awaited before the port is returned, so by the time a caller learns the port the credential
    // has been set or its failure logged. A failed start returns earlier and leaves the credential
    // as it was.
    co_await adoptLocalServerSecret();
    co_return bound;
}

QCoro::Task<> adoptLocalServerSecret() {
    try {
        const QString secret = co_await core_api::localServerOwnerSecret();
        // Whatever port the server moves to, its requests are those to ApiService's port.
        HttpClient::setLocalServerCredential(
            HttpClient::LocalServerCredential{[] { return ApiService::httpPort(); }, secret.toUtf8()});
    } catch (...) {
        // The core's text never holds the secret.
        qWarning().noquote() << QStringLiteral("❌ FfiService: no owner secret for the local server: ") +
                                    errorText(std::current_exception());
    }
}

QCoro::Task<QString> initIdentityFfi(QString libraryUuid) { co_return co_await core_api::initIdentityFfi(libraryUuid); }

QCoro::Task<QString> confirmRegenerateIdentityFfi(QString libraryUuid) {
    co_return co_await core_api::confirmRegenerateIdentityFfi(libraryUuid);
}

QCoro::Task<QString> getPublicKeysFfi() { co_return co_await core_api::getPublicKeysFfi(); }

QCoro::Task<> setSearchSettings(QList<QPair<QString, QString>> apiKeys, QList<QPair<QString, bool>> fallbackPreferences) {
    // Both lists are turned into the core's own map type, with text converted to UTF-8. The
    // entries are set in list order.
    corewire::OrderedMap<bool> prefs;
    for (const auto& [source, on] : fallbackPreferences) prefs.set(source.toStdString(), on);
    corewire::OrderedMap<std::string> keys;
    for (const auto& [source, key] : apiKeys) keys.set(source.toStdString(), key.toStdString());
    co_await core_api::installationProfileSetSearchSettings(prefs, keys);
}

QCoro::Task<corewire::CoreBook> getBookByUuid(QString uuid) { co_return co_await core_api::getBookByUuid(uuid); }

}  // namespace core_session
