#pragma once

// The facade over the core in this process, for tests that call it directly; the application
// hands its own one down from start-up.

#include "services/ffi_service.h"

namespace test_support {

inline FfiService& core() {
    static FfiService facade;
    return facade;
}

}  // namespace test_support
