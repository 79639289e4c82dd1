#include "ops.h"

namespace core {

void registerGamificationOps(HandlerTable&) {}

}  // namespace core
