/*
 * Passes collection and favourites operations to the core: arguments are encoded for startCall,
 * and finishCall decodes the reply into the task's result. Nothing is cached or checked here, so
 * values such as ids and limits go out as given. Calls that take just one or two strings share the
 * helpers oneString and twoStrings, while the others write their fields in a lambda. Changes
 * without a result use decodeUnit.
 */
#include "collections_api.h"

#include "core_bridge/core_call.h"
#include "corewire/function_ids.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"

using corewire::WireReader;
using corewire::WireWriter;
namespace fn = corewire::fn;
using namespace core_bridge;

namespace core_api {

namespace {

// The returned encoder refers to the caller's string and does not copy it. It may be used while
// that string lives, as here within one startCall expression; storing it for later would leave a
// dangling reference.
ArgsEncoder oneString(const QString& s) {
    return [&s](WireWriter& w) { writeString(w, s); };
}

// Writes a before b, and the encoder holds references to both under the same lifetime rule as
// oneString. Since the types are equal, swapped arguments compile without complaint, so compare
// the order with the core function when adding a call.
ArgsEncoder twoStrings(const QString& a, const QString& b) {
    return [&a, &b](WireWriter& w) {
        writeString(w, a);
        writeString(w, b);
    };
}

}  // namespace

QCoro::Task<std::vector<corewire::CoreCollection>> getAllCollections() {
    return finishCall(startCall(fn::getAllCollections, noArgs), corewire::sse_decode_list_core_collection);
}

QCoro::Task<corewire::CoreCollection> createCollection(const QString& name, const std::optional<QString>& description) {
    return finishCall(startCall(fn::createCollection,
                                [&](WireWriter& w) {
                                    writeString(w, name);
                                    writeOptString(w, description);
                                }),
                      corewire::sse_decode_core_collection);
}

QCoro::Task<> renameCollection(const QString& id, const QString& name) {
    return finishCall(startCall(fn::renameCollection, twoStrings(id, name)), decodeUnit);
}

QCoro::Task<> deleteCollection(const QString& id) {
    return finishCall(startCall(fn::deleteCollection, oneString(id)), decodeUnit);
}

// Unlike deleteCollection, whose reply carries no value, this one replies with a list of strings
// that is handed to the caller undivided.
QCoro::Task<QStringList> deleteCollectionWithBooks(const QString& id) {
    return finishCall(startCall(fn::deleteCollectionWithBooks, oneString(id)), decodeStringList);
}

QCoro::Task<corewire::CoreCollectionDeletionPreview> getCollectionDeletionPreview(const QString& collectionId) {
    return finishCall(startCall(fn::getCollectionDeletionPreview, oneString(collectionId)),
                      corewire::sse_decode_core_collection_deletion_preview);
}

QCoro::Task<std::vector<corewire::CoreCollectionBook>> getCollectionBooks(const QString& collectionId) {
    return finishCall(startCall(fn::getCollectionBooks, oneString(collectionId)),
                      corewire::sse_decode_list_core_collection_book);
}

QCoro::Task<QStringList> getFirstCoversOfCollections(int32_t limit) {
    // The limit is captured by value and sent without a range check. The reply is one flat list,
    // so the pairs named in the header have to be taken two entries at a time: 6 entries stand for
    // 3 pairs.
    return finishCall(startCall(fn::getFirstCoversOfCollections, [limit](WireWriter& w) { w.writeI32(limit); }),
                      decodeStringList);
}

QCoro::Task<> addBookToCollection(const QString& collectionId, const QString& bookId) {
    return finishCall(startCall(fn::addBookToCollection, twoStrings(collectionId, bookId)), decodeUnit);
}

QCoro::Task<> removeBookFromCollection(const QString& collectionId, const QString& bookId) {
    return finishCall(startCall(fn::removeBookFromCollection, twoStrings(collectionId, bookId)), decodeUnit);
}

QCoro::Task<> setBookVolumeNumber(const QString& collectionId, const QString& bookId,
                                  std::optional<int32_t> volumeNumber) {
    return finishCall(startCall(fn::setBookVolumeNumber,
                                [&](WireWriter& w) {
                                    writeString(w, collectionId);
                                    writeString(w, bookId);
                                    // Sent as an optional, which keeps "no volume number" distinct
                                    // from volume 0.
                                    corewire::writeOptI32(w, volumeNumber);
                                }),
                      decodeUnit);
}

// Sends the wanted state itself and not a request to flip it, so the caller need not know the
// current state.
QCoro::Task<> markCollectionAsSeries(const QString& collectionId, bool isSeries) {
    return finishCall(startCall(fn::markCollectionAsSeries,
                                [&](WireWriter& w) {
                                    writeString(w, collectionId);
                                    w.writeBool(isSeries);
                                }),
                      decodeUnit);
}

QCoro::Task<std::vector<corewire::CoreCollection>> getBookCollections(const QString& bookId) {
    return finishCall(startCall(fn::getBookCollections, oneString(bookId)), corewire::sse_decode_list_core_collection);
}

QCoro::Task<> updateBookCollections(const QString& bookId, const QStringList& collectionIds) {
    return finishCall(startCall(fn::updateBookCollections,
                                [&](WireWriter& w) {
                                    writeString(w, bookId);
                                    // The count has to match the number of ids that follow. For
                                    // two collections the fields are bookId, 2, id, id; an empty
                                    // list is still sent, as bookId and 0.
                                    w.writeCount(static_cast<size_t>(collectionIds.size()));
                                    for (const QString& id : collectionIds) writeString(w, id);
                                }),
                      decodeUnit);
}

// Sends no target state, just the book's id, so the bool in the reply is all that the caller
// learns about the outcome.
QCoro::Task<bool> toggleFavoriteBook(const QString& bookId) {
    return finishCall(startCall(fn::toggleFavoriteBook, oneString(bookId)), decodeBool);
}

QCoro::Task<QStringList> getFavoriteBookIds() {
    return finishCall(startCall(fn::getFavoriteBookIds, noArgs), decodeStringList);
}

QCoro::Task<bool> seedFavoritesCollection() {
    return finishCall(startCall(fn::seedFavoritesCollection, noArgs), decodeBool);
}

QCoro::Task<std::optional<corewire::CoreCollection>> getFavoritesAdoptionCandidate() {
    // The record is wrapped in an optional on the wire, so readOpt has to deal with the presence
    // mark before the collection decoder runs. No candidate is therefore an empty result and not
    // an error.
    return finishCall(startCall(fn::getFavoritesAdoptionCandidate, noArgs),
                      [](WireReader& r) { return corewire::readOpt(r, corewire::sse_decode_core_collection); });
}

QCoro::Task<> adoptFavoritesCollection(const QString& collectionId) {
    return finishCall(startCall(fn::adoptFavoritesCollection, oneString(collectionId)), decodeUnit);
}

}  // namespace core_api
