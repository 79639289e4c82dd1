/*
 * Counts a list of loans in one pass and writes the rate and the average as short texts. A figure
 * that cannot be computed stays without a value, and the formatters show it as "-".
 */
#include "screens/loans/loan_statistics.h"

#include <cmath>
#include <cstdlib>

#include <QDateTime>

#include "models/loan.h"

namespace loan_statistics {

namespace {

// An ISO 8601 date (local midnight) or date-time (in its own zone when it names one).
std::optional<QDateTime> statisticsMoment(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    // Ten characters are read as a bare day; one that does not exist, such as "2024-02-30", gives
    // no moment.
    if (t.size() == 10) {
        const QDate d = QDate::fromString(t, Qt::ISODate);
        if (d.isValid()) return QDateTime(d, QTime(0, 0));
        return std::nullopt;
    }
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid()) dt = QDateTime::fromString(t, Qt::ISODate);
    if (!dt.isValid()) return std::nullopt;
    return dt;
}

}  // namespace

LoanStatistics LoanStatistics::fromLoans(const QList<Loan>& loans) {
    LoanStatistics s;
    s.total = int(loans.size());
    int returned = 0;
    qint64 minutes = 0;
    int timed = 0;
    for (const Loan& loan : loans) {
        if (!loan.returnDate()) continue;
        ++returned;
        const auto from = statisticsMoment(loan.loanDate());
        const auto to = statisticsMoment(*loan.returnDate());
        // A loan with an unreadable date still counts as returned but stays out of the average.
        if (!from || !to) continue;
        // Whole minutes, cut towards zero, then their size.
        minutes += std::llabs(from->secsTo(*to) / 60);
        ++timed;
    }
    s.active = s.total - returned;
    if (s.total > 0 && returned > 0) s.returnRate = double(returned) / double(s.total) * 100.0;
    // 1440 minutes make a day: loans of 10080 and 30240 minutes average 20160, which is 14 days.
    if (timed > 0) s.avgDuration = double(minutes) / double(timed) / 1440.0;
    return s;
}

QString formatReturnRate(std::optional<double> rate) {
    if (!rate) return QStringLiteral("-");
    return QStringLiteral("%1 %").arg(qint64(std::llround(*rate)));
}

QString formatAvgDuration(std::optional<double> days, const QString& underOneDay) {
    if (!days) return QStringLiteral("-");
    if (*days < 1) return underOneDay;
    // Rounded to the nearest day: 1.4 gives "1 j" and 1.5 gives "2 j".
    return QStringLiteral("%1 j").arg(qint64(std::llround(*days)));
}

}  // namespace loan_statistics
