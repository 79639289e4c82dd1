#include "collection_repository_impl.h"

#include "models/collection.h"
#include "models/collection_book.h"
#include "services/ffi_service.h"

QCoro::Task<QList<Collection>> CollectionRepositoryImpl::getCollections() { co_return co_await _ffi.getCollections(); }

QCoro::Task<QList<CollectionBook>> CollectionRepositoryImpl::getCollectionBooks(QString collectionId) {
    co_return co_await _ffi.getCollectionBooks(collectionId);
}

QCoro::Task<> CollectionRepositoryImpl::removeBookFromCollection(QString collectionId, QString bookId) {
    co_await _ffi.removeBookFromCollection(collectionId, bookId);
}

QCoro::Task<QList<Collection>> CollectionRepositoryImpl::getBookCollections(QString bookId) {
    co_return co_await _ffi.getBookCollections(bookId);
}

QCoro::Task<> CollectionRepositoryImpl::updateBookCollections(QString bookId, QStringList collectionIds) {
    co_await _ffi.updateBookCollections(bookId, collectionIds);
}

QCoro::Task<> CollectionRepositoryImpl::setBookVolumeNumber(QString collectionId, QString bookId,
                                                            std::optional<int32_t> volumeNumber) {
    co_await _ffi.setBookVolumeNumber(collectionId, bookId, volumeNumber);
}

QCoro::Task<> CollectionRepositoryImpl::markCollectionAsSeries(QString collectionId, bool isSeries) {
    co_await _ffi.markCollectionAsSeries(collectionId, isSeries);
}

QCoro::Task<Collection> CollectionRepositoryImpl::createCollection(QString name, std::optional<QString> description) {
    co_return co_await _ffi.createCollection(name, description);
}

QCoro::Task<> CollectionRepositoryImpl::renameCollection(QString collectionId, QString name) {
    co_await _ffi.renameCollection(collectionId, name);
}

QCoro::Task<> CollectionRepositoryImpl::deleteCollection(QString collectionId) { co_await _ffi.deleteCollection(collectionId); }

QCoro::Task<QStringList> CollectionRepositoryImpl::deleteCollectionWithBooks(QString collectionId) {
    co_return co_await _ffi.deleteCollectionWithBooks(collectionId);
}

QCoro::Task<CollectionDeletionPreview> CollectionRepositoryImpl::getDeletionPreview(QString collectionId) {
    co_return co_await _ffi.getCollectionDeletionPreview(collectionId);
}

QCoro::Task<> CollectionRepositoryImpl::addBookToCollection(QString collectionId, QString bookId) {
    co_await _ffi.addBookToCollection(collectionId, bookId);
}

QCoro::Task<uint32_t> CollectionRepositoryImpl::assignBooks(QStringList collectionIds, QStringList shelves,
                                                            QStringList bookIds, QStringList fromCollectionIds,
                                                            QStringList fromShelves) {
    // The facade takes the same five lists in its own order.
    co_return co_await _ffi.assignBooks(bookIds, shelves, collectionIds, fromShelves, fromCollectionIds);
}

QCoro::Task<bool> CollectionRepositoryImpl::toggleFavoriteBook(QString bookId) { co_return co_await _ffi.toggleFavoriteBook(bookId); }

QCoro::Task<QStringList> CollectionRepositoryImpl::getFavoriteBookIds() { co_return co_await _ffi.getFavoriteBookIds(); }

QCoro::Task<> CollectionRepositoryImpl::adoptFavoritesCollection(QString collectionId) {
    co_await _ffi.adoptFavoritesCollection(collectionId);
}

QCoro::Task<std::optional<Collection>> CollectionRepositoryImpl::getFavoritesAdoptionCandidate() {
    co_return co_await _ffi.getFavoritesAdoptionCandidate();
}
