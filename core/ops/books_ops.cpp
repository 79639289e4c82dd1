// The book operations.

#include "ops.h"

namespace core {

void registerBookOps(HandlerTable&) {}

}  // namespace core
