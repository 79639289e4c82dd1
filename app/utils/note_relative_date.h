#pragma once

// The age of a note as its card shows it: now, 5min, 3h, 12d, else the date as 7/3/2024.
// Not translated.

#include <optional>

#include <QDateTime>
#include <QString>

namespace note_relative_date {

QString format(const std::optional<QDateTime>& created, const QDateTime& now);

}  // namespace note_relative_date
