/*
 * Ties recommendations, their response and the discovery inputs to the shared codec, without any
 * text form.
 */
#include "core_recommendation.h"

#include "../record_codec.h"

namespace corewire {

COREWIRE_CODEC(core_recommendation, CoreRecommendation)
COREWIRE_CODEC(list_core_recommendation, std::vector<CoreRecommendation>)
COREWIRE_CODEC(core_recommendation_response, CoreRecommendationResponse)
COREWIRE_CODEC(core_discovery_lookup_inputs, CoreDiscoveryLookupInputs)

}  // namespace corewire
