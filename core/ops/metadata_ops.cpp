#include "ops.h"

namespace core {

void registerMetadataOps(HandlerTable&) {}

}  // namespace core
