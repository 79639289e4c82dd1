#pragma once

// The call path shared by every core_api function: start a call (check, encode, dispatch, all
// before returning), then await its one reply and decode it.

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include <QByteArray>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "corewire/wire_reader.h"

namespace corewire {
class WireWriter;
}

namespace core_bridge {

using ArgsEncoder = std::function<void(corewire::WireWriter&)>;

// The reply of a dispatched call, awaitable once.
class PendingReply final {
public:
    struct State {
        std::optional<QByteArray> message;
        std::coroutine_handle<> waiter;
    };
    explicit PendingReply(std::shared_ptr<State> state) : _state(std::move(state)) {}

    bool await_ready() const noexcept { return _state->message.has_value(); }
    void await_suspend(std::coroutine_handle<> h) noexcept { _state->waiter = h; }
    QByteArray await_resume() { return std::move(*_state->message); }

private:
    std::shared_ptr<State> _state;
};

// Fails at once with the not-initialised StateError when the core is not loaded; otherwise
// opens a one-shot reply port and dispatches the encoded arguments before returning.
PendingReply startCall(int32_t funcId, const ArgsEncoder& encodeArgs);

// The reply's action: returns the position of the success payload, or throws the call's
// failure (the core's text, CorePanicError, CoreCloseSignal, BridgeProtocolError).
// `hasErrorDecoder` is false for the few operations whose errors reach us only as panics.
size_t successPayloadOffset(const QByteArray& reply, bool hasErrorDecoder);

template <typename Decode>
using DecodedType = std::invoke_result_t<Decode, corewire::WireReader&>;

// Awaits the reply and decodes its success payload with `decode`.
template <typename Decode>
QCoro::Task<DecodedType<Decode>> finishCall(PendingReply pending, Decode decode,
                                            bool hasErrorDecoder = true) {
    const QByteArray reply = co_await pending;
    const size_t offset = successPayloadOffset(reply, hasErrorDecoder);
    corewire::WireReader reader(reinterpret_cast<const uint8_t*>(reply.constData()) + offset,
                                static_cast<size_t>(reply.size()) - offset);
    if constexpr (std::is_void_v<DecodedType<Decode>>) {
        decode(reader);
        co_return;
    } else {
        co_return decode(reader);
    }
}

// For operations without arguments.
inline void noArgs(corewire::WireWriter&) {}

// Decoders of the common result types.
inline void decodeUnit(corewire::WireReader&) {}
QString decodeString(corewire::WireReader& r);
inline bool decodeBool(corewire::WireReader& r) { return r.readBool(); }
QStringList decodeStringList(corewire::WireReader& r);
std::optional<QString> decodeOptString(corewire::WireReader& r);

// Writes a QString as a wire String.
void writeString(corewire::WireWriter& w, const QString& s);
void writeOptString(corewire::WireWriter& w, const std::optional<QString>& s);
void writeStringList(corewire::WireWriter& w, const QStringList& list);

}  // namespace core_bridge
