/*
 * Carries tags, book notes, collections and favourites between the core and the app: a method
 * awaits its core call, then turns core records into Tag, Collection or CollectionBook where the
 * app has such a model, while notes stay core records. Calls that change what the user asked for,
 * and the collection reads, go through rethrow; tags, notes, favourite ids, seeding and the
 * adoption candidate go through orDefault with an empty or false value. Nothing is cached here, so
 * a caller has to read again after a change.
 */
#include "core_bridge/api/collections_api.h"
#include "core_bridge/api/tags_api.h"
#include "ffi_failure_rules.h"
#include "ffi_service.h"
#include "models/book.h"
#include "models/collection.h"
#include "models/collection_book.h"
#include "models/tag.h"
#include "utils/core_text.h"

// totalFromCount picks the source of totalCount. With count 3 and totalCount 5 in the record,
// false gives a total of 5 and true gives 3. The path is left empty in either case, so whoever
// needs it must fill it in afterwards.
Tag FfiService::_coreTagToTag(const corewire::CoreTag& t, bool totalFromCount) {
    return Tag({.id = QString::fromStdString(t.id),
                .name = QString::fromStdString(t.name),
                .parentId = coreText(t.parentId),
                .path = QString(),
                .count = static_cast<int>(t.count),
                .totalCount = static_cast<int>(totalFromCount ? t.count : t.totalCount)});
}

// Both timestamps stay as the core's text here, unlike addedAt of a collection's book, which is
// parsed. The book counts are narrowed to int.
Collection FfiService::_coreCollectionToCollection(const corewire::CoreCollection& c) {
    return Collection({.id = QString::fromStdString(c.id),
                       .name = QString::fromStdString(c.name),
                       .description = coreText(c.description),
                       .source = QString::fromStdString(c.source),
                       .createdAt = QString::fromStdString(c.createdAt),
                       .updatedAt = QString::fromStdString(c.updatedAt),
                       .totalBooks = static_cast<int>(c.totalBooks),
                       .ownedBooks = static_cast<int>(c.ownedBooks)});
}

// addedAt goes through Book::parseDateTime, the parser that book records use too, so both read
// dates by the same rules. The year and volume number are handed over as they are, without a
// substitute value.
CollectionBook FfiService::_coreCollectionBookToCollectionBook(const corewire::CoreCollectionBook& b) {
    return CollectionBook({.bookId = QString::fromStdString(b.bookId),
                           .title = QString::fromStdString(b.title),
                           .isbn = coreText(b.isbn),
                           .author = coreText(b.author),
                           .coverUrl = coreText(b.coverUrl),
                           .publisher = coreText(b.publisher),
                           .publicationYear = b.publicationYear,
                           .addedAt = Book::parseDateTime(QString::fromStdString(b.addedAt)),
                           .isOwned = b.owned,
                           .readingStatus = coreText(b.readingStatus),
                           .volumeNumber = b.volumeNumber});
}

namespace {

// Keeps the core's order and yields an empty list for no records. Reserving first avoids regrowing
// the list while it is filled.
QList<Collection> toCollections(const std::vector<corewire::CoreCollection>& records) {
    QList<Collection> out;
    out.reserve(static_cast<qsizetype>(records.size()));
    for (const auto& c : records) out.append(FfiService::_coreCollectionToCollection(c));
    return out;
}

}  // namespace

// A failed read gives the same empty list as a library without tags, so an empty result does not
// prove that there are none.
QCoro::Task<QList<Tag>> FfiService::getTags() {
    const auto records = co_await ffi_rules::orDefault("getTags", [] { return core_api::getAllTags(); },
                                                       std::vector<corewire::CoreTag>{});
    QList<Tag> out;
    out.reserve(static_cast<qsizetype>(records.size()));
    // Passes false because the records of the full list bring their own totalCount, which is to be
    // kept.
    for (const auto& t : records) out.append(_coreTagToTag(t, false));
    co_return out;
}

// The returned tag is built with true, so its total equals its own count; a total that differs
// from it comes from getTags.
QCoro::Task<Tag> FfiService::createTag(QString name, std::optional<QString> parentId) {
    const auto t = co_await ffi_rules::rethrow("createTag", [&] { return core_api::createTag(name, parentId); });
    co_return _coreTagToTag(t, true);
}

// name and parentId are both sent on every update. An absent parentId reaches the core as nullopt,
// so a caller that only renames should still pass the current parent on purpose.
QCoro::Task<Tag> FfiService::updateTag(QString uuid, QString name, std::optional<QString> parentId) {
    const auto t =
        co_await ffi_rules::rethrow("updateTag", [&] { return core_api::updateTagByUuid(uuid, name, parentId); });
    co_return _coreTagToTag(t, true);
}

QCoro::Task<> FfiService::deleteTag(QString uuid) {
    co_await ffi_rules::rethrow("deleteTag", [&] { return core_api::deleteTagByUuid(uuid); });
}

QCoro::Task<> FfiService::removeSubject(QString subject) {
    co_await ffi_rules::rethrow("removeSubject", [&] { return core_api::removeSubject(subject); });
}

// Five lists of the same type follow each other, so a swap compiles unnoticed: books, shelves to
// add, collections to add, shelves to remove, collections to remove. One core call takes them all,
// and its uint32_t result is returned as it is.
QCoro::Task<uint32_t> FfiService::assignBooks(QStringList bookIds, QStringList addShelves, QStringList addCollectionIds,
                                              QStringList removeShelves, QStringList removeCollectionIds) {
    co_return co_await ffi_rules::rethrow("assignBooks", [&] {
        return core_api::assignBooksToShelvesAndCollections(bookIds, addShelves, addCollectionIds, removeShelves,
                                                            removeCollectionIds);
    });
}

// On failure the caller sees an empty list, just as for a book without notes.
QCoro::Task<std::vector<corewire::CoreBookNote>> FfiService::getBookNotes(QString bookId) {
    co_return co_await ffi_rules::orDefault("getBookNotes", [&] { return core_api::getBookNotes(bookId); },
                                            std::vector<corewire::CoreBookNote>{});
}

QCoro::Task<corewire::CoreBookNote> FfiService::createBookNote(QString bookId, QString content,
                                                               std::optional<int32_t> page) {
    co_return co_await ffi_rules::rethrow("createBookNote",
                                          [&] { return core_api::createBookNote(bookId, content, page); });
}

// Content and page go over together; a missing page is passed on as nullopt, not as page 0.
QCoro::Task<corewire::CoreBookNote> FfiService::updateBookNote(int32_t id, QString content,
                                                               std::optional<int32_t> page) {
    co_return co_await ffi_rules::rethrow("updateBookNote", [&] { return core_api::updateBookNote(id, content, page); });
}

QCoro::Task<> FfiService::deleteBookNote(int32_t id) {
    co_await ffi_rules::rethrow("deleteBookNote", [&] { return core_api::deleteBookNote(id); });
}

// Unlike getTags, a failure here is raised, so an empty list means that the core returned no
// collections.
QCoro::Task<QList<Collection>> FfiService::getCollections() {
    co_return toCollections(co_await ffi_rules::rethrow("getCollections", [] { return core_api::getAllCollections(); }));
}

QCoro::Task<Collection> FfiService::createCollection(QString name, std::optional<QString> description) {
    co_return _coreCollectionToCollection(
        co_await ffi_rules::rethrow("createCollection", [&] { return core_api::createCollection(name, description); }));
}

QCoro::Task<> FfiService::renameCollection(QString id, QString name) {
    co_await ffi_rules::rethrow("renameCollection", [&] { return core_api::renameCollection(id, name); });
}

QCoro::Task<> FfiService::deleteCollection(QString id) {
    co_await ffi_rules::rethrow("deleteCollection", [&] { return core_api::deleteCollection(id); });
}

// Hands back the core's list of strings untouched; a caller that needs it must take it from this
// result, as nothing here stores it.
QCoro::Task<QStringList> FfiService::deleteCollectionWithBooks(QString id) {
    co_return co_await ffi_rules::rethrow("deleteCollectionWithBooks",
                                          [&] { return core_api::deleteCollectionWithBooks(id); });
}

// The aggregate is filled by position, so the order total, to delete, to keep must match the
// member order of CollectionDeletionPreview.
QCoro::Task<CollectionDeletionPreview> FfiService::getCollectionDeletionPreview(QString collectionId) {
    const auto p = co_await ffi_rules::rethrow("getCollectionDeletionPreview",
                                               [&] { return core_api::getCollectionDeletionPreview(collectionId); });
    co_return CollectionDeletionPreview{static_cast<int>(p.totalBooks), static_cast<int>(p.toDelete),
                                        static_cast<int>(p.toKeep)};
}

// The core answers with one flat list in which a collection id and a cover alternate. Repeated ids
// gather their covers in the order received, and a collection without a pair has no entry in the
// hash.
QCoro::Task<QHash<QString, QStringList>> FfiService::getFirstCoversOfCollections(int limit) {
    const QStringList pairs = co_await ffi_rules::rethrow("getFirstCoversOfCollections",
                                                          [&] { return core_api::getFirstCoversOfCollections(limit); });
    QHash<QString, QStringList> out;
    // Steps two at a time: a, x, a, y, b, z becomes a with x and y, and b with z. The test on i +
    // 1 keeps pairs[i + 1] in range, so an empty list runs no round and an odd last element is
    // skipped. The index operator creates the empty list on an id's first appearance.
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) out[pairs[i]].append(pairs[i + 1]);
    co_return out;
}

QCoro::Task<QList<CollectionBook>> FfiService::getCollectionBooks(QString collectionId) {
    const auto records =
        co_await ffi_rules::rethrow("getCollectionBooks", [&] { return core_api::getCollectionBooks(collectionId); });
    QList<CollectionBook> out;
    out.reserve(static_cast<qsizetype>(records.size()));
    for (const auto& b : records) out.append(_coreCollectionBookToCollectionBook(b));
    co_return out;
}

QCoro::Task<> FfiService::addBookToCollection(QString collectionId, QString bookId) {
    co_await ffi_rules::rethrow("addBookToCollection",
                                [&] { return core_api::addBookToCollection(collectionId, bookId); });
}

QCoro::Task<> FfiService::removeBookFromCollection(QString collectionId, QString bookId) {
    co_await ffi_rules::rethrow("removeBookFromCollection",
                                [&] { return core_api::removeBookFromCollection(collectionId, bookId); });
}

// An absent volumeNumber is passed on as nullopt, which keeps "no number" distinct from volume 0.
QCoro::Task<> FfiService::setBookVolumeNumber(QString collectionId, QString bookId, std::optional<int32_t> volumeNumber) {
    co_await ffi_rules::rethrow("setBookVolumeNumber",
                                [&] { return core_api::setBookVolumeNumber(collectionId, bookId, volumeNumber); });
}

QCoro::Task<> FfiService::markCollectionAsSeries(QString collectionId, bool isSeries) {
    co_await ffi_rules::rethrow("markCollectionAsSeries",
                                [&] { return core_api::markCollectionAsSeries(collectionId, isSeries); });
}

QCoro::Task<QList<Collection>> FfiService::getBookCollections(QString bookId) {
    co_return toCollections(
        co_await ffi_rules::rethrow("getBookCollections", [&] { return core_api::getBookCollections(bookId); }));
}

QCoro::Task<> FfiService::updateBookCollections(QString bookId, QStringList collectionIds) {
    co_await ffi_rules::rethrow("updateBookCollections",
                                [&] { return core_api::updateBookCollections(bookId, collectionIds); });
}

// The bool is the core's own answer, and a failure is raised, so false never stands for an error.
QCoro::Task<bool> FfiService::toggleFavoriteBook(QString bookId) {
    co_return co_await ffi_rules::rethrow("toggleFavoriteBook", [&] { return core_api::toggleFavoriteBook(bookId); });
}

QCoro::Task<QStringList> FfiService::getFavoriteBookIds() {
    co_return co_await ffi_rules::orDefault("getFavoriteBookIds", [] { return core_api::getFavoriteBookIds(); },
                                            QStringList{});
}

// Here false is also the fallback, so a caller cannot tell a failed call from a core that answered
// false.
QCoro::Task<bool> FfiService::seedFavoritesCollection() {
    co_return co_await ffi_rules::orDefault("seedFavoritesCollection",
                                            [] { return core_api::seedFavoritesCollection(); }, false);
}

// An empty result has two causes, no candidate or a failed call, and both look the same to the
// caller.
QCoro::Task<std::optional<Collection>> FfiService::getFavoritesAdoptionCandidate() {
    const auto found = co_await ffi_rules::orDefault(
        "getFavoritesAdoptionCandidate", [] { return core_api::getFavoritesAdoptionCandidate(); },
        std::optional<corewire::CoreCollection>{});
    // The record must be checked before it is dereferenced, since the converter takes a real
    // collection and not an optional one.
    if (!found) co_return std::nullopt;
    co_return _coreCollectionToCollection(*found);
}

QCoro::Task<> FfiService::adoptFavoritesCollection(QString collectionId) {
    co_await ffi_rules::rethrow("adoptFavoritesCollection",
                                [&] { return core_api::adoptFavoritesCollection(collectionId); });
}
