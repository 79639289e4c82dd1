#pragma once

#include <stdexcept>
#include <string>

namespace corewire {

// Raised by the reader when a value would run past the end of the bytes, or a length or count
// is negative.
class WireRangeError : public std::range_error {
public:
    using std::range_error::range_error;
};

// Raised by the reader for a String that is not well-formed UTF-8.
class WireFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace corewire
