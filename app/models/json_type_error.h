#pragma once

// A model JSON value of a type its reader does not accept, or a required key missing; nothing
// is built.

#include <stdexcept>

class ModelJsonTypeError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
