#include "ops.h"

namespace core {

void registerAllOps(HandlerTable& table) {
    registerLifecycleOps(table);
}

}  // namespace core
