// The home dashboard over the real core: its load in order with its log lines, the strips as
// the library's dates order them, the welcome of an empty library, the tabs, and how it looks.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTabBar>

#include "backends/backends.h"
#include "backends/book_changes.h"
#include "backends/catalogue_backend.h"
#include "navigation/router.h"
#include "root/app_root.h"
#include "screens/dashboard/dashboard_rules.h"
#include "screens/dashboard/dashboard_screen.h"
#include "state/app_context.h"
#include "state/theme_provider.h"
#include "startup_fixture_test.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/screenshot.h"
#include "widgets/controls/sticky_tabs_header.h"

namespace {

using test_support::spinUntil;

// Checks the dashboard at two levels: its rules as plain functions over books made in memory, and
// the whole screen over the real backend. For the rules, bookOf uses the id as the title too, so a
// match by title can be read back by id. For the screen, a test stores its books first, then open
// starts the application and waits for a finished load, after which view() can be read. The
// fixture puts a fixed quote in place of the quote source, and both screen tests end with pictures
// in two themes and two widths.
Book bookOf(const char* id, const char* status, std::optional<QDateTime> added, std::optional<QDateTime> finished = {},
            bool borrowed = false, bool owned = true) {
    Book::Fields f;
    f.id = QString::fromLatin1(id);
    f.title = QString::fromLatin1(id);
    f.readingStatus = QString::fromLatin1(status);
    f.addedAt = added;
    f.finishedReadingAt = finished;
    f.isBorrowed = borrowed;
    f.owned = owned;
    return Book(std::move(f));
}

// A book without an id gives an empty string instead of being skipped, so the result keeps the
// length and positions of the list.
QStringList ids(const QList<Book>& books) {
    QStringList out;
    for (const Book& b : books) out << b.id().value_or(QString());
    return out;
}

TEST(DashboardRules, StripsFollowTheBooksDatesAndTheBorrowedRule) {
    const QDateTime day(QDate(2026, 1, 1), QTime(12, 0));
    // Ids that sort the other way round from the dates: the dates decide.
    const QList<Book> books = {
        bookOf("z-old", "read", day, day.addDays(1)),     bookOf("a-new", "reading", day.addDays(5)),
        bookOf("m-mid", "to_read", day.addDays(3)),       bookOf("b-undated", "", std::nullopt),
        bookOf("c-lent", "read", day.addDays(4), day.addDays(6), true), bookOf("y-wish", "wanting", day.addDays(2), {}, false, false),
        bookOf("x-done", "read", day.addDays(1), day.addDays(9)),
    };
    const dashboard_rules::DerivedLists all = dashboard_rules::derive(books);
    // By date added the order is day +5, +4, +2, +1, 0, with the undated book last. m-mid, added
    // on day +3, would come third but is left out as a book to read, while a-new stays although it
    // is being read.
    EXPECT_EQ(ids(all.recent), (QStringList{"a-new", "c-lent", "y-wish", "x-done", "z-old", "b-undated"}));
    EXPECT_EQ(ids(all.reading), QStringList{"a-new"});
    EXPECT_EQ(ids(all.toRead), QStringList{"m-mid"});
    // Latest finish first: day +9, +6, +1. The borrowed c-lent counts here like the others.
    EXPECT_EQ(ids(all.recentlyFinished), (QStringList{"x-done", "c-lent", "z-old"}));
    // Seven books less y-wish, the one with owned false. c-lent is borrowed but has owned true, so
    // it is counted.
    EXPECT_EQ(all.ownedCount, 6);

    // The filter has to run before derive, so that a borrowed book leaves the lists and the count
    // together. Without c-lent the owned books go from 6 to 5 and the finished ones from three to
    // two.
    const dashboard_rules::DerivedLists shownWithout =
        dashboard_rules::derive(dashboard_rules::applyBorrowedFilter(books, false));
    EXPECT_FALSE(ids(shownWithout.recent).contains(QStringLiteral("c-lent")));
    EXPECT_EQ(shownWithout.ownedCount, 5);
    // Fewer than three finished books: no strip.
    EXPECT_TRUE(shownWithout.recentlyFinished.isEmpty());

    QList<Book> twelve;
    // The finishing day grows with the number used as id, so 11 is the latest. The temporary byte
    // array lives until the end of the whole expression, long enough for bookOf to copy the text.
    for (int i = 0; i < 12; ++i) twelve << bookOf(QByteArray::number(i).constData(), "read", day, day.addDays(i));
    const QList<Book> finished = dashboard_rules::recentlyFinishedBooks(twelve);
    // The strip is cut at ten: of twelve books 11 down to 2 remain, and the two finished earliest,
    // 1 and 0, drop out.
    ASSERT_EQ(finished.size(), 10);
    EXPECT_EQ(finished.first().id(), QStringLiteral("11"));
    EXPECT_EQ(finished.last().id(), QStringLiteral("2"));
}

TEST(DashboardRules, QuoteLengthAttributionAndLayout) {
    // The limit itself still counts as short: 120 characters are not long, 121 are.
    EXPECT_FALSE(dashboard_rules::isLongQuote(QString(120, u'a')));
    EXPECT_TRUE(dashboard_rules::isLongQuote(QString(121, u'a')));
    const auto quote = [](const char* author, const char* source) {
        return Quote(Quote::Fields{QStringLiteral("Words"), QString::fromUtf8(author), QString::fromUtf8(source), {}, {}, {}});
    };
    const QList<Book> library = {bookOf("untitled", "", std::nullopt), bookOf("Candide ou l'optimisme", "", std::nullopt)};
    QList<Book> withEmpty = library;
    // Copies the fields of the first book and replaces its title with two spaces, so the case
    // covers a blank title and not just a zero-length one.
    Book::Fields empty = library[0].fields();
    empty.title = QStringLiteral("  ");
    withEmpty[0] = Book(std::move(empty));
    // With the site's name as both author and source there is nobody to credit and no work to look
    // for, so no attribution comes back.
    EXPECT_FALSE(dashboard_rules::attributionFor(quote("Wikiquote", "Wikiquote"), library).has_value());
    const auto online = dashboard_rules::attributionFor(quote("Victor Hugo", "Wikiquote"), library);
    ASSERT_TRUE(online.has_value());
    EXPECT_FALSE(online->book.has_value());
    // The site as source names no work, so the search uses the author alone; compare the last case
    // below, where author and source are joined.
    EXPECT_EQ(online->searchQuery, QStringLiteral("Victor Hugo"));
    // An empty title is contained in every source; it never matches.
    const auto builtIn = dashboard_rules::attributionFor(quote("Voltaire", "Candide"), withEmpty);
    // The source "Candide" is only the beginning of the title on the shelf, so a match does not
    // need the two to be equal.
    ASSERT_TRUE(builtIn && builtIn->book);
    EXPECT_EQ(builtIn->book->id(), QStringLiteral("Candide ou l'optimisme"));
    const auto elsewhere = dashboard_rules::attributionFor(quote("Voltaire", "Zadig"), withEmpty);
    ASSERT_TRUE(elsewhere.has_value());
    // No title fits "Zadig", so the attribution has no book and offers a search for author and
    // work instead.
    EXPECT_FALSE(elsewhere->book.has_value());
    EXPECT_EQ(elsewhere->searchQuery, QStringLiteral("Voltaire Zadig"));

    // The rule is not one fixed width per counter: three at 399 have 133 each and still do not
    // share a row, while two at 200 have 100 each and do.
    EXPECT_TRUE(dashboard_rules::countersInOneRow(400, 4));
    EXPECT_FALSE(dashboard_rules::countersInOneRow(399, 3));
    EXPECT_TRUE(dashboard_rules::countersInOneRow(200, 2));
    // Tabs outside 0 to 1 go to the nearer end: -2 gives 0 and 5 gives 1. The first item spells
    // out std::pair because the element type is deduced from it; the bare braces after it could
    // not supply one.
    for (const auto& [tab, want] : {std::pair{-2, 0}, {0, 0}, {1, 1}, {5, 1}}) EXPECT_EQ(dashboard_rules::clampedTab(tab), want);
}

class DashboardScreenTest : public startup_test::NativeAppTest {
protected:
    void SetUp() override {
        NativeAppTest::SetUp();
        // The source is set on the class, not on a screen, so it has to be in place before open
        // builds the dashboard. The text is well over 120 characters, which makes it a long quote,
        // and its source is the title of a book that the first screen test adds.
        DashboardScreen::setQuoteSource([](QString) -> QCoro::Task<std::optional<Quote>> {
            co_return Quote(Quote::Fields{QStringLiteral("La lecture de tous les bons livres est comme une conversation avec "
                                                         "les plus honnêtes gens des siècles passés, qui en ont été les "
                                                         "auteurs."),
                                          QStringLiteral("René Descartes"), QStringLiteral("Discours de la méthode"), {}, {}, {}});
        });
    }
    void TearDown() override {
        // The setting outlives the screen, so it is cleared here; otherwise later tests in the
        // same process would still get the fixed quote.
        DashboardScreen::setQuoteSource({});
        NativeAppTest::TearDown();
    }

    // Stores an owned book and returns the id the backend gave it. A null finished leaves the
    // finishing date unset; the text must otherwise be a date the backend reads, such as
    // 2026-01-02T10:00:00.000Z.
    QString addBook(const char* title, const char* status, const char* finished = nullptr) {
        BookChanges b;
        b.title = QString::fromUtf8(title);
        b.owned = true;
        b.author = std::optional<QString>(QStringLiteral("Jane Writer"));
        b.readingStatus = QString::fromLatin1(status);
        if (finished) b.finishedReadingAt = QString::fromLatin1(finished);
        return *test_support::waitFor(_root->context().backends().catalogue().createBook(b)).id();
    }

    DashboardScreen* open(const QString& location, QSize size = {1100, 860}) {
        _root->window()->resize(size);
        _root->start(location);
        Router& router = _root->router();
        DashboardScreen* screen = nullptr;
        // The cast gives null while another screen or none is shown, so the wait goes on until the
        // dashboard is there and has finished at least one load. The pointer is fetched anew at
        // each pass, so the one returned belongs to the screen last seen.
        if (!spinUntil([&] {
                screen = qobject_cast<DashboardScreen*>(router.currentScreen());
                return screen && screen->loadsFinished() > 0;
            }))
            return nullptr;
        QApplication::processEvents();
        return screen;
    }
};

TEST_F(DashboardScreenTest, LoadsInOrderAndShowsTheLibrary) {
    // Has to exist before open, or the lines written during the load would be missed.
    test_support::LogCapture log;
    addBook("First read", "read", "2026-01-02T10:00:00.000Z");
    addBook("Second read", "read", "2026-01-05T10:00:00.000Z");
    addBook("Third read", "read", "2026-01-09T10:00:00.000Z");
    addBook("Being read", "reading");
    addBook("Waiting on the shelf", "to_read");
    // Plays two parts: added last, it must lead the recent books, and its title is the source of
    // the fixture's quote, so the attribution must find it.
    const QString newest = addBook("Discours de la méthode", "");
    DashboardScreen* screen = open(QStringLiteral("/dashboard"));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return screen->dashboardTab()->state() == QLatin1String("content"); }));

    const QStringList& lines = test_support::LogCapture::lines();
    const qsizetype fetching = lines.indexOf(QStringLiteral("Dashboard: Fetching books..."));
    const qsizetype fetched = lines.indexOf(QStringLiteral("Dashboard: Books fetched. Count: 6"));
    // indexOf gives -1 for a missing line. With fetching known to be at least 0, the comparison
    // below fails both when the second line is missing and when it comes too early.
    ASSERT_GE(fetching, 0);
    EXPECT_GT(fetched, fetching);
    for (const QString& line : lines) EXPECT_FALSE(line.startsWith(QLatin1String("Error fetching"))) << line.toStdString();

    const DashboardView& view = screen->view();
    EXPECT_EQ(view.stats.value(QStringLiteral("total_books")), 6);
    EXPECT_EQ(view.stats.value(QStringLiteral("active_loans")), 0);
    EXPECT_EQ(view.stats.value(QStringLiteral("contacts_count")), 0);
    EXPECT_EQ(view.lists.recent.first().id(), newest);
    EXPECT_EQ(view.lists.toRead.size(), 1);
    // Three finished books are the fewest that make a strip, so one fewer above would empty this
    // list.
    EXPECT_EQ(ids(view.lists.recentlyFinished).size(), 3);
    EXPECT_EQ(view.lists.recentlyFinished.first().title(), QStringLiteral("Third read"));
    ASSERT_TRUE(view.quote.has_value());
    // Each strip is found by an object name made of a fixed prefix and its key; a strip left out
    // of the page gives null here.
    for (const char* strip : {"currently_reading", "reading_status_to_read", "recently_finished_books", "recent_books"})
        EXPECT_NE(screen->findChild<QWidget*>(QStringLiteral("dashboardStrip:") + QLatin1String(strip)), nullptr) << strip;
    auto* quote = screen->findChild<DashboardQuoteCard*>();
    ASSERT_NE(quote, nullptr);
    EXPECT_TRUE(quote->isLong());

    // The quote's work is in the library: its attribution opens that book.
    const auto attribution = dashboard_rules::attributionFor(*view.quote, view.lists.all);
    ASSERT_TRUE(attribution && attribution->book);
    EXPECT_EQ(attribution->book->id(), newest);

    for (const bool dark : {false, true}) {
        _root->context().settings().setThemeStyle(dark ? QStringLiteral("dark") : QStringLiteral("default"));
        for (const QSize size : {QSize(1100, 900), QSize(460, 860)}) {
            _root->window()->resize(size);
            QApplication::processEvents();
            // The condition is never true, so this simply runs the event loop for 150 ms, giving
            // work started by the theme change or the resize time to finish before the picture.
            spinUntil([] { return false; }, std::chrono::milliseconds(150));
            // Theme and width go into the name, so the four pictures do not overwrite each other:
            // 1100 gives wide, 460 gives narrow.
            const QString name = QStringLiteral("dashboard_full_%1_%2").arg(dark ? "dark" : "light").arg(size.width() > 600 ? "wide" : "narrow");
            EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*_root->window(), name)));
        }
    }
}

TEST_F(DashboardScreenTest, AnEmptyLibraryIsWelcomedAndTheSecondTabIsTheStatistics) {
    // The tab is chosen by the query of the location, without any tap.
    DashboardScreen* screen = open(QStringLiteral("/dashboard?tab=1"));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->currentTab(), 1);
    // Opening directly on the statistics is not counted as a refresh, and neither is leaving them
    // for tab 0; the count starts from 0 for the steps below.
    EXPECT_EQ(screen->statisticsRefreshCount(), 0);
    screen->setCurrentTab(0);
    EXPECT_EQ(screen->statisticsRefreshCount(), 0);
    ASSERT_TRUE(spinUntil([&] { return screen->dashboardTab()->state() == QLatin1String("welcome"); }));
    auto* tabs = screen->findChild<StickyTabsHeader*>(QStringLiteral("dashboardTabs"));
    ASSERT_NE(tabs, nullptr);
    // Moves the bar and then sends the signal of a tap, as a user's tap would do both. Together
    // they must count as one refresh, not two.
    tabs->tabBar()->setCurrentIndex(1);
    emit tabs->tabTapped(1);
    EXPECT_EQ(screen->statisticsRefreshCount(), 1);
    screen->setCurrentTab(0);
    // Coming back to the statistics from code refreshes them as a tap does: the count goes from 1
    // to 2, and the step to tab 0 adds nothing.
    screen->setCurrentTab(1);
    EXPECT_EQ(screen->statisticsRefreshCount(), 2);
    // Returns to the first tab so that the pictures show the welcome and not the statistics.
    screen->setCurrentTab(0);

    for (const bool dark : {false, true}) {
        _root->context().settings().setThemeStyle(dark ? QStringLiteral("dark") : QStringLiteral("default"));
        for (const QSize size : {QSize(1100, 800), QSize(460, 800)}) {
            _root->window()->resize(size);
            QApplication::processEvents();
            spinUntil([] { return false; }, std::chrono::milliseconds(150));
            const QString name = QStringLiteral("dashboard_new_%1_%2").arg(dark ? "dark" : "light").arg(size.width() > 600 ? "wide" : "narrow");
            EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*_root->window(), name)));
        }
    }
}

}  // namespace
