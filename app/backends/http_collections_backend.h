/*
 * Declares a collections store whose requests all leave through one send function given at
 * construction, and which tells callers up front that bulk assignment is unavailable, matching the
 * refusal in `assignBooks`.
 */
#pragma once

// Collections over the core's HTTP API.

#include "backends/backends.h"
#include "backends/collections_backend.h"

class HttpCollectionsBackend final : public CollectionsBackend {
public:
    explicit HttpCollectionsBackend(Backends::Send send) : _transport(std::move(send)) {}

    COLLECTIONS_BACKEND_OVERRIDES
    QCoro::Task<QList<CollectionCovers>> getFirstCovers(QStringList collectionIds, int limit) override;
    bool bulkAssignAvailable() const override { return false; }

private:
    QCoro::Task<struct HttpResponse> _send(struct HttpRequest request);

    Backends::Send _transport;
};
