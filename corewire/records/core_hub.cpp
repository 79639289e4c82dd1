/*
 * Defines the wire functions and the text forms of the hub records, both driven by the wireFields
 * overloads in the header.
 */
#include "core_hub.h"

#include "../record_codec.h"

namespace corewire {

// The type name is a literal, so renaming a struct means changing it here as well.
std::string CoreDirectoryConfig::text() const { return codec::text("CoreDirectoryConfig", *this); }
std::string CoreRegisterParams::text() const { return codec::text("CoreRegisterParams", *this); }
std::string CoreHubProfile::text() const { return codec::text("CoreHubProfile", *this); }
std::string CoreHubFollow::text() const { return codec::text("CoreHubFollow", *this); }
std::string CoreHubBorrowRequest::text() const { return codec::text("CoreHubBorrowRequest", *this); }
std::string CoreCatalogEntry::text() const { return codec::text("CoreCatalogEntry", *this); }
// The first argument is the part of the function names after sse_encode_ and sse_decode_, so it
// has to match the header's declarations, including the opt_ and list_ prefixes.
COREWIRE_CODEC(core_directory_config, CoreDirectoryConfig)
COREWIRE_CODEC(opt_core_directory_config, std::optional<CoreDirectoryConfig>)
COREWIRE_CODEC(core_register_params, CoreRegisterParams)
COREWIRE_CODEC(core_hub_profile, CoreHubProfile)
COREWIRE_CODEC(list_core_hub_profile, std::vector<CoreHubProfile>)
COREWIRE_CODEC(core_hub_follow, CoreHubFollow)
COREWIRE_CODEC(list_core_hub_follow, std::vector<CoreHubFollow>)
COREWIRE_CODEC(core_hub_borrow_request, CoreHubBorrowRequest)
COREWIRE_CODEC(list_core_hub_borrow_request, std::vector<CoreHubBorrowRequest>)
COREWIRE_CODEC(core_catalog_entry, CoreCatalogEntry)
COREWIRE_CODEC(list_core_catalog_entry, std::vector<CoreCatalogEntry>)
COREWIRE_CODEC(core_hub_catalog_result, CoreHubCatalogResult)

}  // namespace corewire
