#pragma once

// The one facade through which the application calls the core in native mode. Every
// core-calling method wraps one core_api operation under one of the failure rules of
// ffi_failure_rules.h; the methods of each family of operations live in their own
// ffi_service_<family>.cpp.

#include <cstdint>
#include <optional>

#include <QString>
#include <QtGlobal>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_relay_config.h"

#include <QList>
#include <QStringList>
#include <vector>

class Book;
class QJsonObject;
class Tag;
class Collection;
class CollectionBook;
struct CollectionDeletionPreview;
namespace corewire {
struct CoreTag;
struct CoreBookNote;
struct CoreCollection;
struct CoreCollectionBook;
struct CoreBook;
struct CoreReadRecord;
struct CoreLibraryIsbnStatus;
}  // namespace corewire

class FfiService final {
public:
    // The shared instance.
    static FfiService& instance();

    // Whether start-up loaded the core, opened its database and handed it the hub address.
    bool initialized() const { return _initialized; }
    void markInitialized() { _initialized = true; }

    // Server, identity and relay (ffi_service_lifecycle.cpp).
    // The port the server listens on, or nothing when it could not start.
    QCoro::Task<std::optional<uint16_t>> startServer(uint16_t port);
    QCoro::Task<> updateLibraryName(QString name);
    // The {"ed25519", "x25519"} JSON text, or nothing on failure.
    QCoro::Task<std::optional<QString>> getPublicKeys();
    QCoro::Task<std::optional<QString>> getLocalX25519PublicKey();
    QCoro::Task<QString> sealBlob(QString recipientPublicKey, QString plaintext);
    QCoro::Task<QString> openBlob(QString sealed);
    QCoro::Task<std::optional<corewire::CoreRelayConfig>> getRelayConfig();

    // Books (ffi_service_books.cpp).
    QCoro::Task<QList<Book>> getBooks(std::optional<QString> title = std::nullopt,
                                      std::optional<QString> tag = std::nullopt);
    // 0 when the core cannot count.
    QCoro::Task<int64_t> countBooks();
    QCoro::Task<Book> getBook(QString uuid);
    QCoro::Task<corewire::CoreBook> createBook(corewire::CoreBook book);
    QCoro::Task<corewire::CoreBook> updateBook(QString uuid, corewire::CoreBook book);
    QCoro::Task<> deleteBook(QString uuid);
    QCoro::Task<> reorderBooks(QStringList bookIds);
    // Nothing when the core failed.
    QCoro::Task<std::optional<corewire::CoreReadRecord>> recordReadBook(corewire::CoreBook book);
    // Empty when the core failed.
    QCoro::Task<std::vector<corewire::CoreLibraryIsbnStatus>> getLibraryIsbnStatus(QStringList isbns);
    // {"total_peer", "total_follower", "total", "daily"}; all zero and empty when the core failed
    // or answered no JSON object.
    QCoro::Task<QJsonObject> getLibraryViewStats();

    // Shelves, notes, collections and favourites (ffi_service_collections.cpp).
    // Empty when the core failed.
    QCoro::Task<QList<Tag>> getTags();
    QCoro::Task<Tag> createTag(QString name, std::optional<QString> parentId = std::nullopt);
    QCoro::Task<Tag> updateTag(QString uuid, QString name, std::optional<QString> parentId);
    QCoro::Task<> deleteTag(QString uuid);
    QCoro::Task<> removeSubject(QString subject);
    // The number of books whose shelves or collections changed.
    QCoro::Task<uint32_t> assignBooks(QStringList bookIds, QStringList addShelves, QStringList addCollectionIds,
                                      QStringList removeShelves, QStringList removeCollectionIds);
    // Empty when the core failed.
    QCoro::Task<std::vector<corewire::CoreBookNote>> getBookNotes(QString bookId);
    QCoro::Task<corewire::CoreBookNote> createBookNote(QString bookId, QString content, std::optional<int32_t> page);
    QCoro::Task<corewire::CoreBookNote> updateBookNote(int32_t id, QString content, std::optional<int32_t> page);
    QCoro::Task<> deleteBookNote(int32_t id);
    QCoro::Task<QList<Collection>> getCollections();
    QCoro::Task<Collection> createCollection(QString name, std::optional<QString> description);
    QCoro::Task<> renameCollection(QString id, QString name);
    QCoro::Task<> deleteCollection(QString id);
    QCoro::Task<QStringList> deleteCollectionWithBooks(QString id);
    QCoro::Task<CollectionDeletionPreview> getCollectionDeletionPreview(QString collectionId);
    QCoro::Task<QList<CollectionBook>> getCollectionBooks(QString collectionId);
    QCoro::Task<> addBookToCollection(QString collectionId, QString bookId);
    QCoro::Task<> removeBookFromCollection(QString collectionId, QString bookId);
    QCoro::Task<> setBookVolumeNumber(QString collectionId, QString bookId, std::optional<int32_t> volumeNumber);
    QCoro::Task<> markCollectionAsSeries(QString collectionId, bool isSeries);
    QCoro::Task<QList<Collection>> getBookCollections(QString bookId);
    QCoro::Task<> updateBookCollections(QString bookId, QStringList collectionIds);
    QCoro::Task<bool> toggleFavoriteBook(QString bookId);
    // Empty when the core failed.
    QCoro::Task<QStringList> getFavoriteBookIds();
    // False when the core failed.
    QCoro::Task<bool> seedFavoritesCollection();
    // Nothing when there is none or the core failed.
    QCoro::Task<std::optional<Collection>> getFavoritesAdoptionCandidate();
    QCoro::Task<> adoptFavoritesCollection(QString collectionId);

    // Contacts, copies, loans, loan settings, reminders and wishlists (ffi_service_loans.cpp).

    // Covers, metadata lookup, search settings, recommendations and discovery
    // (ffi_service_metadata.cpp).

    // Gamification and leaderboards (ffi_service_gamification.cpp).

    // A listed shelf keeps the core's total; a created or updated one takes its own count as total.
    static Tag _coreTagToTag(const corewire::CoreTag& tag, bool totalFromCount);
    static Collection _coreCollectionToCollection(const corewire::CoreCollection& collection);
    // An added-at text that does not parse gives no date.
    static CollectionBook _coreCollectionBookToCollectionBook(const corewire::CoreCollectionBook& book);

    // The core's book record as the application's model.
    static Book _coreBookToBook(const corewire::CoreBook& book);
    // The subject texts of a JSON array text; nothing for an empty text, a non-array or bad JSON.
    static std::optional<QStringList> _parseSubjects(const QString& text);
    // The view statistics object of the core's JSON text; throws when it is no JSON object.
    static QJsonObject _decodeViewStats(const QString& json);

private:
    FfiService() = default;
    Q_DISABLE_COPY_MOVE(FfiService)

    bool _initialized = false;
};
