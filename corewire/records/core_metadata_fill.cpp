/*
 * Defines the wire functions and text forms of the metadata-fill records. Progress also has an
 * optional codec, and filled and incomplete books have list codecs.
 */
#include "core_metadata_fill.h"

#include "../record_codec.h"

namespace corewire {

COREWIRE_CODEC(core_fill_progress, CoreFillProgress)
COREWIRE_CODEC(opt_core_fill_progress, std::optional<CoreFillProgress>)
COREWIRE_CODEC(core_filled_field, CoreFilledField)
COREWIRE_CODEC(core_filled_book, CoreFilledBook)
COREWIRE_CODEC(list_core_filled_book, std::vector<CoreFilledBook>)
COREWIRE_CODEC(core_incomplete_book_detail, CoreIncompleteBookDetail)
COREWIRE_CODEC(list_core_incomplete_book_detail, std::vector<CoreIncompleteBookDetail>)
COREWIRE_CODEC(core_field_gap, CoreFieldGap)
COREWIRE_CODEC(core_completeness_stats, CoreCompletenessStats)
std::string toString(const CoreFillProgress& v) { return codec::text("CoreFillProgress", v); }
// These overloads differ only in the record type; the literal must follow the struct's name by
// hand. The text of a book or of the stats also covers the records nested in its vector.
std::string toString(const CoreFilledField& v) { return codec::text("CoreFilledField", v); }
std::string toString(const CoreFilledBook& v) { return codec::text("CoreFilledBook", v); }
std::string toString(const CoreIncompleteBookDetail& v) { return codec::text("CoreIncompleteBookDetail", v); }
std::string toString(const CoreFieldGap& v) { return codec::text("CoreFieldGap", v); }
std::string toString(const CoreCompletenessStats& v) { return codec::text("CoreCompletenessStats", v); }

}  // namespace corewire
