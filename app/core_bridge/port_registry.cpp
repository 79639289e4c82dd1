#include "port_registry.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <vector>

#include "corewire/core_abi.h"

namespace core_bridge {

struct PortRegistry::Entry {
    Handler handler;
    bool oneShot = false;
    bool direct = false;
    // Under the registry's mutex: a one-shot port takes one message; it stays registered until
    // the message is handled, so closeAll() still finds a call whose reply waits in the queue.
    bool posted = false;
    // Read and written on the UI thread only: set by close() so queued messages are dropped.
    bool closed = false;
};

PortRegistry::PortRegistry() = default;

PortRegistry& PortRegistry::instance() {
    // Never destroyed: core threads may still post while the process exits.
    static auto* registry = new PortRegistry();
    return *registry;
}

int64_t PortRegistry::open(Handler handler, bool oneShot, bool direct) {
    if (!_uiContext) {
        // Ports are opened on the UI thread; the context object makes queued deliveries run there.
        _uiContext = new QObject();
        if (QCoreApplication::instance()) _uiContext->moveToThread(QCoreApplication::instance()->thread());
    }
    auto entry = std::make_shared<Entry>();
    entry->handler = std::move(handler);
    entry->oneShot = oneShot;
    entry->direct = direct;
    const int64_t port = _next.fetch_add(1);
    std::lock_guard lock(_mutex);
    _ports.emplace(port, std::move(entry));
    return port;
}

int64_t PortRegistry::openOneShot(Handler handler) {
    if (_closing) return 0;
    return open(std::move(handler), true);
}

int64_t PortRegistry::openStream(Handler handler) { return open(std::move(handler), false); }

int64_t PortRegistry::openDirect(Handler handler) { return open(std::move(handler), false, true); }

void PortRegistry::close(int64_t port) {
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(_mutex);
        auto it = _ports.find(port);
        if (it == _ports.end()) return;
        entry = std::move(it->second);
        _ports.erase(it);
    }
    entry->closed = true;
}

bool PortRegistry::isOpen(int64_t port) const {
    std::lock_guard lock(_mutex);
    return _ports.count(port) != 0;
}

size_t PortRegistry::openCount() const {
    std::lock_guard lock(_mutex);
    return _ports.size();
}

void PortRegistry::shutDown() { _shutDown = true; }

void PortRegistry::closeAll() {
    _closing = true;
    std::vector<std::shared_ptr<Entry>> waiting;
    {
        std::lock_guard lock(_mutex);
        for (auto it = _ports.begin(); it != _ports.end();) {
            if (it->second->oneShot) {
                waiting.push_back(std::move(it->second));
                it = _ports.erase(it);
            } else {
                ++it;
            }
        }
    }
    const QByteArray closeMessage(1, char(CORE_ACTION_CLOSE));
    for (const auto& entry : waiting) {
        if (entry->closed) continue;
        entry->closed = true;
        entry->handler(closeMessage);
    }
}

void PortRegistry::reopen() { _closing = false; }

bool PortRegistry::post(int64_t port, void* message) {
    if (!message) return false;
    const auto* m = static_cast<const CoreMessage*>(message);
    if (m->len < 0 || (m->len > 0 && !m->data)) return false;
    // Copy before returning: the core frees its buffer as soon as we are done.
    QByteArray bytes(reinterpret_cast<const char*>(m->data), m->len);
    return instance().deliver(port, std::move(bytes));
}

uint8_t* PortRegistry::allocReply(int32_t capacity) {
    if (capacity <= 0) return nullptr;
    try {
        // Sized without being written: the pages the core never fills are never touched.
        QByteArray buffer(qsizetype(capacity), Qt::Uninitialized);
        auto* data = reinterpret_cast<uint8_t*>(buffer.data());
        PortRegistry& r = instance();
        std::lock_guard lock(r._lentMutex);
        r._lent.emplace(data, std::move(buffer));
        return data;
    } catch (...) {
        return nullptr;
    }
}

uint8_t* PortRegistry::growReply(uint8_t* ptr, int32_t /*oldCapacity*/, int32_t newCapacity) {
    if (!ptr) return allocReply(newCapacity);
    if (newCapacity <= 0) return nullptr;
    PortRegistry& r = instance();
    QByteArray buffer;
    {
        std::lock_guard lock(r._lentMutex);
        auto it = r._lent.find(ptr);
        if (it == r._lent.end()) return nullptr;
        buffer = std::move(it->second);
        r._lent.erase(it);
    }
    uint8_t* data = ptr;
    try {
        // Unshared, so this reallocates in place where it can, as realloc does; reserved first so
        // that the array does not add growth room of its own to the writer's.
        buffer.reserve(qsizetype(newCapacity));
        buffer.resize(qsizetype(newCapacity));
        data = reinterpret_cast<uint8_t*>(buffer.data());
    } catch (...) {
        // Out of memory: as with realloc, the old buffer stays lent and the writer gives it back.
        data = nullptr;
    }
    try {
        std::lock_guard lock(r._lentMutex);
        r._lent.emplace(reinterpret_cast<uint8_t*>(buffer.data()), std::move(buffer));
        return data;
    } catch (...) {
        return nullptr;
    }
}

void PortRegistry::freeReply(uint8_t* ptr) {
    if (!ptr) return;
    PortRegistry& r = instance();
    QByteArray dropped;
    std::lock_guard lock(r._lentMutex);
    auto it = r._lent.find(ptr);
    if (it == r._lent.end()) return;
    dropped = std::move(it->second);
    r._lent.erase(it);
}

bool PortRegistry::postOwned(int64_t port, uint8_t* data, int32_t len) {
    if (!data) return false;
    QByteArray bytes;
    {
        PortRegistry& r = instance();
        std::lock_guard lock(r._lentMutex);
        auto it = r._lent.find(data);
        if (it == r._lent.end()) return false;
        bytes = std::move(it->second);
        r._lent.erase(it);
    }
    if (len < 0 || len > bytes.size()) return false;
    bytes.truncate(qsizetype(len));
    return instance().deliver(port, std::move(bytes));
}

size_t PortRegistry::lentReplyCount() const {
    std::lock_guard lock(_lentMutex);
    return _lent.size();
}

bool PortRegistry::deliver(int64_t port, QByteArray bytes) {
    if (_shutDown || !QCoreApplication::instance()) return false;
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(_mutex);
        auto it = _ports.find(port);
        if (it == _ports.end()) return false;
        entry = it->second;
        if (entry->oneShot) {
            if (entry->posted) return false;
            entry->posted = true;
        }
    }
    if (entry->direct) {
        // Nothing may be thrown back into the core: a handler that cannot take the message refuses it.
        try {
            entry->handler(bytes);
        } catch (...) {
            return false;
        }
        return true;
    }
    QMetaObject::invokeMethod(
        _uiContext,
        [this, port, entry, bytes = std::move(bytes)]() {
            if (entry->closed) return;
            if (entry->oneShot) {
                entry->closed = true;
                std::lock_guard lock(_mutex);
                _ports.erase(port);
            }
            entry->handler(bytes);
        },
        Qt::QueuedConnection);
    return true;
}

}  // namespace core_bridge
