#include "screens/lending/borrow_book_rules.h"

#include <QJsonArray>
#include <QStringList>

namespace borrow_book_rules {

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

QJsonValue lookupValue(const std::optional<QJsonObject>& lookup, const char* key) {
    if (!lookup) return QJsonValue::Null;
    const QJsonValue v = lookup->value(QLatin1String(key));
    return v.isUndefined() ? QJsonValue(QJsonValue::Null) : v;
}

}  // namespace

QJsonObject newBookMap(const QString& title, const QString& author, const QString& isbn,
                       const std::optional<QJsonObject>& lookup) {
    const QString trimmedIsbn = isbn.trimmed();
    return QJsonObject{{QStringLiteral("title"), title},
                       {QStringLiteral("author"), author.isEmpty() ? QJsonValue() : QJsonValue(author)},
                       {QStringLiteral("isbn"), trimmedIsbn.isEmpty() ? QJsonValue() : QJsonValue(trimmedIsbn)},
                       {QStringLiteral("cover_url"), lookupValue(lookup, "cover_url")},
                       {QStringLiteral("publisher"), lookupValue(lookup, "publisher")},
                       {QStringLiteral("publication_year"), lookupValue(lookup, "year")},
                       {QStringLiteral("owned"), false}};
}

BookChanges newBook(const QString& title, const QString& author, const QString& isbn,
                    const std::optional<QJsonObject>& lookup) {
    return BookChanges::fromFormMap(newBookMap(title, author, isbn, lookup));
}

QString authorText(const QJsonValue& author) {
    if (author.isString()) return author.toString();
    if (author.isArray()) {
        QStringList names;
        for (const QJsonValue& a : author.toArray()) {
            const QString name = a.isObject() ? a.toObject().value(QStringLiteral("name")).toString() : a.toString();
            if (!name.isEmpty()) names << name;
        }
        return names.join(QStringLiteral(", "));
    }
    if (author.isDouble()) return QString::number(author.toDouble());
    return QString();
}

QString publisherLine(const QJsonObject& lookup) {
    QStringList parts;
    const QJsonValue publisher = lookup.value(QStringLiteral("publisher"));
    if (publisher.isString() && !publisher.toString().isEmpty()) parts << publisher.toString();
    const QJsonValue year = lookup.value(QStringLiteral("year"));
    if (year.isDouble()) parts << QString::number(year.toInt());
    else if (year.isString() && !year.toString().isEmpty()) parts << year.toString();
    return parts.join(QStringLiteral(" - "));
}

}  // namespace borrow_book_rules
