#pragma once

// The failures of the application. what() is always the text that the log and the screens show.

#include <exception>
#include <stdexcept>
#include <string>

class QString;

// A call made in a state that does not allow it ("Bad state: …").
class StateError final : public std::logic_error {
public:
    explicit StateError(const std::string& message);
    const std::string& message() const { return _message; }

private:
    std::string _message;
};

// A value or a missing symbol that a call cannot work with ("Invalid argument(s): …").
class ArgumentError final : public std::invalid_argument {
public:
    explicit ArgumentError(const std::string& message);
    const std::string& message() const { return _message; }

private:
    std::string _message;
};

// An ordinary failure reported by the core: the core's own text, which callers search for code
// words such as "E_IDENTITY_DECRYPT_FAILED".
class CoreError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The core panicked while answering a call or feeding a stream.
class CorePanicError final : public std::runtime_error {
public:
    explicit CorePanicError(const std::string& message);
    const std::string& message() const { return _message; }

private:
    std::string _message;
};

// The core reported an error on an event stream; the stream ends with it.
class CoreStreamError final : public std::runtime_error {
public:
    explicit CoreStreamError(const std::string& text);
    const std::string& text() const { return _text; }

private:
    std::string _text;
};

// The core closed a port that a normal call was waiting on.
class CoreCloseSignal final : public std::runtime_error {
public:
    CoreCloseSignal();
};

// A reply the bridge cannot make sense of (unknown action, error without a decoder).
class BridgeProtocolError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text of any thrown value, for log lines such as "FFI getBooks error: " + text.
QString errorText(const std::exception_ptr& error);
QString errorText(const std::exception& error);
