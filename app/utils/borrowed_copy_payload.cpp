/*
 * Builds the JSON record for a book lent by a contact: status, source and temporary flag are
 * fixed, and the other values go in as given, without a check.
 */
#include "utils/borrowed_copy_payload.h"

namespace borrowed_copy_payload {

QJsonObject contactLoanCopyPayload(const QString& acquisitionDate, const QString& bookId, const QString& lenderName,
                                   const std::optional<QString>& borrowDueDate) {
    QJsonObject payload{{QStringLiteral("book_id"), bookId},
                        {QStringLiteral("status"), QStringLiteral("borrowed")},
                        {QStringLiteral("is_temporary"), false},
                        {QStringLiteral("borrow_source"), QStringLiteral("contact")},
                        {QStringLiteral("lender_display_name"), lenderName},
                        {QStringLiteral("acquisition_date"), acquisitionDate}};
    // Without a due date the key is left out entirely rather than written as null.
    if (borrowDueDate) payload.insert(QStringLiteral("borrow_due_date"), *borrowDueDate);
    return payload;
}

}  // namespace borrowed_copy_payload
