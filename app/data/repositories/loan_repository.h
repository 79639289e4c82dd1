#pragma once

// Loans to contacts, and the copies this library borrowed from others.

#include <optional>

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

class Copy;
class Loan;
class QJsonObject;

class LoanRepository {
public:
    virtual ~LoanRepository() = default;

    // Empty for a refused or malformed answer.
    virtual QCoro::Task<QList<Loan>> getLoans(std::optional<QString> status = std::nullopt) = 0;
    virtual QCoro::Task<> returnLoan(QString id) = 0;
    // `loanData`: copy_id, contact_id, library_id, loan_date, due_date, notes.
    virtual QCoro::Task<Loan> createLoan(QJsonObject loanData) = 0;
    // Empty for a refused or malformed answer.
    virtual QCoro::Task<QList<Copy>> getBorrowedCopies() = 0;
};
