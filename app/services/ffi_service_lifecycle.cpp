#include <QDebug>

#include "api_service.h"
#include "core_bridge/api/lifecycle_api.h"
#include "ffi_failure_rules.h"
#include "ffi_service.h"
#include "platform/http_client.h"
#include "utils/errors.h"

QCoro::Task<std::optional<uint16_t>> FfiService::startServer(uint16_t port) {
    std::optional<uint16_t> bound;
    try {
        bound = co_await core_api::startServer(port);
        qInfo().noquote() << QStringLiteral("🚀 FfiService: HTTP Server started on port %1").arg(*bound);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("❌ FfiService: Failed to start server: ") +
                                    errorText(std::current_exception());
        co_return std::nullopt;
    }
    co_await adoptLocalServerSecret();
    co_return bound;
}

QCoro::Task<> FfiService::adoptLocalServerSecret() {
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

QCoro::Task<> FfiService::updateLibraryName(QString name) {
    co_await ffi_rules::rethrow("updateLibraryName", [&] { return core_api::updateLibraryNameFfi(name); });
}

QCoro::Task<std::optional<QString>> FfiService::getPublicKeys() {
    co_return co_await ffi_rules::orDefault(
        "getPublicKeys",
        [&]() -> QCoro::Task<std::optional<QString>> { co_return co_await core_api::getPublicKeysFfi(); },
        std::nullopt);
}

QCoro::Task<std::optional<QString>> FfiService::getLocalX25519PublicKey() {
    co_return co_await ffi_rules::orDefault(
        "getLocalX25519PublicKey", [&] { return core_api::getLocalX25519PublicKey(); }, std::nullopt);
}

QCoro::Task<QString> FfiService::sealBlob(QString recipientPublicKey, QString plaintext) {
    co_return co_await core_api::sealBlob(recipientPublicKey, plaintext);
}

QCoro::Task<QString> FfiService::openBlob(QString sealed) { co_return co_await core_api::openBlob(sealed); }

QCoro::Task<std::optional<corewire::CoreRelayConfig>> FfiService::getRelayConfig() {
    co_return co_await ffi_rules::orDefault("getRelayConfig", [&] { return core_api::getRelayConfigFfi(); },
                                            std::nullopt);
}
