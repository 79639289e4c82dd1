// Personal suggestions, books like a given one, and the inputs of series and author discovery,
// all read from the library's own books (recommendation_scoring).

#include "corewire/function_ids.h"
#include "corewire/records/core_recommendation.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "ops.h"
#include "recommendation_scoring.h"
#include "store_access.h"

namespace core {

namespace recommendation_ops {

namespace fn = corewire::fn;
namespace scoring = recommendation_scoring;

// The optional argument both recommendation ops carry: the most suggestions wanted.
size_t limitArg(corewire::WireReader& r, size_t fallback) {
    const auto limit = corewire::readOpt(r, [](corewire::WireReader& rr) { return rr.readU32(); });
    return limit ? *limit : fallback;
}

void getBookRecommendations(OpContext& ctx) {
    const std::string bookId = ctx.args().readString();
    const size_t limit = limitArg(ctx.args(), scoring::kDefaultSimilarLimit);
    auto db = ctx.database();
    DbSession session = db->readSession();
    corewire::sse_encode_list_core_recommendation(scoring::similar(session, bookId, limit), ctx.result());
}

void getPersonalRecommendations(OpContext& ctx) {
    const size_t limit = limitArg(ctx.args(), scoring::kDefaultPersonalLimit);
    auto db = ctx.database();
    DbSession session = db->readSession();
    corewire::sse_encode_core_recommendation_response(scoring::personal(session, limit), ctx.result());
}

void getDiscoveryLookupInputs(OpContext& ctx) {
    auto db = ctx.database();
    DbSession session = db->readSession();
    corewire::sse_encode_core_discovery_lookup_inputs(scoring::lookupInputs(session), ctx.result());
}

}  // namespace recommendation_ops

void registerRecommendationOps(HandlerTable& table) {
    table.add(corewire::fn::getBookRecommendations, recommendation_ops::getBookRecommendations);
    table.add(corewire::fn::getDiscoveryLookupInputs, recommendation_ops::getDiscoveryLookupInputs);
    table.add(corewire::fn::getPersonalRecommendations, recommendation_ops::getPersonalRecommendations);
}

}  // namespace core
