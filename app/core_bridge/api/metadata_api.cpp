/*
 * Carries the operations on book metadata to the core: covers, recommendations, ISBN lookups and
 * the search settings. Each function writes its arguments in a fixed order, starts the call and
 * returns a task that decodes the reply into a record, a list or a number. Some operations have an
 * optional argument that is not offered to callers, and it is sent as absent.
 */
#include "metadata_api.h"

#include "core_bridge/core_call.h"
#include "corewire/function_ids.h"
#include "corewire/wire_writer.h"

using corewire::WireReader;
using corewire::WireWriter;
namespace fn = corewire::fn;
using namespace core_bridge;

namespace core_api {

QCoro::Task<int32_t> enrichMissingCovers() {
    return finishCall(startCall(fn::enrichMissingCovers, noArgs), [](WireReader& r) { return r.readI32(); });
}

QCoro::Task<std::vector<corewire::CoreRecommendation>> getBookRecommendations(const QString& bookId) {
    return finishCall(startCall(fn::getBookRecommendations,
                                [&](WireWriter& w) {
                                    writeString(w, bookId);
                                    // Marks a second, optional argument as absent. It must still
                                    // be written, since the core reads a value at this place.
                                    w.writePresence(false);
                                }),
                      corewire::sse_decode_list_core_recommendation);
}

QCoro::Task<corewire::CoreDiscoveryLookupInputs> getDiscoveryLookupInputs() {
    return finishCall(startCall(fn::getDiscoveryLookupInputs, noArgs), corewire::sse_decode_core_discovery_lookup_inputs);
}

// Takes many ISBNs in one call, so a caller with a whole list needs no loop of single requests. An
// empty list is still sent to the core.
QCoro::Task<std::vector<corewire::CoreWishlistProvider>> getIsbnProviders(const QStringList& isbns) {
    return finishCall(startCall(fn::getIsbnProviders, [&](WireWriter& w) { writeStringList(w, isbns); }),
                      corewire::sse_decode_list_core_wishlist_provider);
}

QCoro::Task<corewire::CoreRecommendationResponse> getPersonalRecommendations() {
    // The only thing sent is the marker for an absent optional argument. noArgs would not do here,
    // as it stands for a call without arguments.
    return finishCall(startCall(fn::getPersonalRecommendations, [](WireWriter& w) { w.writePresence(false); }),
                      corewire::sse_decode_core_recommendation_response);
}

QCoro::Task<corewire::CoreSearchSettings> installationProfileGetSearchSettings() {
    return finishCall(startCall(fn::installationProfileGetSearchSettings, noArgs),
                      corewire::sse_decode_core_search_settings);
}

// Both maps are sent whole on each call, with no way to send just one of them. A caller changing a
// single entry should start from the current settings, see installationProfileGetSearchSettings.
QCoro::Task<> installationProfileSetSearchSettings(const corewire::OrderedMap<bool>& fallbackPreferences,
                                                   const corewire::OrderedMap<std::string>& apiKeys) {
    return finishCall(startCall(fn::installationProfileSetSearchSettings,
                                [&](WireWriter& w) {
                                    // Preferences come before keys. The maps have different value
                                    // types and encoders, so the order here has to match the
                                    // core's reading order exactly.
                                    corewire::sse_encode_bool_map(fallbackPreferences, w);
                                    corewire::sse_encode_string_map(apiKeys, w);
                                }),
                      decodeUnit);
}

// nullopt as the result means the reply holds no metadata, while a failed call shows as a failed
// task. The language is optional too and is sent as absent when not given.
QCoro::Task<std::optional<corewire::CoreBookMetadata>> lookupBookMetadata(const QString& isbn,
                                                                          const std::optional<QString>& language) {
    return finishCall(startCall(fn::lookupBookMetadata,
                                [&](WireWriter& w) {
                                    writeString(w, isbn);
                                    writeOptString(w, language);
                                }),
                      corewire::sse_decode_opt_core_book_metadata);
}

QCoro::Task<corewire::CoreCoverSearchResult> searchAllCoversByTitle(const QString& title,
                                                                    const std::optional<QString>& author,
                                                                    std::optional<bool> useGoogleBooks) {
    return finishCall(startCall(fn::searchAllCoversByTitle,
                                [&](WireWriter& w) {
                                    writeString(w, title);
                                    writeOptString(w, author);
                                    // An optional bool has three states: true, false and absent.
                                    // Passing nullopt leaves the choice to the core, so it must
                                    // not be replaced by false.
                                    corewire::writeOptBool(w, useGoogleBooks);
                                }),
                      corewire::sse_decode_core_cover_search_result);
}

// Has the same result type as searchAllCoversByTitle, so a caller can try the ISBN first and fall
// back to the title without a second way of handling results.
QCoro::Task<corewire::CoreCoverSearchResult> searchAllCoversForBook(const QString& isbn) {
    return finishCall(startCall(fn::searchAllCoversForBook, [&](WireWriter& w) { writeString(w, isbn); }),
                      corewire::sse_decode_core_cover_search_result);
}

}  // namespace core_api
