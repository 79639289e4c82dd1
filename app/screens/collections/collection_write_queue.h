#pragma once

// The writes a collection's page makes to the core (stored volume orders, owned toggles), one at
// a time per collection, so that overlapping drags or taps cannot interleave their writes. A job
// waiting under the same key as a newer one is replaced by it: only the latest order and the
// latest owned choice of a book are written once the running job ends.

#include <functional>
#include <memory>

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

class CollectionWriteQueue final : public std::enable_shared_from_this<CollectionWriteQueue> {
public:
    using Job = std::function<QCoro::Task<>()>;

    // The queue of that collection, shared by every page showing it while writes are pending.
    static std::shared_ptr<CollectionWriteQueue> of(const QString& collectionId);

    // Runs `job` after the jobs before it; a waiting job with the same key is dropped.
    // A job's failure is its own to report; the queue goes on.
    void enqueue(const QString& key, Job job);
    // Drops the waiting jobs with that key (the running one ends as it is).
    void discard(const QString& key);

    bool idle() const { return !_running && _waiting.isEmpty(); }
    int waiting() const { return int(_waiting.size()); }

private:
    static QCoro::Task<> drain(std::shared_ptr<CollectionWriteQueue> self);

    explicit CollectionWriteQueue(QString collectionId) : _collectionId(std::move(collectionId)) {}

    struct Entry {
        QString key;
        Job job;
    };
    QString _collectionId;
    QList<Entry> _waiting;
    bool _running = false;
};
