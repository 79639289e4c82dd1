/*
 * Ties the relay mailbox record to the shared codec only.
 */
#include "core_relay_config.h"

#include "../record_codec.h"

namespace corewire {

COREWIRE_CODEC(core_relay_config, CoreRelayConfig)

}  // namespace corewire
