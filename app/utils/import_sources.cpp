/*
 * Decodes the bytes of an import and reads its cells as names, ratings, dates and reading
 * statuses, following the habits of the site that the headers point to. ReadingColumns::resolve
 * comes first and fixes the columns and the rating scale for the whole table; read then applies
 * them to one row at a time. The cell parsers share no changing state, so rows can be read in any
 * order.
 */
#include "import_sources.h"

#include <algorithm>
#include <cmath>

#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include "corewire/wire_reader.h"
#include "import_columns.h"

namespace import_sources {

namespace {

// Windows-1252 for 0x80..0x9F; the five undefined bytes keep their own value.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The number must fill the cell, with an optional "/ scale" after it: "4", "3,5" and "8/10" match,
// "-1" and "4 stars" do not.
const QRegularExpression& ratingPattern() {
    static const QRegularExpression re(QStringLiteral("^\\s*([0-9]+(?:[.,][0-9]+)?)\\s*(?:/\\s*([0-9]+))?\\s*$"));
    return re;
}

std::optional<double> ratingValue(const std::optional<QString>& cell, std::optional<int>* denominator = nullptr) {
    if (!cell) return std::nullopt;
    const auto m = ratingPattern().match(*cell);
    if (!m.hasMatch()) return std::nullopt;
    QString value = m.captured(1);
    value.replace(QLatin1Char(','), QLatin1Char('.'));
    if (denominator && m.hasCaptured(2) && !m.captured(2).isEmpty()) *denominator = m.captured(2).toInt();
    return value.toDouble();
}

bool isParticle(const QString& word) {
    static const QSet<QString> particles = {
        QStringLiteral("de"),  QStringLiteral("du"),  QStringLiteral("des"), QStringLiteral("d'"),
        QStringLiteral("la"),  QStringLiteral("le"),  QStringLiteral("les"), QStringLiteral("von"),
        QStringLiteral("van"), QStringLiteral("der"), QStringLiteral("den"), QStringLiteral("di"),
        QStringLiteral("da"),  QStringLiteral("del"), QStringLiteral("della"), QStringLiteral("dos"),
        QStringLiteral("das"), QStringLiteral("do"),  QStringLiteral("ten"), QStringLiteral("ter"),
        QStringLiteral("zu"),  QStringLiteral("mac")};
    return particles.contains(word.toLower());
}

// Turns one surname-first name round. With a comma the split is certain: "Hugo, Victor" gives
// "Victor Hugo". Without one the first word is taken as the surname, and particles decide how far
// it reaches.
QString oneName(const QString& name) {
    const qsizetype comma = name.indexOf(QLatin1Char(','));
    if (comma > 0) {
        const QString given = name.mid(comma + 1).trimmed();
        const QString surname = name.left(comma).trimmed();
        return given.isEmpty() ? surname : given + QLatin1Char(' ') + surname;
    }
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList words = name.trimmed().split(blanks, Qt::SkipEmptyParts);
    if (words.size() <= 1) return name.trimmed();
    QStringList trailing;
    while (words.size() >= 3 && isParticle(words.last())) trailing.prepend(words.takeLast());
    QStringList surname{words.first()};
    int i = 1;
    while (i < words.size() - 1 && isParticle(words[i - 1])) surname << words[i++];
    const QStringList given = words.mid(i);
    return (given + trailing + surname).join(QLatin1Char(' '));
}

}  // namespace

QString decodeImportText(const QByteArray& bytes) {
    QByteArray body = bytes;
    // The casts matter: where char is signed, these bytes are negative and would never equal the
    // constants.
    if (body.size() > 2 && static_cast<unsigned char>(body[0]) == 0xEF && static_cast<unsigned char>(body[1]) == 0xBB &&
        static_cast<unsigned char>(body[2]) == 0xBF) {
        body.remove(0, 3);
    }
    // Strict: a sequence cut short at the end is malformed too.
    if (corewire::isValidUtf8(body.constData(), static_cast<size_t>(body.size()))) return QString::fromUtf8(body);
    // This cannot fail, as each byte has a character, so it has to be the fallback. UTF-8 is tried
    // first because accented Windows-1252 text is seldom valid UTF-8.
    return decodeWindows1252(body);
}

QString decodeWindows1252(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Outside 0x80..0x9F the byte is its own code point, as in Latin-1, so the table covers
        // only those 32.
        out += (b >= 0x80 && b <= 0x9F) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
    }
    return out;
}

QString givenNameFirst(const QString& authors) {
    // Commas do not separate authors here, since they may stand between surname and given name:
    // "Hugo, Victor; Balzac Honoré de" gives "Victor Hugo, Honoré de Balzac".
    static const QRegularExpression separators(QStringLiteral("\\s*[;&]\\s*"));
    QStringList out;
    for (const QString& part : authors.split(separators)) {
        const QString name = oneName(part);
        if (!name.isEmpty()) out << name;
    }
    return out.join(QStringLiteral(", "));
}

// Rescales to ten. A scale written in the cell wins over defaultScale: with a default of 5, "3,5"
// gives 7 and "8/10" gives 8. Zero gives nothing, not the lowest rating.
std::optional<int> parseImportedRating(const std::optional<QString>& cell, int defaultScale) {
    std::optional<int> denominator;
    const std::optional<double> value = ratingValue(cell, &denominator);
    if (!value || *value <= 0) return std::nullopt;
    const int scale = denominator.value_or(defaultScale);
    // Stops a division by zero for "4/0"; toInt also gives 0 for a denominator too large for an
    // int. A value above its scale is dropped, not cut down to ten.
    if (scale <= 0 || *value > scale) return std::nullopt;
    const double rating = std::round(*value * 10.0 / scale);
    // A small positive value may round to 0, as 0.1 out of 5 does, and is raised to 1.
    return std::clamp(static_cast<int>(rating), 1, 10);
}

// One value above 5 settles it for the whole column. Unreadable cells are passed over, and a
// column without readable values gives 5.
int inferRatingScale(const QList<std::optional<QString>>& cells) {
    for (const auto& c : cells) {
        const auto v = ratingValue(c);
        if (v && *v > 5) return 10;
    }
    return 5;
}

std::optional<QString> parseImportedDate(const std::optional<QString>& cell) {
    if (!cell) return std::nullopt;
    const QString t = cell->trimmed();
    // Neither pattern is anchored at the end, so a time after the date is ignored. The four-digit
    // year can stand in only one place in each, so no text matches both.
    static const QRegularExpression ymd(QStringLiteral("^([0-9]{4})[-/.]([0-9]{1,2})[-/.]([0-9]{1,2})"));
    static const QRegularExpression dmy(QStringLiteral("^([0-9]{1,2})[-/.]([0-9]{1,2})[-/.]([0-9]{4})"));
    int y = 0, m = 0, d = 0;
    if (const auto a = ymd.match(t); a.hasMatch()) {
        y = a.captured(1).toInt();
        m = a.captured(2).toInt();
        d = a.captured(3).toInt();
    } else if (const auto b = dmy.match(t); b.hasMatch()) {
        // The day comes first: "05/03/2024" is 5 March, and "03/25/2024" gives nothing because
        // there is no month 25.
        d = b.captured(1).toInt();
        m = b.captured(2).toInt();
        y = b.captured(3).toInt();
    } else {
        return std::nullopt;
    }
    // QDate::isValid refuses days that the month lacks, such as 30 February.
    if (y <= 999 || m < 1 || m > 12 || d < 1 || d > 31 || !QDate::isValid(y, m, d)) return std::nullopt;
    return QDate(y, m, d).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:00.000");
}

// Folds case, accents and punctuation before the lookup, so "Déjà-lu" becomes "deja lu" and gives
// "read". Text outside the table gives nothing.
std::optional<QString> parseReadingStatus(const std::optional<QString>& cell) {
    if (!cell) return std::nullopt;
    // The two strings pair up by position, so they must keep the same length; œ and æ therefore
    // become a single letter.
    static const QString from = QStringLiteral("àâäáãåçéèêëíìîïñóòôöõúùûüýÿœæ");
    static const QString to = QStringLiteral("aaaaaaceeeeiiiinooooouuuuyyoa");
    QString t = cell->toLower();
    for (QChar& ch : t) {
        const qsizetype i = from.indexOf(ch);
        if (i >= 0) ch = to[i];
    }
    static const QRegularExpression punctuation(QStringLiteral("[-_'’./]+"));
    t.replace(punctuation, QStringLiteral(" "));
    t = t.simplified();
    // Keys must be written in the folded form, lower case, without accents and with blanks for
    // punctuation, or no cell can match them.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> h;
        const auto add = [&](std::initializer_list<const char*> keys, const char* status) {
            for (const char* k : keys) h.insert(QString::fromUtf8(k), QString::fromUtf8(status));
        };
        add({"lu", "lue", "deja lu", "termine", "read", "finished", "done"}, "read");
        add({"en cours", "en cours de lecture", "reading", "currently reading"}, "reading");
        add({"a lire", "pal", "non lu", "to read", "unread", "want to read"}, "to_read");
        add({"abandonne", "abandon", "abandoned", "did not finish", "dnf"}, "abandoned");
        add({"pense bete", "envie", "liste d envies", "wishlist", "wish", "wanted", "wanting"}, "wanting");
        return h;
    }();
    const auto it = table.constFind(t);
    if (it == table.constEnd()) return std::nullopt;
    return *it;
}

}  // namespace import_sources

ImportSource ImportSource::babelio() { return {QStringLiteral("babelio"), AuthorOrder::surnameFirst, 5, false}; }
ImportSource ImportSource::goodreads() { return {QStringLiteral("goodreads"), AuthorOrder::givenNameFirst, 5, true}; }
// Without a fixed scale, resolve infers it from the rating column.
ImportSource ImportSource::generic() {
    return {QStringLiteral("generic"), AuthorOrder::givenNameFirst, std::nullopt, true};
}

// Expects normalised headers, as the comparisons are case-sensitive. "babelio" may stand anywhere
// in a header, while Goodreads needs both of its headers in full.
ImportSource ImportSource::detect(const QStringList& headers) {
    for (const QString& h : headers) {
        if (h.contains(QLatin1String("babelio"))) return babelio();
    }
    if (headers.contains(QLatin1String("exclusive shelf")) && headers.contains(QLatin1String("my rating"))) {
        return goodreads();
    }
    return generic();
}

ReadingColumns ReadingColumns::resolve(const QStringList& headers, const ColumnValues& values,
                                       std::optional<ImportSource> source) {
    // A source given by the caller skips the detection.
    const ImportSource src = source ? *source : ImportSource::detect(headers);
    ReadingColumns c;
    c.ratingColumn = import_columns::findRatingColumn(headers);
    c.statusColumn = import_columns::findReadingStatusColumn(headers);
    // Otherwise both columns stay at -1, and read finds no dates.
    if (src.hasReadingDates) {
        c.startedColumn = import_columns::findStartedDateColumn(headers);
        c.finishedColumn = import_columns::findFinishedDateColumn(headers);
    }
    if (src.ratingScale) {
        c.ratingScale = *src.ratingScale;
    } else {
        // The values of the column are fetched only when the scale is unknown and a rating column
        // exists; an empty list gives 5.
        c.ratingScale = import_sources::inferRatingScale(c.ratingColumn >= 0 ? values(c.ratingColumn)
                                                                               : QList<std::optional<QString>>{});
    }
    return c;
}

ReadingValues ReadingColumns::read(const CellAccessor& cell) const {
    ReadingValues v;
    // Columns that were not found are passed on as -1, so the accessor has to give nothing for
    // them.
    v.finishedAt = import_sources::parseImportedDate(cell(finishedColumn));
    v.status = import_sources::parseReadingStatus(cell(statusColumn));
    // A finishing date outweighs a missing, unknown or "to_read" status, so the date and status
    // must be parsed before this line. "reading", "abandoned" and "wanting" stay as they are.
    if (v.finishedAt && (!v.status || *v.status == QLatin1String("to_read"))) v.status = QStringLiteral("read");
    v.rating = import_sources::parseImportedRating(cell(ratingColumn), ratingScale);
    v.startedAt = import_sources::parseImportedDate(cell(startedColumn));
    return v;
}
