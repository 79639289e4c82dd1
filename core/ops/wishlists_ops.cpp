// Wishlist matches with the network's libraries, from their cached catalogues.

#include <string>
#include <vector>

#include "core/db/wishlists_store.h"
#include "core/runtime/runtime.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_book.h"
#include "corewire/records/core_wishlist.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "loan_family.h"
#include "ops.h"
#include "store_access.h"

namespace core {

namespace fn = corewire::fn;

namespace {

// providers() takes no argument, so the value read first is dropped; reading it only moves the
// reader past it.
void getWishlistProviders(OpContext& ctx) {
    // Always sent absent; a value would be a String.
    corewire::readOptString(ctx.args());
    // Uses the database's main connection and opens no transaction, since the providers are only
    // listed.
    reading<WishlistsStore>(ctx, [&](WishlistsStore& s) {
        corewire::sse_encode_list_core_wishlist_provider(s.providers(), ctx.result());
    });
}

void getWishlistSeekers(OpContext& ctx) {
    const std::string isbn = ctx.args().readString();
    reading<WishlistsStore>(ctx, [&](WishlistsStore& s) {
        corewire::sse_encode_list_core_wishlist_seeker(s.seekers(isbn), ctx.result());
    });
}

void removeBookFromWishlist(OpContext& ctx) {
    const std::string bookId = ctx.args().readString();
    inTransaction<WishlistsStore>(ctx, [&](WishlistsStore& s) {
        // The reply is the book as removeBook returns it. It is encoded before the commit, so a
        // failure in either step leaves the removal uncommitted.
        corewire::sse_encode_core_book(s.removeBook(bookId), ctx.result());
    });
}

// The collection's id and name are neighbouring Strings, so swapping the two reads would go
// unnoticed by the decoder.
void aggregateWishlistImportNotification(OpContext& ctx) {
    const std::string collectionId = ctx.args().readString();
    const std::string collectionName = ctx.args().readString();
    const std::vector<std::string> isbns = corewire::readStringList(ctx.args());
    inTransaction<WishlistsStore>(ctx, [&](WishlistsStore& s) {
        // One call covers the whole list of ISBNs, and its I32 return value is passed to the host
        // unchanged.
        ctx.result().writeI32(s.notifyImport(collectionId, collectionName, isbns));
    });
}

}  // namespace

// These handlers are registered through add, so an exception from a store reaches the host as an
// error reply with its text.
void registerWishlistOps(HandlerTable& table) {
    table.add(fn::getWishlistProviders, getWishlistProviders);
    table.add(fn::getWishlistSeekers, getWishlistSeekers);
    table.add(fn::removeBookFromWishlist, removeBookFromWishlist);
    table.add(fn::aggregateWishlistImportNotification, aggregateWishlistImportNotification);
}

}  // namespace core
