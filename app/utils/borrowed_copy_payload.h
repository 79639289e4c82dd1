#pragma once

// The copy record that stores a book borrowed from someone who is not a connected library.

#include <optional>

#include <QJsonObject>
#include <QString>

namespace borrowed_copy_payload {

// A "borrowed" copy of `bookId` lent by `lenderName`, acquired on `acquisitionDate`
// (YYYY-MM-DD); "borrow_due_date" only when a due date is given.
QJsonObject contactLoanCopyPayload(const QString& acquisitionDate, const QString& bookId, const QString& lenderName,
                                   const std::optional<QString>& borrowDueDate = std::nullopt);

}  // namespace borrowed_copy_payload
