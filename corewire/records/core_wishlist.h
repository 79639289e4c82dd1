#pragma once

// Wishlist matches with the libraries of the network: plain records, no text form.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../record_fields.h"

namespace corewire {

class WireReader;
class WireWriter;

// A library that holds a copy of an ISBN this library wants.
struct CoreWishlistProvider {
    std::string isbn;
    std::optional<std::string> peerLibraryUuid;  // not read by the application
    int32_t peerId = 0;                          // not read by the application; 0 for none
    std::optional<std::string> hubNodeId;
    std::string name;
    std::optional<std::string> peerUrl;
    std::optional<int32_t> availableCopies;

    bool operator==(const CoreWishlistProvider&) const = default;
};

// A library that wants a book this library owns. Its list is shared, never copied: two seekers
// are equal only when they hold the very same list.
struct CoreWishlistSeeker {
    std::string isbn;  // not read by the application
    int32_t peerId = 0;
    std::optional<std::string> secondaryKey;
    std::string name;
    std::optional<std::string> primaryKey;
    std::shared_ptr<const std::vector<std::string>> mutualTitles;

    bool operator==(const CoreWishlistSeeker&) const = default;
};

void sse_encode_core_wishlist_provider(const CoreWishlistProvider& v, WireWriter& w);
CoreWishlistProvider sse_decode_core_wishlist_provider(WireReader& r);
void sse_encode_list_core_wishlist_provider(const std::vector<CoreWishlistProvider>& v, WireWriter& w);
std::vector<CoreWishlistProvider> sse_decode_list_core_wishlist_provider(WireReader& r);

// A seeker without a list encodes an empty one.
void sse_encode_core_wishlist_seeker(const CoreWishlistSeeker& v, WireWriter& w);
CoreWishlistSeeker sse_decode_core_wishlist_seeker(WireReader& r);
void sse_encode_list_core_wishlist_seeker(const std::vector<CoreWishlistSeeker>& v, WireWriter& w);
std::vector<CoreWishlistSeeker> sse_decode_list_core_wishlist_seeker(WireReader& r);

// Wire order, and the names of the text form.
template <FieldsOf<CoreWishlistProvider> R, class F>
void wireFields(R& v, F&& f) {
    f("isbn", v.isbn);
    f("peerLibraryUuid", v.peerLibraryUuid);
    f("peerId", v.peerId);
    f("hubNodeId", v.hubNodeId);
    f("name", v.name);
    f("peerUrl", v.peerUrl);
    f("availableCopies", v.availableCopies);
}

template <FieldsOf<CoreWishlistSeeker> R, class F>
void wireFields(R& v, F&& f) {
    f("isbn", v.isbn);
    f("peerId", v.peerId);
    f("secondaryKey", v.secondaryKey);
    f("name", v.name);
    f("primaryKey", v.primaryKey);
    f("mutualTitles", v.mutualTitles);
}

}  // namespace corewire
