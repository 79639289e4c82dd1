#pragma once

// This library's side of the hub's relay (the protocol is written down in hub/hub_routes.cpp).

#include <string>

namespace core {
class Runtime;
}

namespace core::http {

// Creates (or sets up again) this library's mailbox at its relay: the hub's HTTP status, or 0
// when the hub could not be reached or no relay is set up. Never logs or returns a token.
int registerRelayMailbox(Runtime& rt);

}  // namespace core::http
