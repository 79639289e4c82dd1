/*
 * Implements lending over the lending backend. The two list calls answer any exception with an
 * empty list, while returning and creating a loan keep the exception and let
 * lending_failure::raise reword it. A new loan is read from the caller's JSON map, sent, and then
 * rebuilt locally from what was sent plus the id received.
 */
#include "loan_repository_impl.h"

#include <QJsonObject>

#include "backends/lending_backend.h"
#include "lending_failure.h"
#include "models/book.h"
#include "models/copy.h"
#include "models/loan.h"

namespace {

// Keeps "no notes" apart from a text: a missing key and a JSON null both give an empty optional.
std::optional<QString> loanTextOrNone(const QJsonValue& v) {
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    return Book::jsonText(v);
}

}  // namespace

QCoro::Task<QList<Loan>> LoanRepositoryImpl::getLoans(std::optional<QString> status) {
    try {
        co_return co_await _backend.getLoans(status);
    } catch (...) {
        co_return QList<Loan>();
    }
}

QCoro::Task<> LoanRepositoryImpl::returnLoan(QString id) {
    std::exception_ptr failure;
    try {
        co_await _backend.returnLoan(id);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    lending_failure::raise("Failed to return loan", failure);
}

QCoro::Task<Loan> LoanRepositoryImpl::createLoan(QJsonObject loanData) {
    const QJsonValue libraryId = loanData.value(QStringLiteral("library_id"));
    // A missing or null library_id becomes 0. The dates are taken only from JSON strings; toString
    // gives an empty text for anything else.
    NewLoan loan{.copyId = Book::jsonText(loanData.value(QStringLiteral("copy_id"))),
                 .contactId = Book::jsonText(loanData.value(QStringLiteral("contact_id"))),
                 .libraryId = libraryId.isUndefined() || libraryId.isNull() ? 0 : libraryId.toInt(),
                 .loanDate = loanData.value(QStringLiteral("loan_date")).toString(),
                 .dueDate = loanData.value(QStringLiteral("due_date")).toString(),
                 .notes = loanTextOrNone(loanData.value(QStringLiteral("notes")))};
    std::exception_ptr failure;
    try {
        // The loan is passed without a move because its fields are read again below.
        const QString id = co_await _backend.createLoan(loan);
        // The backend answers with the id alone, so the names stay blank and the status is set to
        // "active" here. An empty id is stored as no id.
        co_return Loan({
            .id = id.isEmpty() ? std::nullopt : std::optional<QString>(id),
            .copyId = loan.copyId,
            .contactId = loan.contactId,
            .libraryId = loan.libraryId,
            .loanDate = loan.loanDate,
            .dueDate = loan.dueDate,
            .returnDate = std::nullopt,
            .status = QStringLiteral("active"),
            .notes = loan.notes,
            .contactName = QString(),
            .bookTitle = QString(),
        });
    } catch (...) {
        failure = std::current_exception();
    }
    lending_failure::raise("Failed to create loan", failure);
}

QCoro::Task<QList<Copy>> LoanRepositoryImpl::getBorrowedCopies() {
    try {
        co_return co_await _backend.getBorrowedCopies();
    } catch (...) {
        co_return QList<Copy>();
    }
}
