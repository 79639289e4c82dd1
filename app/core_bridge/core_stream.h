#pragma once

// The core's event streams: single listener, events held until it attaches, ended by a close
// message, by the first error, or by the listener cancelling (which closes the port).

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>

#include <QByteArray>

#include "corewire/wire_reader.h"
#include "utils/guarded_zone.h"

namespace corewire {
class WireWriter;
}

namespace core_bridge {

// The untyped stream behind CoreStream<T>: owns the long-lived port and the buffer.
class RawCoreStream final : public std::enable_shared_from_this<RawCoreStream> {
public:
    using DataHandler = std::function<void(corewire::WireReader&)>;
    using ErrorHandler = std::function<void(std::exception_ptr)>;
    using DoneHandler = std::function<void()>;

    // Opens the port and starts holding messages at once.
    static std::shared_ptr<RawCoreStream> open();
    ~RawCoreStream();

    int64_t port() const { return _port; }
    // The sink as it travels in a subscription request: the port number as decimal text.
    void encodeSink(corewire::WireWriter& w) const;

    // StateError "Stream has already been listened to." on a second call.
    void listen(DataHandler onData, ErrorHandler onError, DoneHandler onDone);
    void cancel();
    bool isDone() const { return _done; }

private:
    RawCoreStream() = default;
    void onMessage(const QByteArray& message);
    void drain();
    void finish(std::exception_ptr error);
    void closePort();

    int64_t _port = 0;
    bool _listening = false;
    bool _done = false;
    bool _draining = false;
    std::deque<QByteArray> _held;
    DataHandler _onData;
    ErrorHandler _onError;
    DoneHandler _onDone;
};

// A listener's handle; cancel() stops delivery and closes the stream's port.
class StreamSubscription final {
public:
    StreamSubscription() = default;
    explicit StreamSubscription(std::shared_ptr<RawCoreStream> s) : _stream(std::move(s)) {}
    void cancel() {
        if (auto s = std::exchange(_stream, nullptr)) s->cancel();
    }
    bool active() const { return _stream && !_stream->isDone(); }

private:
    std::shared_ptr<RawCoreStream> _stream;
};

template <typename T>
class CoreStream final {
public:
    using Decode = T (*)(corewire::WireReader&);
    CoreStream(std::shared_ptr<RawCoreStream> raw, Decode decode)
        : _raw(std::move(raw)), _decode(decode) {}

    // An error the decoder raises is delivered like a core error and ends the stream.
    StreamSubscription listen(std::function<void(const T&)> onEvent,
                              std::function<void(std::exception_ptr)> onError = {},
                              std::function<void()> onDone = {}) {
        auto decode = _decode;
        _raw->listen(
            [decode, onEvent = std::move(onEvent)](corewire::WireReader& r) {
                const T event = decode(r);
                // A listener's own failure is not the stream's: it goes to the zone.
                try {
                    onEvent(event);
                } catch (...) {
                    zone::reportUncaught(std::current_exception());
                }
            },
                     std::move(onError), std::move(onDone));
        return StreamSubscription(_raw);
    }

    int64_t port() const { return _raw->port(); }

private:
    std::shared_ptr<RawCoreStream> _raw;
    Decode _decode;
};

}  // namespace core_bridge
