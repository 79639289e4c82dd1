#pragma once

#include <string>

#include "../record_fields.h"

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

// Wire order, and the names of the text form.
template <FieldsOf<CoreRelayConfig> R, class F>
void wireFields(R& v, F&& f) {
    f("relayUrl", v.relayUrl);
    f("mailboxUuid", v.mailboxUuid);
    f("writeToken", v.writeToken);
}

}  // namespace corewire
