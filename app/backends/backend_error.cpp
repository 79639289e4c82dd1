/*
 * Rethrows a stored failure to read its kind; null or another exception type gives false.
 */
#include "backends/backend_error.h"

bool BackendError::isUnsupported(const std::exception_ptr& failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const BackendError& e) {
        return e.kind() == Kind::Unsupported;
    } catch (...) {
    }
    return false;
}
