#pragma once

// The figures of the statistics views, computed by the core over the whole library in a few
// queries: counts and sums that the application turns into cards, charts and lists.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../record_fields.h"
#include "core_notification.h"

namespace corewire {

class WireReader;
class WireWriter;

// A text with a number of books (or loans): a status, an author, a month "YYYY-MM", a name.
struct CoreStatCount {
    std::string key;
    int64_t count = 0;

    bool operator==(const CoreStatCount&) const = default;
};

// Books per publication year: all of them, and those of the physical library (owned, borrowed
// or lent).
struct CoreYearCount {
    int32_t year = 0;
    int64_t count = 0;
    int64_t physicalCount = 0;

    bool operator==(const CoreYearCount&) const = default;
};

struct CoreStatBook {
    std::string id;
    std::string title;
    std::optional<std::string> author;

    bool operator==(const CoreStatBook&) const = default;
};

// The reading of one book, as calendar days "YYYY-MM-DD" read from the stored values; no end
// day when the book is still being read.
struct CoreReadingSpan {
    std::string startDay;
    std::optional<std::string> endDay;

    bool operator==(const CoreReadingSpan&) const = default;
};

// The rated books of a shelf (by its name) or of a collection.
struct CoreRatingTally {
    std::string id;
    std::string name;
    std::string source;       // a collection's source; empty for a shelf
    int64_t size = 0;         // a shelf's own count, a collection's total
    int64_t ratedCount = 0;   // books rated at least 1
    int64_t ratingSum = 0;

    bool operator==(const CoreRatingTally&) const = default;
};

struct CoreCollectionFigures {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::string source;
    int64_t totalBooks = 0;
    int64_t ownedBooks = 0;
    int64_t readBooks = 0;

    bool operator==(const CoreCollectionFigures&) const = default;
};

struct CoreLibraryStatistics {
    int64_t bookCount = 0;
    int64_t physicalCount = 0;
    int64_t physicalReadCount = 0;
    int64_t physicalAuthorCount = 0;
    int64_t borrowedCount = 0;
    std::vector<CoreStatBook> firstBorrowed;
    // In the order each status first occurs in the book list; "" for none.
    std::vector<CoreStatCount> statusCounts;
    // Most books first.
    std::vector<CoreStatCount> topAuthors;
    std::vector<CoreYearCount> years;
    std::vector<CoreStatCount> finishedByMonth;
    int64_t pagesRead = 0;
    int64_t timedCount = 0;
    int64_t timedDaysSum = 0;
    std::optional<CoreStatBook> fastest;
    int64_t fastestDays = 0;
    std::optional<std::string> latestFinish;
    std::vector<CoreReadingSpan> readingSpans;
    int64_t loanCount = 0;
    int64_t activeLoanCount = 0;
    int64_t returnedLoanCount = 0;
    int64_t timedLoanCount = 0;
    int64_t timedLoanMinutes = 0;
    std::vector<CoreStatCount> topBorrowers;
    std::vector<CoreStatCount> topLentTitles;
    int64_t shelfCount = 0;
    int64_t shelfPlacements = 0;
    std::vector<CoreStatCount> topShelves;
    std::vector<CoreRatingTally> shelfRatings;
    std::vector<CoreRatingTally> collectionRatings;
    std::vector<CoreCollectionFigures> collections;
    int64_t salesCount = 0;
    double salesRevenue = 0;
    CoreOperationLogStats operationLog;
    std::vector<std::string> operationLogEntityTypes;

    bool operator==(const CoreLibraryStatistics&) const = default;
};

void sse_encode_core_library_statistics(const CoreLibraryStatistics& v, WireWriter& w);
CoreLibraryStatistics sse_decode_core_library_statistics(WireReader& r);

template <FieldsOf<CoreStatCount> R, class F>
void wireFields(R& v, F&& f) {
    f("key", v.key);
    f("count", v.count);
}

template <FieldsOf<CoreYearCount> R, class F>
void wireFields(R& v, F&& f) {
    f("year", v.year);
    f("count", v.count);
    f("physicalCount", v.physicalCount);
}

template <FieldsOf<CoreStatBook> R, class F>
void wireFields(R& v, F&& f) {
    f("id", v.id);
    f("title", v.title);
    f("author", v.author);
}

template <FieldsOf<CoreReadingSpan> R, class F>
void wireFields(R& v, F&& f) {
    f("startDay", v.startDay);
    f("endDay", v.endDay);
}

template <FieldsOf<CoreRatingTally> R, class F>
void wireFields(R& v, F&& f) {
    f("id", v.id);
    f("name", v.name);
    f("source", v.source);
    f("size", v.size);
    f("ratedCount", v.ratedCount);
    f("ratingSum", v.ratingSum);
}

template <FieldsOf<CoreCollectionFigures> R, class F>
void wireFields(R& v, F&& f) {
    f("id", v.id);
    f("name", v.name);
    f("description", v.description);
    f("source", v.source);
    f("totalBooks", v.totalBooks);
    f("ownedBooks", v.ownedBooks);
    f("readBooks", v.readBooks);
}

template <FieldsOf<CoreLibraryStatistics> R, class F>
void wireFields(R& v, F&& f) {
    f("bookCount", v.bookCount);
    f("physicalCount", v.physicalCount);
    f("physicalReadCount", v.physicalReadCount);
    f("physicalAuthorCount", v.physicalAuthorCount);
    f("borrowedCount", v.borrowedCount);
    f("firstBorrowed", v.firstBorrowed);
    f("statusCounts", v.statusCounts);
    f("topAuthors", v.topAuthors);
    f("years", v.years);
    f("finishedByMonth", v.finishedByMonth);
    f("pagesRead", v.pagesRead);
    f("timedCount", v.timedCount);
    f("timedDaysSum", v.timedDaysSum);
    f("fastest", v.fastest);
    f("fastestDays", v.fastestDays);
    f("latestFinish", v.latestFinish);
    f("readingSpans", v.readingSpans);
    f("loanCount", v.loanCount);
    f("activeLoanCount", v.activeLoanCount);
    f("returnedLoanCount", v.returnedLoanCount);
    f("timedLoanCount", v.timedLoanCount);
    f("timedLoanMinutes", v.timedLoanMinutes);
    f("topBorrowers", v.topBorrowers);
    f("topLentTitles", v.topLentTitles);
    f("shelfCount", v.shelfCount);
    f("shelfPlacements", v.shelfPlacements);
    f("topShelves", v.topShelves);
    f("shelfRatings", v.shelfRatings);
    f("collectionRatings", v.collectionRatings);
    f("collections", v.collections);
    f("salesCount", v.salesCount);
    f("salesRevenue", v.salesRevenue);
    f("operationLog", v.operationLog);
    f("operationLogEntityTypes", v.operationLogEntityTypes);
}

}  // namespace corewire
