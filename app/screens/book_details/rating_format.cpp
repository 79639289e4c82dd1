#include "screens/book_details/rating_format.h"

#include <cmath>

#include <QLocale>

namespace {

// The last locale asked for and its format, kept while the tag stays the same.
const QLocale& formatFor(const QString& tag) {
    static QString lastTag;
    static QLocale last;
    static bool made = false;
    if (!made || tag != lastTag) {
        QLocale locale(tag);
        // QLocale falls back to "C" for a tag it does not know: take the default locale instead.
        if (locale.language() == QLocale::C && !tag.startsWith(QLatin1Char('C'))) locale = QLocale();
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        last = locale;
        lastTag = tag;
        made = true;
    }
    return last;
}

}  // namespace

QString formatStarRating(const QString& localeTag, double stars) {
    const QLocale& locale = formatFor(localeTag);
    const double rounded = std::round(stars * 10.0) / 10.0;
    const bool whole = std::fabs(rounded - std::round(rounded)) < 1e-9;
    return locale.toString(rounded, 'f', whole ? 0 : 1);
}
