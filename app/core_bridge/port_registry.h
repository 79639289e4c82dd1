#pragma once

// Reply and event ports. The core posts a message to a port number from any of its threads; the
// registry hands the bytes to the port's handler on the UI thread. A reply the core built in a
// buffer lent by the registry is handed on as it is; any other message is copied.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <QByteArray>

class QObject;

namespace core_bridge {

class PortRegistry final {
public:
    using Handler = std::function<void(const QByteArray& message)>;

    static PortRegistry& instance();

    // A port for exactly one message; it closes when the message is posted.
    int64_t openOneShot(Handler handler);
    // A long-lived port; it stays open until close().
    int64_t openStream(Handler handler);
    // A long-lived port whose handler runs at once on the posting core thread, not the UI
    // thread: for work that must start while the core is still sending. The handler must be
    // thread-safe and quick; it may still run once while close() returns.
    int64_t openDirect(Handler handler);
    // Messages already queued for a closed port are dropped.
    void close(int64_t port);
    bool isOpen(int64_t port) const;
    size_t openCount() const;

    // The post function handed to the core. Thread-safe; false for an unknown or closed port.
    static bool post(int64_t port, void* message);

    // The reply buffers lent to the core: QByteArrays, so that a posted one becomes the message
    // itself. Thread-safe; never throw.
    static uint8_t* allocReply(int32_t capacity);
    static uint8_t* growReply(uint8_t* ptr, int32_t oldCapacity, int32_t newCapacity);
    static void freeReply(uint8_t* ptr);
    // Takes the buffer back in any case; false for an unknown port or a buffer not lent.
    static bool postOwned(int64_t port, uint8_t* data, int32_t len);
    size_t lentReplyCount() const;

    // Called once the application is going away: every later post is refused.
    void shutDown();

    // The core will answer nothing more (it was shut down): every call still waiting, including
    // one whose reply is queued but not yet handled, ends at once with the close action, so the
    // coroutines awaiting them unwind instead of being dropped with the event queue. Until
    // reopen(), a new one-shot port cannot be opened (openOneShot returns 0).
    void closeAll();
    void reopen();
    bool closing() const { return _closing; }

private:
    PortRegistry();
    struct Entry;
    int64_t open(Handler handler, bool oneShot, bool direct = false);
    bool deliver(int64_t port, QByteArray bytes);

    mutable std::mutex _mutex;
    std::unordered_map<int64_t, std::shared_ptr<Entry>> _ports;
    // Lent reply buffers by their data pointer.
    mutable std::mutex _lentMutex;
    std::unordered_map<const uint8_t*, QByteArray> _lent;
    std::atomic<int64_t> _next{1};
    std::atomic<bool> _shutDown{false};
    std::atomic<bool> _closing{false};
    QObject* _uiContext = nullptr;
};

}  // namespace core_bridge
