/*
 * Ties wishlist providers and seekers, single and in lists, to the shared codec, without a text
 * form.
 */
#include "core_wishlist.h"

#include "../record_codec.h"

namespace corewire {

COREWIRE_CODEC(core_wishlist_provider, CoreWishlistProvider)
COREWIRE_CODEC(list_core_wishlist_provider, std::vector<CoreWishlistProvider>)
COREWIRE_CODEC(core_wishlist_seeker, CoreWishlistSeeker)
COREWIRE_CODEC(list_core_wishlist_seeker, std::vector<CoreWishlistSeeker>)

}  // namespace corewire
