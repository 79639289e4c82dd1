#include "screens/collections/collection_write_queue.h"

#include <QDebug>
#include <QHash>

#include "utils/errors.h"
#include "utils/guarded_zone.h"

namespace {
// Only queues with work are kept; a page holds its own reference while it shows the collection.
QHash<QString, std::weak_ptr<CollectionWriteQueue>>& collectionWriteQueues() {
    static QHash<QString, std::weak_ptr<CollectionWriteQueue>> queues;
    return queues;
}
}  // namespace

std::shared_ptr<CollectionWriteQueue> CollectionWriteQueue::of(const QString& collectionId) {
    auto& queues = collectionWriteQueues();
    if (std::shared_ptr<CollectionWriteQueue> known = queues.value(collectionId).lock()) return known;
    std::shared_ptr<CollectionWriteQueue> made(new CollectionWriteQueue(collectionId));
    queues.insert(collectionId, made);
    return made;
}

void CollectionWriteQueue::enqueue(const QString& key, Job job) {
    discard(key);
    _waiting.append({key, std::move(job)});
    if (_running) return;
    _running = true;
    // The queue lives until its last job has run, whoever let go of it.
    zone::spawn(drain(shared_from_this()));
}

void CollectionWriteQueue::discard(const QString& key) {
    _waiting.removeIf([&key](const Entry& e) { return e.key == key; });
}

QCoro::Task<> CollectionWriteQueue::drain(std::shared_ptr<CollectionWriteQueue> self) {
    while (!self->_waiting.isEmpty()) {
        Entry next = self->_waiting.takeFirst();
        try {
            co_await next.job();
        } catch (...) {
            qWarning().noquote() << QStringLiteral("Collection write failed: ") + errorText(std::current_exception());
        }
    }
    self->_running = false;
}
