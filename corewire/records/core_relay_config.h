#pragma once

#include <string>

namespace corewire {

class WireReader;
class WireWriter;

// This library's relay mailbox. `writeToken` is a credential: it is never part of a text form.
struct CoreRelayConfig {
    std::string relayUrl;
    std::string mailboxUuid;
    std::string writeToken;
    bool operator==(const CoreRelayConfig&) const = default;
};

void sse_encode_core_relay_config(const CoreRelayConfig& v, WireWriter& w);
CoreRelayConfig sse_decode_core_relay_config(WireReader& r);

}  // namespace corewire
