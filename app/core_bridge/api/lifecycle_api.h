#pragma once

// Core operations: start and stop, the local HTTP server, identity, relay mailbox, peer delta
// sync, avatars and the four event streams.

#include <cstdint>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "core_bridge/core_stream.h"
#include "corewire/records/core_events.h"
#include "corewire/records/core_relay_config.h"

namespace core_api {

QCoro::Task<QString> initBackend(const QString& dbPath);
QCoro::Task<QString> shutdownBackendFfi();
QCoro::Task<> setHubUrlFfi(const QString& hubUrl);
QCoro::Task<uint16_t> startServer(uint16_t port);
// The secret that the local server's owner routes ask for; made anew at each start of the
// server, so asked for after each. A secret: never logged.
QCoro::Task<QString> localServerOwnerSecret();
QCoro::Task<> updateLibraryNameFfi(const QString& name);
// Empties the library (catalogue, shelves, loans, identity); gives the core's message.
QCoro::Task<QString> resetApp();

QCoro::Task<QString> initIdentityFfi(const QString& libraryUuid);
QCoro::Task<QString> confirmRegenerateIdentityFfi(const QString& libraryUuid);
QCoro::Task<QString> getPublicKeysFfi();
QCoro::Task<std::optional<QString>> getLocalX25519PublicKey();
QCoro::Task<QString> sealBlob(const QString& recipientPublicKey, const QString& plaintext);
QCoro::Task<QString> openBlob(const QString& sealed);
QCoro::Task<std::optional<corewire::CoreRelayConfig>> getRelayConfigFfi();

QCoro::Task<> setPeerDeltaCursor(int32_t peerId, int64_t cursor);
QCoro::Task<bool> updatePeerLibraryUuid(int32_t peerId, const QString& libraryUuid);
// No error decoder: the core reports their failures as panics.
QCoro::Task<bool> tryPeerAvatarPull(int32_t peerId);
QCoro::Task<QString> tryPeerCatalogDeltaDetailed(int32_t peerId);

// Each returns its stream at once; nobody awaits the subscription's own reply, so a refusal by
// the core goes to the guarded zone.
core_bridge::CoreStream<corewire::CoreCatalogChangedEvent> subscribeCatalogChanges();
core_bridge::CoreStream<corewire::CoreLeaderboardChangedEvent> subscribeLeaderboardChanges();
core_bridge::CoreStream<corewire::CoreProfileChangedEvent> subscribeProfileChanges();
core_bridge::CoreStream<corewire::CoreNudgeEvent> subscribeRelayNudges();

}  // namespace core_api
