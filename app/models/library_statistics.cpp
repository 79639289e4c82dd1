/*
 * Builds a library's statistics from JSON in a lenient way: a missing value or one of another kind
 * becomes 0, an empty text, an empty list or an empty optional, and no error is reported. Small
 * readers each take an object and a key; fromJson applies them to the top level and to the nested
 * loans, shelves and operation log objects, and leaves the sales object to salesFromJson. A 0 in
 * the result can therefore mean a real zero or a missing key.
 */
#include "models/library_statistics.h"

#include <QJsonArray>

namespace library_statistics_json {

// The value passes through a double, so a fraction is cut (12.9 gives 12) and integers are exact
// up to 2^53.
qint64 integer(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? static_cast<qint64>(v.toDouble()) : 0;
}

quint64 unsignedInteger(const QJsonObject& o, const char* key) {
    const double v = o.value(QLatin1String(key)).toDouble();
    // Casting a negative number such as -3 to an unsigned type would be undefined, so it reads as
    // 0, as does a missing key.
    return v > 0 ? static_cast<quint64>(v) : 0;
}

// Numbers are not turned into text: an id sent as 7 reads as an empty string.
QString text(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toString(); }

// Returns nothing where text() would give an empty string, so the caller can tell an absent text
// from one sent empty.
std::optional<QString> optText(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

// A missing list gives an empty array, so loops over the result need no test of their own.
QJsonArray array(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toArray(); }

QList<StatCount> counts(const QJsonObject& o, const char* key) {
    QList<StatCount> out;
    for (const QJsonValue& v : array(o, key)) {
        // An item that is not an object becomes an empty one and still adds an entry, with an
        // empty key and a count of 0.
        const QJsonObject e = v.toObject();
        out.append({text(e, "key"), integer(e, "count")});
    }
    return out;
}

StatBook book(const QJsonObject& o) { return {text(o, "id"), text(o, "title"), optText(o, "author")}; }

QList<RatingTally> tallies(const QJsonObject& o, const char* key) {
    QList<RatingTally> out;
    for (const QJsonValue& v : array(o, key)) {
        const QJsonObject e = v.toObject();
        out.append({text(e, "id"), text(e, "name"), text(e, "source"), integer(e, "size"), integer(e, "rated_count"),
                    integer(e, "rating_sum")});
    }
    return out;
}

}  // namespace library_statistics_json

// An empty object is valid input and gives 0 for all three figures.
SalesFigures LibraryStatistics::salesFromJson(const QJsonObject& json) {
    using namespace library_statistics_json;
    SalesFigures sales;
    // "total_sales" wins as soon as the key exists, whatever its value: with "total_sales" null
    // and "sales_count" 4 the count is 0.
    const QJsonValue count = json.contains(QLatin1String("total_sales")) ? json.value(QLatin1String("total_sales"))
                                                                          : json.value(QLatin1String("sales_count"));
    // A fractional count is cut.
    sales.salesCount = count.isDouble() ? static_cast<qint64>(count.toDouble()) : 0;
    sales.totalRevenue = json.value(QLatin1String("total_revenue")).toDouble();
    sales.averagePrice = json.value(QLatin1String("average_price")).toDouble();
    return sales;
}

LibraryStatistics LibraryStatistics::fromJson(const QJsonObject& json) {
    using namespace library_statistics_json;
    LibraryStatistics s;
    s.bookCount = integer(json, "book_count");
    s.physicalCount = integer(json, "physical_count");
    s.physicalReadCount = integer(json, "physical_read_count");
    s.physicalAuthorCount = integer(json, "physical_author_count");
    s.borrowedCount = integer(json, "borrowed_count");
    for (const QJsonValue& v : array(json, "first_borrowed")) s.firstBorrowed.append(book(v.toObject()));
    s.statusCounts = counts(json, "status_counts");
    s.topAuthors = counts(json, "top_authors");
    for (const QJsonValue& v : array(json, "years")) {
        const QJsonObject e = v.toObject();
        s.years.append({static_cast<int>(integer(e, "year")), integer(e, "count"), integer(e, "physical_count")});
    }
    s.finishedByMonth = counts(json, "finished_by_month");
    s.pagesRead = integer(json, "pages_read");
    s.timedCount = integer(json, "timed_count");
    s.timedDaysSum = integer(json, "timed_days_sum");
    // The test keeps "fastest" unset without an object; book() alone would produce an entry with
    // empty texts. The days below are read either way.
    if (json.value(QLatin1String("fastest")).isObject()) s.fastest = book(json.value(QLatin1String("fastest")).toObject());
    s.fastestDays = integer(json, "fastest_days");
    s.latestFinish = optText(json, "latest_finish");
    for (const QJsonValue& v : array(json, "reading_spans")) {
        const QJsonObject e = v.toObject();
        // A span without "end_day" is kept, with nothing as its end.
        s.readingSpans.append({text(e, "start_day"), optText(e, "end_day")});
    }
    // Without a "loans" object the reads below work on an empty one and give zeros and empty
    // lists.
    const QJsonObject loans = json.value(QLatin1String("loans")).toObject();
    s.loanCount = integer(loans, "total");
    s.activeLoanCount = integer(loans, "active");
    s.returnedLoanCount = integer(loans, "returned");
    s.timedLoanCount = integer(loans, "timed");
    s.timedLoanMinutes = integer(loans, "timed_minutes");
    s.topBorrowers = counts(loans, "top_borrowers");
    s.topLentTitles = counts(loans, "top_titles");
    const QJsonObject shelves = json.value(QLatin1String("shelves")).toObject();
    s.shelfCount = integer(shelves, "count");
    s.shelfPlacements = integer(shelves, "placements");
    s.topShelves = counts(shelves, "top");
    s.shelfRatings = tallies(shelves, "ratings");
    // Read from the top level, unlike the shelf ratings, which sit inside the "shelves" object.
    s.collectionRatings = tallies(json, "collection_ratings");
    for (const QJsonValue& v : array(json, "collections")) {
        const QJsonObject e = v.toObject();
        s.collections.append({text(e, "id"), text(e, "name"), optText(e, "description"), text(e, "source"),
                              integer(e, "total_books"), integer(e, "owned_books"), integer(e, "read_books")});
    }
    s.sales = salesFromJson(json.value(QLatin1String("sales")).toObject());
    const QJsonObject log = json.value(QLatin1String("operation_log")).toObject();
    // The log counters are unsigned, hence the reader that turns negative numbers into 0.
    s.operationLog.total = unsignedInteger(log, "total");
    s.operationLog.today = unsignedInteger(log, "today");
    s.operationLog.pending = unsignedInteger(log, "pending");
    s.operationLog.failed = unsignedInteger(log, "failed");
    // An entry that is not a string is added as an empty text, not skipped.
    for (const QJsonValue& v : array(log, "entity_types")) s.operationLog.entityTypes.append(v.toString());
    return s;
}
