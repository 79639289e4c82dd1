#include "ops.h"

namespace core {

void registerLoanOps(HandlerTable&) {}

}  // namespace core
