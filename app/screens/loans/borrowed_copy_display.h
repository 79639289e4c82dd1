#pragma once

// Who lent a borrowed copy and until when, for display. Older copies carry both only in their
// notes ("Borrowed from: Anna jusqu'au 12/05"), so the notes are read when the fields are empty.

#include <QJsonObject>
#include <QString>

struct BorrowedCopy;

namespace borrowed_copy_display {

struct BorrowedCopyDisplay {
    // Empty when unknown.
    QString lenderDisplayName;
    QString borrowDueDate;

    // Reads "lender_display_name", "borrow_due_date" and "notes"; a value that is not text
    // counts as empty.
    static BorrowedCopyDisplay fromBookMap(const QJsonObject& map);
    static BorrowedCopyDisplay fromCopy(const BorrowedCopy& copy);
    static BorrowedCopyDisplay fromTexts(const QString& lender, const QString& dueDate, const QString& notes);

    bool operator==(const BorrowedCopyDisplay&) const = default;
};

}  // namespace borrowed_copy_display
