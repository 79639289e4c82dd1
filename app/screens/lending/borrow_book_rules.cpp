/*
 * Cleans a typed ISBN for the lookup and turns the form's texts and an optional lookup result into
 * the fields of a new book. The functions hold no state. Absent values are written as JSON null,
 * so the map has the same keys whatever was found.
 */
#include "screens/lending/borrow_book_rules.h"

#include <QStringList>

namespace borrow_book_rules {

// Other characters are dropped, so "978-0-306-40615-7" gives "9780306406157" and "0-8044-2957-x"
// gives "080442957X". Digits of other scripts are dropped too, since isDigit alone would accept
// them.
std::optional<QString> lookupIsbn(const QString& typed) {
    QString out;
    for (const QChar c : typed) {
        if (c.isDigit() && c.unicode() < 128) out.append(c);
        else if (c == QLatin1Char('X') || c == QLatin1Char('x')) out.append(QLatin1Char('X'));
    }
    if (out.size() != 10 && out.size() != 13) return std::nullopt;
    return out;
}

namespace {

QJsonValue lookupValue(const std::optional<BookMetadata>& lookup, std::optional<QString> BookMetadata::*field) {
    if (!lookup || !((*lookup).*field)) return QJsonValue::Null;
    return *((*lookup).*field);
}

// A numeric year becomes a number and any other text is kept as it is: "1998" gives 1998, "c1998"
// stays a string.
QJsonValue lookupYear(const std::optional<BookMetadata>& lookup) {
    if (!lookup || !lookup->publicationYear) return QJsonValue::Null;
    bool ok = false;
    const int year = lookup->publicationYear->toInt(&ok);
    return ok ? QJsonValue(year) : QJsonValue(*lookup->publicationYear);
}

}  // namespace

QJsonObject newBookMap(const QString& title, const QString& author, const QString& isbn,
                       const std::optional<BookMetadata>& lookup) {
    const QString trimmedIsbn = isbn.trimmed();
    // The typed title and author win over those of the lookup, which supplies only the cover,
    // publisher and year.
    return QJsonObject{{QStringLiteral("title"), title},
                       {QStringLiteral("author"), author.isEmpty() ? QJsonValue() : QJsonValue(author)},
                       {QStringLiteral("isbn"), trimmedIsbn.isEmpty() ? QJsonValue() : QJsonValue(trimmedIsbn)},
                       {QStringLiteral("cover_url"), lookupValue(lookup, &BookMetadata::coverUrl)},
                       {QStringLiteral("publisher"), lookupValue(lookup, &BookMetadata::publisher)},
                       {QStringLiteral("publication_year"), lookupYear(lookup)},
                       {QStringLiteral("owned"), false}};
}

BookChanges newBook(const QString& title, const QString& author, const QString& isbn,
                    const std::optional<BookMetadata>& lookup) {
    return BookChanges::fromFormMap(newBookMap(title, author, isbn, lookup));
}

QString publisherLine(const BookMetadata& lookup) {
    QStringList parts;
    if (lookup.publisher && !lookup.publisher->isEmpty()) parts << *lookup.publisher;
    if (lookup.publicationYear && !lookup.publicationYear->isEmpty()) parts << *lookup.publicationYear;
    return parts.join(QStringLiteral(" - "));
}

}  // namespace borrow_book_rules
