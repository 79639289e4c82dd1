// The statistics views: their derived figures as tables of cases on a fixed day, the core's one
// read of a fixture library in both modes, and the tab's sections and summary cards.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <cstdlib>
#include <ctime>

#include <QLocale>
#include <QMouseEvent>
#include <QTest>

#include "backends/backends.h"
#include "backends/statistics_backend.h"
#include "backends/games_backend.h"
#include "catalog_backends.h"
#include "models/library_statistics.h"
#include "screens/statistics/statistics_rules.h"
#include "support/async_test.h"
#include "support/screenshot.h"
#include "navigation/router.h"
#include "platform/preferences_store.h"
#include "root/router_navigators.h"
#include "screens/statistics/statistics_content.h"
#include "screens/statistics/statistics_screen.h"
#include "services/translation_service.h"
#include "shell_fakes.h"
#include "state/app_context.h"
#include "state/backup_scheduler.h"
#include "state/theme_provider.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "app_route_table.h"

namespace {

using namespace statistics_rules;
using test_support::CatalogBackend;
using test_support::CatalogMode;

// Checks the statistics code in three layers. The rule tests feed hand-built figures to pure
// functions; the core tests insert rows through a direct SQLite connection and read them back
// through a CatalogBackend; the widget tests put StatisticsContent and StatisticsScreen over those
// same rows. A CatalogBackend has to exist before writeFixture runs, because the fixture only
// inserts and relies on the tables being there. Preferences live in one shared store, so widget
// tests clear keys that would change their starting point. keyOnly takes the place of a translator
// by returning the key itself, which is why some expected texts contain keys.
QString keyOnly(const QString& key) { return key; }

// ---- Rules

TEST(StatisticsRules, SummaryCardsCountThePhysicalLibrary) {
    LibraryStatistics s;
    // With no physical books the completion card must show 0% rather than divide by zero.
    s.physicalCount = 0;
    // Years up to and including 1800 don't count as a known publication year, so these two leave
    // the oldest-book card at N/A.
    s.years = {{1700, 2, 2}, {1800, 1, 1}};
    auto v = summaryValues(s, true);
    EXPECT_EQ(v[4].value, "0%");
    EXPECT_EQ(v[5].value, "N/A");
    s.physicalCount = 3;
    s.physicalReadCount = 1;
    // 1801 is the oldest year past the limit, although three smaller years stand in the list.
    // Completion is 1 of 3, shown as 33%.
    s.years = {{1800, 1, 1}, {1801, 1, 1}, {1750, 1, 1}, {1790, 3, 0}};
    v = summaryValues(s, true);
    EXPECT_EQ(v[4].value, "33%");
    EXPECT_EQ(v[5].value, "1801");
    // The third card depends on the second argument: true shows the 4 borrowed books, false the 2
    // active loans. The two counts differ so that a mix-up would show.
    s.borrowedCount = 4;
    s.activeLoanCount = 2;
    EXPECT_EQ(summaryValues(s, true)[2].labelKey, "stat_borrowed");
    EXPECT_EQ(summaryValues(s, true)[2].value, "4");
    EXPECT_EQ(summaryValues(s, false)[2].labelKey, "stat_loans");
    EXPECT_EQ(summaryValues(s, false)[2].value, "2");
    // The page always shows the borrowed books.
    EXPECT_EQ(summaryValues(s, false, true)[2].labelKey, "stat_borrowed");
    EXPECT_EQ(percentOf(1, 2), 50);
    EXPECT_EQ(percentOf(1, 8), 13);  // 12.5 goes up
}

TEST(StatisticsRules, ColumnsFollowTheWidth) {
    // Widths on both sides of each breakpoint: a second column appears at exactly 480, a third at
    // 760. The insight cards stop at two columns.
    const struct { int width, summary, insights; } cases[] = {{479, 1, 1}, {480, 2, 2}, {759, 2, 2}, {760, 3, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(summaryColumns(c.width), c.summary) << c.width;
        EXPECT_EQ(insightColumns(c.width), c.insights) << c.width;
    }
    // Below 420 only every second month gets a label; from 420 on each month does.
    EXPECT_EQ(monthLabelStep(419), 2);
    EXPECT_EQ(monthLabelStep(420), 1);
}

TEST(StatisticsRules, StoredCardLayoutsMergeWithTheKnownIds) {
    // The fallback passed to readLayout: the known ids in their own order with nothing hidden.
    const CardLayout defaults{kSummaryIds, {}};
    // Stored ids come first, unknown ones are dropped from the order, and missing known ids are
    // appended in default order. The hidden list keeps an unknown id such as "nope". An order that
    // isn't a JSON array discards the stored hidden list as well, whereas an unreadable hidden
    // list leaves the stored order in force.
    const struct {
        std::optional<QString> order, hidden;
        QStringList wantOrder, wantHidden;
    } cases[] = {
        {R"(["oldest_book","total_books","nope"])", std::nullopt,
         {"oldest_book", "total_books", "read_books", "borrowed_books", "unique_authors", "completion"}, {}},
        {std::nullopt, R"(["completion","nope"])", kSummaryIds, {"completion", "nope"}},
        {R"({"not":"array"})", R"(["completion"])", kSummaryIds, {}},
        {R"(["completion"])", "garbage",
         {"completion", "total_books", "read_books", "borrowed_books", "unique_authors", "oldest_book"}, {}},
    };
    for (const auto& c : cases) {
        const CardLayout got = readLayout(c.order, c.hidden, kSummaryIds, defaults);
        EXPECT_EQ(got.order, c.wantOrder) << c.order.value_or("-").toStdString();
        EXPECT_EQ(got.hidden, c.wantHidden) << c.hidden.value_or("-").toStdString();
    }
    QStringList order = kSummaryIds;
    // The target is a gap counted before the card is taken out. Moving card 0 to gap 3 therefore
    // puts it at index 2, since the cards behind it shift up by one.
    moveCard(order, 0, 3);
    EXPECT_EQ(order.indexOf("total_books"), 2);
}

TEST(StatisticsRules, MonthlyBucketsCountTheLastTwelveMonths) {
    // With this day the window runs from April 2025 to March 2026, so the entries for 2025-03 and
    // 2026-04 lie just outside either end. The unparsable month must be skipped without upsetting
    // the rest.
    const QDate today(2026, 3, 15);
    const QList<StatCount> months{{"2025-03", 9}, {"2025-04", 2}, {"2025-06", 4}, {"2026-01", 4}, {"2026-03", 1},
                                  {"2026-04", 7}, {"bad", 3}};
    const auto buckets = monthlyBuckets(months, today, QLocale(QLocale::English));
    // Months without an entry still get a bucket, so the list has twelve even though only four of
    // them have books.
    ASSERT_EQ(buckets.size(), 12);
    EXPECT_EQ(buckets.first().month, QDate(2025, 4, 1));
    EXPECT_EQ(buckets.first().label, "Apr");
    EXPECT_EQ(buckets.last().count, 1);
    EXPECT_EQ(bucketsTotal(buckets), 11);  // March of last year and April ahead are out
    EXPECT_EQ(buckets[bestBucket(buckets)].label, "Jun");  // ties go to the older month
    EXPECT_EQ(labelInterval(4), 1);
    EXPECT_EQ(labelInterval(9), 3);
    // The year's count isn't cut off at today: 4 in January, 1 in March and 7 in April make 12,
    // while the buckets above leave April out.
    EXPECT_EQ(finishedInYear(months, 2026), 12);
    // Empty months are left out of the spoken text.
    EXPECT_EQ(monthlyAccessibleText("T", buckets), "T: Apr: 2, Jun: 4, Jan: 4, Mar: 1");
}

TEST(StatisticsRules, AverageReadingDaysRoundHalvesUp) {
    // A zero count or a zero sum gives no average at all. Otherwise the quotient is rounded to the
    // nearest day: 1/2 gives 1, 3/10 gives 0 and 10/3 gives 3. A result of 0 is thus different
    // from no result.
    const struct { qint64 count, sum; std::optional<qint64> want; } cases[] = {
        {0, 0, std::nullopt}, {2, 0, std::nullopt}, {2, 1, 1}, {10, 3, 0}, {3, 10, 3}};
    for (const auto& c : cases) EXPECT_EQ(averageReadingDays(c.count, c.sum), c.want) << c.count << "/" << c.sum;
}

// Runs a test in the Paris time zone and puts the process's own zone back afterwards. TZ belongs
// to the whole process, so a leftover value would shift local times in later tests.
class ParisClock : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Copied into a string because the pointer from getenv may no longer be valid once setenv
        // changes the variable.
        if (tz) _saved = tz;
        setenv("TZ", "Europe/Paris", 1);
        // The C library takes up the changed TZ here; setting the variable alone isn't enough for
        // every time function.
        tzset();
    }
    void TearDown() override {
        // A variable that was unset before is removed again, not set to an empty string, which
        // would be a different setting.
        if (_saved) setenv("TZ", _saved->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    // Empty when TZ wasn't set before the test.
    std::optional<std::string> _saved;
};

TEST_F(ParisClock, StreaksAndDaysSinceStepByCalendarDayAcrossTheClockChange) {
    // The clocks went forward on 29 March 2026 in Paris.
    const QDate today(2026, 4, 2);
    // An open span runs to today: 23 March to 2 April is 11 days. A span that ended on 31 March
    // gives 0, as neither today nor yesterday is covered. Adjoining spans join, so 30 March to 2
    // April gives 4. A start in the future counts nothing, and a very long streak stops at 365.
    const struct { QList<ReadingSpan> spans; int want; } cases[] = {
        {{{"2026-03-23T10:00:00Z", std::nullopt}}, 11},
        {{{"2026-03-20", "2026-03-31"}}, 0},
        {{{"2026-03-20", "2026-04-02"}}, 14},
        {{{"2026-03-30", "2026-03-31"}, {"2026-04-01", std::nullopt}}, 4},
        {{{"2026-04-03", std::nullopt}}, 0},
        {{{"2020-01-01", std::nullopt}}, 365},
    };
    for (const auto& c : cases) EXPECT_EQ(readingStreak(c.spans, today), c.want);
    // Built in local time, so it means 08:00 in Paris only because of the fixture's zone.
    const QDateTime now(QDate(2026, 3, 30), QTime(8, 0));
    // Only 47.5 hours have passed because the night of the 29th lost an hour, yet the wall clock
    // has gone from 07:30 to 08:00 two days later. Dividing the elapsed hours by 24 would give 1.
    EXPECT_EQ(daysSince(QStringLiteral("2026-03-28T07:30:00+01:00"), now), 2);
    // By the wall clock, 09:00 to 08:00 two days later is still an hour short of two days.
    EXPECT_EQ(daysSince(QStringLiteral("2026-03-28T09:00:00+01:00"), now), 1);
    EXPECT_EQ(daysSince(QStringLiteral("2026-03-30T07:00:00+02:00"), now), 0);
    EXPECT_EQ(daysSince(std::nullopt, now), std::nullopt);
}

// The threshold applies to the exact share, not to the rounded one. 79 of 1000 is 7.9%, which
// rounds to 8 but still gets no text on its slice.
TEST(StatisticsRules, StatusSlicesShowTheirShareFromEightPercent) {
    LibraryStatistics s;
    s.bookCount = 1000;
    s.statusCounts = {{"read", 921}, {"lent", 79}};
    const auto slices = statusSlices(s);
    EXPECT_TRUE(slices[0].showsText);
    EXPECT_FALSE(slices[1].showsText);
    EXPECT_EQ(slices[1].roundedShare, 8);
    EXPECT_EQ(slices[1].colour, QColor(0x9E, 0x9E, 0x9E));
    EXPECT_EQ(legendText("Read", 12, 40), "Read (12 · 40%)");
}

TEST(StatisticsRules, DecadesStartAfter1800) {
    // 1750 and 1800 are excluded, while 1801 belongs to the 1800s. 1987 and 1980 add up to 3
    // books. The result is in ascending order although the input isn't, and decades without books
    // are skipped.
    const auto list = decades({{1750, 3, 0}, {1800, 1, 0}, {1801, 1, 0}, {1987, 2, 0}, {1980, 1, 0}, {2024, 1, 0}});
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].decade, 1800);
    EXPECT_EQ(list[1].count, 3);
    EXPECT_EQ(decadesAccessibleText("T", list), "T: 1800s: 1, 1980s: 3, 2020s: 1");
    EXPECT_TRUE(decades({{1800, 4, 4}}).isEmpty());
}

TEST(StatisticsRules, RatingGroupsNeedThreeRatedBooks) {
    // Fantasy and Crime have too few rated books to form a group. Poetry's average is its rating
    // sum over its rated books, 30 / 4 = 7.5.
    const QList<RatingTally> tallies{{"a", "Fantasy", "", 5, 2, 16},   {"b", "Crime", "", 2, 2, 10},
                                     {"c", "Poetry", "", 4, 4, 30},    {"d", "__favorites__", "manual", 10, 3, 30},
                                     {"e", "Series", "series", 2, 5, 50}};
    const auto groups = ratingGroups(tallies, keyOnly);
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].name, "Poetry");
    EXPECT_DOUBLE_EQ(groups[0].average, 7.5);
    // The reserved name is replaced by a translated one; with keyOnly the translation key itself
    // comes back.
    EXPECT_EQ(groups[1].name, "favorites_collection_name");
    // Ratings out of ten are halved into stars: 7.5 becomes 3.75, drawn as three full stars, a
    // half one and an empty one.
    EXPECT_EQ(starKinds(starsOf(7.5)), (QList<StarKind>{StarKind::Full, StarKind::Full, StarKind::Full, StarKind::Half, StarKind::Empty}));
    // 3.75 is written with one decimal and the language's own separator, while a whole number such
    // as 5 gets no decimal.
    EXPECT_EQ(formatRating("en", starsOf(7.5)), "3.8");
    EXPECT_EQ(formatRating("fr", starsOf(7.5)), "3,8");
    EXPECT_EQ(formatRating("en", starsOf(10)), "5");
    EXPECT_EQ(starKinds(starsOf(1)).first(), StarKind::Half);
}

TEST(StatisticsRules, LoanFiguresAndCollections) {
    LibraryStatistics s;
    // Without loans the rate is absent, not zero, so callers must check it before reading it.
    EXPECT_FALSE(loanFigures(s).returnRate);
    s.loanCount = 3;
    s.activeLoanCount = 1;
    s.returnedLoanCount = 2;
    s.timedLoanCount = 2;
    // Two timed loans of 2160 minutes each, so the average comes to 1.5 days. The return rate is 2
    // of 3 loans.
    s.timedLoanMinutes = 2 * 2160;
    const LoanFigures f = loanFigures(s);
    EXPECT_NEAR(*f.returnRate, 66.67, 0.01);
    EXPECT_DOUBLE_EQ(*f.avgDuration, 1.5);
    const QList<CollectionFigures> c{{"a", "Half", {}, "manual", 4, 2, 0}, {"b", "Empty", {}, "manual", 0, 0, 0},
                                     {"c", "Full", {}, "manual", 4, 4, 4}};
    // The empty collection counts as 0% and stays in the divisor: (50 + 0 + 100) / 3 = 50. It
    // doesn't count as completed either.
    EXPECT_EQ(oneDecimalPercent(averageCompletion(c)), "50.0%");
    EXPECT_EQ(completedCount(c), 1);
    EXPECT_EQ(sortedByCompletion(c).first().name, "Full");
    EXPECT_EQ(collectionSummary("%1 / %2", c), "50 / 67");
    EXPECT_EQ(collectionSummary("%1 / %2", {{"a", "A", {}, "manual", 4, 4, 4}}), "100 / 100");
}

TEST(StatisticsRules, GoalOperationLogAndMoney) {
    // The percentage is cut off, not rounded: 11 of 12 is 91.67 and shows 91, so a goal can't look
    // finished early. Progress beyond the goal stops at 100, and a goal of 0 is never reached,
    // whatever the progress.
    const struct { int goal, progress, percent; bool reached; } cases[] = {{12, 11, 91, false}, {3, 2, 66, false},
                                                                          {12, 14, 100, true}, {0, 5, 0, false}};
    for (const auto& c : cases) {
        const GoalFigures f = goalFigures(c.goal, c.progress);
        EXPECT_EQ(f.percent, c.percent) << c.goal << "/" << c.progress;
        EXPECT_EQ(f.reached, c.reached);
    }
    EXPECT_EQ(remainingText(12, 11, keyOnly), "1 book remaining_to_goal");
    EXPECT_EQ(remainingText(0, 0, keyOnly), "");
    // The fourth figure decides first: any value there means Error, even with the third one set.
    // The third alone gives a Warning.
    EXPECT_EQ(operationLogHealth({0, 0, 5, 2, {}}), Health::Error);
    EXPECT_EQ(operationLogHealth({0, 0, 5, 0, {}}), Health::Warning);
    EXPECT_EQ(operationLogHealth({}), Health::Ok);
    EXPECT_EQ(currencySymbol("EUR"), "€");
    // An empty code falls back to the euro, and lower-case codes are accepted.
    EXPECT_EQ(currencySymbol(""), "€");
    EXPECT_EQ(currencySymbol("usd"), "$");
    const QString en = formatMoney(1234.5, "en", "€"), fr = formatMoney(1234.5, "fr", "€");
    EXPECT_NE(en, fr);
    EXPECT_TRUE(en.contains("€") && fr.contains("€"));
    // Both shapes of the sales reply.
    EXPECT_EQ(LibraryStatistics::salesFromJson({{"total_sales", 3.9}}).salesCount, 3);
    EXPECT_EQ(LibraryStatistics::salesFromJson({{"sales_count", 4}}).salesCount, 4);
    EXPECT_EQ(LibraryStatistics::salesFromJson({}).totalRevenue, 0);
}

// ---- The core's read, both modes

class SqliteFile final {
public:
    explicit SqliteFile(const QString& path) {
        _lib = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
        _open = reinterpret_cast<OpenFn>(dlsym(_lib, "sqlite3_open"));
        _exec = reinterpret_cast<ExecFn>(dlsym(_lib, "sqlite3_exec"));
        _close = reinterpret_cast<CloseFn>(dlsym(_lib, "sqlite3_close"));
        auto timeout = reinterpret_cast<int (*)(void*, int)>(dlsym(_lib, "sqlite3_busy_timeout"));
        // SQLite expects the file name in UTF-8. The temporary byte array lives until the end of
        // this statement, long enough for the call.
        _open(path.toUtf8().constData(), &_db);
        // Wait up to five seconds for a lock, as the backend may have the same file open. It has
        // to follow the open, which fills in _db.
        timeout(_db, 5000);
    }
    ~SqliteFile() {
        // Close before unloading: _close points into the library and can't be called once that is
        // gone.
        _close(_db);
        dlclose(_lib);
    }
    // Runs one or more statements and throws on failure with the SQL in the message, so a broken
    // fixture stops the test instead of leaving rows out.
    void exec(const std::string& sql) {
        char* error = nullptr;
        if (_exec(_db, sql.c_str(), nullptr, nullptr, &error) != 0) throw std::runtime_error("SQL failed: " + std::string(error ? error : "") + " in " + sql);
    }

private:
    using OpenFn = int (*)(const char*, void**);
    using ExecFn = int (*)(void*, const char*, int (*)(void*, int, char**, char**), void*, char**);
    using CloseFn = int (*)(void*);
    // The library handle; the three function pointers below are valid only while it stays loaded.
    void* _lib = nullptr;
    void* _db = nullptr;
    OpenFn _open = nullptr;
    ExecFn _exec = nullptr;
    CloseFn _close = nullptr;
};

// Books b1..b6, two shelves, two collections, two contacts and three loans.
void writeFixture(const QString& path) {
    SqliteFile db(path);
    const char* now = "'2026-01-01T00:00:00Z'";
    // Only the id and title are quoted here. Author, status, dates and subjects are pasted in as
    // raw SQL, so a caller can pass NULL but must bring its own quotes for text.
    const auto book = [&](const char* id, const char* title, const char* author, const char* status, int year, int rating,
                          int owned, const char* started, const char* finished, int pages, const char* subjects, int pos) {
        db.exec(std::string("INSERT INTO books (id, title, author, reading_status, publication_year, user_rating, owned,"
                            " started_reading_at, finished_reading_at, page_count, subjects, shelf_position, created_at, updated_at)"
                            " VALUES ('") + id + "','" + title + "'," + author + "," + status + "," + std::to_string(year) + "," +
                std::to_string(rating) + "," + std::to_string(owned) + "," + started + "," + finished + "," +
                std::to_string(pages) + "," + subjects + "," + std::to_string(pos) + "," + now + "," + now + ")");
    };
    // Started and finished 30 hours apart, which counts as one reading day.
    book("b1", "One", "'Ann'", "'read'", 1987, 8, 1, "'2026-01-01T10:00:00Z'", "'2026-01-02T16:00:00Z'", 100, "'[\"Fiction\"]'", 1);
    // Started and finished on the same day, so its reading time is 0 days and it is the fastest
    // book.
    book("b2", "Two", "'Ann'", "'read'", 1801, 6, 1, "'2026-02-01T10:00:00Z'", "'2026-02-01T12:00:00Z'", 50, "'[\"Fiction\"]'", 2);
    book("b3", "Three", "'Bob'", "'reading'", 1800, 10, 1, "'2026-03-01'", "NULL", 0, "'[\"Fiction\"]'", 3);
    // Differs from Ann only in case, has no status and isn't owned: it checks author grouping, the
    // empty status and the owned-only counts together.
    book("b4", "Four", "'ann'", "NULL", 2024, 0, 0, "NULL", "NULL", 300, "'[\"Fiction > SF\"]'", 4);
    book("b5", "Five", "''", "'wanting'", 2020, 4, 0, "NULL", "'2025-12-01T00:00:00Z'", 20, "NULL", 5);
    // Has a finish date but no start, and a status other than read. It counts for months and pages
    // but not for reading times.
    book("b6", "Six", "NULL", "'read'", 0, 2, 0, "NULL", "NULL", 0, "NULL", 6);
    // Marked read without a finish date, so it counts in the statuses but not in the months.
    db.exec(std::string("INSERT INTO tags (id, name, parent_id, created_at, updated_at) VALUES ('t1','Fiction',NULL,") + now + "," + now +
            "),('t2','SF','t1'," + now + "," + now + ")");
    db.exec(std::string("INSERT INTO collections (id, name, source, created_at, updated_at) VALUES ('c1','Saga','manual',") + now +
            "," + now + "),('c2','__favorites__','favorites'," + now + "," + now + ")");
    db.exec(std::string("INSERT INTO collection_books (collection_id, book_id, added_at) VALUES ('c1','b1',") + now + "),('c1','b2'," +
            now + "),('c1','b3'," + now + "),('c2','b4'," + now + ")");
    db.exec(std::string("INSERT INTO contacts (id, contact_type, name, first_name, created_at, updated_at) VALUES"
                        " ('k1','borrower','Smith','Jo',") + now + "," + now + "),('k2','borrower','Lee',NULL," + now + "," + now + ")");
    // Copies tie the loans to their books. The copy p5 is what makes the unowned b5 a borrowed,
    // and so a physical, book.
    db.exec(std::string("INSERT INTO copies (id, book_id, status, created_at, updated_at) VALUES ('p1','b1','available',") + now +
            "," + now + "),('p2','b2','available'," + now + "," + now + "),('p5','b5','borrowed'," + now + "," + now + ")");
    // Two returned loans of 36 and 24 hours and one still open. The loans l1 and l2 share both
    // copy and contact, which gives One and Jo Smith two each.
    db.exec(std::string("INSERT INTO loans (id, copy_id, contact_id, loan_date, due_date, return_date, status, created_at, updated_at)"
                        " VALUES ('l1','p1','k1','2025-01-01T00:00:00Z','2025-02-01','2025-01-02T12:00:00Z','returned',") + now + "," + now +
            "),('l2','p1','k1','2025-03-01T00:00:00Z','2025-04-01',NULL,'active'," + now + "," + now +
            "),('l3','p2','k2','2025-03-01T00:00:00Z','2025-04-01','2025-03-02T00:00:00Z','returned'," + now + "," + now + ")");
}

// Each test runs once per CatalogMode, so the native and the HTTP path have to give the same
// figures.
class StatisticsCoreTest : public ::testing::TestWithParam<CatalogMode> {};

TEST_P(StatisticsCoreTest, OneReadGivesTheLibrarysFigures) {
    CatalogBackend backend(GetParam());
    writeFixture(backend.databasePath());
    StatisticsRequest request;
    // A fixed day in the request keeps date-dependent figures independent of when the test runs.
    request.today = QDate(2026, 3, 10);
    const LibraryStatistics s = test_support::waitFor(backend.backends().statistics().getLibraryStatistics(request));
    EXPECT_EQ(s.bookCount, 6);
    EXPECT_EQ(s.physicalCount, 4);  // three owned, one borrowed
    // b1 and b2; b6 is read too but neither owned nor borrowed.
    EXPECT_EQ(s.physicalReadCount, 2);
    EXPECT_EQ(s.physicalAuthorCount, 2);  // Ann and Bob; the borrowed book has no author
    EXPECT_EQ(s.borrowedCount, 1);
    ASSERT_EQ(s.firstBorrowed.size(), 1);
    EXPECT_EQ(s.firstBorrowed[0].title, "Five");
    // A NULL status comes back as an empty string, and the order of the list is part of the
    // comparison.
    EXPECT_EQ(s.statusCounts, (QList<StatCount>{{"read", 3}, {"reading", 1}, {"", 1}, {"wanting", 1}}));
    ASSERT_GE(s.topAuthors.size(), 3);
    // The count stays at 2 because the lower-case "ann" isn't merged with Ann.
    EXPECT_EQ(s.topAuthors[0], (StatCount{"Ann", 2}));
    EXPECT_EQ(s.finishedByMonth, (QList<StatCount>{{"2025-12", 1}, {"2026-01", 1}, {"2026-02", 1}}));
    // 100 + 50 + 20 from the books with a finish date. b5 counts although its status is wanting,
    // while the 300 pages of b4 don't.
    EXPECT_EQ(s.pagesRead, 170);
    // Only b1 and b2 have both dates; their 1 and 0 days make the sum below.
    EXPECT_EQ(s.timedCount, 2);
    EXPECT_EQ(s.timedDaysSum, 1);
    ASSERT_TRUE(s.fastest);
    EXPECT_EQ(s.fastest->title, "Two");
    EXPECT_EQ(s.fastestDays, 0);
    EXPECT_EQ(s.latestFinish, QStringLiteral("2026-02-01T12:00:00Z"));
    // A start date is enough, so b3, still being read, is included and b5 isn't.
    EXPECT_EQ(s.readingSpans.size(), 3);
    EXPECT_EQ(s.loanCount, 3);
    EXPECT_EQ(s.activeLoanCount, 1);
    EXPECT_EQ(s.returnedLoanCount, 2);
    // The open loan has no length yet and is left out.
    EXPECT_EQ(s.timedLoanMinutes, 36 * 60 + 24 * 60);
    EXPECT_EQ(s.topBorrowers.first(), (StatCount{"Jo Smith", 2}));
    EXPECT_EQ(s.topLentTitles.first(), (StatCount{"One", 2}));
    EXPECT_EQ(s.shelfCount, 2);
    // Own counts are of owned books: b1..b3 on Fiction, b4 (not owned) on SF.
    EXPECT_EQ(s.shelfPlacements, 3);
    EXPECT_EQ(s.topShelves.first(), (StatCount{"Fiction", 3}));
    const auto shelfGroups = ratingGroups(s.shelfRatings, keyOnly);
    ASSERT_EQ(shelfGroups.size(), 1);
    // (8 + 6 + 10) / 3. The other shelf holds just the unrated b4 and forms no group.
    EXPECT_DOUBLE_EQ(shelfGroups[0].average, 8.0);
    ASSERT_EQ(s.collections.size(), 2);
    const auto saga = std::find_if(s.collections.begin(), s.collections.end(), [](const auto& c) { return c.id == "c1"; });
    // b3 is in this collection as well but is still being read.
    EXPECT_EQ(saga->readBooks, 2);
    EXPECT_EQ(ratingGroups(s.collectionRatings, keyOnly).size(), 1);
}

// No fixture is written here, so each figure has to come from empty tables.
TEST_P(StatisticsCoreTest, AnEmptyLibraryGivesZeros) {
    CatalogBackend backend(GetParam());
    StatisticsRequest request;
    request.today = QDate(2026, 3, 10);
    const LibraryStatistics s = test_support::waitFor(backend.backends().statistics().getLibraryStatistics(request));
    EXPECT_EQ(s.bookCount, 0);
    EXPECT_TRUE(s.statusCounts.isEmpty());
    EXPECT_FALSE(s.fastest);
    EXPECT_EQ(s.sales, SalesFigures{});
}

INSTANTIATE_TEST_SUITE_P(BothModes, StatisticsCoreTest, ::testing::Values(CatalogMode::Native, CatalogMode::Http));

// ---- The tab and the page over a real core

class StatisticsViews : public ::testing::Test {
protected:
    void SetUp() override {
        _backend = std::make_unique<CatalogBackend>(CatalogMode::Native);
        writeFixture(_backend->databasePath());
        auto settings = std::make_unique<ThemeProvider>(PreferencesStore::instance());
        settings->loadSettings();
        // The context gets a shared pointer whose deleter does nothing, because _backend keeps
        // ownership. The backend must therefore outlive the context.
        _context = std::make_unique<AppContext>(AppContext::Inputs{
            .settings = std::move(settings),
            .backends = std::shared_ptr<Backends>(&_backend->backends(), [](Backends*) {})});
        _router = std::make_unique<Router>(RouteTable());
        _shell = std::make_unique<RouterShellNavigator>(*_router);
        _library = std::make_unique<RouterLibraryNavigator>(*_router);
        // Raw pointers: the navigators remain owned by this fixture.
        _context->setNavigation({.shell = _shell.get(), .library = _library.get()});
        // The preferences store is shared by the whole process, so layouts saved by an earlier
        // test would otherwise change the order expected here.
        for (const char* key : {"statistics_summary_order", "statistics_summary_hidden", "statistics_section_order",
                                "statistics_hidden_sections"})
            PreferencesStore::instance().remove(QString::fromLatin1(key));
    }
    void TearDown() override {
        shell_fakes::restoreAppearance();
        _router.reset();
        // The context goes before the backend it points to without owning.
        _context.reset();
        _backend.reset();
    }
    template <typename View>
    void waitLoaded(View& view) {
        // A failed ASSERT returns only from this helper; the calling test carries on with the
        // failure recorded.
        ASSERT_TRUE(test_support::spinUntil([&] { return !view.isLoading(); }, std::chrono::seconds(20)));
    }
    // Passed to setClock so that figures relative to today match the fixture's dates.
    static QDateTime fixedNow() { return QDateTime(QDate(2026, 3, 10), QTime(12, 0)); }

    std::unique_ptr<CatalogBackend> _backend;
    std::unique_ptr<AppContext> _context;
    std::unique_ptr<Router> _router;
    std::unique_ptr<RouterShellNavigator> _shell;
    std::unique_ptr<RouterLibraryNavigator> _library;
};

TEST_F(StatisticsViews, TheTabListsTheSectionsWhoseConditionsHold) {
    ThemeProvider& theme = _context->settings();
    theme.setCanBorrowBooks(false);
    theme.setCommerceEnabled(false);
    theme.setOperationLogViewerEnabled(false);
    StatisticsContent tab(*_context);
    tab.setClock(fixedNow);
    tab.resize(900, 800);
    waitLoaded(tab);
    EXPECT_EQ(tab.presentSectionIds(),
              (QStringList{"monthly_progress", "reading_insights", "personal_records", "rating_by_group", "reading_habits", "top_authors",
                           "publication_timeline", "loan_statistics", "shelf_statistics", "collection_statistics"}));
    // The same loaded tab is asked again without a new wait, so the section list has to follow the
    // settings as they change.
    theme.setCanBorrowBooks(true);
    theme.setCommerceEnabled(true);
    theme.setOperationLogViewerEnabled(true);
    const QStringList all = tab.presentSectionIds();
    EXPECT_EQ(all.first(), "sales_statistics");
    EXPECT_TRUE(all.contains("borrowed_statistics"));
    EXPECT_EQ(all.last(), "operation_log");
}

TEST_F(StatisticsViews, SummaryCardsAreReorderedHiddenAndResetWithTheSections) {
    PreferencesStore& prefs = PreferencesStore::instance();
    // Stored before the tab is built, so that it starts from this layout. The unknown id checks
    // that the merge also works through the real store.
    prefs.setString("statistics_summary_order", R"(["oldest_book","total_books","nope"])");
    prefs.setString("statistics_insight_hidden", R"(["total_pages"])");
    StatisticsContent tab(*_context);
    tab.setClock(fixedNow);
    waitLoaded(tab);
    EXPECT_EQ(tab.summaryLayout().order.first(), "oldest_book");
    EXPECT_EQ(tab.insightLayout().hidden, QStringList{"total_pages"});
    // The order becomes total_books, read_books, oldest_book and so on.
    tab.moveSummaryCard(0, 3);
    EXPECT_EQ(tab.summaryLayout().order.indexOf("oldest_book"), 2);
    {
        // In edit mode the cards are dragged by their handles, or stepped with Ctrl+Up/Down.
        tab.resize(900, 1600);
        tab.show();
        // Keyboard focus exists only in the active window; without this the focus checks below
        // would find no widget.
        QApplication::setActiveWindow(&tab);
        ASSERT_TRUE(tab.sections());
        tab.sections()->setEditing(true);
        // Fetches the current list again after each change. Widgets waiting for deferred deletion
        // are destroyed first, as findChild could otherwise return the old list.
        const auto editList = [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            return tab.findChild<EditTileList*>("summaryEditList");
        };
        EditTileList* list = editList();
        ASSERT_NE(list, nullptr);
        QList<EditModeTile*> tiles = list->tiles();
        ASSERT_EQ(tiles.size(), 6);
        QStringList expected = tab.summaryLayout().order;
        section_order::move(expected, 0, 3);
        QWidget* handle = tiles[0]->handle();
        // Far enough to carry the first tile's centre past the bottom of the third, which is gap 3
        // and matches the move made on expected.
        const int distance = tiles[2]->geometry().bottom() - tiles[0]->geometry().center().y() + 4;
        const QPointF at = handle->rect().center();
        const QPointF global = handle->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &press);
        // A move event names no button of its own but reports the left one as held; the release
        // below does the reverse. Local and global positions shift by the same distance to stay
        // consistent.
        QMouseEvent move(QEvent::MouseMove, at + QPointF(0, distance), global + QPointF(0, distance), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, at + QPointF(0, distance), global + QPointF(0, distance),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &release);
        EXPECT_EQ(tab.summaryLayout().order, expected);
        // The drag has to be saved as well as shown.
        EXPECT_EQ(*prefs.getString("statistics_summary_order"), section_order::encode(expected));

        const QString first = expected[0];
        list = editList();
        ASSERT_NE(list, nullptr);
        list->tiles()[0]->handle()->setFocus();
        QTest::keyClick(list->tiles()[0]->handle(), Qt::Key_Down, Qt::ControlModifier);
        EXPECT_EQ(tab.summaryLayout().order.indexOf(first), 1);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        // The key goes to whichever widget now has the focus. Had the focus stayed at the old
        // position, another card would receive it and this one would remain at index 1.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up, Qt::ControlModifier);
        EXPECT_EQ(tab.summaryLayout().order.indexOf(first), 0) << "the focus followed the card";
        tab.sections()->setEditing(false);
        tab.moveSummaryCard(2, 0);  // back to the order the checks below start from
    }
    EXPECT_TRUE(prefs.getString("statistics_summary_order")->startsWith(R"(["total_books","read_books","oldest_book")"));
    tab.toggleSummaryCard("completion");
    EXPECT_EQ(*prefs.getString("statistics_summary_hidden"), R"(["completion"])");
    ASSERT_TRUE(tab.sections());
    tab.sections()->setEditing(true);
    EXPECT_TRUE(tab.isEditingLayout());
    // Changes the section order too, so the reset has both sections and summary cards to undo.
    tab.sections()->onReorder(0, 3);
    tab.sections()->resetToDefaults();
    EXPECT_EQ(tab.summaryLayout().order, kSummaryIds);
    EXPECT_TRUE(tab.summaryLayout().hidden.isEmpty());
    // The reset removes the stored keys instead of writing the defaults into them.
    EXPECT_FALSE(prefs.containsKey("statistics_summary_order"));
    EXPECT_FALSE(prefs.containsKey("statistics_summary_hidden"));
    // The insight cards' layout isn't part of this reset, and edit mode stays on.
    EXPECT_TRUE(prefs.containsKey("statistics_insight_hidden"));
    EXPECT_TRUE(tab.isEditingLayout());
}

TEST_F(StatisticsViews, TheTabAndThePageInLightAndDark) {
    TranslationService::loadTranslations();
    ThemeProvider& theme = _context->settings();
    theme.setCommerceEnabled(true);
    theme.setOperationLogViewerEnabled(true);
    for (const char* style : {"default", "dark"}) {
        theme.setThemeStyle(style);
        // The style is set on the provider and applied to the whole application, so it outlasts
        // these widgets; TearDown restores the appearance.
        applyThemeData(*qApp, buildThemeData(style, theme.bannerColor()));
        // One width below the 480 breakpoint and one well above 760, to show both the narrow and
        // the wide arrangement.
        for (const int width : {420, 1100}) {
            StatisticsContent tab(*_context);
            tab.setClock(fixedNow);
            tab.resize(width, 3400);
            waitLoaded(tab);
            tab.show();
            // The condition is never true, so this simply lets the full 1.2 seconds pass before
            // the picture is taken.
            test_support::spinUntil([] { return false; }, std::chrono::milliseconds(1200));
            EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(
                tab, QStringLiteral("statistics_tab_%1_%2").arg(QString::fromLatin1(style)).arg(width))));
            StatisticsScreen page(*_context);
            page.setClock(fixedNow);
            page.resize(width, 3000);
            waitLoaded(page);
            page.show();
            test_support::spinUntil([] { return false; }, std::chrono::milliseconds(1200));
            EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(
                page, QStringLiteral("statistics_page_%1_%2").arg(QString::fromLatin1(style)).arg(width))));
            EXPECT_TRUE(page.blockKeys().contains("yearly_goal"));
        }
    }
}

// Uses the route table's context instead of the fixture library; its statistics read fails.
// Loading must still end, and the error state must appear without the empty one, or a failure
// would look like a library with no books.
TEST(StatisticsFailure, AFailedReadIsShownAsAnErrorNotAsAnEmptyLibrary) {
    test_support::AppRouteTable table;
    StatisticsContent tab(table.context());
    ASSERT_TRUE(test_support::spinUntil([&] { return !tab.isLoading(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(tab.loadFailed());
    EXPECT_NE(tab.findChild<QWidget*>("statisticsErrorState"), nullptr);
    EXPECT_EQ(tab.findChild<QWidget*>("statisticsEmptyState"), nullptr);
}

}  // namespace

namespace statistics_goal_celebration {

// Counts only visible overlays, since one may exist while still hidden. Each true adds 1.
int goalOverlays(const QWidget& window) {
    int n = 0;
    for (const QWidget* w : window.findChildren<QWidget*>(QStringLiteral("celebrationOverlay"))) n += w->isVisible();
    return n;
}

}  // namespace statistics_goal_celebration

TEST_F(StatisticsViews, TheReachedGoalIsCelebratedOnceACalendarYear) {
    using statistics_goal_celebration::goalOverlays;
    GamesBackend& games = _context->backends().games();
    // The progress follows the backend's own year, not the page's clock, so the test is skipped
    // when no fixture book was finished in that year.
    const int readThisYear = test_support::waitFor(games.getUserStatus()).config.readingGoalProgress;
    if (readThisYear < 1) GTEST_SKIP() << "the fixture's books were read in another year";
    // Setting the goal to the present progress makes it exactly reached.
    test_support::waitFor(games.updateGamificationConfig(readThisYear));
    // A year left by an earlier run would suppress the first celebration.
    PreferencesStore::instance().remove(QStringLiteral("yearly_goal_celebrated_year"));
    const auto open = [this](int year) {
        auto page = std::make_unique<StatisticsScreen>(*_context);
        // The year is captured by value because the page keeps the clock after this function has
        // returned.
        page->setClock([year] { return QDateTime(QDate(year, 3, 10), QTime(12, 0)); });
        page->resize(480, 800);
        page->show();
        return page;
    };
    {
        auto page = open(2026);
        waitLoaded(*page);
        EXPECT_TRUE(page->goalCelebrated());
        EXPECT_EQ(PreferencesStore::instance().getInt(QStringLiteral("yearly_goal_celebrated_year")).value_or(0), 2026);
        // Shown half a second after the figures arrive.
        ASSERT_TRUE(test_support::spinUntil([&] { return goalOverlays(*page) == 1; }, std::chrono::seconds(5)));
    }
    {
        auto page = open(2026);
        waitLoaded(*page);
        EXPECT_FALSE(page->goalCelebrated());
        // Longer than the half second the overlay needs to appear, so finding none really means
        // that none was scheduled.
        test_support::spinFor(std::chrono::milliseconds(700));
        EXPECT_EQ(goalOverlays(*page), 0);
    }
    {
        // Goal and progress are unchanged; only the page's year differs from the stored one, and
        // that is enough to celebrate again.
        auto page = open(2027);
        waitLoaded(*page);
        EXPECT_TRUE(page->goalCelebrated());
        ASSERT_TRUE(test_support::spinUntil([&] { return goalOverlays(*page) == 1; }, std::chrono::seconds(5)));
    }
    PreferencesStore::instance().remove(QStringLiteral("yearly_goal_celebrated_year"));
}
