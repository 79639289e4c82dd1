/*
 * Converts optional texts between UTF-8 std::string and QString; absent stays absent, and empty
 * stays present.
 */
#include "utils/core_text.h"

std::optional<QString> coreText(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    return QString::fromStdString(*s);
}

std::optional<std::string> toCoreText(const std::optional<QString>& s) {
    if (!s) return std::nullopt;
    return s->toStdString();
}
