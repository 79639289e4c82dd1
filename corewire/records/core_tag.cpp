/*
 * Ties tags and book notes, single and in lists, to the shared codec; only tags get a text form.
 */
#include "core_tag.h"

#include "../record_codec.h"

namespace corewire {

COREWIRE_CODEC(core_tag, CoreTag)
COREWIRE_CODEC(list_core_tag, std::vector<CoreTag>)
std::string toString(const CoreTag& v) { return codec::text("CoreTag", v); }
COREWIRE_CODEC(core_book_note, CoreBookNote)
COREWIRE_CODEC(list_core_book_note, std::vector<CoreBookNote>)

}  // namespace corewire
