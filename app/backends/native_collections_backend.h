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

    QCoro::Task<QList<Collection>> getCollections() override;
    QCoro::Task<Collection> createCollection(QString name, std::optional<QString> description) override;
    QCoro::Task<Collection> createCollectionWithSource(QString name, std::optional<QString> description, QString source) override;
    QCoro::Task<> renameCollection(QString collectionId, QString name) override;
    QCoro::Task<> deleteCollection(QString collectionId) override;
    QCoro::Task<QStringList> deleteCollectionWithBooks(QString collectionId) override;
    QCoro::Task<CollectionDeletionPreview> getDeletionPreview(QString collectionId) override;
    QCoro::Task<QList<CollectionBook>> getCollectionBooks(QString collectionId) override;
    QCoro::Task<QList<CollectionCovers>> getFirstCovers(QStringList collectionIds, int limit) override;
    QCoro::Task<> notifyWishlistImport(QString collectionId, QStringList isbns, QString collectionName) override;
    QCoro::Task<> addBookToCollection(QString collectionId, QString bookId) override;
    QCoro::Task<> removeBookFromCollection(QString collectionId, QString bookId) override;
    QCoro::Task<> setBookVolumeNumber(QString collectionId, QString bookId, std::optional<int32_t> volumeNumber) override;
    QCoro::Task<> markCollectionAsSeries(QString collectionId, bool isSeries) override;
    QCoro::Task<QList<Collection>> getBookCollections(QString bookId) override;
    QCoro::Task<> updateBookCollections(QString bookId, QStringList collectionIds) override;
    bool bulkAssignAvailable() const override { return true; }
    QCoro::Task<uint32_t> assignBooks(QStringList bookIds, QStringList addShelves, QStringList addCollectionIds,
                                      QStringList removeShelves, QStringList removeCollectionIds) override;
    QCoro::Task<bool> toggleFavoriteBook(QString bookId) override;
    QCoro::Task<QStringList> getFavoriteBookIds() override;
    QCoro::Task<bool> seedFavoritesCollection() override;
    QCoro::Task<std::optional<Collection>> getFavoritesAdoptionCandidate() override;
    QCoro::Task<> adoptFavoritesCollection(QString collectionId) override;
    QCoro::Task<CollectionImportOutcome> importBooks(QString collectionId, QByteArray content, QString fileName,
                                                    bool owned) override;

private:
    FfiService& _core;
    std::unique_ptr<HttpCollectionsBackend> _localServer;
};
