#pragma once

// Collections over the core in this process.

#include <memory>

#include "backends/collections_backend.h"
#include "backends/http_collections_backend.h"

class FfiService;

class NativeCollectionsBackend final : public CollectionsBackend {
public:
    // `localServer` serves what the core offers only over its local server (the file import);
    // without it the import is unsupported.
    explicit NativeCollectionsBackend(FfiService& core, std::unique_ptr<HttpCollectionsBackend> localServer = nullptr);
    ~NativeCollectionsBackend() override;

    COLLECTIONS_BACKEND_OVERRIDES
    QCoro::Task<QList<CollectionCovers>> getFirstCovers(QStringList collectionIds, int limit) override;
    QCoro::Task<> notifyWishlistImport(QString collectionId, QStringList isbns, QString collectionName) override;
    bool bulkAssignAvailable() const override { return true; }

private:
    FfiService& _core;
    std::unique_ptr<HttpCollectionsBackend> _localServer;
};
