/*
 * Scans a text once from left to right for a plausible year; the normalised form is that result
 * printed again, so both functions accept the same inputs.
 */
#include "publication_year.h"

namespace publication_year {

std::optional<int> parsePublicationYear(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QString& s = *text;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        if (s[i] < u'0' || s[i] > u'9') {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n && s[i] >= u'0' && s[i] <= u'9') ++i;
        // The whole run is already behind i, so "19871" yields nothing, while "12 0999 2001" goes
        // on to 2001.
        if (i - start != 4) continue;
        const int year = s.mid(start, 4).toInt();
        if (year >= 1000 && year <= 2999) return year;
    }
    return std::nullopt;
}

std::optional<QString> normalizePublicationYear(const std::optional<QString>& text) {
    const std::optional<int> year = parsePublicationYear(text);
    if (!year) return std::nullopt;
    return QString::number(*year);
}

}  // namespace publication_year
