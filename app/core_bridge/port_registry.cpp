#include "port_registry.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include "corewire/core_abi.h"

namespace core_bridge {

struct PortRegistry::Entry {
    Handler handler;
    bool oneShot = false;
    // Read and written on the UI thread only: set by close() so queued messages are dropped.
    bool closed = false;
};

PortRegistry::PortRegistry() = default;

PortRegistry& PortRegistry::instance() {
    // Never destroyed: core threads may still post while the process exits.
    static auto* registry = new PortRegistry();
    return *registry;
}

int64_t PortRegistry::open(Handler handler, bool oneShot) {
    if (!_uiContext) {
        // Ports are opened on the UI thread; the context object makes queued deliveries run there.
        _uiContext = new QObject();
        if (QCoreApplication::instance()) _uiContext->moveToThread(QCoreApplication::instance()->thread());
    }
    auto entry = std::make_shared<Entry>();
    entry->handler = std::move(handler);
    entry->oneShot = oneShot;
    const int64_t port = _next.fetch_add(1);
    std::lock_guard lock(_mutex);
    _ports.emplace(port, std::move(entry));
    return port;
}

int64_t PortRegistry::openOneShot(Handler handler) { return open(std::move(handler), true); }

int64_t PortRegistry::openStream(Handler handler) { return open(std::move(handler), false); }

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

bool PortRegistry::post(int64_t port, void* message) {
    if (!message) return false;
    const auto* m = static_cast<const CoreMessage*>(message);
    if (m->len < 0 || (m->len > 0 && !m->data)) return false;
    // Copy before returning: the core frees its buffer as soon as we are done.
    QByteArray bytes(reinterpret_cast<const char*>(m->data), m->len);
    return instance().deliver(port, std::move(bytes));
}

bool PortRegistry::deliver(int64_t port, QByteArray bytes) {
    if (_shutDown || !QCoreApplication::instance()) return false;
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(_mutex);
        auto it = _ports.find(port);
        if (it == _ports.end()) return false;
        entry = it->second;
        if (entry->oneShot) _ports.erase(it);
    }
    QMetaObject::invokeMethod(
        _uiContext,
        [entry, bytes = std::move(bytes)]() {
            if (entry->closed) return;
            if (entry->oneShot) entry->closed = true;
            entry->handler(bytes);
        },
        Qt::QueuedConnection);
    return true;
}

}  // namespace core_bridge
