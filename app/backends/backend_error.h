#pragma once

// The typed failure of a backend call. `what()` is the text the user may see (the core's own
// text where it sent one); `kind` is what callers decide on.

#include <exception>
#include <stdexcept>

#include <QString>

class BackendError final : public std::runtime_error {
public:
    enum class Kind {
        NotFound,     // no such record
        Refused,      // the core answered, and said no (bad input, a rule of the library)
        Unavailable,  // the core or the source behind it could not be reached or failed
        Unsupported,  // the operation does not exist in this mode
    };

    BackendError(Kind kind, const QString& text, int status = 0)
        : std::runtime_error(text.toStdString()), _kind(kind), _status(status) {}

    Kind kind() const { return _kind; }
    // Whether `failure` says the mode has no such operation.
    static bool isUnsupported(const std::exception_ptr& failure);
    // The HTTP status behind the failure, 0 when there was none.
    int status() const { return _status; }

private:
    Kind _kind;
    int _status;
};
