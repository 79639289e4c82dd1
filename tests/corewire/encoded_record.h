#pragma once

// The bytes one record encoder writes, for comparing against a hex layout.

#include <cstdint>
#include <vector>

#include "corewire/wire_writer.h"

namespace test_wire {

template <typename T, typename Encode>
std::vector<uint8_t> encoded(const T& v, Encode encode) {
    corewire::WireWriter w;
    encode(v, w);
    return w.bytes();
}

}  // namespace test_wire
