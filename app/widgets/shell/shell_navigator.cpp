/*
 * Cuts a location at its first "?" or "#", whichever comes earlier, leaving the path.
 */
#include "widgets/shell/shell_navigator.h"

QString locationPath(const QString& location) {
    qsizetype end = location.size();
    for (const QChar mark : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = location.indexOf(mark);
        if (at >= 0 && at < end) end = at;
    }
    return location.left(end);
}
