/*
 * Derives the display format from the locale's own short patterns, reading from them which of day
 * and month leads and how the time is written.
 */
#include "utils/date_display.h"

namespace date_display {

QString day(const QDate& date, const QLocale& locale) {
    if (!date.isValid()) return {};
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    // "M/d/yy" has M at 0 and d at 2, so the month leads; "dd/MM/yyyy" puts the day first.
    const bool dayFirst = format.indexOf(QLatin1Char('d')) < format.indexOf(QLatin1Char('M'));
    return locale.toString(date, dayFirst ? QStringLiteral("d MMM yyyy") : QStringLiteral("MMM d, yyyy"));
}

QString moment(const QDateTime& at, const QLocale& locale, bool withSeconds) {
    if (!at.isValid()) return {};
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    if (withSeconds && !timeFormat.contains(QLatin1String("ss"))) {
        const qsizetype minutes = timeFormat.indexOf(QLatin1String("mm"));
        // Seconds go right behind the minutes, ahead of an AM/PM mark: "h:mm AP" becomes "h:mm:ss
        // AP".
        if (minutes >= 0) timeFormat.insert(minutes + 2, QStringLiteral(":ss"));
    }
    return day(at.date(), locale) + QLatin1Char(' ') + locale.toString(at.time(), timeFormat);
}

}  // namespace date_display
