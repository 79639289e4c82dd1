/*
 * Generates the wire functions for metadata, cover search results and search settings, plus the
 * two map types on their own. The metadata and cover types also get a text form.
 */
#include "core_cover_metadata.h"

#include "../record_codec.h"

namespace corewire {

COREWIRE_CODEC(core_book_metadata, CoreBookMetadata)
COREWIRE_CODEC(opt_core_book_metadata, std::optional<CoreBookMetadata>)
std::string toString(const CoreBookMetadata& v) { return codec::text("CoreBookMetadata", v); }
COREWIRE_CODEC(core_cover_candidate, CoreCoverCandidate)
std::string toString(const CoreCoverCandidate& v) { return codec::text("CoreCoverCandidate", v); }
COREWIRE_CODEC(core_cover_source_status, CoreCoverSourceStatus)
std::string toString(const CoreCoverSourceStatus& v) { return codec::text("CoreCoverSourceStatus", v); }
COREWIRE_CODEC(core_cover_search_result, CoreCoverSearchResult)
std::string toString(const CoreCoverSearchResult& v) { return codec::text("CoreCoverSearchResult", v); }
// No toString accompanies this codec, unlike the ones above, because the record carries API keys.
COREWIRE_CODEC(core_search_settings, CoreSearchSettings)
COREWIRE_CODEC(bool_map, OrderedMap<bool>)
COREWIRE_CODEC(string_map, OrderedMap<std::string>)

}  // namespace corewire
