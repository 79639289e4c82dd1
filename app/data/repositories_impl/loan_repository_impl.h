/*
 * Declares the loan repository over a lending backend that it refers to and that must outlive it.
 */
#pragma once

#include "data/repositories/loan_repository.h"

class LendingBackend;

class LoanRepositoryImpl final : public LoanRepository {
public:
    explicit LoanRepositoryImpl(LendingBackend& backend) : _backend(backend) {}

    /* The default must match the interface's, as calls choose it by static type. */
    QCoro::Task<QList<Loan>> getLoans(std::optional<QString> status = std::nullopt) override;
    QCoro::Task<> returnLoan(QString id) override;
    QCoro::Task<Loan> createLoan(QJsonObject loanData) override;
    QCoro::Task<QList<Copy>> getBorrowedCopies() override;

private:
    LendingBackend& _backend;
};
