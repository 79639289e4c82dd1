#pragma once

// A directory registration signed as a library signs it (hub/directory_routes.cpp): a key pair
// of its own, a challenge from the hub and the signature over both. For the tests that register
// nodes at a hub straight, as other libraries would.

#include <sodium.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>

#include "corewire/directory_proof.h"

namespace test_support {

class NodeKey final {
public:
    NodeKey() {
        if (sodium_init() < 0) return;
        crypto_sign_keypair(_public, _secret);
        char text[sodium_base64_ENCODED_LEN(crypto_sign_PUBLICKEYBYTES, sodium_base64_VARIANT_ORIGINAL)];
        sodium_bin2base64(text, sizeof text, _public, sizeof _public, sodium_base64_VARIANT_ORIGINAL);
        _publicText = text;
    }
    ~NodeKey() { sodium_memzero(_secret, sizeof _secret); }

    const std::string& publicKey() const { return _publicText; }
    std::string sign(const std::string& message) const {
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                             message.size(), _secret);
        char text[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
        sodium_bin2base64(text, sizeof text, signature, sizeof signature, sodium_base64_VARIANT_ORIGINAL);
        return text;
    }

private:
    unsigned char _public[crypto_sign_PUBLICKEYBYTES] = {};
    unsigned char _secret[crypto_sign_SECRETKEYBYTES] = {};
    std::string _publicText;
};

// A challenge of the hub's; empty when it gave none.
inline std::string hubChallenge(httplib::Client& hub, const httplib::Headers& headers = {}) {
    const auto r = hub.Post(std::string(corewire::directory::kChallengesPath), headers, "{}", "application/json");
    if (!r || r->status != 201) return {};
    return nlohmann::json::parse(r->body, nullptr, false).value("challenge", std::string());
}

// `registration` (its "node_id" set) with the proof of `key` over `challenge`.
inline nlohmann::json withKeyProof(nlohmann::json registration, const NodeKey& key, const std::string& challenge) {
    const std::string nodeId = registration.value("node_id", std::string());
    registration["ed25519_public_key"] = key.publicKey();
    registration["challenge"] = challenge;
    registration["signature"] =
        key.sign(corewire::directory::registrationSigningText(challenge, nodeId, key.publicKey()));
    return registration;
}

// The same over a fresh challenge from `hub`, by a key of its own unless one is given.
inline nlohmann::json withKeyProof(httplib::Client& hub, nlohmann::json registration, const NodeKey& key = NodeKey()) {
    return withKeyProof(std::move(registration), key, hubChallenge(hub));
}

}  // namespace test_support
