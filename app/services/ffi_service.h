#pragma once

// The one facade through which the application calls the core in native mode. Every
// core-calling method wraps one core_api operation under one of the failure rules of
// ffi_failure_rules.h; the methods of each family of operations live in their own
// ffi_service_<family>.cpp.

#include <cstdint>
#include <optional>

#include <QString>
#include <QtGlobal>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_relay_config.h"

class FfiService final {
public:
    // The shared instance.
    static FfiService& instance();

    // Whether start-up loaded the core, opened its database and handed it the hub address.
    bool initialized() const { return _initialized; }
    void markInitialized() { _initialized = true; }

    // Server, identity and relay (ffi_service_lifecycle.cpp).
    // The port the server listens on, or nothing when it could not start.
    QCoro::Task<std::optional<uint16_t>> startServer(uint16_t port);
    QCoro::Task<> updateLibraryName(QString name);
    // The {"ed25519", "x25519"} JSON text, or nothing on failure.
    QCoro::Task<std::optional<QString>> getPublicKeys();
    QCoro::Task<std::optional<QString>> getLocalX25519PublicKey();
    QCoro::Task<QString> sealBlob(QString recipientPublicKey, QString plaintext);
    QCoro::Task<QString> openBlob(QString sealed);
    QCoro::Task<std::optional<corewire::CoreRelayConfig>> getRelayConfig();

    // Books (ffi_service_books.cpp).

private:
    FfiService() = default;
    Q_DISABLE_COPY_MOVE(FfiService)

    bool _initialized = false;
};
