/*
 * Generates the wire functions for collections, their books, lists of both and the deletion
 * preview from the field lists in the header.
 */
#include "core_collection.h"

#include "../record_codec.h"

namespace corewire {

COREWIRE_CODEC(core_collection, CoreCollection)
COREWIRE_CODEC(list_core_collection, std::vector<CoreCollection>)
COREWIRE_CODEC(core_collection_book, CoreCollectionBook)
COREWIRE_CODEC(list_core_collection_book, std::vector<CoreCollectionBook>)
COREWIRE_CODEC(core_collection_deletion_preview, CoreCollectionDeletionPreview)

}  // namespace corewire
