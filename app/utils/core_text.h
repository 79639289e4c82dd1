#pragma once

// The core's records carry their texts as UTF-8 std::string.

#include <optional>
#include <string>

#include <QString>

std::optional<QString> coreText(const std::optional<std::string>& s);
std::optional<std::string> toCoreText(const std::optional<QString>& s);
