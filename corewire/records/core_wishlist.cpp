#include "core_wishlist.h"

#include "../wire_reader.h"
#include "../wire_writer.h"

namespace corewire {

void sse_encode_core_wishlist_provider(const CoreWishlistProvider& v, WireWriter& w) {
    w.writeString(v.isbn);
    writeOptString(w, v.peerLibraryUuid);
    w.writeI32(v.peerId);
    writeOptString(w, v.hubNodeId);
    w.writeString(v.name);
    writeOptString(w, v.peerUrl);
    writeOptI32(w, v.availableCopies);
}

CoreWishlistProvider sse_decode_core_wishlist_provider(WireReader& r) {
    CoreWishlistProvider p;
    p.isbn = r.readString();
    p.peerLibraryUuid = readOptString(r);
    p.peerId = r.readI32();
    p.hubNodeId = readOptString(r);
    p.name = r.readString();
    p.peerUrl = readOptString(r);
    p.availableCopies = readOptI32(r);
    return p;
}

void sse_encode_list_core_wishlist_provider(const std::vector<CoreWishlistProvider>& v, WireWriter& w) {
    writeList(w, v, [](WireWriter& ww, const CoreWishlistProvider& p) { sse_encode_core_wishlist_provider(p, ww); });
}

std::vector<CoreWishlistProvider> sse_decode_list_core_wishlist_provider(WireReader& r) {
    return readList(r, sse_decode_core_wishlist_provider);
}

void sse_encode_core_wishlist_seeker(const CoreWishlistSeeker& v, WireWriter& w) {
    w.writeString(v.isbn);
    w.writeI32(v.peerId);
    writeOptString(w, v.secondaryKey);
    w.writeString(v.name);
    writeOptString(w, v.primaryKey);
    writeStringList(w, v.mutualTitles ? *v.mutualTitles : std::vector<std::string>{});
}

CoreWishlistSeeker sse_decode_core_wishlist_seeker(WireReader& r) {
    CoreWishlistSeeker s;
    s.isbn = r.readString();
    s.peerId = r.readI32();
    s.secondaryKey = readOptString(r);
    s.name = r.readString();
    s.primaryKey = readOptString(r);
    s.mutualTitles = std::make_shared<const std::vector<std::string>>(readStringList(r));
    return s;
}

void sse_encode_list_core_wishlist_seeker(const std::vector<CoreWishlistSeeker>& v, WireWriter& w) {
    writeList(w, v, [](WireWriter& ww, const CoreWishlistSeeker& s) { sse_encode_core_wishlist_seeker(s, ww); });
}

std::vector<CoreWishlistSeeker> sse_decode_list_core_wishlist_seeker(WireReader& r) {
    return readList(r, sse_decode_core_wishlist_seeker);
}

}  // namespace corewire
