/*
 * Fetches the whole set of library statistics with one core call and copies it into the Qt model.
 * The conversion starts after the await has finished and works on a local record, so the figures
 * all come from the same answer. A failure is logged and rethrown, so no half-filled statistics
 * are returned.
 */
#include "core_bridge/api/statistics_api.h"
#include "ffi_failure_rules.h"
#include "ffi_service.h"
#include "models/library_statistics.h"
#include "utils/core_text.h"

namespace ffi_service_statistics {

QString text(const std::string& s) { return QString::fromStdString(s); }

// Keeps the core's order, which the top lists rely on: nothing is sorted again here.
QList<StatCount> counts(const std::vector<corewire::CoreStatCount>& list) {
    QList<StatCount> out;
    out.reserve(static_cast<qsizetype>(list.size()));
    for (const auto& c : list) out.append({text(c.key), c.count});
    return out;
}

StatBook book(const corewire::CoreStatBook& b) { return {text(b.id), text(b.title), coreText(b.author)}; }

// Passes on the sum and the number of ratings, not an average. Whoever divides them has to handle
// a ratedCount of 0.
QList<RatingTally> tallies(const std::vector<corewire::CoreRatingTally>& list) {
    QList<RatingTally> out;
    for (const auto& t : list) out.append({text(t.id), text(t.name), text(t.source), t.size, t.ratedCount, t.ratingSum});
    return out;
}

// Copies field by field, so a new figure in the core's record stays invisible until it gets a line
// here.
LibraryStatistics fromCore(const corewire::CoreLibraryStatistics& c) {
    LibraryStatistics s;
    s.bookCount = c.bookCount;
    s.physicalCount = c.physicalCount;
    s.physicalReadCount = c.physicalReadCount;
    s.physicalAuthorCount = c.physicalAuthorCount;
    s.borrowedCount = c.borrowedCount;
    for (const auto& b : c.firstBorrowed) s.firstBorrowed.append(book(b));
    s.statusCounts = counts(c.statusCounts);
    s.topAuthors = counts(c.topAuthors);
    for (const auto& y : c.years) s.years.append({y.year, y.count, y.physicalCount});
    s.finishedByMonth = counts(c.finishedByMonth);
    s.pagesRead = c.pagesRead;
    s.timedCount = c.timedCount;
    s.timedDaysSum = c.timedDaysSum;
    // The fastest book is set only when the core names one; otherwise the model's own initial
    // value remains.
    if (c.fastest) s.fastest = book(*c.fastest);
    s.fastestDays = c.fastestDays;
    s.latestFinish = coreText(c.latestFinish);
    for (const auto& r : c.readingSpans) s.readingSpans.append({text(r.startDay), coreText(r.endDay)});
    s.loanCount = c.loanCount;
    s.activeLoanCount = c.activeLoanCount;
    s.returnedLoanCount = c.returnedLoanCount;
    s.timedLoanCount = c.timedLoanCount;
    s.timedLoanMinutes = c.timedLoanMinutes;
    s.topBorrowers = counts(c.topBorrowers);
    s.topLentTitles = counts(c.topLentTitles);
    s.shelfCount = c.shelfCount;
    s.shelfPlacements = c.shelfPlacements;
    s.topShelves = counts(c.topShelves);
    s.shelfRatings = tallies(c.shelfRatings);
    s.collectionRatings = tallies(c.collectionRatings);
    for (const auto& f : c.collections)
        s.collections.append({text(f.id), text(f.name), coreText(f.description), text(f.source), f.totalBooks,
                              f.ownedBooks, f.readBooks});
    s.sales.salesCount = c.salesCount;
    s.sales.totalRevenue = c.salesRevenue;
    // The average is the one figure calculated here: 4 sales for 50.0 in total give 12.5. Without
    // sales the division would be 0 by 0, so the result is set to 0.0.
    s.sales.averagePrice = c.salesCount > 0 ? c.salesRevenue / static_cast<double>(c.salesCount) : 0.0;
    // Filled by position, so the order must match the model's fields. The last one, the entity
    // types, starts empty and is filled by the loop below.
    s.operationLog = {c.operationLog.total, c.operationLog.today, c.operationLog.pending, c.operationLog.failed, {}};
    for (const auto& t : c.operationLogEntityTypes) s.operationLog.entityTypes.append(text(t));
    return s;
}

}  // namespace ffi_service_statistics

// The day and both list limits come from the caller and reach the core unchanged.
QCoro::Task<LibraryStatistics> FfiService::getLibraryStatistics(QString today, int authorLimit, int listLimit) {
    const auto record = co_await ffi_rules::rethrow(
        "getLibraryStatistics", [&] { return core_api::getLibraryStatistics(today, authorLimit, listLimit); });
    co_return ffi_service_statistics::fromCore(record);
}
