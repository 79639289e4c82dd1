#pragma once

// This library's side of the relay (the protocol is written down in corewire/relay_protocol.h).

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace core {
class Runtime;
struct PeerRecord;
}

namespace core::http {

// Makes sure this library's mailbox is at its relay: created once and then reused (the poller
// creates it again when the relay answers that it lost it). 200 or 201 when the relay has it, the
// relay's refusal otherwise, or 0 when it could not be reached or no relay is set up. Never logs
// or returns a token.
int registerRelayMailbox(Runtime& rt);

// Acts on a connection request read from this library's mailbox as on one that came over the
// network (peer_routes.cpp); false when it is not one or would change a known library's keys.
bool takeConnectionRequest(Runtime& rt, const nlohmann::json& message);

// Bounds of the answers kept that no waiting request of this process took (late or unsolicited
// ones): the oldest go first.
inline constexpr size_t kMaxKeptAnswers = 16;
inline constexpr size_t kMaxKeptAnswerBytes = 1024 * 1024;

// Whether `peer` can be asked through its relay at all: connected, with keys and a mailbox.
bool reachableThroughRelay(const PeerRecord& peer);

// A request of `requestType` (its own `fields` beside the envelope's) deposited, signed and
// sealed, in `peer`'s mailbox, and the wait for the answer in this library's own mailbox,
// bounded as every relayed request is. Not `deposited` when the peer or this library has no
// mailbox or the deposit failed; deposited without `answered` when no answer came in time.
struct RelayAnswer {
    bool deposited = false;
    bool answered = false;
    nlohmann::json body;
};
RelayAnswer askThroughRelay(Runtime& rt, const PeerRecord& peer, const std::string& requestType,
                            const nlohmann::json& fields);

// The same request deposited without waiting for its answer: news the peer takes when it
// next reads its mailbox. Whether the relay took it.
bool depositThroughRelay(Runtime& rt, const PeerRecord& peer, const std::string& requestType,
                         const nlohmann::json& fields);

// The answer to a borrow request that the connected `peer` sent through the relay, as the
// network route would give it: {"status_code", "reply"} (borrow_routes.cpp).
nlohmann::json answerRelayedBorrowRequest(Runtime& rt, const PeerRecord& peer, const nlohmann::json& request);

// The exact text a library signs for a relayed request: the request without its "signature".
std::string relayRequestSigningText(const nlohmann::json& request);

}  // namespace core::http
