/*
 * Builds each error's what() text by wrapping the given message in a fixed form and keeps the bare
 * message beside it. The errorText overloads turn an exception back into that text.
 */
#include "errors.h"

#include <QString>

StateError::StateError(const std::string& message)
    : std::logic_error("Bad state: " + message), _message(message) {}

ArgumentError::ArgumentError(const std::string& message)
    : std::invalid_argument("Invalid argument(s): " + message), _message(message) {}

CorePanicError::CorePanicError(const std::string& message)
    : std::runtime_error("CorePanicError(" + message + ")"), _message(message) {}

CoreStreamError::CoreStreamError(const std::string& text)
    : std::runtime_error("CoreStreamError(" + text + ")"), _text(text) {}

CoreCloseSignal::CoreCloseSignal() : std::runtime_error("CoreCloseSignal") {}

QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

QString errorText(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined, so it gives an empty text here.
    if (!error) return QString();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        // A thrown value not derived from std::exception has no what().
        return QStringLiteral("unknown error");
    }
}
