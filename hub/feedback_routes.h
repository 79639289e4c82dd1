#pragma once

#include <httplib.h>

#include "feedback_store.h"

namespace hub {

// Registers POST /api/feedback (feedback_routes.cpp tells the protocol) on `server`.
void registerFeedbackRoutes(httplib::Server& server, FeedbackStore& feedback);

}  // namespace hub
