#pragma once

// The figures of the statistics views as the core computes them over the whole library: counts,
// sums and short lists, from which the statistics screens derive their cards and charts.

#include <cstdint>
#include <optional>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

struct StatCount {
    QString key;
    qint64 count = 0;
    bool operator==(const StatCount&) const = default;
};

struct StatYearCount {
    int year = 0;
    qint64 count = 0;
    // Books of the physical library (owned, borrowed or lent).
    qint64 physicalCount = 0;
    bool operator==(const StatYearCount&) const = default;
};

struct StatBook {
    QString id;
    QString title;
    std::optional<QString> author;
    bool operator==(const StatBook&) const = default;
};

// Calendar days "YYYY-MM-DD" of a reading; no end day while it runs.
struct ReadingSpan {
    QString startDay;
    std::optional<QString> endDay;
    bool operator==(const ReadingSpan&) const = default;
};

// The rated books of a shelf or a collection.
struct RatingTally {
    QString id;
    QString name;
    QString source;
    qint64 size = 0;
    qint64 ratedCount = 0;
    qint64 ratingSum = 0;
    bool operator==(const RatingTally&) const = default;
};

struct CollectionFigures {
    QString id;
    QString name;
    std::optional<QString> description;
    QString source;
    qint64 totalBooks = 0;
    qint64 ownedBooks = 0;
    qint64 readBooks = 0;
    bool operator==(const CollectionFigures&) const = default;
};

struct OperationLogFigures {
    quint64 total = 0;
    quint64 today = 0;
    quint64 pending = 0;
    quint64 failed = 0;
    QStringList entityTypes;
    bool operator==(const OperationLogFigures&) const = default;
};

struct SalesFigures {
    qint64 salesCount = 0;
    double totalRevenue = 0;
    double averagePrice = 0;
    bool operator==(const SalesFigures&) const = default;
};

struct LibraryStatistics {
    qint64 bookCount = 0;
    qint64 physicalCount = 0;
    qint64 physicalReadCount = 0;
    qint64 physicalAuthorCount = 0;
    qint64 borrowedCount = 0;
    QList<StatBook> firstBorrowed;
    QList<StatCount> statusCounts;
    QList<StatCount> topAuthors;
    QList<StatYearCount> years;
    // Keys "YYYY-MM", oldest first.
    QList<StatCount> finishedByMonth;
    qint64 pagesRead = 0;
    qint64 timedCount = 0;
    qint64 timedDaysSum = 0;
    std::optional<StatBook> fastest;
    qint64 fastestDays = 0;
    std::optional<QString> latestFinish;
    QList<ReadingSpan> readingSpans;
    qint64 loanCount = 0;
    qint64 activeLoanCount = 0;
    qint64 returnedLoanCount = 0;
    qint64 timedLoanCount = 0;
    qint64 timedLoanMinutes = 0;
    QList<StatCount> topBorrowers;
    QList<StatCount> topLentTitles;
    qint64 shelfCount = 0;
    qint64 shelfPlacements = 0;
    QList<StatCount> topShelves;
    QList<RatingTally> shelfRatings;
    QList<RatingTally> collectionRatings;
    QList<CollectionFigures> collections;
    SalesFigures sales;
    OperationLogFigures operationLog;

    bool operator==(const LibraryStatistics&) const = default;

    // The core server's reply; the sales count under "total_sales", else "sales_count".
    static LibraryStatistics fromJson(const QJsonObject& json);
    // A sales reply of either shape.
    static SalesFigures salesFromJson(const QJsonObject& json);
};
