/*
 * Defines the template that reads a typed extra or throws.
 */
#pragma once

#include <string>

#include "utils/errors.h"

namespace route_args {

template <typename T>
T requiredExtra(const RouteMatch& match, const char* what) {
    // The type must be exactly T: the cast below converts nothing.
    if (match.extra.metaType() != QMetaType::fromType<T>()) {
        throw ArgumentError(std::string("the route ") + match.pattern.toStdString() + " needs a " + what + " extra");
    }
    return *static_cast<const T*>(match.extra.constData());
}

}  // namespace route_args
