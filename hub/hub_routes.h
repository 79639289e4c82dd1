#pragma once

#include "hub_http.h"

#include "mailbox_store.h"

namespace hub {

// Registers the hub's routes (hub_routes.cpp tells the protocol) on `server`.
void registerHubRoutes(http::Server& server, MailboxStore& mailboxes);

}  // namespace hub
