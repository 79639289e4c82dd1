#include "core_relay_config.h"

#include "../wire_reader.h"
#include "../wire_writer.h"

namespace corewire {

void sse_encode_core_relay_config(const CoreRelayConfig& v, WireWriter& w) {
    w.writeString(v.relayUrl);
    w.writeString(v.mailboxUuid);
    w.writeString(v.writeToken);
}

CoreRelayConfig sse_decode_core_relay_config(WireReader& r) {
    CoreRelayConfig c;
    c.relayUrl = r.readString();
    c.mailboxUuid = r.readString();
    c.writeToken = r.readString();
    return c;
}

}  // namespace corewire
