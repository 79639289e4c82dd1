/*
 * Copies a collection entry with another volume number; nullopt clears it.
 */
#include "collection_book.h"

CollectionBook CollectionBook::copyWithVolumeNumber(std::optional<int> volumeNumber) const {
    Fields f = _f;
    f.volumeNumber = volumeNumber;
    return CollectionBook(std::move(f));
}
