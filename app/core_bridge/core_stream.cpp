/*
 * Turns the messages of one long-lived port into data, error and done callbacks for a single
 * listener. Arriving messages join a queue, and one loop empties it in order once a listener is
 * attached. A close message, an error or a cancel sets the done flag, after which the queue is
 * dropped and later messages are ignored.
 */
#include "core_stream.h"

#include "corewire/core_abi.h"
#include "corewire/wire_writer.h"
#include "port_registry.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"

namespace core_bridge {

std::shared_ptr<RawCoreStream> RawCoreStream::open() {
    std::shared_ptr<RawCoreStream> s(new RawCoreStream());
    // The registry keeps this handler while the port is open. A strong pointer would keep the
    // stream alive with it, and the destructor that closes the port would never run.
    std::weak_ptr<RawCoreStream> weak = s;
    s->_port = PortRegistry::instance().openStream([weak](const QByteArray& message) {
        if (auto self = weak.lock()) self->onMessage(message);
    });
    return s;
}

RawCoreStream::~RawCoreStream() { closePort(); }

void RawCoreStream::encodeSink(corewire::WireWriter& w) const { w.writeString(std::to_string(_port)); }

void RawCoreStream::closePort() {
    if (_port != 0) PortRegistry::instance().close(_port);
}

void RawCoreStream::listen(DataHandler onData, ErrorHandler onError, DoneHandler onDone) {
    if (_listening) throw StateError("Stream has already been listened to.");
    _listening = true;
    _onData = std::move(onData);
    _onError = std::move(onError);
    _onDone = std::move(onDone);
    // Events held so far are delivered here, before listen() returns.
    drain();
}

// Ends the stream silently: neither onError nor onDone is called.
void RawCoreStream::cancel() {
    if (_done) return;
    _done = true;
    _held.clear();
    closePort();
    _onData = nullptr;
    _onError = nullptr;
    _onDone = nullptr;
}

void RawCoreStream::onMessage(const QByteArray& message) {
    if (_done) return;
    _held.push_back(message);
    drain();
}

void RawCoreStream::drain() {
    // If a handler causes another message to arrive while it runs, that message only joins the
    // queue; the outer loop delivers it afterwards, in order.
    if (!_listening || _draining) return;
    _draining = true;
    auto keepAlive = shared_from_this();  // a handler may drop the last outside reference
    while (!_done && !_held.empty()) {
        const QByteArray message = std::move(_held.front());
        _held.pop_front();
        try {
            corewire::WireReader r(reinterpret_cast<const uint8_t*>(message.constData()),
                                   static_cast<size_t>(message.size()));
            const uint8_t action = r.readU8();
            switch (action) {
            case CORE_ACTION_SUCCESS:
                if (_onData) _onData(r);
                break;
            case CORE_ACTION_CLOSE:
                finish(nullptr);
                break;
            case CORE_ACTION_ERROR:
                // Thrown to the catch below, so core errors, unknown actions and decoder failures
                // all end the stream through finish().
                throw CoreStreamError(r.readString());
            case CORE_ACTION_PANIC:
                throw CorePanicError(r.readString());
            default:
                throw BridgeProtocolError("Unsupported message (action=" + std::to_string(action) + ")");
            }
        } catch (...) {
            finish(std::current_exception());
        }
    }
    _draining = false;
}

void RawCoreStream::finish(std::exception_ptr error) {
    if (_done) return;
    // Set before the callbacks run, so a cancel() or finish() made from one of them returns at
    // once.
    _done = true;
    _held.clear();
    closePort();
    auto onError = std::move(_onError);
    auto onDone = std::move(_onDone);
    _onData = nullptr;
    if (error) {
        if (onError) {
            onError(error);
        } else {
            // Nobody handles the stream's failure: it ends up in the zone, like any other.
            zone::reportUncaught(error);
        }
    }
    // Also runs after an error: the listener then gets onError first and onDone second.
    if (onDone) onDone();
}

}  // namespace core_bridge
