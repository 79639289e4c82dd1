#pragma once

// The harness side of the network guard (net_guard.h), linked into every test executable.

#include <string>

namespace test_support {

// The guard's refusals since the last call, of this process and of the processes it started,
// one line each; taking them keeps them from failing the test. For the few tests that show a
// refused address is never reached.
std::string takeNetGuardRefusals();

}  // namespace test_support
