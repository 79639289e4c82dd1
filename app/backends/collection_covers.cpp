/*
 * Gathers the first covers of many collections through a sliding window of book reads. One
 * coroutine reads a single collection and turns any exception into text in its entry; the other
 * awaits the oldest read and starts the next one after each answer. Both keep only a pointer or
 * reference to the backend, so it must outlive the returned task.
 */
#include <algorithm>
#include <deque>

#include "backends/collections_backend.h"
#include "models/collection_book.h"
#include "utils/errors.h"

namespace {

QCoro::Task<CollectionCovers> readCollectionCoversOf(CollectionsBackend* backend, QString collectionId, int limit) {
    CollectionCovers out;
    out.collectionId = collectionId;
    try {
        const QList<CollectionBook> books = co_await backend->getCollectionBooks(collectionId);
        for (const CollectionBook& book : books) {
            if (out.coverUrls.size() >= limit) break;
            if (book.coverUrl() && !book.coverUrl()->isEmpty()) out.coverUrls.append(*book.coverUrl());
        }
    } catch (...) {
        out.error = errorText(std::current_exception());
    }
    co_return out;
}

}  // namespace

namespace collection_covers {

QCoro::Task<QList<CollectionCovers>> readFirstCovers(CollectionsBackend& backend, QStringList collectionIds, int limit,
                                                     int inFlight) {
    // Tasks start at once; a window of them runs while the oldest is awaited, so the answers keep
    // the order asked for.
    QList<CollectionCovers> out;
    out.reserve(collectionIds.size());
    // At least 1: with a window of 0 nothing would start and the result would be empty.
    const size_t window = size_t(std::max(1, inFlight));
    std::deque<QCoro::Task<CollectionCovers>> running;
    qsizetype next = 0;
    while (next < collectionIds.size() && running.size() < window) {
        running.push_back(readCollectionCoversOf(&backend, collectionIds[next++], limit));
    }
    while (!running.empty()) {
        QCoro::Task<CollectionCovers> oldest = std::move(running.front());
        running.pop_front();
        CollectionCovers done = co_await std::move(oldest);
        out.append(std::move(done));
        // With five ids and a window of two, the third read starts once the first is done.
        if (next < collectionIds.size()) running.push_back(readCollectionCoversOf(&backend, collectionIds[next++], limit));
    }
    co_return out;
}

}  // namespace collection_covers
