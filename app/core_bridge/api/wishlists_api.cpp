/*
 * Sends the wishlist calls to the core and decodes the replies, each through a startCall for the
 * arguments and a finishCall for the result. The two matching calls yield lists, one of providers
 * and one of the seekers of a given ISBN. The other two yield a whole book record and a 32-bit
 * number.
 */
#include "wishlists_api.h"

#include "core_bridge/core_call.h"
#include "corewire/function_ids.h"
#include "corewire/wire_writer.h"

using corewire::WireReader;
using corewire::WireWriter;
namespace fn = corewire::fn;
using namespace core_bridge;

namespace core_api {

QCoro::Task<std::vector<corewire::CoreWishlistProvider>> getWishlistProviders() {
    return finishCall(startCall(fn::getWishlistProviders,
                                [](WireWriter& w) { w.writePresence(false); }),  // never given
                      corewire::sse_decode_list_core_wishlist_provider);
}

QCoro::Task<std::vector<corewire::CoreWishlistSeeker>> getWishlistSeekers(const QString& isbn) {
    return finishCall(startCall(fn::getWishlistSeekers, [&](WireWriter& w) { writeString(w, isbn); }),
                      corewire::sse_decode_list_core_wishlist_seeker);
}

// The reply is a book record rather than an empty one, so the caller can refresh its copy from it.
QCoro::Task<corewire::CoreBook> removeBookFromWishlist(const QString& bookId) {
    return finishCall(startCall(fn::removeBookFromWishlist, [&](WireWriter& w) { writeString(w, bookId); }),
                      corewire::sse_decode_core_book);
}

QCoro::Task<int32_t> aggregateWishlistImportNotification(const QString& collectionId, const QString& collectionName,
                                                         const QStringList& isbns) {
    return finishCall(startCall(fn::aggregateWishlistImportNotification,
                                [&](WireWriter& w) {
                                    // Id and name are both strings and must go in this order,
                                    // before the ISBNs. All the ISBNs travel in one message, so an
                                    // import of 30 books makes one call, not 30.
                                    writeString(w, collectionId);
                                    writeString(w, collectionName);
                                    writeStringList(w, isbns);
                                }),
                      [](WireReader& r) { return r.readI32(); });
}

}  // namespace core_api
