#pragma once

// The figures of the loans given: how many, how many are still out, what share came back and how
// long a loan lasted on average. A pure computation over the loan list.

#include <optional>

#include <QList>
#include <QString>

class Loan;

namespace loan_statistics {

struct LoanStatistics {
    int total = 0;
    // Loans without a return date, whatever their status says.
    int active = 0;
    // Percent of loans with a return date; none when no loan came back.
    std::optional<double> returnRate;
    // Mean days from loan to return over the returned loans whose two dates parse.
    std::optional<double> avgDuration;

    static LoanStatistics fromLoans(const QList<Loan>& loans);
};

// "-" for none, else "67 %".
QString formatReturnRate(std::optional<double> rate);
// "-" for none, `underOneDay` below 1, else "14 j".
QString formatAvgDuration(std::optional<double> days, const QString& underOneDay);

}  // namespace loan_statistics
