#pragma once

#include "hub_http.h"

namespace hub {

// Registers GET /invite (invite_routes.cpp tells what it serves) on `server`.
void registerInviteRoutes(http::Server& server);

}  // namespace hub
