/*
 * Turns the raw figures of LibraryStatistics into what the statistics views show: card values,
 * month and decade buckets, streaks, shares, star ratings, loan and collection rates, and texts.
 * It also reads and edits the stored card layouts. The functions keep no state between calls; what
 * they need, such as today's date or the translator, is mostly passed in. The sorting functions
 * work on their own copy of a list and return it. Divisions are guarded, so empty input gives
 * zero, an empty optional or an empty list instead of an invalid number.
 */
#include "screens/statistics/statistics_rules.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <QJsonArray>
#include <QJsonDocument>

#include "screens/book_details/rating_format.h"
#include "utils/collection_display.h"

namespace statistics_rules {

namespace {

// All or nothing: text that is not JSON, not an array, or an array with a single non-string entry
// gives nullopt, not a partial list.
std::optional<QStringList> textArray(const QString& text) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    QStringList out;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isString()) return std::nullopt;
        out.append(v.toString());
    }
    return out;
}

// Halves go towards positive infinity: 2.5 gives 3 and -2.5 gives -2.
qint64 roundHalfUp(double v) { return static_cast<qint64>(std::floor(v + 0.5)); }

}  // namespace

// Merges a stored layout with the ids known now. Text that cannot be read as an order returns
// `current` whole, without looking at the hidden list; an unreadable hidden list hides nothing.
CardLayout readLayout(const std::optional<QString>& storedOrder, const std::optional<QString>& storedHidden,
                      const QStringList& known, const CardLayout& current) {
    CardLayout out = current;
    if (storedOrder) {
        const auto order = textArray(*storedOrder);
        if (!order) return current;
        QStringList merged;
        // Ids no longer known and repeats are dropped, then known ids missing from the store go to
        // the end. With A, B, C known, a stored C, X, C becomes C, A, B, so every known card
        // appears exactly once.
        for (const QString& id : *order)
            if (known.contains(id) && !merged.contains(id)) merged.append(id);
        for (const QString& id : known)
            if (!merged.contains(id)) merged.append(id);
        out.order = merged;
    }
    if (storedHidden) out.hidden = textArray(*storedHidden).value_or(QStringList());
    return out;
}

// `to` is the gap to drop into, counted before the card is taken out. A `from` outside the list
// changes nothing.
void moveCard(QStringList& order, int from, int to) {
    if (from < 0 || from >= order.size()) return;
    // Taking the card out shifts the later gaps down by one. In A B C D, moving 0 to gap 2 inserts
    // at 1 and gives B A C D.
    if (from < to) --to;
    const QString id = order.takeAt(from);
    order.insert(std::clamp(to, 0, static_cast<int>(order.size())), id);
}

// Each limit belongs to the wider layout: 479 gives one column, 480 two and 760 three.
int summaryColumns(int width) { return width < 480 ? 1 : width < 760 ? 2 : 3; }
int insightColumns(int width) { return width >= 480 ? 2 : 1; }

qint64 percentOf(qint64 part, qint64 whole) {
    // An empty library gives 0 instead of a division by zero. Otherwise the result is rounded: 1
    // of 8 is 12.5 and gives 13.
    if (whole <= 0) return 0;
    return roundHalfUp(static_cast<double>(part) * 100.0 / static_cast<double>(whole));
}

// Returns the six cards in default order. The third shows borrowed books when `page` or
// `canBorrowBooks` is set, and active loans otherwise; its id stays the same, so a stored layout
// fits both.
QList<SummaryValue> summaryValues(const LibraryStatistics& s, bool canBorrowBooks, bool page) {
    std::optional<int> oldest;
    // Years up to 1800 and years without physical books are passed over. If none is left, the card
    // shows N/A.
    for (const StatYearCount& y : s.years)
        if (y.year > 1800 && y.physicalCount > 0 && (!oldest || y.year < *oldest)) oldest = y.year;
    const bool borrowed = page || canBorrowBooks;
    return {
        {"total_books", "stat_total_books", QString::number(s.physicalCount), "library_books"},
        {"read_books", "stat_read", QString::number(s.physicalReadCount), "check_circle"},
        {"borrowed_books", borrowed ? "stat_borrowed" : "stat_loans",
         QString::number(borrowed ? s.borrowedCount : s.activeLoanCount), borrowed ? "people" : "swap_horiz"},
        {"unique_authors", "stat_unique_authors", QString::number(s.physicalAuthorCount), "person_outline"},
        {"completion", "stat_completion", QString::number(percentOf(s.physicalReadCount, s.physicalCount)) + "%",
         "trending_up"},
        {"oldest_book", "stat_oldest_book", oldest ? QString::number(*oldest) : QStringLiteral("N/A"), "history"},
    };
}

// Gives twelve months, oldest first, with the month of `today` last; months without finished books
// stay in as zero.
QList<MonthBucket> monthlyBuckets(const QList<StatCount>& finishedByMonth, QDate today, const QLocale& locale) {
    QList<MonthBucket> out;
    // Counting back from the first of the month avoids days that a shorter month lacks, such as
    // the 31st.
    const QDate first(today.year(), today.month(), 1);
    for (int n = 11; n >= 0; --n) {
        const QDate month = first.addMonths(-n);
        out.append({month, locale.toString(month, QStringLiteral("MMM")), 0});
    }
    for (const StatCount& c : finishedByMonth) {
        // The keys are year and month, so a day is added to make a full date. Keys that still do
        // not parse are skipped.
        const QDate month = QDate::fromString(c.key + QStringLiteral("-01"), Qt::ISODate);
        if (!month.isValid()) continue;
        // With today in March 2024, the key 2023-12 gives 12 + (3 - 12) = 3 months ago and lands
        // in bucket 8. Future months and those more than 11 back are left out.
        const int ago = (today.year() - month.year()) * 12 + (today.month() - month.month());
        if (ago < 0 || ago > 11) continue;
        out[11 - ago].count += c.count;
    }
    return out;
}

qint64 bucketsTotal(const QList<MonthBucket>& buckets) {
    qint64 total = 0;
    for (const auto& b : buckets) total += b.count;
    return total;
}

// Returns the index of the highest count, or -1 for an empty list. On a tie the earlier month
// wins, and if all are zero the result is 0, so a caller that needs a real best month must check
// the count.
int bestBucket(const QList<MonthBucket>& buckets) {
    int best = -1;
    for (int i = 0; i < buckets.size(); ++i)
        if (best < 0 || buckets[i].count > buckets[best].count) best = i;
    return best;
}

// Spaces the axis labels so that about four steps cover the maximum: 9 gives 3, while 4 or less
// gives 1.
int labelInterval(qint64 maximum) {
    return maximum > 4 ? static_cast<int>(std::ceil(static_cast<double>(maximum) / 4.0)) : 1;
}

int monthLabelStep(int chartWidth) { return chartWidth >= 420 ? 1 : 2; }

QString monthlyAccessibleText(const QString& title, const QList<MonthBucket>& buckets) {
    QStringList items;
    // Months without books are left out, so the text read aloud stays short.
    for (const auto& b : buckets)
        if (b.count > 0) items.append(b.label + QStringLiteral(": ") + QString::number(b.count));
    return title + QStringLiteral(": ") + items.join(QStringLiteral(", "));
}

qint64 finishedInYear(const QList<StatCount>& finishedByMonth, int year) {
    qint64 n = 0;
    // The dash ends the year, so only keys of exactly this year match.
    const QString prefix = QString::number(year) + QLatin1Char('-');
    for (const auto& c : finishedByMonth)
        if (c.key.startsWith(prefix)) n += c.count;
    return n;
}

// Gives no value without timed books or when the sum is not positive. Otherwise the mean is
// rounded: 10 days over 4 books is 2.5 and gives 3.
std::optional<qint64> averageReadingDays(qint64 timedCount, qint64 daysSum) {
    if (timedCount <= 0) return std::nullopt;
    const double mean = static_cast<double>(daysSum) / static_cast<double>(timedCount);
    if (mean <= 0) return std::nullopt;
    return roundHalfUp(mean);
}

std::optional<QDate> storedDay(const QString& stored) {
    // Only the date part is read, so a time or zone behind it neither matters nor shifts the day.
    const QDate d = QDate::fromString(stored.left(10), Qt::ISODate);
    if (!d.isValid()) return std::nullopt;
    return d;
}

std::optional<qint64> daysSince(const std::optional<QString>& latestFinish, const QDateTime& now) {
    if (!latestFinish) return std::nullopt;
    // The form with milliseconds is tried first, then the plain ISO form; if neither fits there is
    // no value.
    QDateTime finish = QDateTime::fromString(*latestFinish, Qt::ISODateWithMs);
    if (!finish.isValid()) finish = QDateTime::fromString(*latestFinish, Qt::ISODate);
    if (!finish.isValid()) return std::nullopt;
    // Both sides are brought to local time before their dates are compared, so a finish stored in
    // UTC counts on the user's own calendar day.
    const QDateTime localFinish = finish.toLocalTime();
    const QDateTime localNow = now.toLocalTime();
    // Counts calendar days first and corrects below: from the 10th at 18:00 to the 12th at 09:00
    // is 2 by date, but only 1 full day has passed.
    qint64 days = localFinish.date().daysTo(localNow.date());
    // Whole days: the last one counts once its time of day is reached (truncated toward zero).
    if (days > 0 && localNow.time() < localFinish.time()) --days;
    else if (days < 0 && localNow.time() > localFinish.time()) ++days;
    return days;
}

// Counts the days in a row, ending today, that at least one reading span covers. If today is not
// covered the result is 0, and it cannot exceed the 365 days of the window.
int readingStreak(const QList<ReadingSpan>& spans, QDate today) {
    constexpr int kWindow = 365;
    // Day 0 of the window; today has index 364.
    const QDate first = today.addDays(-(kWindow - 1));
    // Covered days of the window, as a difference array over calendar dates.
    std::vector<int> delta(kWindow + 1, 0);
    for (const ReadingSpan& span : spans) {
        const auto start = storedDay(span.startDay);
        if (!start) continue;
        // A span without an end day is still open and runs to today. An end day that is present
        // but unreadable drops the span.
        std::optional<QDate> end = today;
        if (span.endDay) end = storedDay(*span.endDay);
        // Spans outside the window, spans starting in the future and spans that end before they
        // start are skipped, so the clamped indices below stay in order.
        if (!end || *end < first || *start > today || *start > *end) continue;
        const qint64 from = std::max<qint64>(0, first.daysTo(*start));
        const qint64 to = std::min<qint64>(kWindow - 1, first.daysTo(*end));
        // Marks +1 at the first day and -1 after the last. A span from three days ago to today
        // sets 361 and 365, which is why the array has one entry more than the window.
        ++delta[static_cast<size_t>(from)];
        --delta[static_cast<size_t>(to + 1)];
    }
    std::vector<int> covered(kWindow, 0);
    int running = 0;
    // The running sum is the number of spans covering each day, so overlapping spans count a day
    // once for the streak.
    for (int i = 0; i < kWindow; ++i) covered[static_cast<size_t>(i)] = (running += delta[static_cast<size_t>(i)]);
    // Walks back from today; the first uncovered day ends the streak, and its distance from today
    // is the length.
    for (int i = 0; i < kWindow; ++i)
        if (covered[static_cast<size_t>(kWindow - 1 - i)] <= 0) return i;
    return kWindow;
}

QColor statusColour(const QString& status) {
    static const std::map<QString, QRgb> colours{{"read", 0xFF10B981},      {"reading", 0xFF0EA5E9},
                                                 {"to_read", 0xFFF59E0B},   {"wanting", 0xFFEC4899},
                                                 {"abandoned", 0xFFEF4444}, {"owned", 0xFF607D8B},
                                                 {"borrowed", 0xFF8B5CF6},  {"", 0xFF9E9E9E}};
    const auto it = colours.find(status);
    // An unlisted status gets a neutral grey instead of an invalid colour.
    return QColor::fromRgba(it == colours.end() ? 0xFF9E9E9E : it->second);
}

QList<StatusSlice> statusSlices(const LibraryStatistics& s) {
    // At least 1, so an empty library does not divide by zero.
    const qint64 total = s.bookCount > 0 ? s.bookCount : 1;
    QList<StatusSlice> out;
    for (const StatCount& c : s.statusCounts) {
        const double share = static_cast<double>(c.count) * 100.0 / static_cast<double>(total);
        // The flag uses the exact share and the percentage the rounded one: 7.6 reads as 8 but
        // stays below the limit of 8.0. As each slice is rounded alone, the percentages need not
        // add up to 100.
        out.append({c.key, c.count, share, roundHalfUp(share), share >= 8.0, statusColour(c.key)});
    }
    return out;
}

QString legendText(const QString& label, qint64 count, qint64 percent) {
    return label + QStringLiteral(" (") + QString::number(count) + QStringLiteral(" · ") + QString::number(percent) +
           QStringLiteral("%)");
}

QColor rankColour(int rank, const QColor& primary) {
    switch (rank) {
    case 1: return QColor::fromRgba(0xFFF59E0B);
    case 2: return QColor::fromRgba(0xFF94A3B8);
    case 3: return QColor::fromRgba(0xFFCD7F32);
    default: return primary;
    }
}

// Length of a bar relative to the largest one; 0 when there is no positive maximum.
double barFraction(qint64 count, qint64 maxCount) {
    return maxCount < 1 ? 0.0 : static_cast<double>(count) / static_cast<double>(maxCount);
}

QList<DecadeCount> decades(const QList<StatYearCount>& years) {
    std::map<int, qint64> byDecade;
    // Rounds down to the decade, 1987 to 1980, and ignores years up to 1800. The map keeps the
    // decades ascending; decades without books are absent.
    for (const StatYearCount& y : years)
        if (y.year > 1800) byDecade[y.year - y.year % 10] += y.count;
    QList<DecadeCount> out;
    for (const auto& [decade, count] : byDecade) out.append({decade, count});
    return out;
}

QString decadesAccessibleText(const QString& title, const QList<DecadeCount>& list) {
    QStringList items;
    for (const auto& d : list) items.append(QString::number(d.decade) + QStringLiteral("s: ") + QString::number(d.count));
    return title + QStringLiteral(": ") + items.join(QStringLiteral(", "));
}

QString countsAccessibleText(const QString& title, const QList<std::pair<QString, qint64>>& items) {
    QStringList parts;
    for (const auto& [label, count] : items) parts.append(label + QStringLiteral(": ") + QString::number(count));
    return title + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

QList<RatingGroup> ratingGroups(const QList<RatingTally>& tallies, const TranslateFn& translate) {
    QList<RatingGroup> out;
    for (const RatingTally& t : tallies) {
        // Needs three books and three ratings, so that one or two votes do not stand for a whole
        // group.
        if (t.size < 3 || t.ratedCount < 3) continue;
        // Tallies with a source get their name from the collection display rules; the others show
        // their stored name.
        const QString name = t.source.isEmpty() ? t.name
                                                : collection_display::collectionDisplayName(translate, t.source, t.name);
        out.append({name, static_cast<double>(t.ratingSum) / static_cast<double>(t.ratedCount), t.ratedCount});
    }
    return out;
}

QList<RatingGroup> sortedByAverage(QList<RatingGroup> groups) {
    // Highest average first; the stable sort keeps the incoming order among equals.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.average > b.average; });
    return groups;
}

// Halves the average and limits it to the five stars: 7 gives 3.5.
double starsOf(double average) { return std::clamp(average / 2.0, 0.0, 5.0); }

QList<StarKind> starKinds(double stars) {
    QList<StarKind> out;
    // A star is full once its number is reached and half from 0.5 below it: 3.5 gives three full,
    // one half and one empty.
    for (int k = 1; k <= 5; ++k)
        out.append(stars >= k ? StarKind::Full : stars >= k - 0.5 ? StarKind::Half : StarKind::Empty);
    return out;
}

QString formatRating(const QString& localeTag, double stars) { return formatStarRating(localeTag, stars); }

LoanFigures loanFigures(const LibraryStatistics& s) {
    LoanFigures f;
    f.total = s.loanCount;
    f.active = s.activeLoanCount;
    // Without loans or returns the rate keeps its default from LoanFigures.
    if (s.loanCount > 0 && s.returnedLoanCount > 0)
        f.returnRate = static_cast<double>(s.returnedLoanCount) / static_cast<double>(s.loanCount) * 100.0;
    if (s.timedLoanCount > 0)
        f.avgDuration = static_cast<double>(s.timedLoanMinutes) / static_cast<double>(s.timedLoanCount) / 1440.0;
    return f;
}

// Share of owned books as a fraction, not a percentage; a collection without a total counts as 0.
double completion(const CollectionFigures& c) {
    return c.totalBooks >= 1 ? static_cast<double>(c.ownedBooks) / static_cast<double>(c.totalBooks) : 0.0;
}

bool isComplete(const CollectionFigures& c) { return completion(c) >= 1.0; }

double averageCompletion(const QList<CollectionFigures>& list) {
    if (list.isEmpty()) return 0;
    double sum = 0;
    for (const auto& c : list)
        if (c.totalBooks != 0) sum += completion(c);
    // The mean of the single shares, not of all books together, given in percent. Collections
    // without a total still count in the divisor: 5 of 10 beside an empty one gives 25.
    return sum / static_cast<double>(list.size()) * 100.0;
}

qint64 completedCount(const QList<CollectionFigures>& list) {
    return std::count_if(list.begin(), list.end(), [](const auto& c) { return isComplete(c); });
}

QList<CollectionFigures> sortedByCompletion(QList<CollectionFigures> list) {
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return completion(a) > completion(b); });
    return list;
}

QList<CollectionFigures> largestCollections(QList<CollectionFigures> list, int count) {
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.totalBooks > b.totalBooks; });
    // A list shorter than `count` is returned whole.
    return list.mid(0, count);
}

// Fills %1 with the average completion and %2 with the share of owned books that are read, both
// rounded. The second figure adds up all collections before dividing, so large ones weigh more.
QString collectionSummary(const QString& pattern, const QList<CollectionFigures>& list) {
    const qint64 a = list.isEmpty() ? 0 : roundHalfUp(averageCompletion(list));
    qint64 read = 0, owned = 0;
    for (const auto& c : list) read += c.readBooks, owned += c.ownedBooks;
    const qint64 b = owned <= 0 ? 0 : roundHalfUp(static_cast<double>(read) / static_cast<double>(owned) * 100.0);
    QString out = pattern;
    out.replace(QStringLiteral("%1"), QString::number(a)).replace(QStringLiteral("%2"), QString::number(b));
    return out;
}

QString oneDecimalPercent(double percent) { return QString::number(percent, 'f', 1) + QLatin1Char('%'); }

// Failures outrank pending entries, so a log with both reports an error.
Health operationLogHealth(const OperationLogFigures& log) {
    if (log.failed > 0) return Health::Error;
    if (log.pending > 0) return Health::Warning;
    return Health::Ok;
}

QString currencySymbol(const QString& isoCode) {
    static const std::map<QString, QString> symbols{
        {"EUR", QStringLiteral("€")}, {"USD", QStringLiteral("$")},  {"GBP", QStringLiteral("£")},
        {"JPY", QStringLiteral("¥")}, {"CHF", QStringLiteral("CHF")}, {"CAD", QStringLiteral("$")},
        {"BRL", QStringLiteral("R$")}, {"TRY", QStringLiteral("₺")}, {"BGN", QStringLiteral("лв.")},
        {"AUD", QStringLiteral("$")}, {"SEK", QStringLiteral("kr")}, {"NOK", QStringLiteral("kr")},
        {"DKK", QStringLiteral("kr")}, {"PLN", QStringLiteral("zł")}, {"CNY", QStringLiteral("¥")}};
    // The code is trimmed and upper-cased before the lookup. A blank one gives the euro sign, and
    // one not in the table is shown as the code itself.
    const QString code = isoCode.trimmed().toUpper();
    if (code.isEmpty()) return QStringLiteral("€");
    const auto it = symbols.find(code);
    return it == symbols.end() ? code : it->second;
}

QString formatMoney(double amount, const QString& localeTag, const QString& symbol) {
    QLocale locale(QString(localeTag).replace(QLatin1Char('-'), QLatin1Char('_')));
    // QLocale turns a name it does not know into the C locale; the application's default locale is
    // used then, and also for an empty tag.
    if (localeTag.isEmpty() || locale.language() == QLocale::C) locale = QLocale();
    return locale.toCurrencyString(amount, symbol);
}

GoalFigures goalFigures(int goal, int progress) {
    GoalFigures f;
    // Clamped, so a bar does not overrun: 15 of 12 gives 1.0, while `remaining` becomes -3.
    // Without a goal the fraction is 0.
    f.fraction = goal >= 1 ? std::clamp(static_cast<double>(progress) / goal, 0.0, 1.0) : 0.0;
    f.reached = goal > 0 && progress >= goal;
    // Cut off, not rounded, so 100 shows only once the goal is reached: 5 of 12 gives 41.
    f.percent = static_cast<int>(f.fraction * 100.0);
    f.remaining = goal - progress;
    return f;
}

QString remainingText(int goal, int progress, const TranslateFn& translate) {
    const int n = goal - progress;
    // Empty once the goal is reached or passed, so no zero or negative number is shown.
    if (n < 1) return QString();
    return QString::number(n) + QLatin1Char(' ') + translate(n == 1 ? QStringLiteral("book") : QStringLiteral("books")) +
           QLatin1Char(' ') + translate(QStringLiteral("remaining_to_goal"));
}

}  // namespace statistics_rules
