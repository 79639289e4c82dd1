/*
 * Writes the one log line shared by the rules that catch errors.
 */
#include "ffi_failure_rules.h"

#include <QDebug>

#include "utils/errors.h"

namespace ffi_rules {

void logFailure(const char* label, const std::exception_ptr& error) {
    // Without noquote(), QDebug would quote and escape the text.
    qWarning().noquote() << QStringLiteral("FFI %1 error: %2").arg(QLatin1String(label), errorText(error));
}

}  // namespace ffi_rules
