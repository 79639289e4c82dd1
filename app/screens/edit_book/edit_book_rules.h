#pragma once

// The pure rules of the edit-book form: how a stored book fills the form, how the form becomes
// the update the save sends, and when the save has to touch the book's copies.

#include <optional>
#include <utility>

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

class Copy;

namespace edit_book_rules {

// The author text split at each comma and the white space after it; empty parts dropped.
QStringList splitAuthors(const std::optional<QString>& text);

// The reading status the form opens with, in every setup: a missing status becomes "to_read",
// "wanted" becomes "wanting", anything else (the empty text included) stays as stored. The copy
// statuses of inventory setups belong to the copies, never to this field.
QString normaliseStatus(const std::optional<QString>& status);

// A price as decimal text with at least one decimal (12 → "12.0"); "" without a price.
QString priceText(const std::optional<double>& price);
// The calendar day of a stored date as YYYY-MM-DD, in the zone it was written in; "".
QString isoDay(const std::optional<QDateTime>& date);
// YYYY-MM-DD → that day at local midnight, "YYYY-MM-DDT00:00:00.000"; null for anything else.
QJsonValue localMidnight(const QString& isoDayText);

struct UpdateForm {
    QString title, publisher, year, isbn, summary, pageCount, readingStatus, price;
    std::optional<QString> coverUrl;
    QStringList authors;
    QString startedDate, finishedDate;  // YYYY-MM-DD or ""
    QStringList subjects, digitalFormats;
    bool owned = true;
    bool isPrivate = false;

    bool operator==(const UpdateForm& other) const = default;
};

using Entries = QList<std::pair<QString, QJsonValue>>;
// The update in the order the save sends it; every key present. Fails with
// std::invalid_argument for a price that is not a number.
Entries buildUpdateEntries(const UpdateForm& form);
QJsonObject toObject(const Entries& entries);

// Whether a save has to bring the copies in line: only when the owned flag or the first copy's
// availability changed since the form was filled.
bool copiesNeedAlignment(bool storedOwned, bool owned, const std::optional<QString>& copyId,
                         const QString& loadedCopyStatus, const QString& copyStatus);
// A lent or borrowed copy keeps the book owned: its loan would be left without a copy.
bool unowningBlocked(const QList<Copy>& copies);

}  // namespace edit_book_rules
