/*
 * Starts a core call by opening a one-shot reply port, dispatching the request with that port's
 * number and returning an awaitable that shares its state with the port's handler. Once the reply
 * has arrived, its first byte decides whether decoding goes on or an exception ends the call. The
 * string helpers convert between QString and the UTF-8 text of the wire.
 */
#include "core_call.h"

#include <QString>

#include "core_lib.h"
#include "corewire/core_abi.h"
#include "corewire/wire_writer.h"
#include "port_registry.h"
#include "utils/errors.h"

namespace core_bridge {

PendingReply startCall(int32_t funcId, const ArgsEncoder& encodeArgs) {
    CoreLib& lib = CoreLib::instance();
    if (!lib.initialized()) CoreLib::throwNotInitialized();

    auto state = std::make_shared<PendingReply::State>();
    auto& registry = PortRegistry::instance();
    // The handler holds the shared state itself, so a reply still has somewhere to land if the
    // PendingReply is gone.
    const int64_t port = registry.openOneShot([state](const QByteArray& message) {
        state->message = message;
        // The message is stored first because await_resume() reads it. With no waiter yet,
        // await_ready() finds the message later and the coroutine never suspends.
        if (auto waiter = std::exchange(state->waiter, nullptr)) waiter.resume();
    });
    // The core was shut down: it would never answer.
    if (port == 0) throw CoreCloseSignal();
    try {
        lib.api().dispatch(funcId, port, encodeArgs);
    } catch (...) {
        // A failed lookup or encoder means no reply will come, so the port must not stay
        // registered.
        registry.close(port);
        throw;
    }
    return PendingReply(std::move(state));
}

size_t successPayloadOffset(const QByteArray& reply, bool hasErrorDecoder) {
    corewire::WireReader r(reinterpret_cast<const uint8_t*>(reply.constData()),
                           static_cast<size_t>(reply.size()));
    const uint8_t action = r.readU8();
    switch (action) {
    case CORE_ACTION_SUCCESS:
        // The action takes one byte: of a 5-byte reply, finishCall() decodes the last 4.
        return 1;
    case CORE_ACTION_ERROR: {
        if (hasErrorDecoder) throw CoreError(r.readString());
        throw BridgeProtocolError(
            "Received an error reply but this operation has no error decoder: raw reply " +
            reply.toHex(' ').toStdString());
    }
    case CORE_ACTION_CLOSE:
        throw CoreCloseSignal();
    case CORE_ACTION_PANIC:
        throw CorePanicError(r.readString());
    default:
        throw BridgeProtocolError("Unsupported message (action=" + std::to_string(action) + ")");
    }
}

QString decodeString(corewire::WireReader& r) { return QString::fromStdString(r.readString()); }

std::optional<QString> decodeOptString(corewire::WireReader& r) {
    auto s = corewire::readOptString(r);
    if (!s) return std::nullopt;
    return QString::fromStdString(*s);
}

void writeString(corewire::WireWriter& w, const QString& s) {
    const QByteArray utf8 = s.toUtf8();
    // The length counts UTF-8 bytes, not QChars: "é" is one QChar but two bytes.
    w.writeString(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

void writeOptString(corewire::WireWriter& w, const std::optional<QString>& s) {
    w.writePresence(s.has_value());
    if (s) writeString(w, *s);
}

void writeStringList(corewire::WireWriter& w, const QStringList& list) {
    // The count goes first because decodeStringList() reads it to know how many strings follow.
    w.writeCount(static_cast<size_t>(list.size()));
    for (const QString& s : list) writeString(w, s);
}

QStringList decodeStringList(corewire::WireReader& r) {
    QStringList out;
    const int32_t n = r.readCount();
    for (int32_t i = 0; i < n; ++i) out.append(decodeString(r));
    return out;
}

}  // namespace core_bridge
