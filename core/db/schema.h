#pragma once

#include <span>

#include "migrations.h"

namespace core {

// The core's schema steps, oldest first.
std::span<const SchemaStep> schemaSteps();

}  // namespace core
