#pragma once

// The core's timestamps as text: ISO 8601 with a "T" or a space between date and time, with or
// without a zone, and with any number of fraction digits.

#include <optional>

#include <QDateTime>
#include <QString>

// Invalid or empty text gives nothing. A zone makes the time UTC-based; none leaves it local.
std::optional<QDateTime> parseCoreTimestamp(const QString& text);
