/*
 * Starts and configures the core, and opens its event streams. Ordinary operations make one call
 * and return a task for its one reply; those that reply with a string share stringCall. The
 * subscriptions go through subscribe instead, which hands the core a sink and returns a stream
 * that decodes each event. initBackend also reopens the port registry, the one piece of shared
 * state changed directly here.
 */
#include "lifecycle_api.h"

#include "core_bridge/core_call.h"
#include "core_bridge/core_lib.h"
#include "core_bridge/port_registry.h"
#include "corewire/function_ids.h"
#include "corewire/wire_writer.h"
#include "utils/guarded_zone.h"

using corewire::WireReader;
using corewire::WireWriter;
namespace fn = corewire::fn;
using namespace core_bridge;

namespace core_api {

namespace {

// The encoder is taken by reference and usually is a temporary made from the caller's lambda. It
// lives until the caller's return statement ends, so startCall must be done with it by then.
QCoro::Task<QString> stringCall(int32_t id, const ArgsEncoder& args) {
    return finishCall(startCall(id, args), decodeString);
}

// T is deduced from the decoder's return type, so choosing the decoder also fixes the type of the
// stream's events. Nothing ties the function id to that type: the two must be chosen together.
template <typename T>
CoreStream<T> subscribe(int32_t id, T (*decode)(WireReader&)) {
    // Checked before the stream is opened, so that a core that is not initialised leaves no
    // half-made subscription behind.
    if (!CoreLib::instance().initialized()) CoreLib::throwNotInitialized();
    auto raw = RawCoreStream::open();
    // The encoder refers to the local raw, which therefore must still hold the stream here. Moving
    // it into the CoreStream has to wait until the sink has been written.
    auto pending = startCall(id, [&](WireWriter& w) { raw->encodeSink(w); });
    // The reply only acknowledges the subscription and the events travel through the sink, so the
    // task is spawned and the caller gets the stream without waiting.
    zone::spawn(finishCall(std::move(pending), decodeUnit));
    return CoreStream<T>(std::move(raw), decode);
}

}  // namespace

// The reopening must come first, because the initialisation is itself a call made through
// startCall.
QCoro::Task<QString> initBackend(const QString& dbPath) {
    // A backend started again after a shutdown takes calls again.
    PortRegistry::instance().reopen();
    return stringCall(fn::initBackend, [&](WireWriter& w) { writeString(w, dbPath); });
}

QCoro::Task<QString> shutdownBackendFfi() { return stringCall(fn::shutdownBackendFfi, noArgs); }

QCoro::Task<QString> resetApp() { return stringCall(fn::resetApp, noArgs); }

QCoro::Task<> setHubUrlFfi(const QString& hubUrl) {
    return finishCall(startCall(fn::setHubUrlFfi, [&](WireWriter& w) { writeString(w, hubUrl); }), decodeUnit);
}

// The port is 16 bits wide in both directions, 0 to 65535. Use the returned number to reach the
// server rather than assuming it equals the argument.
QCoro::Task<uint16_t> startServer(uint16_t port) {
    return finishCall(startCall(fn::startServer, [&](WireWriter& w) { w.writeU16(port); }),
                      [](WireReader& r) { return r.readU16(); });
}

QCoro::Task<QString> localServerOwnerSecret() { return stringCall(fn::localServerOwnerSecret, noArgs); }

QCoro::Task<> updateLibraryNameFfi(const QString& name) {
    return finishCall(startCall(fn::updateLibraryNameFfi, [&](WireWriter& w) { writeString(w, name); }),
                      decodeUnit);
}

QCoro::Task<QString> initIdentityFfi(const QString& libraryUuid) {
    return stringCall(fn::initIdentityFfi, [&](WireWriter& w) { writeString(w, libraryUuid); });
}

QCoro::Task<QString> confirmRegenerateIdentityFfi(const QString& libraryUuid) {
    return stringCall(fn::confirmRegenerateIdentityFfi, [&](WireWriter& w) { writeString(w, libraryUuid); });
}

QCoro::Task<QString> getPublicKeysFfi() { return stringCall(fn::getPublicKeysFfi, noArgs); }

QCoro::Task<std::optional<QString>> getLocalX25519PublicKey() {
    return finishCall(startCall(fn::getLocalX25519PublicKey, noArgs), decodeOptString);
}

QCoro::Task<QString> sealBlob(const QString& recipientPublicKey, const QString& plaintext) {
    return stringCall(fn::sealBlob, [&](WireWriter& w) {
        // Key first, then text: both are strings, so a swap would compile without complaint.
        writeString(w, recipientPublicKey);
        writeString(w, plaintext);
    });
}

QCoro::Task<QString> openBlob(const QString& sealed) {
    return stringCall(fn::openBlob, [&](WireWriter& w) { writeString(w, sealed); });
}

QCoro::Task<std::optional<corewire::CoreRelayConfig>> getRelayConfigFfi() {
    return finishCall(startCall(fn::getRelayConfigFfi, noArgs), [](WireReader& r) {
        // There is an opt decoder for some records, but here readOpt wraps the plain record
        // decoder: it gives nullopt when the value is absent.
        return corewire::readOpt(r, corewire::sse_decode_core_relay_config);
    });
}

QCoro::Task<> setPeerDeltaCursor(int32_t peerId, int64_t cursor) {
    return finishCall(startCall(fn::setPeerDeltaCursor,
                                [&](WireWriter& w) {
                                    // The peer id is 32 bits and the cursor 64. Changing either
                                    // width would make the core misread what follows.
                                    w.writeI32(peerId);
                                    w.writeI64(cursor);
                                }),
                      decodeUnit);
}

QCoro::Task<bool> updatePeerLibraryUuid(int32_t peerId, const QString& libraryUuid) {
    return finishCall(startCall(fn::updatePeerLibraryUuid,
                                [&](WireWriter& w) {
                                    w.writeI32(peerId);
                                    writeString(w, libraryUuid);
                                }),
                      decodeBool);
}

// A result of false is a decoded answer and not a failed call, so callers have to handle both.
QCoro::Task<bool> tryPeerAvatarPull(int32_t peerId) {
    return finishCall(startCall(fn::tryPeerAvatarPull, [&](WireWriter& w) { w.writeI32(peerId); }),
                      decodeBool, /*hasErrorDecoder=*/false);
}

QCoro::Task<QString> tryPeerCatalogDeltaDetailed(int32_t peerId) {
    return finishCall(startCall(fn::tryPeerCatalogDeltaDetailed, [&](WireWriter& w) { w.writeI32(peerId); }),
                      decodeString, /*hasErrorDecoder=*/false);
}

CoreStream<corewire::CoreCatalogChangedEvent> subscribeCatalogChanges() {
    return subscribe(fn::subscribeCatalogChanges, corewire::sse_decode_core_catalog_changed_event);
}

CoreStream<corewire::CoreLeaderboardChangedEvent> subscribeLeaderboardChanges() {
    return subscribe(fn::subscribeLeaderboardChanges, corewire::sse_decode_core_leaderboard_changed_event);
}

CoreStream<corewire::CoreProfileChangedEvent> subscribeProfileChanges() {
    return subscribe(fn::subscribeProfileChanges, corewire::sse_decode_core_profile_changed_event);
}

CoreStream<corewire::CoreNudgeEvent> subscribeRelayNudges() {
    return subscribe(fn::subscribeRelayNudges, corewire::sse_decode_core_nudge_event);
}

}  // namespace core_api
