// The local HTTP server, hub address, library name and identity.

#include "ops.h"

namespace core {

void registerServerOps(HandlerTable&) {}

}  // namespace core
