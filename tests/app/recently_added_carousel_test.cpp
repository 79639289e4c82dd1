// The activity carousel: what it selects and when it hides itself, against a fixed clock; the
// days since a book was started; folding, hiding with undo, and the two places' separate state.

#include <gtest/gtest.h>

#include <algorithm>

#include <QTemporaryDir>

#include "models/book.h"
#include "platform/preferences_store.h"
#include "state/theme_provider.h"
#include "support/screenshot.h"
#include "widgets/book_views/recently_added_carousel.h"

namespace {

// A local time at noon. The tests pass it in or install it as the widget's clock, so ages do not
// depend on the day the tests run.
const QDateTime kNow(QDate(2026, 6, 15), QTime(12, 0));

// `reading` books started `startedDaysAgo` days before now (none for -1); the others added
// `addedDaysAgo` days before (none for -1).
QList<Book> library(int total, int reading, int fresh, int startedDaysAgo = 3, bool datedOthers = true) {
    // The index decides the group: reading books first, then new ones, then old ones. library(30,
    // 2, 1) makes b0 and b1 reading, b2 new and b3 to b29 old. Within a group a higher index means
    // an earlier date, so the expected order can be read from the ids.
    QList<Book> books;
    for (int i = 0; i < total; ++i) {
        Book::Fields f;
        f.id = QStringLiteral("b%1").arg(i);
        f.title = QStringLiteral("Book %1").arg(i);
        if (i < reading) {
            f.readingStatus = QStringLiteral("reading");
            if (startedDaysAgo >= 0) f.startedReadingAt = kNow.addDays(-startedDaysAgo - i);
            // More than a year back, so a book being read never counts as new as well.
            f.addedAt = kNow.addDays(-400 - i);
        } else if (i < reading + fresh) {
            // A day and a few minutes ago, well inside the seven days for which a book counts as
            // new; the minutes keep the dates distinct.
            f.addedAt = kNow.addDays(-1).addSecs(-i * 60);
        } else if (datedOthers) {
            // At least thirty days back, so never new. Without datedOthers these books have no
            // date and cannot be used to fill the strip.
            f.addedAt = kNow.addDays(-30 - i);
        }
        books.append(Book(f));
    }
    return books;
}

struct SelectionCase {
    const char* name;
    // Passed to library() as they are; reading and fresh together must not exceed total.
    int total, reading, fresh;
    bool datedOthers;
    int selected;   // what the strip would hold
    bool hidden;    // self-hiding
};

class CarouselSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(CarouselSelection, SelectsAndHidesByTheRules) {
    const SelectionCase& c = GetParam();
    const QList<Book> books = library(c.total, c.reading, c.fresh, 3, c.datedOthers);
    const QList<Book> selection = RecentlyAddedCarousel::select(books, kNow);
    EXPECT_EQ(selection.size(), c.selected) << c.name;
    EXPECT_EQ(RecentlyAddedCarousel::autoHide(books, selection, kNow), c.hidden) << c.name;
    // activitySelection joins the two steps: it is empty when the strip hides, even where select()
    // found books, as with the nine books of which none is being read.
    EXPECT_EQ(RecentlyAddedCarousel::activitySelection(books, kNow).size(), c.hidden ? 0 : c.selected) << c.name;
}

// "Read" in these names means books with the status "reading". In the first row 2 of them and 18
// old books make 20. Nine books hide without one being read and show with one. With ten, 6 new of
// 10 still shows and 7 of 10 hides. The last row selects nothing although its books are dated: old
// books only fill up a strip that has a reading or new book to start from.
INSTANTIATE_TEST_SUITE_P(
    Table, CarouselSelection,
    ::testing::Values(SelectionCase{"30 books, two read, none new: filled to 20", 30, 2, 0, true, 20, false},
                      SelectionCase{"9 books, none read", 9, 0, 1, true, 9, true},
                      SelectionCase{"9 books, one read", 9, 1, 0, true, 9, false},
                      SelectionCase{"3 books, one read", 3, 1, 0, true, 3, false},
                      SelectionCase{"10 books, 6 new: 60 % shows", 10, 0, 6, true, 10, false},
                      SelectionCase{"10 books, 7 new: hidden", 10, 0, 7, true, 10, true},
                      SelectionCase{"nothing read, nothing dated: empty", 12, 0, 0, false, 0, true},
                      SelectionCase{"only old dated books: nothing to fill from", 15, 0, 0, true, 0, true}));

TEST(CarouselSelectionOrder, ReadingByStartThenFreshThenFillWithoutRepeats) {
    QList<Book> books = library(30, 2, 1);
    // One reading book without a start date goes after the dated one.
    Book::Fields undated = books[1].fields();
    // b1 still comes before the new book b2: losing its start date moves it only within the
    // reading group.
    undated.startedReadingAt.reset();
    books[1] = Book(undated);
    const QList<Book> selection = RecentlyAddedCarousel::select(books, kNow);
    ASSERT_EQ(selection.size(), 20);
    EXPECT_EQ(*selection[0].id(), "b0");
    EXPECT_EQ(*selection[1].id(), "b1");
    EXPECT_EQ(*selection[2].id(), "b2") << "the new book";
    EXPECT_EQ(*selection[3].id(), "b3") << "then the latest added";
    // The set drops repeated ids, so it holds 20 only if all selected books differ.
    QSet<QString> ids;
    for (const Book& b : selection) ids.insert(*b.id());
    EXPECT_EQ(ids.size(), 20) << "no book twice";
}

// Whether a book counts as new near the seven-day boundary, whatever the form of its date: the
// selection's cheap test agrees with Book::isNew. Six new books and three old ones, and the case's
// book: new makes 7 of 10 (hidden), not new 6 of 10 (shown).
TEST(CarouselFreshness, AgreesWithBookIsNewAcrossTheBoundaryInEveryDateForm) {
    // autoHide serves as the probe here. One book decides between 6 and 7 new ones out of 10, so
    // the strip's visibility tells how that book was judged. Changing to UTC or to a fixed offset
    // keeps the instant and alters only the form of the date.
    const QDateTime boundary = kNow.addDays(-7);
    struct Case {
        const char* name;
        QDateTime added;
    };
    const Case cases[] = {
        {"local, a minute inside", boundary.addSecs(60)},
        {"local, a minute outside", boundary.addSecs(-60)},
        {"local, exactly seven days", boundary},
        {"UTC, a second inside", boundary.toUTC().addSecs(1)},
        {"UTC, a second outside", boundary.toUTC().addSecs(-1)},
        {"offset +14 h, an hour inside", boundary.toOffsetFromUtc(14 * 3600).addSecs(3600)},
        {"offset +14 h, an hour outside", boundary.toOffsetFromUtc(14 * 3600).addSecs(-3600)},
        {"offset -12 h, inside", boundary.toOffsetFromUtc(-12 * 3600).addSecs(120)},
        {"offset -12 h, outside", boundary.toOffsetFromUtc(-12 * 3600).addSecs(-120)},
        {"local, a day inside", boundary.addDays(1)},
        {"local, a day outside", boundary.addDays(-1)},
        {"in the future", kNow.addDays(2)},
    };
    for (const Case& c : cases) {
        QList<Book> books = library(9, 0, 6);
        Book::Fields f;
        f.id = QStringLiteral("case");
        f.title = QStringLiteral("Case");
        f.addedAt = c.added;
        const Book book(f);
        books.append(book);
        const QList<Book> selection = RecentlyAddedCarousel::select(books, kNow);
        // The expected value is taken from isNew itself, so the test demands agreement, including
        // at exactly seven days, without fixing which answer is right there.
        EXPECT_EQ(RecentlyAddedCarousel::autoHide(books, selection, kNow), book.isNew(kNow)) << c.name;
    }
}

// The partial selection picks what a full sort by instant picks: a large library whose dates mix
// local times, UTC and offsets, a few of them tied.
TEST(CarouselSelectionOrder, TheLatestTwentyAsAFullSortWouldGiveThem) {
    QList<Book> books;
    uint32_t seed = 12345;
    // A small generator with a fixed seed, so every run builds the same library. The comma
    // operator advances the seed first and then returns a number from 0 to 99,999; the shift drops
    // the low bits, which repeat soonest in such generators.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 100000u; };
    for (int i = 0; i < 3000; ++i) {
        Book::Fields f;
        f.id = QStringLiteral("b%1").arg(i);
        f.title = QStringLiteral("Book %1").arg(i);
        // Up to 99,999 minutes, about 69 days, before a point eight days back, so no book is new
        // and all must come through the filling step. The cast comes before the minus sign because
        // negating the unsigned number would wrap round.
        const QDateTime local = kNow.addDays(-8).addSecs(-qint64(next()) * 60);
        switch (i % 3) {
        case 0: f.addedAt = local; break;
        case 1: f.addedAt = local.toUTC(); break;
        // Offsets run from -12 to +14 hours. The added 0, 30 or 60 minutes do move the instant,
        // but never into the last seven days.
        default: f.addedAt = local.toOffsetFromUtc((int(next() % 27) - 12) * 3600).addSecs(qint64(next() % 3) * 1800); break;
        }
        books.append(Book(f));
    }
    // One book being read, so that the strip fills from the rest.
    Book::Fields reading;
    reading.id = QStringLiteral("reading");
    reading.title = QStringLiteral("Reading");
    reading.readingStatus = QStringLiteral("reading");
    books.append(Book(reading));

    // Leaves out the last book, the one being read: it has no date, and the comparison below
    // dereferences the date.
    QList<Book> sorted = books.mid(0, books.size() - 1);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Book& a, const Book& b) {
        return a.addedAt()->toMSecsSinceEpoch() > b.addedAt()->toMSecsSinceEpoch();
    });
    const QList<Book> selection = RecentlyAddedCarousel::select(books, kNow);
    ASSERT_EQ(selection.size(), 20);
    EXPECT_EQ(*selection[0].id(), "reading");
    // The reading book takes place 0, so place i matches sorted[i - 1]. Instants are compared
    // rather than ids, because books with the same date may come in either order.
    for (int i = 1; i < 20; ++i) {
        EXPECT_EQ(selection[i].addedAt()->toMSecsSinceEpoch(), sorted[i - 1].addedAt()->toMSecsSinceEpoch()) << i;
    }
}

TEST(CarouselDays, WholeLocalDaysSinceTheStart) {
    struct Case {
        int daysAgo;
        std::optional<QString> label;
    };
    // Today and a start in the future give no label. 99 is the last number shown as it is; from
    // 100 on the text stays "99+".
    for (const Case& c : {Case{0, std::nullopt}, Case{1, QStringLiteral("1")}, Case{99, QStringLiteral("99")},
                          Case{100, QStringLiteral("99+")}, Case{150, QStringLiteral("99+")}, Case{-2, std::nullopt}}) {
        Book::Fields f;
        f.title = QStringLiteral("T");
        f.readingStatus = QStringLiteral("reading");
        // Late in the evening: whole calendar days count, not 24-hour spans.
        f.startedReadingAt = QDateTime(kNow.date().addDays(-c.daysAgo), QTime(23, 30));
        // For one day ago the start is 23:30 and now is 12:00, only twelve and a half hours later,
        // yet the label is "1".
        EXPECT_EQ(RecentlyAddedCarousel::daysSinceStartText(Book(f), kNow), c.label) << c.daysAgo;
    }
    // A start date alone is not enough: a finished book gets no label.
    Book::Fields read;
    read.title = QStringLiteral("T");
    read.readingStatus = QStringLiteral("read");
    read.startedReadingAt = kNow.addDays(-5);
    EXPECT_EQ(RecentlyAddedCarousel::daysSinceStartText(Book(read), kNow), std::nullopt);
}

class CarouselWidget : public ::testing::Test {
protected:
    void SetUp() override {
        RecentlyAddedCarousel::setClock([] { return kNow; });
        _store = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
        _theme = std::make_unique<ThemeProvider>(*_store);
    }
    // The clock is static and so shared by every carousel in the process; left in place, it would
    // give later tests the fixed time.
    void TearDown() override { RecentlyAddedCarousel::setClock({}); }

    RecentlyAddedCarousel* make(RecentlyAddedCarouselScope scope, QList<Book> books, QWidget* parent) {
        RecentlyAddedCarousel::Options options;
        options.scope = scope;
        // Takes the place of the message shown after hiding. It records the texts and keeps the
        // restore function, so a test can press undo by calling _undo().
        options.showHiddenMessage = [this](QWidget*, const QString& message, const QString& undo, std::function<void()> restore) {
            _messages.append(message + QStringLiteral("|") + undo);
            _undo = std::move(restore);
        };
        // The translator returns the key itself, so tests compare keys instead of wording. The
        // carousel belongs to the parent widget, which deletes it.
        return new RecentlyAddedCarousel(std::move(books), *_theme, [](const QString& k) { return k; }, options, parent);
    }

    QTemporaryDir _dir;
    std::unique_ptr<PreferencesStore> _store;
    // Declared after the store it is built on, so it is destroyed before it.
    std::unique_ptr<ThemeProvider> _theme;
    QStringList _messages;
    std::function<void()> _undo;
};

TEST_F(CarouselWidget, FoldsHidesWithUndoAndKeepsTheScopesApart) {
    QWidget host;
    host.resize(700, 400);
    RecentlyAddedCarousel* own = make(RecentlyAddedCarouselScope::ownLib, library(30, 2, 0), &host);
    // Same books and same theme as the first strip; only the scope differs, so any state that
    // leaks between the two shows up.
    RecentlyAddedCarousel* peer = make(RecentlyAddedCarouselScope::peerLib, library(30, 2, 0), &host);
    own->setGeometry(0, 0, 700, 200);
    peer->setGeometry(0, 200, 700, 200);
    host.show();
    EXPECT_TRUE(own->isDrawn());
    const QImage shot = test_support::saveScreenshot(*own, QStringLiteral("carousel_expanded"));
    EXPECT_FALSE(test_support::isBlank(shot));

    own->fold();
    EXPECT_TRUE(own->isFolded());
    EXPECT_FALSE(peer->isFolded()) << "the peer strip keeps its own fold";
    EXPECT_EQ(own->collapsedText(), "carousel_collapsed_label");
    own->unfold();
    EXPECT_FALSE(own->isFolded());

    own->dismiss();
    EXPECT_TRUE(_theme->carouselHiddenOwnLib());
    EXPECT_FALSE(own->isDrawn());
    EXPECT_TRUE(peer->isDrawn()) << "hiding one place leaves the other";
    // Stops the test if no message arrived, because calling an empty _undo below would throw.
    ASSERT_EQ(_messages, QStringList{"carousel_hidden_snackbar|action_undo"});
    _undo();
    EXPECT_FALSE(_theme->carouselHiddenOwnLib());
    EXPECT_TRUE(own->isDrawn());

    // After a restart: hidden stays hidden, folded is unfolded again.
    own->fold();
    own->dismiss();
    // A second provider on the same store plays the part of the next start. Only the hiding comes
    // back from loadSettings, although the strip was folded before it was dismissed.
    ThemeProvider restarted(*_store);
    restarted.loadSettings();
    EXPECT_TRUE(restarted.carouselHiddenOwnLib());
    EXPECT_FALSE(restarted.carouselCollapsedOwnLib());
}

// A host that selected already hands its selection over: the first drawing shows it as given
// (no second selection); a later rebuild (a setting changed) selects again.
TEST_F(CarouselWidget, AHostsSelectionIsShownWithoutSelectingAgain) {
    QWidget host;
    const QList<Book> books = library(30, 2, 0);
    RecentlyAddedCarousel::Options options;
    options.scope = RecentlyAddedCarouselScope::ownLib;
    // b5 to b7 is a choice select() would not make from these books: it would return 20, starting
    // with b0. The size and the first id therefore tell which of the two is on show.
    options.selection = books.mid(5, 3);
    auto* carousel = new RecentlyAddedCarousel(books, *_theme, [](const QString& k) { return k; }, options, &host);
    EXPECT_TRUE(carousel->isDrawn());
    ASSERT_EQ(carousel->selection().size(), 3);
    EXPECT_EQ(*carousel->selection()[0].id(), "b5");
    carousel->fold();
    carousel->unfold();
    // The books are the same as before, so the change to 20 starting with b0 can only come from
    // selecting again.
    carousel->setBooks(books);
    EXPECT_EQ(carousel->selection().size(), 20);
    EXPECT_EQ(*carousel->selection()[0].id(), "b0");
}

TEST_F(CarouselWidget, DiscoveryStripShowsWithoutActivityAndTheFoldedBarCountsZero) {
    QWidget host;
    RecentlyAddedCarousel::Options options;
    // Twelve books with none being read and none dated select nothing, which would otherwise hide
    // the carousel; the discovery strip alone keeps it drawn.
    options.discoveryStrip = new QWidget;
    auto* carousel = new RecentlyAddedCarousel(library(12, 0, 0, 3, false), *_theme,
                                               [](const QString& k) { return k == QLatin1String("carousel_collapsed_label") ? QStringLiteral("Activity ({count})") : k; },
                                               options, &host);
    EXPECT_TRUE(carousel->isDrawn());
    EXPECT_TRUE(carousel->selection().isEmpty());
    carousel->fold();
    // {count} is replaced by the size of the selection, here 0. The key used as text in the
    // earlier test has no such mark and came back unchanged.
    EXPECT_EQ(carousel->collapsedText(), "Activity (0)");
}

}  // namespace
