#pragma once

// This library's side of the relay (the protocol is written down in corewire/relay_protocol.h).

#include <cstddef>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace core {
class Runtime;
}

namespace core::http {

// Creates (or sets up again) this library's mailbox at its relay: the hub's HTTP status, or 0
// when the hub could not be reached or no relay is set up. Never logs or returns a token.
int registerRelayMailbox(Runtime& rt);

// Acts on a connection request read from this library's mailbox as on one that came over the
// network (peer_routes.cpp); false when it is not one or would change a known library's keys.
bool takeConnectionRequest(Runtime& rt, const nlohmann::json& message);

// Bounds of the answers kept that no waiting request of this process took (late or unsolicited
// ones): the oldest go first.
inline constexpr size_t kMaxKeptAnswers = 16;
inline constexpr size_t kMaxKeptAnswerBytes = 1024 * 1024;

// The exact text a library signs for a relayed request: the request without its "signature".
std::string relayRequestSigningText(const nlohmann::json& request);

}  // namespace core::http
