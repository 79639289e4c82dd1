#pragma once

#include "hub_http.h"

#include "feedback_store.h"

namespace hub {

// Registers POST /api/feedback (feedback_routes.cpp tells the protocol) on `server`.
void registerFeedbackRoutes(http::Server& server, FeedbackStore& feedback);

}  // namespace hub
