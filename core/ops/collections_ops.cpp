// Collections and favourites. Every change runs in one transaction.

#include <optional>
#include <string>
#include <vector>

#include "core/db/books_store.h"
#include "core/db/collections_store.h"
#include "core/db/database.h"
#include "core/runtime/runtime.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_collection.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "ops.h"
#include "store_access.h"

namespace core {

namespace fn = corewire::fn;

namespace {

// Encoding takes place inside the lambda, while the store is at hand; the reading handlers below
// follow the same pattern.
void getAllCollections(OpContext& ctx) {
    reading<CollectionsStore>(ctx, [&](CollectionsStore& s) { corewire::sse_encode_list_core_collection(s.list(), ctx.result()); });
}

// The description may be absent, which create receives as no value and can tell from an empty
// text. The reply is the record create returns, so the host sees the stored form and not an echo
// of its request.
void createCollection(OpContext& ctx) {
    const std::string name = ctx.args().readString();
    const auto description = corewire::readOptString(ctx.args());
    inTransaction<CollectionsStore>(ctx, [&](CollectionsStore& s) {
        corewire::sse_encode_core_collection(s.create(name, description), ctx.result());
    });
}

// Id first, then the new name. Both are texts, so a swapped order would decode without an error
// and look for a collection under the wrong id.
void renameCollection(OpContext& ctx) {
    const std::string id = ctx.args().readString();
    const std::string name = ctx.args().readString();
    inTransaction<CollectionsStore>(ctx, [&](CollectionsStore& s) { s.rename(id, name); });
}

// Sends no reply, unlike deleteCollectionWithBooks, which has a list to report.
void deleteCollection(OpContext& ctx) {
    const std::string id = ctx.args().readString();
    inTransaction<CollectionsStore>(ctx, [&](CollectionsStore& s) { s.remove(id); });
}

// The removal and the list in the reply come from the same call in one transaction, so the list
// describes exactly the removal that was carried out.
void deleteCollectionWithBooks(OpContext& ctx) {
    const std::string id = ctx.args().readString();
    inTransaction<CollectionsStore>(ctx, [&](CollectionsStore& s) { corewire::writeStringList(ctx.result(), s.removeWithBooks(id)); });
}

// Goes through reading and not inTransaction: the preview is asked for separately, and the library
// can change between it and the deletion that follows.
void getCollectionDeletionPreview(OpContext& ctx) {
    const std::string id = ctx.args().readString();
    reading<CollectionsStore>(ctx, [&](CollectionsStore& s) {
        corewire::sse_encode_core_collection_deletion_preview(s.deletionPreview(id), ctx.result());
    });
}

// Replies with collection-book records, a different wire type from the full book records of the
// book operations.
void getCollectionBooks(OpContext& ctx) {
    const std::string id = ctx.args().readString();
    reading<CollectionsStore>(ctx, [&](CollectionsStore& s) { corewire::sse_encode_list_core_collection_book(s.books(id), ctx.result()); });
}

// Pairs of texts, the collection id then a cover value, flattened into one list.
void getFirstCoversOfCollections(OpContext& ctx) {
    const int32_t limit = ctx.args().readI32();
    reading<CollectionsStore>(ctx, [&](CollectionsStore& s) {
        // The pairs (a, x) and (b, y) become [a, x, b, y]: ids at even positions, covers at odd
        // ones. The list length is therefore even, and no pairs give an empty list.
        std::vector<std::string> flat;
        // The pair is bound by reference and its texts are moved out, so neither may be used after
        // its push_back. The id has to be pushed first, as the host tells the two apart by
        // position alone.
        for (auto& [id, cover] : s.firstCovers(limit)) {
            flat.push_back(std::move(id));
            flat.push_back(std::move(cover));
        }
        corewire::writeStringList(ctx.result(), flat);
    });
}

// The collection id comes before the book id, here and in the two handlers below;
// updateBookCollections starts with the book id instead.
void addBookToCollection(OpContext& ctx) {
    const std::string id = ctx.args().readString();
    const std::string bookId = ctx.args().readString();
    inTransaction<CollectionsStore>(ctx, [&](CollectionsStore& s) { s.addBook(id, bookId); });
}

void removeBookFromCollection(OpContext& ctx) {
    const std::string id = ctx.args().readString();
    const std::string bookId = ctx.args().readString();
    inTransaction<CollectionsStore>(ctx, [&](CollectionsStore& s) { s.removeBook(id, bookId); });
}

void setBookVolumeNumber(OpContext& ctx) {
    const std::string id = ctx.args().readString();
    const std::string bookId = ctx.args().readString();
    // An absent number is passed on as no value, which is not the same as volume 0.
    const auto volume = corewire::readOptI32(ctx.args());
    inTransaction<CollectionsStore>(ctx, [&](CollectionsStore& s) { s.setVolumeNumber(id, bookId, volume); });
}

// The request carries the wanted state, so sending it twice asks for the same result;
// toggleFavoriteBook carries none.
void markCollectionAsSeries(OpContext& ctx) {
    const std::string id = ctx.args().readString();
    const bool isSeries = ctx.args().readBool();
    inTransaction<CollectionsStore>(ctx, [&](CollectionsStore& s) { s.markAsSeries(id, isSeries); });
}

void getBookCollections(OpContext& ctx) {
    const std::string bookId = ctx.args().readString();
    reading<CollectionsStore>(ctx, [&](CollectionsStore& s) {
        corewire::sse_encode_list_core_collection(s.bookCollections(bookId), ctx.result());
    });
}

// The ids go to the store in one call and one transaction, so a failure part way does not leave
// the book with half of its new collections. An empty list is passed on like any other.
void updateBookCollections(OpContext& ctx) {
    const std::string bookId = ctx.args().readString();
    const auto ids = corewire::readStringList(ctx.args());
    inTransaction<CollectionsStore>(ctx, [&](CollectionsStore& s) { s.setBookCollections(bookId, ids); });
}

// The request names only the book, not the wanted state, so the host has to take the resulting
// bool from the reply and should not blindly repeat a call.
void toggleFavoriteBook(OpContext& ctx) {
    const std::string bookId = ctx.args().readString();
    inTransaction<CollectionsStore>(ctx, [&](CollectionsStore& s) { ctx.result().writeBool(s.toggleFavorite(bookId)); });
}

void getFavoriteBookIds(OpContext& ctx) {
    reading<CollectionsStore>(ctx, [&](CollectionsStore& s) { corewire::writeStringList(ctx.result(), s.favoriteIds()); });
}

// Takes no arguments. It runs in a transaction because seeding may write, and the bool from
// seedFavorites is the whole reply.
void seedFavoritesCollection(OpContext& ctx) {
    inTransaction<CollectionsStore>(ctx, [&](CollectionsStore& s) { ctx.result().writeBool(s.seedFavorites()); });
}

void getFavoritesAdoptionCandidate(OpContext& ctx) {
    reading<CollectionsStore>(ctx, [&](CollectionsStore& s) {
        // writeOpt calls its encoder with the writer first, while the generated encoder wants the
        // record first; the lambda swaps them. It runs only when there is a candidate.
        corewire::writeOpt(ctx.result(), s.adoptionCandidate(), [](corewire::WireWriter& w, const corewire::CoreCollection& c) {
            corewire::sse_encode_core_collection(c, w);
        });
    });
}

// The second half of the adoption: the host can send back the id of the collection that
// getFavoritesAdoptionCandidate offered. The id is passed on as received, without a check here
// that it is still the candidate.
void adoptFavoritesCollection(OpContext& ctx) {
    const std::string id = ctx.args().readString();
    inTransaction<CollectionsStore>(ctx, [&](CollectionsStore& s) { s.adopt(id); });
}

}  // namespace

// Ids and handlers share their names here, so a line whose two names differ is a mistake that the
// compiler would not report.
void registerCollectionOps(HandlerTable& table) {
    table.add(fn::getAllCollections, getAllCollections);
    table.add(fn::createCollection, createCollection);
    table.add(fn::renameCollection, renameCollection);
    table.add(fn::deleteCollection, deleteCollection);
    table.add(fn::deleteCollectionWithBooks, deleteCollectionWithBooks);
    table.add(fn::getCollectionDeletionPreview, getCollectionDeletionPreview);
    table.add(fn::getCollectionBooks, getCollectionBooks);
    table.add(fn::getFirstCoversOfCollections, getFirstCoversOfCollections);
    table.add(fn::addBookToCollection, addBookToCollection);
    table.add(fn::removeBookFromCollection, removeBookFromCollection);
    table.add(fn::setBookVolumeNumber, setBookVolumeNumber);
    table.add(fn::markCollectionAsSeries, markCollectionAsSeries);
    table.add(fn::getBookCollections, getBookCollections);
    table.add(fn::updateBookCollections, updateBookCollections);
    table.add(fn::toggleFavoriteBook, toggleFavoriteBook);
    table.add(fn::getFavoriteBookIds, getFavoriteBookIds);
    table.add(fn::seedFavoritesCollection, seedFavoritesCollection);
    table.add(fn::getFavoritesAdoptionCandidate, getFavoritesAdoptionCandidate);
    table.add(fn::adoptFavoritesCollection, adoptFavoritesCollection);
}

}  // namespace core
