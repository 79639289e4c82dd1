#pragma once

// The sentence a person is shown for a failure: what happened to a request to a server in plain
// words (the address it went to, never the client's internals), any other failure by its text.

#include <exception>

#include <QString>

#include "utils/translation_lookup.h"

namespace readable_error {

QString sentence(const std::exception_ptr& error, const TranslateFn& translate);

}  // namespace readable_error
