/*
 * Declares the collection repository over a collections backend that it refers to but does not
 * own. The model types appear here only as return types, so the source file includes their full
 * definitions for the coroutine bodies. Ids and lists are taken by value because a coroutine keeps
 * its own copy of them while suspended.
 */
#pragma once

#include "data/repositories/collection_repository.h"

class CollectionsBackend;

class CollectionRepositoryImpl final : public CollectionRepository {
public:
    explicit CollectionRepositoryImpl(CollectionsBackend& backend) : _backend(backend) {}

    QCoro::Task<QList<Collection>> getCollections() override;
    QCoro::Task<QList<CollectionBook>> getCollectionBooks(QString collectionId) override;
    QCoro::Task<> removeBookFromCollection(QString collectionId, QString bookId) override;
    QCoro::Task<QList<Collection>> getBookCollections(QString bookId) override;
    QCoro::Task<> updateBookCollections(QString bookId, QStringList collectionIds) override;
    QCoro::Task<> setBookVolumeNumber(QString collectionId, QString bookId, std::optional<int32_t> volumeNumber) override;
    QCoro::Task<> markCollectionAsSeries(QString collectionId, bool isSeries) override;
    /* Default arguments follow the static type of the caller's object, so this one has to agree
       with the default in the interface. */
    QCoro::Task<Collection> createCollection(QString name, std::optional<QString> description = std::nullopt) override;
    QCoro::Task<> renameCollection(QString collectionId, QString name) override;
    QCoro::Task<> deleteCollection(QString collectionId) override;
    QCoro::Task<QStringList> deleteCollectionWithBooks(QString collectionId) override;
    QCoro::Task<CollectionDeletionPreview> getDeletionPreview(QString collectionId) override;
    QCoro::Task<> addBookToCollection(QString collectionId, QString bookId) override;
    /* Callers must keep to this order of lists; it differs from the backend's. */
    QCoro::Task<uint32_t> assignBooks(QStringList collectionIds, QStringList shelves, QStringList bookIds,
                                      QStringList fromCollectionIds, QStringList fromShelves) override;
    QCoro::Task<bool> toggleFavoriteBook(QString bookId) override;
    QCoro::Task<QStringList> getFavoriteBookIds() override;
    QCoro::Task<> adoptFavoritesCollection(QString collectionId) override;
    QCoro::Task<std::optional<Collection>> getFavoritesAdoptionCandidate() override;

private:
    /* Must outlive this object and its unfinished tasks. */
    CollectionsBackend& _backend;
};
