#pragma once

// How a library proves its Ed25519 key when it registers at the hub's directory (the protocol
// is written down in hub/directory_routes.cpp): it asks for a challenge, then signs this text
// with its key. The hub and the core build the text from this one definition.

#include <string>
#include <string_view>

namespace corewire::directory {

inline constexpr std::string_view kChallengesPath = "/directory/v1/challenges";

inline std::string registrationSigningText(std::string_view challenge, std::string_view nodeId,
                                           std::string_view ed25519PublicKey) {
    std::string out = "shelvio-hub node registration\n";
    out.append(challenge).append("\n").append(nodeId).append("\n").append(ed25519PublicKey);
    return out;
}

}  // namespace corewire::directory
