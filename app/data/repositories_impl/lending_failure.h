#pragma once

// The repositories' text of a failed lending call: "Failed to create loan (status: 400)" where
// the core answered over HTTP, else the core's own reason after the same words.

#include <exception>

#include "backends/backend_error.h"
#include "repository_error.h"

namespace lending_failure {

[[noreturn]] inline void raise(const char* what, const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const BackendError& e) {
        if (e.status() != 0) throw RepositoryError::withStatus(what, e.status());
        throw RepositoryError(std::string(what) + ": " + e.what());
    } catch (const std::exception& e) {
        throw RepositoryError(std::string(what) + ": " + e.what());
    }
}

}  // namespace lending_failure
