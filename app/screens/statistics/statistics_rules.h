#pragma once

// What the statistics views show, derived from the core's figures: pure functions over
// LibraryStatistics, a day and a locale, so every bucket, label, threshold and rounding is
// checked without widgets.

#include <optional>

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include "models/library_statistics.h"
#include "utils/translation_lookup.h"

namespace statistics_rules {

// ---- Layout of the cards
inline const QStringList kSummaryIds{"total_books", "read_books", "borrowed_books", "unique_authors", "completion",
                                     "oldest_book"};
inline const QStringList kInsightIds{"avg_reading_time", "total_pages", "books_finished_year", "days_since_last"};

struct CardLayout {
    QStringList order;
    QStringList hidden;
};
// The stored order and hidden texts (absent: keep `current`). An order that is no JSON array of
// texts applies neither; a hidden list that is none applies the order and hides nothing.
CardLayout readLayout(const std::optional<QString>& storedOrder, const std::optional<QString>& storedHidden,
                      const QStringList& known, const CardLayout& current);
// A drop from `from` at the gap `to` (counted before the move).
void moveCard(QStringList& order, int from, int to);
int summaryColumns(int width);
int insightColumns(int width);

// ---- Summary cards
struct SummaryValue {
    QString id;
    QString labelKey;
    QString value;
    QString icon;
};
QList<SummaryValue> summaryValues(const LibraryStatistics& s, bool canBorrowBooks, bool page = false);
// Halves up; 0 when `whole` is 0.
qint64 percentOf(qint64 part, qint64 whole);

// ---- Monthly progress
struct MonthBucket {
    QDate month;
    QString label;
    qint64 count = 0;
};
QList<MonthBucket> monthlyBuckets(const QList<StatCount>& finishedByMonth, QDate today, const QLocale& locale);
qint64 bucketsTotal(const QList<MonthBucket>& buckets);
// The first bucket with the most books; -1 without any.
int bestBucket(const QList<MonthBucket>& buckets);
int labelInterval(qint64 maximum);
int monthLabelStep(int chartWidth);
QString monthlyAccessibleText(const QString& title, const QList<MonthBucket>& buckets);
qint64 finishedInYear(const QList<StatCount>& finishedByMonth, int year);

// ---- Insights and records
// Mean reading days, halves up, when the mean is above 0.
std::optional<qint64> averageReadingDays(qint64 timedCount, qint64 daysSum);
// Whole days from the latest finish to now, by the local calendar: across a change of the
// clocks a day is still a day.
std::optional<qint64> daysSince(const std::optional<QString>& latestFinish, const QDateTime& now);
// Consecutive covered days ending today (0 when today is not covered), at most 365.
int readingStreak(const QList<ReadingSpan>& spans, QDate today);
// The calendar date a stored date-time reads.
std::optional<QDate> storedDay(const QString& stored);

// ---- Reading status ring
struct StatusSlice {
    QString status;
    qint64 count = 0;
    double share = 0;       // percent
    qint64 roundedShare = 0;
    bool showsText = false;  // share of 8 % or more
    QColor colour;
};
QList<StatusSlice> statusSlices(const LibraryStatistics& s);
QColor statusColour(const QString& status);
QString legendText(const QString& label, qint64 count, qint64 percent);

// ---- Top authors and the timeline
QColor rankColour(int rank, const QColor& primary);
double barFraction(qint64 count, qint64 maxCount);
struct DecadeCount {
    int decade = 0;
    qint64 count = 0;
};
QList<DecadeCount> decades(const QList<StatYearCount>& years);
QString decadesAccessibleText(const QString& title, const QList<DecadeCount>& list);
QString countsAccessibleText(const QString& title, const QList<std::pair<QString, qint64>>& items);

// ---- Rating by group
struct RatingGroup {
    QString name;
    double average = 0;
    qint64 ratedCount = 0;
};
QList<RatingGroup> ratingGroups(const QList<RatingTally>& tallies, const TranslateFn& translate);
QList<RatingGroup> sortedByAverage(QList<RatingGroup> groups);
enum class StarKind { Full, Half, Empty };
QList<StarKind> starKinds(double stars);
double starsOf(double average);
QString formatRating(const QString& localeTag, double stars);

// ---- Loans
struct LoanFigures {
    qint64 total = 0;
    qint64 active = 0;
    std::optional<double> returnRate;
    std::optional<double> avgDuration;
};
LoanFigures loanFigures(const LibraryStatistics& s);

// ---- Collections
double completion(const CollectionFigures& c);
bool isComplete(const CollectionFigures& c);
// Percent, with collections without books in the divisor.
double averageCompletion(const QList<CollectionFigures>& list);
qint64 completedCount(const QList<CollectionFigures>& list);
QList<CollectionFigures> sortedByCompletion(QList<CollectionFigures> list);
QList<CollectionFigures> largestCollections(QList<CollectionFigures> list, int count);
// "%1" the average completion, "%2" the read share of the owned books, both whole percents.
QString collectionSummary(const QString& pattern, const QList<CollectionFigures>& list);
QString oneDecimalPercent(double percent);

// ---- Operation log and sales
enum class Health { Ok, Warning, Error };
Health operationLogHealth(const OperationLogFigures& log);
// The currency's symbol for an ISO code ("EUR" gives "€"); "€" when there is none.
QString currencySymbol(const QString& isoCode);
QString formatMoney(double amount, const QString& localeTag, const QString& symbol);

// ---- Yearly goal
struct GoalFigures {
    double fraction = 0;
    bool reached = false;
    int percent = 0;
    int remaining = 0;
};
GoalFigures goalFigures(int goal, int progress);
// Empty when nothing remains.
QString remainingText(int goal, int progress, const TranslateFn& translate);

}  // namespace statistics_rules
