// The notification popover: titles, icons, relative times and targets by event type, and the
// popover itself (five tiles at most, the mark-all chip, taps that mark read and navigate).

#include <gtest/gtest.h>

#include <QApplication>

#include "shell_fakes.h"
#include "support/async_test.h"
#include "widgets/shell/notification_popover.h"

namespace np = notification_popover;
using shell_fakes::FakeNavigator;
using shell_fakes::FakeNotifications;

namespace {

// Builds one notification with the same creation time for every test. That time is five minutes
// before the clock open() passes in, so a tile built from it reads "5m". An omitted detail or
// source stays an empty optional, which is how the tables below reach the cases without one, and
// readAt is set only for notes meant to count as already read.
PopoverNotification note(qint64 id, const char* type, const char* subject, std::optional<QString> detail = {},
                         std::optional<QString> source = {}, bool read = false) {
    PopoverNotification n;
    n.id = id;
    n.eventType = type;
    n.subject = subject;
    n.detail = std::move(detail);
    n.sourceKind = std::move(source);
    if (read) n.readAt = "2026-01-01T10:00:00";
    n.createdAt = "2026-03-05T10:00:00";
    return n;
}

// For most types the subject is the book and the detail is the person. Wishlist matches depend on
// sourceKind: with "import" the detail is a count and the subject a list name, while "peer" or no
// source at all treats the detail as a library. A missing detail adds no text, so that
// borrow_rejected title starts with a space, and a type with no sentence of its own, such as
// new_follower, shows the bare subject.
TEST(PopoverTables, TitlesByEventType) {
    struct Case {
        PopoverNotification n;
        const char* title;
    };
    const Case cases[] = {
        {note(1, "connection_request", "Rue des Livres"), "Rue des Livres wants to connect"},
        {note(1, "connection_accepted", "Ana"), "Ana accepted your connection"},
        {note(1, "borrow_request", "Dune", "Marc"), "Marc asks to borrow Dune"},
        {note(1, "borrow_accepted", "Dune", "Marc"), "Marc accepted your request for Dune"},
        {note(1, "loan_offered", "Dune", "Marc"), "Marc offers to lend you Dune"},
        {note(1, "book_returned", "Dune", "Marc"), "Marc returned Dune"},
        {note(1, "book_reclaimed", "Dune", "Marc"), "Marc asked for Dune back"},
        {note(1, "borrow_rejected", "Dune"), " declined your request for Dune"},
        {note(1, "wishlist_match", "Summer reads", "4", "import"), "4 books of Summer reads are on your wishlist"},
        {note(1, "wishlist_match", "Dune", "Ana's library", "peer"), "Dune from your wishlist is at Ana's library"},
        {note(1, "wishlist_match", "Dune", "Ana's library"), "Dune from your wishlist is at Ana's library"},
        {note(1, "welcome", "ignored"), "Welcome to Shelvio!"},
        {note(1, "new_follower", "Bookworms"), "Bookworms"},
    };
    for (const Case& c : cases) EXPECT_EQ(np::formatTitle(c.n, shell_fakes::englishLookup()), c.title) << c.n.eventType.toStdString();
}

// Icon and target are looked up separately: new_follower and follow_request share the fallback
// icon with an unknown type, yet still lead to /network. An unknown type such as something_new
// lands on /notifications.
TEST(PopoverTables, IconsAndTargetsByEventType) {
    struct Case {
        const char* type;
        const char* icon;
        const char* target;
    };
    const Case cases[] = {
        {"connection_request", "person_add", "/network"},
        {"connection_accepted", "how_to_reg", "/network"},
        {"new_follower", "notifications", "/network"},
        {"follow_request", "notifications", "/network"},
        {"borrow_request", "menu_book", "/requests?tab=requests"},
        {"borrow_rejected", "cancel_outlined", "/requests?tab=requests"},
        {"borrow_accepted", "check_circle_outline", "/requests?tab=borrowed"},
        {"loan_offered", "auto_stories", "/requests?tab=borrowed"},
        {"book_reclaimed", "replay", "/requests?tab=borrowed"},
        {"book_returned", "assignment_return", "/requests?tab=lent&status=returned"},
        {"wishlist_match", "favorite", "/notifications"},
        {"welcome", "waving_hand", "/notifications"},
        {"something_new", "notifications", "/notifications"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(np::iconForEvent(c.type), c.icon) << c.type;
        EXPECT_EQ(np::navigationTarget(c.type), c.target) << c.type;
    }
}

TEST(PopoverTables, RelativeTimes) {
    const QDateTime now = QDateTime::fromString("2026-03-20T12:00:00", Qt::ISODate);
    // A negative argument gives a time after now, which the second case uses to show that future
    // times read "now".
    auto ago = [&](qint64 seconds) { return now.addSecs(-seconds).toString(Qt::ISODate); };
    struct Case {
        QString created;
        const char* shown;
    };
    // Units are cut off, not rounded: 23 h 59 min stays "23h". From seven days on, a day/month
    // date without leading zeros takes over, so 20 March minus 7 days is "13/3". Fractions of a
    // second count: 11:30:00.123456 is just under 30 minutes before noon and gives "29m". Text
    // that can't be parsed gives an empty string.
    const Case cases[] = {
        {ago(59), "now"},
        {ago(-3600), "now"},
        {ago(60), "1m"},
        {ago(5 * 60), "5m"},
        {ago(60 * 60), "1h"},
        {ago(23 * 3600 + 59 * 60), "23h"},
        {ago(6 * 86400), "6d"},
        {ago(7 * 86400), "13/3"},
        {"2026-03-05T10:00:00", "5/3"},
        {"2026-03-20 11:30:00", "30m"},
        {"2026-03-20T11:29:00.500000", "30m"},
        {"2026-03-20T11:30:00.123456", "29m"},
        {"yesterday", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(np::relativeTime(c.created, now), c.shown) << c.created.toStdString();
}

TEST(PopoverTables, AccentIsTheHeaderGradientsFirstColour) {
    EXPECT_EQ(np::accentFor("dark"), QColor(0x0F172A));
    EXPECT_EQ(np::accentFor("minimal"), QColor(0x1249C3));
    EXPECT_EQ(np::accentFor("default"), QColor(0x245A53));
}

class PopoverWidget : public ::testing::Test {
protected:
    // The window size is fixed because the tests check the panel's position against it and click
    // at set coordinates.
    void SetUp() override {
        window.resize(900, 700);
        window.show();
    }

    // Opens a popover on the shared fakes with a fixed clock, then runs pending events so callers
    // see its settled state. Tests that close the popover hold the result in a QPointer, since a
    // raw pointer would dangle once it is deleted.
    NotificationPopover* open() {
        NotificationPopover* p = showNotificationPopover(&window, source, navigator, "default", shell_fakes::englishLookup(),
                                                         [] { return QDateTime::fromString("2026-03-05T10:05:00", Qt::ISODate); });
        QApplication::processEvents();
        return p;
    }

    QWidget window;
    FakeNotifications source;
    FakeNavigator navigator;
};

TEST_F(PopoverWidget, ShowsTheFirstFiveAndLoadsOnOpening) {
    for (int i = 1; i <= 7; ++i) source.list.append(note(i, "welcome", "x"));
    source.unread = 7;
    NotificationPopover* popover = open();
    EXPECT_EQ(source.loads, 1);
    ASSERT_EQ(popover->tiles().size(), 5);
    EXPECT_EQ(popover->tiles().first()->time(), "5m");
    EXPECT_TRUE(popover->markAllChip()->isVisibleTo(popover));
    EXPECT_LE(popover->panel()->width(), 360);
    EXPECT_LE(popover->panel()->height(), 420);
    EXPECT_EQ(popover->panel()->geometry().top(), 64);
    // QRect::right() is left + width - 1, hence the extra 1: with a 900 wide window and an 8 pixel
    // margin the expected value is 891.
    EXPECT_EQ(popover->panel()->geometry().right(), window.width() - 8 - 1);
}

TEST_F(PopoverWidget, MarkAllChipOnlyWithUnreadAndRebuildsInPlace) {
    source.list = {note(1, "welcome", "x")};
    source.unread = 0;
    NotificationPopover* popover = open();
    EXPECT_FALSE(popover->markAllChip()->isVisibleTo(popover));
    source.unread = 2;
    // Changing the fake's fields alone tells the popover nothing; the signal is what makes it
    // rebuild. The chip is fetched again after each change, so the test does not rely on the
    // rebuild keeping the same widget.
    emit source.changed();
    ASSERT_TRUE(popover->markAllChip()->isVisibleTo(popover));
    shell_fakes::click(popover->markAllChip());
    EXPECT_EQ(source.markAllCalls, 1);
    EXPECT_FALSE(popover->markAllChip()->isVisibleTo(popover)) << "the provider's notify rebuilt it";
}

TEST_F(PopoverWidget, TappingMarksUnreadOnlyThenClosesAndNavigates) {
    // Note 11 is unread and note 12 already read, so only the first tap may reach markedRead,
    // while both must navigate.
    source.list = {note(11, "book_returned", "Dune", "Marc"), note(12, "borrow_request", "Emma", "Li", {}, true)};
    source.unread = 1;
    struct Case {
        int tile;
        QList<qint64> marked;
        const char* target;
    };
    const Case cases[] = {{0, {11}, "/requests?tab=lent&status=returned"}, {1, {}, "/requests?tab=requests"}};
    for (const Case& c : cases) {
        // Both rounds share the fixture's fakes, so the records are cleared to keep the first tap
        // out of the second comparison.
        source.markedRead.clear();
        navigator.pushes.clear();
        QPointer<NotificationPopover> popover = open();
        shell_fakes::click(popover->tiles()[c.tile]);
        EXPECT_EQ(source.markedRead, c.marked) << c.tile;
        // The QPointer turns null when the popover is destroyed, so spinning the event loop until
        // then proves it was really deleted and not just hidden.
        EXPECT_TRUE(test_support::spinUntil([&] { return popover.isNull(); }));
        EXPECT_EQ(navigator.pushes, QStringList({c.target})) << c.tile;
    }
}

TEST_F(PopoverWidget, EmptyLoadingAndSeeAll) {
    // With an empty list, the loading flag alone decides between the spinner and the empty notice.
    // The footer must still work in the empty state, closing the popover and opening the full
    // list.
    source.loading = true;
    QPointer<NotificationPopover> popover = open();
    EXPECT_NE(popover->findChild<QWidget*>("progressSpinner"), nullptr);
    source.loading = false;
    emit source.changed();
    QApplication::processEvents();
    EXPECT_TRUE(popover->tiles().isEmpty());
    EXPECT_NE(popover->findChild<QWidget*>("notificationsEmpty"), nullptr);
    shell_fakes::click(popover->footer());
    EXPECT_TRUE(test_support::spinUntil([&] { return popover.isNull(); }));
    EXPECT_EQ(navigator.pushes, QStringList({"/notifications"}));
}

TEST_F(PopoverWidget, TappingTheBarrierCloses) {
    QPointer<NotificationPopover> popover = open();
    // This point misses the panel on both axes. With its right edge at 891 and a width of at most
    // 360, the panel starts no further left than 532; from top 64 and at most 420 high, it ends by
    // 483.
    shell_fakes::click(popover, QPoint(20, 600));
    EXPECT_TRUE(test_support::spinUntil([&] { return popover.isNull(); }));
    EXPECT_TRUE(navigator.pushes.isEmpty());
}

}  // namespace

namespace {

// The accent is kept where it stands out from the surface, as in default and minimal, whose
// expected colours equal accentFor's own. In dark, the accent 0x0F172A is nearly as dark as the
// surface 0x1E293B, so the primary colour is returned instead.
TEST(PopoverTables, AccentStaysReadableOnTheSurface) {
    struct Case {
        const char* theme;
        QRgb surface;
        QRgb primary;
        QRgb foreground;
    };
    const Case cases[] = {
        {"default", 0xFFFFFF, 0x1976D2, 0x245A53},
        {"minimal", 0xFAFAFA, 0x2563EB, 0x1249C3},
        {"dark", 0x1E293B, 0x06B6D4, 0x06B6D4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(np::readableAccent(np::accentFor(c.theme), QColor(c.surface), QColor(c.primary)), QColor(c.foreground)) << c.theme;
    }
}

}  // namespace
