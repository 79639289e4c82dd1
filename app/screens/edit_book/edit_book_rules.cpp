/*
 * Converts between a stored book and the texts of the edit form, and decides when a save concerns
 * the book's copies. Unreadable numbers and dates become null on the way out instead of stopping
 * the save; a bad price is the exception.
 */
#include "screens/edit_book/edit_book_rules.h"

#include <algorithm>

#include <QDate>
#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>

#include "models/copy.h"
#include "widgets/book_views/book_status.h"
#include "utils/isbn_validator.h"
#include "widgets/book_form/price_field.h"

namespace edit_book_rules {

namespace {

// Surrounding white space is ignored, and the whole rest must be a number: " 1999 " gives 1999,
// while "" and "12a" give null.
QJsonValue decimalInteger(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? QJsonValue(value) : QJsonValue();
}

QJsonArray array(const QStringList& values) {
    QJsonArray out;
    for (const QString& v : values) out.append(v);
    return out;
}

}  // namespace

// The separator takes white space only after a comma: "Ann , Bob,,Cy" gives "Ann ", "Bob" and
// "Cy".
QStringList splitAuthors(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return {};
    static const QRegularExpression separator(QStringLiteral(",\\s*"));
    QStringList parts = text->split(separator);
    parts.removeAll(QString());
    return parts;
}

QString normaliseStatus(const std::optional<QString>& status) {
    if (!status) return QStringLiteral("to_read");
    // Any other stored value is kept, so saving an untouched form writes the book's status back.
    return *status == QLatin1String("wanted") ? QStringLiteral("wanting") : *status;
}

QString priceText(const std::optional<double>& price) {
    if (!price) return {};
    QString text = QString::number(*price, 'g', QLocale::FloatingPointShortest);
    // A text with an exponent, inf or nan stays as it is, since ".0" behind it would not make a
    // number.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1String("inf")) &&
        !text.contains(QLatin1String("nan")))
        text += QStringLiteral(".0");
    return text;
}

QString isoDay(const std::optional<QDateTime>& date) {
    if (!date || !date->isValid()) return {};
    // A local time keeps its own day; any other is read as its UTC day.
    const QDate day = date->timeSpec() == Qt::LocalTime ? date->date() : date->toUTC().date();
    return day.toString(Qt::ISODate);
}

// The result carries no zone, so isoDay() reads it back as local time and finds the same day. An
// impossible day such as 2024-02-30 gives null.
QJsonValue localMidnight(const QString& isoDayText) {
    const QDate day = QDate::fromString(isoDayText.trimmed(), Qt::ISODate);
    if (!day.isValid()) return QJsonValue();
    return day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:00.000");
}

// The price is parsed first, so a bad one throws before any entry is built. Empty subjects are
// sent as null, empty digital formats as an empty array.
Entries buildUpdateEntries(const UpdateForm& f) {
    const std::optional<double> price = book_form::parsePrice(f.price);
    Entries e;
    e.append({QStringLiteral("title"), f.title});
    e.append({QStringLiteral("publisher"), f.publisher});
    e.append({QStringLiteral("publication_year"), decimalInteger(f.year)});
    e.append({QStringLiteral("isbn"), IsbnValidator::clean(f.isbn)});
    e.append({QStringLiteral("summary"), f.summary});
    e.append({QStringLiteral("page_count"), decimalInteger(f.pageCount)});
    e.append({QStringLiteral("reading_status"), f.readingStatus});
    e.append({QStringLiteral("cover_url"), f.coverUrl ? QJsonValue(*f.coverUrl) : QJsonValue()});
    e.append({QStringLiteral("author"), f.authors.join(QStringLiteral(", "))});
    e.append({QStringLiteral("started_reading_at"), localMidnight(f.startedDate)});
    e.append({QStringLiteral("finished_reading_at"), localMidnight(f.finishedDate)});
    e.append({QStringLiteral("subjects"), f.subjects.isEmpty() ? QJsonValue() : QJsonValue(array(f.subjects))});
    e.append({QStringLiteral("owned"), f.owned});
    e.append({QStringLiteral("private"), f.isPrivate});
    e.append({QStringLiteral("price"), price ? QJsonValue(*price) : QJsonValue()});
    e.append({QStringLiteral("digital_formats"), array(f.digitalFormats)});
    return e;
}

QJsonObject toObject(const Entries& entries) {
    QJsonObject out;
    for (const auto& [key, value] : entries) out.insert(key, value);
    return out;
}

// With ownership unchanged, "available" to "lost" counts only for an owned book whose copy id is
// known.
bool copiesNeedAlignment(bool storedOwned, bool owned, const std::optional<QString>& copyId,
                         const QString& loadedCopyStatus, const QString& copyStatus) {
    if (storedOwned != owned) return true;
    return owned && copyId.has_value() && loadedCopyStatus != copyStatus;
}

bool unowningBlocked(const QList<Copy>& copies) {
    return std::any_of(copies.begin(), copies.end(), [](const Copy& c) {
        return c.status() == QLatin1String("loaned") || c.status() == QLatin1String("borrowed");
    });
}

}  // namespace edit_book_rules
