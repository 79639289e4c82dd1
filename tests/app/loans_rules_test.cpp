// The loans screen's rules as tables on a fixed clock: tabs and route fallbacks, a loan's and a
// borrowed copy's state, the lent and borrowed lists as filtered and sorted, months and dates,
// the reading of borrowed copies, failure texts, the hub ISBN map and the loan statistics.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

#include "backends/backend_error.h"
#include "models/book.h"
#include "models/loan.h"
#include "platform/http_types.h"
#include "screens/loans/borrowed_copy_display.h"
#include "screens/loans/loan_statistics.h"
#include "screens/loans/loans_rules.h"

namespace loans_rules_test {

using namespace loans_rules;
using borrowed_copy_display::BorrowedCopyDisplay;

// Tuesday 10 June 2025, noon, local time.
const QDateTime kRulesNow(QDate(2025, 6, 10), QTime(12, 0));

// The status stays "active" unless a caller passes another, even when a return date is given. A
// row with a return date therefore tests that date alone, and a row with status "returned" and no
// date tests the status alone.
Loan loanOf(const char* id, const char* loanDate, const char* dueDate, std::optional<QString> returnDate = std::nullopt,
            const char* title = "Book", const char* contact = "Ada", const char* status = "active") {
    return Loan({.id = QString::fromUtf8(id),
                 .loanDate = QString::fromUtf8(loanDate),
                 .dueDate = QString::fromUtf8(dueDate),
                 .returnDate = std::move(returnDate),
                 .status = QString::fromUtf8(status),
                 .contactName = QString::fromUtf8(contact),
                 .bookTitle = QString::fromUtf8(title)});
}

// A loan without an id adds an empty string, so the result has as many entries as the input and a
// missing id shows up as a difference.
QStringList idsOf(const QList<Loan>& loans) {
    QStringList out;
    for (const Loan& l : loans) out << l.id().value_or(QString());
    return out;
}

// ---- Tabs and route

struct TabCase {
    const char* name;
    LoanSwitches switches;
    std::optional<QString> tab;
    QList<MainTab> shown;
    // Position within `shown`, not a MainTab value: "lent" is 1 when Requests comes before it and
    // 0 when it doesn't. It is 0 as well when no tab is shown, so 0 does not prove that a first
    // tab exists.
    int first;
};

class LoansTabsTest : public ::testing::TestWithParam<TabCase> {};

// Both functions get the same switches, because the index from firstMainTab() has meaning only
// against the list shownTabs() gives for them.
TEST_P(LoansTabsTest, ShownTabsAndFirstTab) {
    const TabCase& c = GetParam();
    EXPECT_EQ(shownTabs(c.switches), c.shown);
    EXPECT_EQ(firstMainTab(c.switches, c.tab), c.first);
}

const LoanSwitches kAll{.canLendBooks = true, .canBorrowBooks = true, .networkDiscoveryEnabled = true};
// Lending and borrowing without a network switch: Requests is left out and Lent moves up to
// position 0.
const LoanSwitches kLocalOnly{.canLendBooks = true, .canBorrowBooks = true};
const LoanSwitches kBorrowOnly{.canBorrowBooks = true};

// A tab that is unknown or switched off falls back to position 0. With kBorrowOnly, "lent" gives
// 0, which is then the Borrowed tab. The last two rows show that Requests needs no network
// discovery: validation together with remote reach, or a hub registration, brings it up too.
INSTANTIATE_TEST_SUITE_P(
    Table, LoansTabsTest,
    ::testing::Values(
        TabCase{"borrowed_of_three", kAll, QStringLiteral("borrowed"), {MainTab::Requests, MainTab::Lent, MainTab::Borrowed}, 2},
        TabCase{"borrowed_alone", kBorrowOnly, QStringLiteral("borrowed"), {MainTab::Borrowed}, 0},
        TabCase{"lent_after_requests", kAll, QStringLiteral("lent"), {MainTab::Requests, MainTab::Lent, MainTab::Borrowed}, 1},
        TabCase{"lent_without_network", kLocalOnly, QStringLiteral("lent"), {MainTab::Lent, MainTab::Borrowed}, 0},
        TabCase{"lent_switched_off", kBorrowOnly, QStringLiteral("lent"), {MainTab::Borrowed}, 0},
        TabCase{"unknown_tab", kAll, QStringLiteral("elsewhere"), {MainTab::Requests, MainTab::Lent, MainTab::Borrowed}, 0},
        TabCase{"nothing_on", LoanSwitches{}, std::nullopt, {}, 0},
        TabCase{"connections_alone", LoanSwitches{.connectionValidationEnabled = true, .remoteReachableEnabled = true},
                QStringLiteral("requests"), {MainTab::Requests}, 0},
        TabCase{"hub_only_network", LoanSwitches{.canLendBooks = true, .hubRegistered = true}, std::nullopt,
                {MainTab::Requests, MainTab::Lent}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The route's words are turned into filters and positions here, and each unusable word has a
// fallback instead of an error.
TEST(LoansRouteTest, StatusPreselectsBothFiltersAndSubTabsFallBack) {
    struct Row {
        std::optional<QString> status;
        const char* lent;
        const char* borrowed;
    };
    // The two lists don't share one set of filters. "returned" is kept for lent loans but becomes
    // "all" for borrowed copies, while "overdue" and "active" go to both. An unknown word and an
    // absent one both give "all".
    for (const Row& r : {Row{QStringLiteral("returned"), "returned", "all"}, Row{QStringLiteral("overdue"), "overdue", "overdue"},
                         Row{QStringLiteral("active"), "active", "active"}, Row{QStringLiteral("other"), "all", "all"},
                         Row{std::nullopt, "all", "all"}}) {
        EXPECT_EQ(initialLentFilter(r.status), QLatin1String(r.lent));
        EXPECT_EQ(initialBorrowedFilter(r.status), QLatin1String(r.borrowed));
    }
    // Keys missing from the query stay empty optionals, so "no sub tab asked for" can be told from
    // an empty text.
    const LoansRoute route = LoansRoute::fromQuery(QUrlQuery(QStringLiteral("tab=lent&status=returned")));
    EXPECT_EQ(route.tab, QStringLiteral("lent"));
    EXPECT_EQ(route.status, QStringLiteral("returned"));
    EXPECT_FALSE(route.sub.has_value());

    // With the third flag off there is no connections tab, so asking for it lands on position 0.
    const RequestsSubTabs noValidation{true, true, false};
    EXPECT_EQ(requestsSubTabIndex(noValidation, QStringLiteral("connections")), 0);
    // The position counts visible sub tabs: "sent" is the sole one here and so has position 0.
    const RequestsSubTabs borrowingOnly{false, true, false};
    EXPECT_EQ(borrowingOnly.visible(), QStringList{QStringLiteral("sent")});
    EXPECT_EQ(requestsSubTabIndex(borrowingOnly, QStringLiteral("sent")), 0);
    // With all three flags on, connections comes last, at position 2.
    const RequestsSubTabs all{true, true, true};
    EXPECT_EQ(requestsSubTabIndex(all, QStringLiteral("connections")), 2);
    // The count is 1 even with default flags, so a caller that makes one page per sub tab has a
    // page to show.
    EXPECT_EQ(RequestsSubTabs{}.count(), 1);
    // Libraries waiting are answered even with validation off: the banner of the network leads here.
    const RequestsSubTabs waiting{.lendingEnabled = false, .borrowingEnabled = false, .pendingConnections = true};
    EXPECT_EQ(requestsSubTabIndex(waiting, QStringLiteral("connections")), 0);
    EXPECT_EQ(waiting.visible(), QStringList{QStringLiteral("connections")});
    EXPECT_TRUE(requestsTabShown(LoanSwitches{.networkDiscoveryEnabled = true, .pendingConnections = true}));
    // The hub alone makes the requests tab, never the peer requests' load.
    EXPECT_FALSE(loadsPeerRequests(LoanSwitches{.hubRegistered = true}));
}

// ---- Lent tab

struct LoanStateCase {
    const char* name;
    Loan loan;
    LoanState state;
};

class LoanStateTest : public ::testing::TestWithParam<LoanStateCase> {};

// The clock is passed in, so the states don't change with the day the test runs.
TEST_P(LoanStateTest, OnTheFixedClock) { EXPECT_EQ(loanState(GetParam().loan, kRulesNow), GetParam().state); }

// A bare due day counts from its midnight: 2025-06-10 is already past at noon that day, while
// 2025-06-10T18:00:00 is still to come. A due date that is empty or can't be read never makes a
// loan overdue. Either a return date or the status "returned" is enough for Returned, and both win
// over a due day that has passed.
INSTANTIATE_TEST_SUITE_P(
    Table, LoanStateTest,
    ::testing::Values(LoanStateCase{"due_today_is_overdue", loanOf("a", "2025-05-20", "2025-06-10"), LoanState::Overdue},
                      LoanStateCase{"due_tomorrow", loanOf("a", "2025-05-20", "2025-06-11"), LoanState::Active},
                      LoanStateCase{"due_this_evening", loanOf("a", "2025-05-20", "2025-06-10T18:00:00"), LoanState::Active},
                      LoanStateCase{"unparseable_due", loanOf("a", "2025-05-20", "soon"), LoanState::Active},
                      LoanStateCase{"no_due", loanOf("a", "2025-05-20", ""), LoanState::Active},
                      LoanStateCase{"returned_by_date", loanOf("a", "2025-05-20", "2025-06-01", QStringLiteral("2025-06-02")),
                                    LoanState::Returned},
                      LoanStateCase{"returned_by_status", loanOf("a", "2025-05-20", "2025-06-01", std::nullopt, "B", "C", "returned"),
                                    LoanState::Returned}),
    [](const auto& info) { return std::string(info.param.name); });

struct LentViewCase {
    const char* name;
    ListFilters filters;
    QStringList ids;
};

class LentViewTest : public ::testing::TestWithParam<LentViewCase> {};

// The list is deliberately out of order. By loan date, newest first, it would be new-returned,
// mid-active, overdue, old-active, so a view that merely sorts by date differs from the expected
// one, which puts the returned loan last.
const QList<Loan> kLoans{
    loanOf("old-active", "2025-04-01", "2025-07-01", std::nullopt, "Dune", "Ada"),
    loanOf("new-returned", "2025-06-01", "2025-06-05", QStringLiteral("2025-06-04"), "Emma", "Bob"),
    loanOf("overdue", "2025-05-01", "2025-06-10", std::nullopt, "Kim", "Zoé Martin"),
    loanOf("mid-active", "2025-05-15", "2025-08-01", std::nullopt, "Ulysses", "Cy"),
};

TEST_P(LentViewTest, FiltersAndOrder) { EXPECT_EQ(idsOf(lentView(kLoans, GetParam().filters, kRulesNow)), GetParam().ids); }

// Running loans come first, newest loan date first, then the returned ones. The month goes by the
// loan date: 2025-05 finds mid-active (15 May) and overdue (1 May), though they fall due in August
// and June. The filters add up, so "dune" with status overdue finds nothing, as that loan is still
// active. The search ignores case for accented letters too.
INSTANTIATE_TEST_SUITE_P(
    Table, LentViewTest,
    ::testing::Values(
        LentViewCase{"all_keeps_returned_last", {}, {"mid-active", "overdue", "old-active", "new-returned"}},
        LentViewCase{"active_drops_overdue", {.status = QStringLiteral("active")}, {"mid-active", "old-active"}},
        LentViewCase{"overdue_only", {.status = QStringLiteral("overdue")}, {"overdue"}},
        LentViewCase{"returned_only", {.status = QStringLiteral("returned")}, {"new-returned"}},
        LentViewCase{"month", {.month = QStringLiteral("2025-05")}, {"mid-active", "overdue"}},
        LentViewCase{"contact_any_case", {.search = QStringLiteral("zOÉ")}, {"overdue"}},
        LentViewCase{"title", {.search = QStringLiteral("emm")}, {"new-returned"}},
        LentViewCase{"nothing_matches", {.status = QStringLiteral("overdue"), .search = QStringLiteral("dune")}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Months come out distinct and newest first, and a text too short to hold a year and month, such
// as "2025", is dropped.
TEST(LoansMonthsTest, MonthsAndFormats) {
    EXPECT_EQ(monthsOf({QStringLiteral("2025-05-02"), QStringLiteral("2025-06-01"), QStringLiteral("2025-05-30"),
                        QStringLiteral("2025")}),
              (QStringList{QStringLiteral("2025-06"), QStringLiteral("2025-05")}));
    // One month, or dates too short: no choice to make.
    EXPECT_EQ(monthsOf({QStringLiteral("2025-05-02"), QStringLiteral("2025-05-30"), QStringLiteral("25-5")}).size(), 1);
    struct Row {
        const char* locale;
        const char* month;
        const char* monthText;
        const char* date;
        const char* dateText;
    };
    // The month and the date are each written in the locale's own words and order, and a time
    // after the day is left out. The last row shows the fallback: text that is not a month or a
    // date comes back as it was.
    for (const Row& r : {Row{"en", "2024-06", "June 2024", "2024-06-05", "Jun 5, 2024"},
                         Row{"fr", "2024-06", "juin 2024", "2024-06-05T09:30:00", "5 juin 2024"},
                         Row{"de", "2024-12", "Dezember 2024", "2024-12-24", "24 Dez. 2024"},
                         Row{"en", "June", "June", "later", "later"}}) {
        const QLocale locale{QLatin1String(r.locale)};
        EXPECT_EQ(formatMonth(QLatin1String(r.month), locale), QString::fromUtf8(r.monthText)) << r.locale;
        EXPECT_EQ(formatDate(QLatin1String(r.date), locale), QString::fromUtf8(r.dateText)) << r.locale;
    }
}

// ---- Borrowed tab

BorrowedCopy copyOf(const char* id, std::optional<QString> due, std::optional<QString> notes = std::nullopt,
                    std::optional<QString> acquired = std::nullopt, const char* title = "Book") {
    // The book id and the stored lender are not filled in, so rows made here can depend only on
    // the id, title, due date, notes and acquisition date.
    BorrowedCopy c;
    c.id = QString::fromUtf8(id);
    c.title = QString::fromUtf8(title);
    c.borrowDueDate = std::move(due);
    c.notes = std::move(notes);
    c.acquisitionDate = std::move(acquired);
    return c;
}

// A bare due day is past from the midnight that starts it, whatever the clock's form.
TEST(LoansRulesTest, ADueDayIsPastFromItsMidnight) {
    // This clock stands exactly on the start of the day. Due 2025-06-10 is then equal to now and
    // not yet past, which pins the comparison as strictly earlier.
    const QDateTime midnight(QDate(2025, 6, 10), QTime(0, 0));
    // A clock kept in UTC instead of local time. Its rows use the day before and the day after,
    // not the day itself.
    const QDateTime utcNoon(QDate(2025, 6, 10), QTime(12, 0), Qt::UTC);
    struct Case {
        const char* due;
        QDateTime now;
        bool past;
    };
    // Spaces around the day are ignored. A due text with a time is compared to the hour: 11:00 is
    // past at noon and 13:00 is not. A month 13 or an empty text is no date and so is never past.
    const Case cases[] = {
        {"2025-06-09", kRulesNow, true},
        {"2025-06-10", kRulesNow, true},
        {" 2025-06-10 ", kRulesNow, true},
        {"2025-06-11", kRulesNow, false},
        {"2025-06-10", midnight, false},
        {"2025-06-09", midnight, true},
        {"2025-06-09", utcNoon, true},
        {"2025-06-11", utcNoon, false},
        {"2025-06-10T11:00:00", kRulesNow, true},
        {"2025-06-10T13:00:00", kRulesNow, false},
        {"2025-13-40", kRulesNow, false},
        {"", kRulesNow, false},
    };
    for (const Case& c : cases) {
        // As the moment the day starts compares with now.
        EXPECT_EQ(dueBefore(QLatin1String(c.due), c.now), c.past) << c.due << " " << c.now.toString(Qt::ISODate).toStdString();
    }
}

// A borrowed copy has no return state here; it is overdue or it is not, and the filters work on
// that.
TEST(BorrowedTabRulesTest, OverdueRuleAndFilters) {
    struct Row {
        BorrowedCopy copy;
        bool overdue;
    };
    // The stored due date comes first, and the notes are read only without one: "stored-wins" is
    // due in September and stays in time although its notes name January. After "jusqu'au" an ISO
    // day counts, while "12/05" can't be read as a day and leaves the copy in time.
    for (const Row& r : {Row{copyOf("past", QStringLiteral("2025-06-01")), true},
                         Row{copyOf("today", QStringLiteral("2025-06-10")), true},
                         Row{copyOf("future", QStringLiteral("2025-07-01")), false},
                         Row{copyOf("none", std::nullopt), false},
                         Row{copyOf("notes", std::nullopt, QStringLiteral("Borrowed from Anna jusqu'au 2025-06-01")), true},
                         Row{copyOf("notes-not-a-date", std::nullopt, QStringLiteral("Borrowed from Anna jusqu'au 12/05")), false},
                         Row{copyOf("stored-wins", QStringLiteral("2025-09-01"), QStringLiteral("jusqu'au 2025-01-01")), false}}) {
        EXPECT_EQ(borrowedOverdue(r.copy, kRulesNow), r.overdue) << r.copy.id->toStdString();
    }

    const QList<BorrowedCopy> copies{
        copyOf("a", QStringLiteral("2025-06-01"), QStringLiteral("from the neighbour"), QStringLiteral("2025-05-02"), "Dune"),
        copyOf("b", std::nullopt, QStringLiteral("Borrowed from Kim"), QStringLiteral("2025-06-03"), "Emma"),
        copyOf("c", QStringLiteral("2025-07-01"), std::nullopt, std::nullopt, "Kim's book"),
    };
    // The id is dereferenced unchecked, which holds because copyOf() always sets it.
    const auto ids = [&](const ListFilters& f) {
        QStringList out;
        for (const BorrowedCopy& c : borrowedView(copies, f, kRulesNow)) out << *c.id;
        return out;
    };
    EXPECT_EQ(ids({}), (QStringList{"a", "b", "c"}));
    // Unlike the lent list, where "active" drops overdue loans, here it keeps every copy, the
    // overdue "a" included.
    EXPECT_EQ(ids({.status = QStringLiteral("active")}), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(ids({.status = QStringLiteral("overdue")}), (QStringList{"a"}));
    // The month is that of the acquisition date. Copy "a" falls due in June but was acquired in
    // May, so it stays out, and "c", with no acquisition date, is out as well.
    EXPECT_EQ(ids({.month = QStringLiteral("2025-06")}), (QStringList{"b"}));
    // Notes and title, never the lender unless the notes name them.
    EXPECT_EQ(ids({.search = QStringLiteral("KIM")}), (QStringList{"b", "c"}));
    EXPECT_EQ(ids({.search = QStringLiteral("neighbour")}), (QStringList{"a"}));

    // The book to open is the book id, then the copy's own id, then nothing. The steps fill the
    // fields from the weakest to the strongest so that each one shows what it overrides.
    BorrowedCopy bare;
    EXPECT_FALSE(borrowedBookToOpen(bare).has_value());
    bare.id = QStringLiteral("copy-1");
    EXPECT_EQ(borrowedBookToOpen(bare), QStringLiteral("copy-1"));
    bare.bookId = QStringLiteral("book-1");
    EXPECT_EQ(borrowedBookToOpen(bare), QStringLiteral("book-1"));
}

struct DisplayCase {
    const char* name;
    // The raw map as decoded from JSON, so a row can also carry values of the wrong type.
    QJsonObject map;
    BorrowedCopyDisplay expected;
};

class BorrowedCopyDisplayTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(BorrowedCopyDisplayTest, FromBookMap) { EXPECT_EQ(BorrowedCopyDisplay::fromBookMap(GetParam().map), GetParam().expected); }

// Expected values are lender, then due text. The notes give the lender from after the lead-in up
// to "jusqu'au", and the due text from what follows it, kept as written even when it is no date:
// "12/05" is shown though it can't make a copy overdue. The lead-in is matched with its capital.
// Each value falls back by itself, so a stored "Ada" can stand beside "01/01" from the notes.
INSTANTIATE_TEST_SUITE_P(
    Table, BorrowedCopyDisplayTest,
    ::testing::Values(
        DisplayCase{"empty", {}, {}},
        DisplayCase{"both_in_notes", {{"notes", "Borrowed from: Neighbour jusqu'au 12/05"}}, {"Neighbour", "12/05"}},
        DisplayCase{"lower_case_lead_in", {{"notes", "borrowed from Neighbour"}}, {"", ""}},
        DisplayCase{"french_lead_in", {{"notes", QString::fromUtf8("Emprunté à Atelier")}}, {"Atelier", ""}},
        DisplayCase{"stored_lender_wins", {{"lender_display_name", "Ada"}, {"notes", "Borrowed from Bob jusqu'au 01/01"}}, {"Ada", "01/01"}},
        DisplayCase{"stored_due_wins", {{"borrow_due_date", "2025-07-01"}, {"notes", "jusqu'au 2025-01-01"}}, {"", "2025-07-01"}},
        // Odd values read as empty text instead of breaking the tab.
        DisplayCase{"non_text_values", {{"lender_display_name", 7}, {"borrow_due_date", QJsonArray{1}}, {"notes", true}}, {"", ""}},
        DisplayCase{"non_text_lender_falls_back", {{"lender_display_name", QJsonValue()}, {"notes", "Borrowed from Kim"}}, {"Kim", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Failures

TEST(LoansErrorTextTest, FriendlyMessages) {
    // The prefix marks what went through translation. A text expected without "T:" is the error's
    // own message, passed on as it came.
    const auto translate = [](const QString& key) { return QStringLiteral("T:") + key; };
    // Wraps a 409 reply in an exception pointer, the form in which friendlyErrorMessage() takes
    // errors.
    const auto conflict = [](const char* text) {
        HttpResponse reply;
        reply.statusCode = 409;
        reply.body = QJsonObject{{"error", QLatin1String(text)}};
        return std::make_exception_ptr(HttpError(HttpErrorKind::BadResponse, HttpRequest{}, QStringLiteral("409"), reply));
    };
    struct Row {
        std::exception_ptr error;
        const char* text;
    };
    HttpResponse refused;
    refused.statusCode = 500;
    refused.body = QJsonObject{{"error", "disk full"}};
    // A 409 is split by its text: wording about no copy found or available gets its own message,
    // and other conflicts the general one. Timeouts and refused connections go by error kind,
    // without a reply to read. For the 500 the body's "disk full" wins over the exception's "500".
    // A BackendError with code 409 follows the same rule as an HTTP one.
    for (const Row& r : {
             Row{conflict("No copy found for ISBN"), "T:error_no_available_copy"},
             Row{conflict("No available copies"), "T:error_no_available_copy"},
             Row{conflict("Already lent"), "T:error_409_conflict"},
             Row{std::make_exception_ptr(HttpError(HttpErrorKind::ReceiveTimeout, HttpRequest{}, QStringLiteral("slow"))), "T:error_peer_timeout"},
             Row{std::make_exception_ptr(HttpError(HttpErrorKind::ConnectionError, HttpRequest{}, QStringLiteral("refused"))), "T:error_peer_offline"},
             Row{std::make_exception_ptr(HttpError(HttpErrorKind::BadResponse, HttpRequest{}, QStringLiteral("500"), refused)), "disk full"},
             Row{std::make_exception_ptr(BackendError(BackendError::Kind::Refused, QStringLiteral("No copy found"), 409)), "T:error_no_available_copy"},
             Row{std::make_exception_ptr(BackendError(BackendError::Kind::Refused, QStringLiteral("Loan not active"), 400)), "Loan not active"},
             Row{std::make_exception_ptr(std::runtime_error("plain")), "plain"},
         }) {
        EXPECT_EQ(friendlyErrorMessage(r.error, translate), QString::fromUtf8(r.text));
    }
}

// ---- Hub requests

TEST(LoansHubIsbnTest, DistinctIsbnsMatchedOnOneRead) {
    // Empty entries go, and a repeat of the same text is kept once at its first place. The
    // spelling is not changed, so the hyphens of 0-14-143951-X survive.
    const QStringList isbns = distinctIsbns({QStringLiteral("9780141439518"), QString(), QStringLiteral("0-14-143951-X"),
                                             QStringLiteral("9780141439518"), QStringLiteral("9999999999999")});
    EXPECT_EQ(isbns, (QStringList{QStringLiteral("9780141439518"), QStringLiteral("0-14-143951-X"), QStringLiteral("9999999999999")}));
    const QList<Book> books{Book::fromJson(QJsonObject{{"id", "b1"}, {"title", "Pride"}, {"isbn", "978-0-14-143951-8"}}),
                            Book::fromJson(QJsonObject{{"id", "b2"}, {"title", "Other"}, {"isbn", "014143951X"}}),
                            Book::fromJson(QJsonObject{{"id", "b3"}, {"title", "No ISBN"}})};
    // The keys are the ISBNs as the requests spell them, so a caller can look up its own text.
    // Hyphens are ignored on both sides in matching: key 9780141439518 finds the book stored as
    // 978-0-14-143951-8. An ISBN without a book gets no entry, which makes the size 2 for three
    // ISBNs.
    const QHash<QString, QString> map = isbnToBookId(isbns, books);
    EXPECT_EQ(map.size(), 2);
    EXPECT_EQ(map.value(QStringLiteral("9780141439518")), QStringLiteral("b1"));
    EXPECT_EQ(map.value(QStringLiteral("0-14-143951-X")), QStringLiteral("b2"));
}

// ---- Statistics

struct StatsCase {
    const char* name;
    QList<Loan> loans;
    int total, active;
    // Empty means there is nothing to compute from, which is not the same as zero: an average of
    // 0.0 is a loan that came back the same day.
    std::optional<double> rate, avg;
    const char* rateText;
    const char* avgText;
};

class LoanStatisticsTest : public ::testing::TestWithParam<StatsCase> {};

// Checks the raw figures and their texts together, so that a failure tells a wrong calculation
// from wrong rounding.
TEST_P(LoanStatisticsTest, FiguresAndTexts) {
    const StatsCase& c = GetParam();
    const auto s = loan_statistics::LoanStatistics::fromLoans(c.loans);
    EXPECT_EQ(s.total, c.total);
    EXPECT_EQ(s.active, c.active);
    // This must stop the test on a mismatch, because the next line dereferences the computed rate
    // as soon as one is expected. The average below follows the same pattern.
    ASSERT_EQ(s.returnRate.has_value(), c.rate.has_value());
    if (c.rate) EXPECT_NEAR(*s.returnRate, *c.rate, 1e-9);
    ASSERT_EQ(s.avgDuration.has_value(), c.avg.has_value());
    if (c.avg) EXPECT_NEAR(*s.avgDuration, *c.avg, 1e-9);
    EXPECT_EQ(loan_statistics::formatReturnRate(s.returnRate), QString::fromUtf8(c.rateText));
    EXPECT_EQ(loan_statistics::formatAvgDuration(s.avgDuration, QStringLiteral("< 1 day")), QString::fromUtf8(c.avgText));
}

// Gives a return day as the optional that loanOf() expects.
std::optional<QString> on(const char* day) { return QString::fromUtf8(day); }

// Durations are averaged over returned loans: 2 and 3 days make 2.5, shown as "3 j", and two of
// three returned is 66.67, shown as "67 %". A return dated before the loan counts its length
// without the sign. A loan date that can't be read still counts for the rate but not for the
// average. Only a return date makes a loan returned here: the status alone leaves it active,
// unlike in loanState().
INSTANTIATE_TEST_SUITE_P(
    Table, LoanStatisticsTest,
    ::testing::Values(
        StatsCase{"empty", {}, 0, 0, std::nullopt, std::nullopt, "-", "-"},
        StatsCase{"none_returned",
                  {loanOf("a", "2024-06-01", "x"), loanOf("b", "2024-06-01", "x"), loanOf("c", "2024-06-01", "x")},
                  3, 3, std::nullopt, std::nullopt, "-", "-"},
        StatsCase{"ten_days", {loanOf("a", "2024-06-01", "x", on("2024-06-11"))}, 1, 0, 100.0, 10.0, "100 %", "10 j"},
        StatsCase{"same_day", {loanOf("a", "2024-06-01", "x", on("2024-06-01"))}, 1, 0, 100.0, 0.0, "100 %", "< 1 day"},
        StatsCase{"two_of_three_rounds_up",
                  {loanOf("a", "2024-06-01", "x", on("2024-06-03")), loanOf("b", "2024-06-01", "x", on("2024-06-04")),
                   loanOf("c", "2024-06-01", "x")},
                  3, 1, 200.0 / 3.0, 2.5, "67 %", "3 j"},
        StatsCase{"earlier_return_counts_its_length", {loanOf("a", "2024-06-11", "x", on("2024-06-01"))}, 1, 0, 100.0, 10.0,
                  "100 %", "10 j"},
        // Zones: 22:00 UTC on the 1st to 10:00+02:00 on the 3rd is 34 hours.
        StatsCase{"zones", {loanOf("a", "2024-06-01T22:00:00Z", "x", on("2024-06-03T10:00:00+02:00"))}, 1, 0, 100.0,
                  34.0 / 24.0, "100 %", "1 j"},
        StatsCase{"bad_loan_date_only_counts_for_rate", {loanOf("a", "someday", "x", on("2024-06-03"))}, 1, 0, 100.0,
                  std::nullopt, "100 %", "-"},
        StatsCase{"returned_status_without_date_is_active",
                  {loanOf("a", "2024-06-01", "x", std::nullopt, "B", "C", "returned")}, 1, 1, std::nullopt, std::nullopt, "-", "-"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoanStatisticsFormatTest, RoundsHalvesAwayFromZero) {
    // 2.5 becomes 3 and 12.5 becomes 13, where rounding halves to even would give 2 and 12. The
    // test for less than a day comes before rounding: 0.99 gives the text passed in, not "1 j".
    EXPECT_EQ(loan_statistics::formatAvgDuration(2.5, QStringLiteral("u")), QStringLiteral("3 j"));
    EXPECT_EQ(loan_statistics::formatAvgDuration(14.2, QStringLiteral("u")), QStringLiteral("14 j"));
    EXPECT_EQ(loan_statistics::formatAvgDuration(0.99, QStringLiteral("u")), QStringLiteral("u"));
    EXPECT_EQ(loan_statistics::formatReturnRate(12.5), QStringLiteral("13 %"));
    EXPECT_EQ(loan_statistics::formatReturnRate(100.0), QStringLiteral("100 %"));
}

}  // namespace loans_rules_test
