#pragma once

// Collections over the core's HTTP API.

#include "backends/backends.h"
#include "backends/collections_backend.h"

class HttpCollectionsBackend final : public CollectionsBackend {
public:
    explicit HttpCollectionsBackend(Backends::Send send) : _transport(std::move(send)) {}

    QCoro::Task<QList<Collection>> getCollections() override;
    QCoro::Task<Collection> createCollection(QString name, std::optional<QString> description) override;
    QCoro::Task<Collection> createCollectionWithSource(QString name, std::optional<QString> description, QString source) override;
    QCoro::Task<> renameCollection(QString collectionId, QString name) override;
    QCoro::Task<> deleteCollection(QString collectionId) override;
    QCoro::Task<QStringList> deleteCollectionWithBooks(QString collectionId) override;
    QCoro::Task<CollectionDeletionPreview> getDeletionPreview(QString collectionId) override;
    QCoro::Task<QList<CollectionBook>> getCollectionBooks(QString collectionId) override;
    QCoro::Task<QList<CollectionCovers>> getFirstCovers(QStringList collectionIds, int limit) override;
    QCoro::Task<> addBookToCollection(QString collectionId, QString bookId) override;
    QCoro::Task<> removeBookFromCollection(QString collectionId, QString bookId) override;
    QCoro::Task<> setBookVolumeNumber(QString collectionId, QString bookId, std::optional<int32_t> volumeNumber) override;
    QCoro::Task<> markCollectionAsSeries(QString collectionId, bool isSeries) override;
    QCoro::Task<QList<Collection>> getBookCollections(QString bookId) override;
    QCoro::Task<> updateBookCollections(QString bookId, QStringList collectionIds) override;
    bool bulkAssignAvailable() const override { return false; }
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
    QCoro::Task<struct HttpResponse> _send(struct HttpRequest request);

    Backends::Send _transport;
};
