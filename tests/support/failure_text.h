#pragma once

// The message a call fails with, for tables of expected failures.

#include <exception>
#include <functional>

#include <QString>

namespace test_support {

// What `call` throws, or "<no failure>" when it returns.
inline QString failureText(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    }
    return QStringLiteral("<no failure>");
}

}  // namespace test_support
