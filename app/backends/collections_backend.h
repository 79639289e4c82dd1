#pragma once

// Collections and favourites, typed; see CatalogueBackend for the pattern.

#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class Collection;
class CollectionBook;
struct CollectionDeletionPreview;
class CollectionsBackend;

// What a file import into a collection did: the books added, the rows skipped.
struct CollectionImportOutcome {
    // Not an aggregate: GCC 12 destroys an awaited aggregate result twice.
    CollectionImportOutcome() = default;
    int imported = 0;
    int skipped = 0;
};

// The first cover values of one collection, or why its books could not be read.
struct CollectionCovers {
    CollectionCovers() = default;
    QString collectionId;
    // Present and not empty, in the core's order of the books, as stored.
    QStringList coverUrls;
    std::optional<QString> error;
};

namespace collection_covers {
// The first `limit` cover values of each collection, in the order of `collectionIds`, through
// getCollectionBooks with at most `inFlight` reads running at once. One collection's failure is
// kept in its entry; the others are read all the same.
QCoro::Task<QList<CollectionCovers>> readFirstCovers(CollectionsBackend& backend, QStringList collectionIds, int limit,
                                                     int inFlight);
}  // namespace collection_covers

class CollectionsBackend {
public:
    virtual ~CollectionsBackend() = default;

    virtual QCoro::Task<QList<Collection>> getCollections() = 0;
    virtual QCoro::Task<Collection> createCollection(QString name, std::optional<QString> description) = 0;
    // The same with the collection's origin ("curated:" and a list id, for a list imported).
    virtual QCoro::Task<Collection> createCollectionWithSource(QString name, std::optional<QString> description,
                                                               QString source) = 0;
    virtual QCoro::Task<> renameCollection(QString collectionId, QString name) = 0;
    // The books stay in the library.
    virtual QCoro::Task<> deleteCollection(QString collectionId) = 0;
    virtual QCoro::Task<QStringList> deleteCollectionWithBooks(QString collectionId) = 0;
    virtual QCoro::Task<CollectionDeletionPreview> getDeletionPreview(QString collectionId) = 0;
    virtual QCoro::Task<QList<CollectionBook>> getCollectionBooks(QString collectionId) = 0;
    // The first `limit` cover values of every collection named, without waiting for one
    // collection before asking for the next; never throws for one collection's failure.
    virtual QCoro::Task<QList<CollectionCovers>> getFirstCovers(QStringList collectionIds, int limit) {
        return collection_covers::readFirstCovers(*this, std::move(collectionIds), limit, 16);
    }
    // Tells the library that a list imported into `collectionId` brought wished-for books; a
    // core server keeps no such notice, so by default nothing happens.
    virtual QCoro::Task<> notifyWishlistImport(QString, QStringList, QString) { co_return; }
    virtual QCoro::Task<> addBookToCollection(QString collectionId, QString bookId) = 0;
    virtual QCoro::Task<> removeBookFromCollection(QString collectionId, QString bookId) = 0;
    virtual QCoro::Task<> setBookVolumeNumber(QString collectionId, QString bookId,
                                              std::optional<int32_t> volumeNumber) = 0;
    virtual QCoro::Task<> markCollectionAsSeries(QString collectionId, bool isSeries) = 0;
    virtual QCoro::Task<QList<Collection>> getBookCollections(QString bookId) = 0;
    virtual QCoro::Task<> updateBookCollections(QString bookId, QStringList collectionIds) = 0;
    // Gives the number of books changed. Only where bulkAssignAvailable(); elsewhere it fails as
    // Unsupported, so the screens ask first.
    virtual bool bulkAssignAvailable() const = 0;
    virtual QCoro::Task<uint32_t> assignBooks(QStringList bookIds, QStringList addShelves, QStringList addCollectionIds,
                                              QStringList removeShelves, QStringList removeCollectionIds) = 0;
    // Whether the book is a favourite afterwards.
    virtual QCoro::Task<bool> toggleFavoriteBook(QString bookId) = 0;
    // Empty on failure.
    virtual QCoro::Task<QStringList> getFavoriteBookIds() = 0;
    // False on failure.
    virtual QCoro::Task<bool> seedFavoritesCollection() = 0;
    // Nothing when there is none, or on failure.
    virtual QCoro::Task<std::optional<Collection>> getFavoritesAdoptionCandidate() = 0;
    virtual QCoro::Task<> adoptFavoritesCollection(QString collectionId) = 0;
    // A CSV, JSON or text file of books added to the collection; `owned` gives each new book a
    // copy. The core reads the file.
    virtual QCoro::Task<CollectionImportOutcome> importBooks(QString collectionId, QByteArray content, QString fileName,
                                                            bool owned) = 0;
};

// The overrides that both implementations declare, written once; each class body names it.
#define COLLECTIONS_BACKEND_OVERRIDES \
    QCoro::Task<QList<Collection>> getCollections() override; \
    QCoro::Task<Collection> createCollection(QString name, std::optional<QString> description) override; \
    QCoro::Task<Collection> createCollectionWithSource(QString name, std::optional<QString> description, QString source) override; \
    QCoro::Task<> renameCollection(QString collectionId, QString name) override; \
    QCoro::Task<> deleteCollection(QString collectionId) override; \
    QCoro::Task<QStringList> deleteCollectionWithBooks(QString collectionId) override; \
    QCoro::Task<CollectionDeletionPreview> getDeletionPreview(QString collectionId) override; \
    QCoro::Task<QList<CollectionBook>> getCollectionBooks(QString collectionId) override; \
    QCoro::Task<> addBookToCollection(QString collectionId, QString bookId) override; \
    QCoro::Task<> removeBookFromCollection(QString collectionId, QString bookId) override; \
    QCoro::Task<> setBookVolumeNumber(QString collectionId, QString bookId, std::optional<int32_t> volumeNumber) override; \
    QCoro::Task<> markCollectionAsSeries(QString collectionId, bool isSeries) override; \
    QCoro::Task<QList<Collection>> getBookCollections(QString bookId) override; \
    QCoro::Task<> updateBookCollections(QString bookId, QStringList collectionIds) override; \
    QCoro::Task<uint32_t> assignBooks(QStringList bookIds, QStringList addShelves, QStringList addCollectionIds, QStringList removeShelves, QStringList removeCollectionIds) override; \
    QCoro::Task<bool> toggleFavoriteBook(QString bookId) override; \
    QCoro::Task<QStringList> getFavoriteBookIds() override; \
    QCoro::Task<bool> seedFavoritesCollection() override; \
    QCoro::Task<std::optional<Collection>> getFavoritesAdoptionCandidate() override; \
    QCoro::Task<> adoptFavoritesCollection(QString collectionId) override; \
    QCoro::Task<CollectionImportOutcome> importBooks(QString collectionId, QByteArray content, QString fileName, bool owned) override;
