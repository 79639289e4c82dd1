/*
 * Builds the lender and due date shown for a borrowed copy, from a JSON map or a BorrowedCopy;
 * both routes end in fromTexts, where a filled field wins and the notes only fill in an empty one.
 */
#include "screens/loans/borrowed_copy_display.h"

#include <QRegularExpression>

#include "backends/lending_backend.h"

namespace borrowed_copy_display {

namespace {

QString borrowedMapText(const QJsonObject& map, const char* key) {
    const QJsonValue v = map.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

}  // namespace

BorrowedCopyDisplay BorrowedCopyDisplay::fromBookMap(const QJsonObject& map) {
    return fromTexts(borrowedMapText(map, "lender_display_name"), borrowedMapText(map, "borrow_due_date"),
                     borrowedMapText(map, "notes"));
}

BorrowedCopyDisplay BorrowedCopyDisplay::fromCopy(const BorrowedCopy& copy) {
    return fromTexts(copy.lenderDisplayName.value_or(QString()), copy.borrowDueDate.value_or(QString()),
                     copy.notes.value_or(QString()));
}

BorrowedCopyDisplay BorrowedCopyDisplay::fromTexts(const QString& lender, const QString& dueDate, const QString& notes) {
    BorrowedCopyDisplay display{lender, dueDate};
    if (notes.isEmpty()) return display;
    // Case-sensitive, one line: the dot stops at a line break.
    static const QRegularExpression lead(
        QStringLiteral("(?:Emprunté de|Borrowed from|Emprunté à)[:\\s]*(.+?)(?:\\s+jusqu|$)"));
    // Takes the first run of non-space characters after the words: "Borrowed from: Anna jusqu'au
    // 12/05 (shelf 2)" gives "12/05", while the lead pattern stops before "jusqu" and gives
    // "Anna".
    static const QRegularExpression until(QStringLiteral("jusqu'au\\s+(\\S+)"));
    // Each field falls back on its own, so a stored lender stays even when the date has to come
    // from the notes. Without a match the field remains empty.
    if (display.lenderDisplayName.isEmpty()) {
        const QRegularExpressionMatch m = lead.match(notes);
        if (m.hasMatch()) display.lenderDisplayName = m.captured(1).trimmed();
    }
    if (display.borrowDueDate.isEmpty()) {
        const QRegularExpressionMatch m = until.match(notes);
        if (m.hasMatch()) display.borrowDueDate = m.captured(1).trimmed();
    }
    return display;
}

}  // namespace borrowed_copy_display
