/*
 * Serves collections from the core in this process, mostly by awaiting one FfiService call and
 * returning its result. Two operations go to the core's local server instead, creating a
 * collection with a given origin and importing a file into one, and both throw Unsupported when no
 * local server was given. Reading first covers has two stages: one read for all collections, then
 * a read per collection if the first one throws. Elsewhere errors from the core or the server pass
 * through to the caller.
 */
#include "backends/native_collections_backend.h"

#include "backends/backend_error.h"
#include "backends/http_collections_backend.h"
#include "models/collection.h"
#include "models/collection_book.h"
#include "services/ffi_service.h"
#include "utils/errors.h"

#include <QDebug>

// The local server may be null here: createCollectionWithSource and importBooks are the only users
// of it, and both test it first. The core is held by reference and must outlive this object.
NativeCollectionsBackend::NativeCollectionsBackend(FfiService& core, std::unique_ptr<HttpCollectionsBackend> localServer)
    : _core(core), _localServer(std::move(localServer)) {}

// Defaulted in this file, where HttpCollectionsBackend is a complete type, as destroying the
// unique_ptr requires.
NativeCollectionsBackend::~NativeCollectionsBackend() = default;

QCoro::Task<QList<Collection>> NativeCollectionsBackend::getCollections() { co_return co_await _core.getCollections(); }

QCoro::Task<Collection> NativeCollectionsBackend::createCollection(QString name, std::optional<QString> description) {
    co_return co_await _core.createCollection(name, description);
}

// Without the local server this fails rather than falling back to createCollection, which would
// lose the given source. As this is a coroutine, the exception is kept in the task and reaches the
// caller when it is awaited.
QCoro::Task<Collection> NativeCollectionsBackend::createCollectionWithSource(QString name, std::optional<QString> description,
                                                                          QString source) {
    // The core's own call makes every collection "manual"; its local server keeps an origin.
    if (!_localServer) throw BackendError(BackendError::Kind::Unsupported, QStringLiteral("a collection's origin needs the core's local server"));
    co_return co_await _localServer->createCollectionWithSource(name, description, source);
}

QCoro::Task<> NativeCollectionsBackend::renameCollection(QString collectionId, QString name) {
    co_await _core.renameCollection(collectionId, name);
}

QCoro::Task<> NativeCollectionsBackend::deleteCollection(QString collectionId) { co_await _core.deleteCollection(collectionId); }

QCoro::Task<QStringList> NativeCollectionsBackend::deleteCollectionWithBooks(QString collectionId) {
    co_return co_await _core.deleteCollectionWithBooks(collectionId);
}

QCoro::Task<CollectionDeletionPreview> NativeCollectionsBackend::getDeletionPreview(QString collectionId) {
    co_return co_await _core.getCollectionDeletionPreview(collectionId);
}

QCoro::Task<QList<CollectionBook>> NativeCollectionsBackend::getCollectionBooks(QString collectionId) {
    co_return co_await _core.getCollectionBooks(collectionId);
}

QCoro::Task<> NativeCollectionsBackend::notifyWishlistImport(QString collectionId, QStringList isbns,
                                                             QString collectionName) {
    co_await _core.aggregateWishlistImportNotification(collectionId, isbns, collectionName);
}

QCoro::Task<QList<CollectionCovers>> NativeCollectionsBackend::getFirstCovers(QStringList collectionIds, int limit) {
    // One read for every collection; should it fail, each collection is read on its own, so that
    // one that cannot be read does not take the others with it.
    std::optional<QHash<QString, QStringList>> all;
    try {
        // The ids are not passed along: the core answers for its collections at large, and the
        // wanted ones are picked out below.
        all = co_await _core.getFirstCoversOfCollections(limit);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Reading the first covers at once failed, reading them one by one: ") +
                                    errorText(std::current_exception());
    }
    // Tests whether the read succeeded, not whether it found anything: an empty hash is a valid
    // answer and does not start the slower reads. The fallback stands outside the handler because
    // co_await is not allowed within one.
    if (!all) co_return co_await collection_covers::readFirstCovers(*this, collectionIds, limit, 16);
    QList<CollectionCovers> out;
    out.reserve(collectionIds.size());
    // Gives one entry for each requested id, in the requested order, and repeats an id that was
    // asked for twice. With ids 7, 3 and 9 and covers known only for 3 and 7, the result has three
    // entries and the last one holds no covers.
    for (const QString& id : collectionIds) {
        CollectionCovers covers;
        covers.collectionId = id;
        // value returns an empty list for an id the hash lacks, so a collection without covers is
        // still listed.
        covers.coverUrls = all->value(id);
        out.append(std::move(covers));
    }
    co_return out;
}

QCoro::Task<> NativeCollectionsBackend::addBookToCollection(QString collectionId, QString bookId) {
    co_await _core.addBookToCollection(collectionId, bookId);
}

QCoro::Task<> NativeCollectionsBackend::removeBookFromCollection(QString collectionId, QString bookId) {
    co_await _core.removeBookFromCollection(collectionId, bookId);
}

// An absent volume number is handed on as absent and not turned into 0.
QCoro::Task<> NativeCollectionsBackend::setBookVolumeNumber(QString collectionId, QString bookId,
                                                            std::optional<int32_t> volumeNumber) {
    co_await _core.setBookVolumeNumber(collectionId, bookId, volumeNumber);
}

QCoro::Task<> NativeCollectionsBackend::markCollectionAsSeries(QString collectionId, bool isSeries) {
    co_await _core.markCollectionAsSeries(collectionId, isSeries);
}

QCoro::Task<QList<Collection>> NativeCollectionsBackend::getBookCollections(QString bookId) {
    co_return co_await _core.getBookCollections(bookId);
}

QCoro::Task<> NativeCollectionsBackend::updateBookCollections(QString bookId, QStringList collectionIds) {
    co_await _core.updateBookCollections(bookId, collectionIds);
}

// All five parameters have the same type, so a swapped pair would still compile. The order is the
// books, then shelves and collections to add, then shelves and collections to remove, and the
// core's call takes them in that same order.
QCoro::Task<uint32_t> NativeCollectionsBackend::assignBooks(QStringList bookIds, QStringList addShelves,
                                                            QStringList addCollectionIds, QStringList removeShelves,
                                                            QStringList removeCollectionIds) {
    co_return co_await _core.assignBooks(bookIds, addShelves, addCollectionIds, removeShelves, removeCollectionIds);
}

QCoro::Task<bool> NativeCollectionsBackend::toggleFavoriteBook(QString bookId) { co_return co_await _core.toggleFavoriteBook(bookId); }

QCoro::Task<QStringList> NativeCollectionsBackend::getFavoriteBookIds() { co_return co_await _core.getFavoriteBookIds(); }

QCoro::Task<bool> NativeCollectionsBackend::seedFavoritesCollection() { co_return co_await _core.seedFavoritesCollection(); }

// An absent candidate is passed on as it is. Adoption is a separate call,
// adoptFavoritesCollection, which takes the id of the collection.
QCoro::Task<std::optional<Collection>> NativeCollectionsBackend::getFavoritesAdoptionCandidate() {
    co_return co_await _core.getFavoritesAdoptionCandidate();
}

QCoro::Task<> NativeCollectionsBackend::adoptFavoritesCollection(QString collectionId) {
    co_await _core.adoptFavoritesCollection(collectionId);
}

// The file's bytes are not parsed here; they go to the local server with the file name and the
// owned flag. The server is checked before anything is sent, and the core's direct calls are not
// tried in its place.
QCoro::Task<CollectionImportOutcome> NativeCollectionsBackend::importBooks(QString collectionId, QByteArray content,
                                                                           QString fileName, bool owned) {
    if (!_localServer) throw BackendError(BackendError::Kind::Unsupported, QStringLiteral("the collection import needs the core's local server"));
    co_return co_await _localServer->importBooks(collectionId, content, fileName, owned);
}
