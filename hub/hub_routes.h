#pragma once

#include <httplib.h>

#include "mailbox_store.h"

namespace hub {

// Registers the hub's routes (hub_routes.cpp tells the protocol) on `server`.
void registerHubRoutes(httplib::Server& server, MailboxStore& mailboxes);

}  // namespace hub
