/*
 * Carries out the collection, series and favourites operations by forwarding them to the
 * collections backend. Each method is a coroutine that awaits one backend call and hands back its
 * result, if it has one, unchanged. No state is kept between calls and no exception is caught, so
 * a failure surfaces where the task is awaited. Only assignBooks rearranges its arguments on the
 * way.
 */
#include "collection_repository_impl.h"

#include "models/collection.h"
#include "models/collection_book.h"
#include "backends/collections_backend.h"

QCoro::Task<QList<Collection>> CollectionRepositoryImpl::getCollections() { co_return co_await _backend.getCollections(); }

QCoro::Task<QList<CollectionBook>> CollectionRepositoryImpl::getCollectionBooks(QString collectionId) {
    co_return co_await _backend.getCollectionBooks(collectionId);
}

QCoro::Task<> CollectionRepositoryImpl::removeBookFromCollection(QString collectionId, QString bookId) {
    co_await _backend.removeBookFromCollection(collectionId, bookId);
}

QCoro::Task<QList<Collection>> CollectionRepositoryImpl::getBookCollections(QString bookId) {
    co_return co_await _backend.getBookCollections(bookId);
}

// The book id comes first here, the reverse of addBookToCollection and removeBookFromCollection.
QCoro::Task<> CollectionRepositoryImpl::updateBookCollections(QString bookId, QStringList collectionIds) {
    co_await _backend.updateBookCollections(bookId, collectionIds);
}

// An empty volumeNumber is passed on as empty, not turned into 0, so the backend can tell "no
// volume" from a number.
QCoro::Task<> CollectionRepositoryImpl::setBookVolumeNumber(QString collectionId, QString bookId,
                                                            std::optional<int32_t> volumeNumber) {
    co_await _backend.setBookVolumeNumber(collectionId, bookId, volumeNumber);
}

QCoro::Task<> CollectionRepositoryImpl::markCollectionAsSeries(QString collectionId, bool isSeries) {
    co_await _backend.markCollectionAsSeries(collectionId, isSeries);
}

QCoro::Task<Collection> CollectionRepositoryImpl::createCollection(QString name, std::optional<QString> description) {
    co_return co_await _backend.createCollection(name, description);
}

QCoro::Task<> CollectionRepositoryImpl::renameCollection(QString collectionId, QString name) {
    co_await _backend.renameCollection(collectionId, name);
}

QCoro::Task<> CollectionRepositoryImpl::deleteCollection(QString collectionId) { co_await _backend.deleteCollection(collectionId); }

QCoro::Task<QStringList> CollectionRepositoryImpl::deleteCollectionWithBooks(QString collectionId) {
    co_return co_await _backend.deleteCollectionWithBooks(collectionId);
}

QCoro::Task<CollectionDeletionPreview> CollectionRepositoryImpl::getDeletionPreview(QString collectionId) {
    co_return co_await _backend.getDeletionPreview(collectionId);
}

QCoro::Task<> CollectionRepositoryImpl::addBookToCollection(QString collectionId, QString bookId) {
    co_await _backend.addBookToCollection(collectionId, bookId);
}

// All five parameters are QStringList, so the compiler accepts them in any order and a swap would
// go unnoticed. Against the order here, the backend's has the first and third lists exchanged
// (bookIds leads, collectionIds is third) and the last two exchanged (fromShelves before
// fromCollectionIds); shelves stays second.
QCoro::Task<uint32_t> CollectionRepositoryImpl::assignBooks(QStringList collectionIds, QStringList shelves,
                                                            QStringList bookIds, QStringList fromCollectionIds,
                                                            QStringList fromShelves) {
    // The backend takes the same five lists in its own order.
    co_return co_await _backend.assignBooks(bookIds, shelves, collectionIds, fromShelves, fromCollectionIds);
}

// The returned bool is the backend's own answer; no favourite state is held here to check it
// against.
QCoro::Task<bool> CollectionRepositoryImpl::toggleFavoriteBook(QString bookId) { co_return co_await _backend.toggleFavoriteBook(bookId); }

QCoro::Task<QStringList> CollectionRepositoryImpl::getFavoriteBookIds() { co_return co_await _backend.getFavoriteBookIds(); }

QCoro::Task<> CollectionRepositoryImpl::adoptFavoritesCollection(QString collectionId) {
    co_await _backend.adoptFavoritesCollection(collectionId);
}

QCoro::Task<std::optional<Collection>> CollectionRepositoryImpl::getFavoritesAdoptionCandidate() {
    co_return co_await _backend.getFavoritesAdoptionCandidate();
}
