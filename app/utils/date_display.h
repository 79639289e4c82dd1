#pragma once

// Dates on screen in one form: the locale's order of day, month and year with the short month
// name ("Mar 7, 2026", "7 mars 2026"), and the locale's time of day after it when a moment is
// shown. Every screen that shows a date goes through here, so no two of them disagree.

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace date_display {

// Empty for an invalid date.
QString day(const QDate& date, const QLocale& locale);
// The day, a space and the locale's short time (with seconds when asked); empty when invalid.
QString moment(const QDateTime& at, const QLocale& locale, bool withSeconds = false);

}  // namespace date_display
