// The reading game's views on the offscreen platform: the badge row, the track rings, the
// streak chip, the level dialog and the summary card over a table of statuses; the goal tile;
// the streak greeting on a fixed clock (once a day, the milestone sheet, the toast); the
// dashboard's goals and games; the card over the status the real core computes; how they look.

#include <gtest/gtest.h>

#include <QLayout>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "backends/backends.h"
#include "backends/book_changes.h"
#include "backends/catalogue_backend.h"
#include "backends/games_backend.h"
#include "platform/preferences_store.h"
#include "root/app_root.h"
#include "screens/dashboard/dashboard_later_sections.h"
#include "screens/dashboard/dashboard_screen.h"
#include "services/translation_service.h"
#include "startup_fixture_test.h"
#include "state/app_context.h"
#include "state/theme_provider.h"
#include "state/streak_celebration.h"
#include "support/async_test.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/gamification/gamification_summary_card.h"
#include "widgets/gamification/gamification_views.h"
#include "widgets/gamification/goal_tile.h"
#include "widgets/gamification/streak_celebration_views.h"
#include "widgets/messages/celebration_overlays.h"

namespace gamification_views_test {

using test_support::spinFor;
using test_support::spinUntil;

// Loads the translation tables on each call and returns a lookup bound to "en". Tests compare
// widget texts with the result of this same lookup, so a reworded English string doesn't break
// them; only a widget that uses another key does.
TranslateFn english() {
    TranslationService::loadTranslations();
    return [](const QString& key) { return TranslationService::translateByLocale("en", key); };
}

// The progress share isn't worked out from current and next: it stays 0.5 unless the caller passes
// a value. A test that cares how full the ring looks must set it itself.
TrackProgress track(int level, qint64 current, int next, double progress = 0.5) {
    TrackProgress t;
    t.level = level;
    t.current = current;
    t.nextThreshold = next;
    t.progress = progress;
    return t;
}

// Builds the four tracks by plain arithmetic from their levels: current is 30 a level and the next
// threshold is 25 times the level above. Level 2 gives 60/75 and level 0 gives 0/25, while a high
// level such as 7 gives 210/200, already past its threshold. The config and the achievements keep
// their defaults, so tests that need a goal or badges fill them in afterwards.
GamificationStatus statusOf(int collector, int reader, int lender, int cataloguer, int streak) {
    GamificationStatus s;
    s.collector = track(collector, collector * 30, 25 * (collector + 1));
    s.reader = track(reader, reader * 30, 25 * (reader + 1));
    s.lender = track(lender, lender * 30, 25 * (lender + 1));
    s.cataloguer = track(cataloguer, cataloguer * 30, 25 * (cataloguer + 1));
    s.streak.current = streak;
    return s;
}

// The host must already hold the widget. Showing it and running the pending events lets the
// layouts settle before the caller measures anything. The result is the first child of the type,
// or null when there is none.
template <typename T>
T* shownIn(QWidget& host, int width) {
    host.resize(width, 900);
    host.show();
    QCoreApplication::processEvents();
    return host.findChild<T*>();
}

TEST(GamificationRules, CountersNamesGoalsAndAchievements) {
    const TranslateFn en = english();
    // A reached threshold keeps both numbers and gains the tick (30/25), one still open has no
    // tick (12/25). The level 3 case drops the threshold and shows the tick even though 140 is
    // below 250.
    EXPECT_EQ(gamification_views::trackCounter(track(2, 30, 25)), QStringLiteral("30/25 \u2713"));
    EXPECT_EQ(gamification_views::trackCounter(track(1, 12, 25)), QStringLiteral("12/25"));
    EXPECT_EQ(gamification_views::trackCounter(track(3, 140, 250)), QStringLiteral("140 \u2713"));
    EXPECT_EQ(gamification_views::badgeShortName(QStringLiteral("Bibliophile")), QStringLiteral("Bibliophile"));
    // The short form of a name with several words is its last word; a single word stays as it is.
    EXPECT_EQ(gamification_views::badgeShortName(QStringLiteral("Grand Master Scholar")), QStringLiteral("Scholar"));
    const QStringList names = celebrations::trackTierNames(en);
    // Levels count from 1 while the names count from 0, and level 0 shares the first name instead
    // of reading before the list. Past the sixth level the last name stays and the extra levels
    // are appended, so 7 reads as the last name and " 1".
    EXPECT_EQ(celebrations::trackLevelLabel(0, names), names.first());
    EXPECT_EQ(celebrations::trackLevelLabel(1, names), names.first());
    EXPECT_EQ(celebrations::trackLevelLabel(6, names), names.last());
    EXPECT_EQ(celebrations::trackLevelLabel(7, names), names.last() + QStringLiteral(" 1"));

    struct Goal {
        int yearly, read, percent;
        double share;
    };
    // The edges of the yearly goal: 15 read of 12 stops at 100 percent, 999 of 1000 is cut down to
    // 99 so that 100 never shows early, and a goal of 0 gives 0 rather than a division by zero.
    for (const Goal g : {Goal{12, 3, 25, 0.25}, Goal{12, 12, 100, 1.0}, Goal{15 - 3, 15, 100, 1.0}, Goal{1000, 999, 99, 0.999},
                         Goal{0, 5, 0, 0.0}, Goal{3, 1, 33, 1.0 / 3}}) {
        const GamificationConfig config{.readingGoalYearly = g.yearly, .readingGoalProgress = g.read};
        // The percent is a whole number and is compared exactly; the share below is a fraction
        // such as 1/3, so it gets a small tolerance.
        EXPECT_EQ(gamification_summary::goalPercent(config), g.percent) << g.read << "/" << g.yearly;
        EXPECT_NEAR(config.goalProgress(), g.share, 1e-9) << g.read << "/" << g.yearly;
    }

    struct Achievement {
        const char* id;
        const char* icon;
    };
    // Ids are matched by the words in them, and the order of the matches matters:
    // "memory_reader_streak" takes the game icon although it also holds "reader" and "streak", and
    // "reader_streak_7" takes the book. An id that matches nothing falls back to the trophy icon,
    // "emoji_events".
    for (const Achievement a : {Achievement{"memory_reader_streak", "sports_esports"}, {"puzzle_first", "extension"},
                                {"reader_streak_7", "menu_book"}, {"first_book", "star"}, {"loan_10", "handshake"},
                                {"scan_5", "qr_code_scanner"}, {"yearly_goal", "flag"}, {"mystery", "emoji_events"}}) {
        EXPECT_EQ(gamification_summary::achievementIcon(QLatin1String(a.id)), QLatin1String(a.icon)) << a.id;
    }
    // Without a translation the id reads as words.
    const TranslateFn untranslated = [](const QString& key) { return key; };
    EXPECT_EQ(gamification_summary::achievementName(QStringLiteral("first_book"), untranslated), QStringLiteral("First Book"));
    // Each underscore becomes its own space, so a double one leaves two spaces, and the empty part
    // between them must not upset the capital letters.
    EXPECT_EQ(gamification_summary::achievementName(QStringLiteral("a__b"), untranslated), QStringLiteral("A  B"));
    EXPECT_EQ(gamification_summary::achievementName(QStringLiteral("first_book"), en), en("achievement_first_book"));
    // The "games" filter keeps the memory and puzzle ids in the order they were given and drops
    // the streak.
    EXPECT_EQ(gamification_summary::filteredAchievements({"streak_7", "memory_win", "puzzle_fast"}, "games"),
              (QStringList{"memory_win", "puzzle_fast"}));
    EXPECT_TRUE(gamification_summary::filteredAchievements({"streak_7"}, "games").isEmpty());
    EXPECT_EQ(gamification_summary::progressHintKey(0), QStringLiteral("progress_hint_curieux"));
    EXPECT_EQ(gamification_summary::progressHintKey(3), QStringLiteral("progress_hint_erudit"));
}

// One status a row: what the card shows of it.
struct CardCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits or underscores only.
    const char* name;
    GamificationStatus status;
    // Out of the four badges the row holds; the unlocked ones must also stand first.
    int unlockedBadges;
    // How many of the four tracks are above level 0, since a track at level 0 shows its ring
    // without a disc.
    int levelDiscs;
    bool streakChip;
    const char* hintKey;
};

class SummaryCardStates : public ::testing::TestWithParam<CardCase> {};

// Builds the card from one status and reads the result back from its child widgets. The number of
// badges and of tracks is the same for every status; what varies is how many are unlocked, how
// many carry a disc, whether the streak takes any room and which hint is shown.
TEST_P(SummaryCardStates, ShowWhatTheStatusHolds) {
    const CardCase& c = GetParam();
    const TranslateFn en = english();
    QWidget host;
    auto* card = new GamificationSummaryCard(c.status, en, &host);
    // The host has no layout, so the card keeps just the geometry set here.
    card->setGeometry(0, 0, 900, 900);
    shownIn<GamificationSummaryCard>(host, 900);
    // The height can only be asked for once the card is shown and laid out. heightForWidth gives
    // -1 when a widget's height doesn't depend on its width, and then the size hint is used
    // instead.
    card->resize(card->width(), card->heightForWidth(900) > 0 ? card->heightForWidth(900) : card->sizeHint().height());

    const QList<BadgeItemView*> badges = card->findChildren<BadgeItemView*>();
    // An ASSERT rather than an EXPECT, because the loop below indexes the list up to 3 and must
    // not run on a shorter one.
    ASSERT_EQ(badges.size(), 4);
    int unlocked = 0;
    for (BadgeItemView* b : badges) unlocked += b->unlocked() ? 1 : 0;
    EXPECT_EQ(unlocked, c.unlockedBadges);
    // Unlocked badges come first.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(badges[i]->unlocked(), i < c.unlockedBadges) << i;

    const QList<TrackProgressWidget*> tracks = card->findChildren<TrackProgressWidget*>();
    ASSERT_EQ(tracks.size(), 4);
    int discs = 0;
    for (TrackProgressWidget* t : tracks) discs += t->showsLevelDisc() ? 1 : 0;
    EXPECT_EQ(discs, c.levelDiscs);

    StreakWidget* streak = card->findChild<StreakWidget*>();
    ASSERT_TRUE(streak);
    EXPECT_EQ(!streak->isEmptyBox(), c.streakChip);
    // The streak widget exists even without a streak, so a hidden chip is told by its size hint:
    // zero by zero leaves no gap in the card.
    if (!c.streakChip) EXPECT_EQ(streak->sizeHint(), QSize(0, 0));

    auto* hint = card->findChild<QLabel*>(QStringLiteral("summaryHint"));
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->text(), en(QLatin1String(c.hintKey)));
    // The neutral goal of 12 shows; no achievements, no box.
    EXPECT_TRUE(card->findChild<QWidget*>(QStringLiteral("summaryReadingGoal")));
    EXPECT_FALSE(card->findChild<QWidget*>(QStringLiteral("summaryAchievements")));
}

// Badges and discs are counted apart: levels 3, 3, 3, 4 give four discs but three badges, and an
// empty status still has one badge unlocked with no disc at all. MaxTier goes beyond the sixth
// level to show that nothing runs past the four badges, and a streak of 0 is the one thing that
// hides the chip.
INSTANTIATE_TEST_SUITE_P(
    Statuses, SummaryCardStates,
    ::testing::Values(CardCase{"NoStatus", GamificationStatus(), 1, 0, false, "progress_hint_curieux"},
                      CardCase{"FirstLevel", statusOf(1, 0, 0, 0, 1), 1, 1, true, "progress_hint_curieux"},
                      CardCase{"OneTrackAtTwo", statusOf(2, 1, 0, 0, 4), 2, 2, true, "progress_hint_initie"},
                      CardCase{"MaxTier", statusOf(7, 6, 6, 9, 400), 4, 4, true, "progress_hint_erudit"},
                      CardCase{"BrokenStreak", statusOf(3, 3, 3, 4, 0), 3, 4, false, "progress_hint_bibliophile"}),
    [](const ::testing::TestParamInfo<CardCase>& info) { return std::string(info.param.name); });

// Drives both rows across the width where they change between one row and two, going over it in
// each direction, since the widgets must rearrange on a resize and not just when built.
TEST(GamificationViews, RowsFollowTheWidthTheParentGives) {
    const TranslateFn en = english();
    QWidget host;
    host.resize(1000, 600);
    host.show();
    // Both widgets are placed in a host without a layout, so the widths given below reach them
    // unchanged.
    auto* badges = new BadgeCollectionWidget(2, en, &host);
    auto* tracks = new TracksProgressRow(statusOf(2, 0, 0, 0, 0), en, &host);
    badges->show();
    tracks->show();
    // Exactly 400 for the badges (inside their 16 px sides) is one row; 400 for the tracks is two.
    badges->resize(432, 300);
    // The two limits differ by a pixel. The badges fit one row from 400 up, which is 432 less
    // twice 16, while the tracks need more than 400 and still take two rows at exactly 400.
    tracks->resize(400, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(badges->rows(), 1);
    EXPECT_EQ(tracks->rows(), 2);
    // One pixel to the other side of each limit: 431 leaves the badges 399 and breaks their row,
    // 401 brings the tracks into one.
    badges->resize(431, 300);
    tracks->resize(401, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(badges->rows(), 2);
    EXPECT_EQ(tracks->rows(), 1);
    // The two-row tracks take their compact icons.
    tracks->resize(300, 300);
    QCoreApplication::processEvents();
    ASSERT_EQ(tracks->tracks().size(), 4);
    // The tracks come in the order collector, reader, lender, cataloguer, so index 0 and 3 are the
    // first and the last of them.
    EXPECT_EQ(tracks->tracks()[0]->values().icon, QStringLiteral("library_books"));
    EXPECT_EQ(tracks->tracks()[3]->values().icon, QStringLiteral("sort"));
    // A level 0 track still shows its ring and no level disc.
    EXPECT_FALSE(tracks->tracks()[1]->showsLevelDisc());
    // From statusOf at level 2: 2 * 30 = 60 read against 25 * 3 = 75, so there is no tick yet.
    EXPECT_EQ(tracks->tracks()[0]->counterText(), QStringLiteral("60/75"));
    // Enter on a track opens its level dialog.
    tracks->tracks()[0]->setFocus();
    QTest::keyClick(tracks->tracks()[0], Qt::Key_Return);
    // The dialog is looked for below the host, and the wait allows for it to open some event loop
    // turns after the key press.
    EXPECT_TRUE(spinUntil([&] { return host.findChild<QDialog*>(QStringLiteral("trackLevelDialog")) != nullptr; }));
}

TEST(GamificationViews, TheLevelDialogMarksTheReachedTiers) {
    const TranslateFn en = english();
    QWidget window;
    window.resize(800, 700);
    window.show();
    // The call returns with the dialog already on screen and doesn't wait for it to close;
    // otherwise none of the checks below could run while it is open.
    QDialog* dialog = gamification_views::showTrackLevelInfo(&window, QColor(0x4CAF50), QStringLiteral("menu_book"),
                                                             track(2, 60, 100), QStringLiteral("Reader"), en);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    const QList<QLabel*> rows = dialog->findChildren<QLabel*>(QStringLiteral("trackLevelRow"));
    ASSERT_EQ(rows.size(), 6);
    const QStringList names = celebrations::trackTierNames(en);
    for (int i = 0; i < 6; ++i) {
        // At level 2 the rows 0 and 1 count as reached, but only row 1, the tier the reader holds
        // now, is bold. Row index and level are one apart.
        EXPECT_EQ(rows[i]->property("reached").toBool(), i < 2) << i;
        EXPECT_EQ(rows[i]->font().bold(), i == 1) << i;
    }
    EXPECT_EQ(rows[2]->text(), names[2] + QStringLiteral(" : 100+"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("trackLevelCount"))->text(), en("current") + QStringLiteral(": 60"));
    test_support::saveScreenshot(*dialog, QStringLiteral("gamification_level_dialog"));
    QTest::mouseClick(dialog->findChild<QWidget*>(QStringLiteral("trackLevelClose")), Qt::LeftButton);
    // The pointer is used again right after the click, so closing may hide the dialog at once but
    // must not delete it before the event loop runs.
    EXPECT_FALSE(dialog->isVisible());
}

// The help panel and the chosen filter belong to the card, not to the status. The test opens one,
// sets the other and then gives the card two new statuses, which must change the contents and
// leave both choices alone.
TEST(GamificationViews, TheCardKeepsItsHelpAndFilterAcrossANewStatus) {
    const TranslateFn en = english();
    QWidget host;
    GamificationStatus status = statusOf(1, 1, 0, 0, 3);
    // A streak achievement, so that the "games" filter has something to hide.
    status.recentAchievements = {QStringLiteral("streak_7")};
    auto* card = new GamificationSummaryCard(status, en, &host);
    card->resize(700, 1400);
    host.resize(700, 1400);
    host.show();
    // The children are looked up by name again after each step instead of being kept, so the test
    // doesn't depend on the card reusing its widgets.
    QTest::mouseClick(card->findChild<QToolButton*>(QStringLiteral("summaryHelpToggle")), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(card->helpOpen());
    EXPECT_TRUE(card->findChild<QWidget*>(QStringLiteral("summaryHelpPanel")));
    QTest::mouseClick(card->findChild<QWidget*>(QStringLiteral("summaryFilter:games")), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(card->achievementFilter(), QStringLiteral("games"));
    // Only games count under "games": the box stays and shows "-".
    ASSERT_TRUE(card->findChild<QLabel*>(QStringLiteral("summaryNoAchievement")));

    // A yearly goal of 0 means no goal: the goal block has to go even though 4 books are counted
    // as read. The added game achievement must pass the filter that is still set, while the streak
    // one stays hidden.
    status.config = {.readingGoalYearly = 0, .readingGoalProgress = 4};
    status.recentAchievements << QStringLiteral("memory_win");
    card->setStatus(status);
    QCoreApplication::processEvents();
    EXPECT_TRUE(card->helpOpen());
    EXPECT_EQ(card->achievementFilter(), QStringLiteral("games"));
    EXPECT_FALSE(card->findChild<QWidget*>(QStringLiteral("summaryReadingGoal")));
    EXPECT_TRUE(card->findChild<QWidget*>(QStringLiteral("achievement:memory_win")));
    EXPECT_FALSE(card->findChild<QWidget*>(QStringLiteral("achievement:streak_7")));

    // With a goal set again the block comes back: 3 of 12 is 25 percent.
    status.config = {.readingGoalYearly = 12, .readingGoalProgress = 3};
    card->setStatus(status);
    QCoreApplication::processEvents();
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("summaryGoalPercent"))->text(), QStringLiteral("25%"));
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("summaryGoalCount"))->text(), QStringLiteral("3 / 12"));
}

TEST(GoalTileTest, TapDismissAndCheck) {
    QWidget host;
    host.resize(400, 300);
    // Both tiles raise the same tap counter, and dismissals have their own, so a click on the
    // dismiss button that also counted as a tap would show.
    int taps = 0;
    int dismissals = 0;
    // Without a dismiss callback the tile has no dismiss button at all.
    auto* plain = new GoalTile(QStringLiteral("translate"), QStringLiteral("Reading languages"), [&] { ++taps; }, false, {},
                               std::nullopt, &host);
    auto* both = new GoalTile(QStringLiteral("public"), QStringLiteral("Appear in the directory"), [&] { ++taps; }, true,
                              [&] { ++dismissals; }, QStringLiteral("Hide this suggestion"), &host);
    // The tile's height follows from its width, so it is asked for at the width it will get.
    plain->setGeometry(0, 0, 180, plain->heightForWidth(180));
    both->setGeometry(200, 0, 180, both->heightForWidth(180));
    host.show();
    EXPECT_FALSE(plain->dismissButton());
    EXPECT_FALSE(plain->active());
    ASSERT_TRUE(both->dismissButton());
    EXPECT_EQ(both->dismissButton()->toolTip(), QStringLiteral("Hide this suggestion"));
    QTest::mouseClick(both->dismissButton(), Qt::LeftButton);
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(taps, 0);
    // Near the lower left, away from the dismiss button, so the click lands on the tile itself.
    QTest::mouseClick(both, Qt::LeftButton, {}, QPoint(40, both->height() - 10));
    EXPECT_EQ(taps, 1);
    plain->setFocus();
    // The keyboard must do the same as a click: Space on the focused tile raises the shared
    // counter from 1 to 2.
    QTest::keyClick(plain, Qt::Key_Space);
    EXPECT_EQ(taps, 2);
    EXPECT_EQ(plain->accessibleName(), QStringLiteral("Reading languages"));
    // A long label wraps: the tile grows.
    GoalTile longer(QStringLiteral("wifi_tethering"),
                    QStringLiteral("Share the library with the devices of your home network and more"), {}, false);
    // This tile is never shown; its height for a width can be asked without that. Both are
    // measured at 140, so only the label's length makes the difference.
    EXPECT_GT(longer.heightForWidth(140), plain->heightForWidth(140));
}

// --- Streak greeting --------------------------------------------------------------------------

struct StreakCase {
    const char* name;
    int streak;
    // Empty means the key is not written at all, as on a first start, which is not the same as a
    // stored 0.
    std::optional<int> storedMilestone;
    const char* shownToday;  // the stored day, or null
    streak_celebration::Decision::Kind kind;
    // Compared only when the decision is a sheet; the other rows carry 0 as filler.
    int milestone;  // the sheet's days
    // Here 0 also stands for a key that is still absent.
    int storedAfter;
};

class StreakDecisions : public ::testing::TestWithParam<StreakCase> {};

// Splits the work the way the greeting does: decide stores the day by itself, but the milestone is
// stored only by recordMilestone, once there is a sheet to show. A decision alone therefore never
// uses up a milestone.
TEST_P(StreakDecisions, FollowTheStoredDayAndMilestone) {
    const StreakCase& c = GetParam();
    QTemporaryDir dir;
    // Each row gets its own file in its own temporary folder, so no stored day or milestone
    // carries over from the row before.
    IniPreferencesStore store(dir.filePath(QStringLiteral("prefs.ini")));
    if (c.storedMilestone) store.setInt(QLatin1String(streak_celebration::kLastMilestoneKey), *c.storedMilestone);
    if (c.shownToday) store.setString(QLatin1String(streak_celebration::kLastShownKey), QLatin1String(c.shownToday));
    const QDate today(2026, 3, 14);
    const streak_celebration::Decision d = streak_celebration::decide(store, c.streak, today);
    EXPECT_EQ(d.kind, c.kind);
    if (d.kind == streak_celebration::Decision::Kind::Sheet) {
        ASSERT_TRUE(d.milestone);
        EXPECT_EQ(d.milestone->days, c.milestone);
        streak_celebration::recordMilestone(store, *d.milestone);
    }
    EXPECT_EQ(store.getInt(QLatin1String(streak_celebration::kLastMilestoneKey)).value_or(0), c.storedAfter);
    // With a streak of 0 the stored day is left as it was. Any other streak ends with today
    // stored, even a streak of 1, for which nothing is shown.
    const bool stores = c.streak > 0;
    EXPECT_EQ(store.getString(QLatin1String(streak_celebration::kLastShownKey)).value_or(QString()),
              stores ? QStringLiteral("2026-03-14") : QString::fromLatin1(c.shownToday ? c.shownToday : ""));
}

using Kind = streak_celebration::Decision::Kind;
// The sheet goes to the highest milestone the streak has reached, if that is above the stored one.
// A streak of 40 after 7 opens 30 and skips what lies between; 5 after 3 has nothing new and gets
// the toast. A stored 30 outlasts a broken streak, so growing back to 3 gives a toast and only 60
// opens a sheet again. A day already stored as today ends it before any of this.
INSTANTIATE_TEST_SUITE_P(
    Table, StreakDecisions,
    ::testing::Values(StreakCase{"FirstMilestone", 5, std::nullopt, nullptr, Kind::Sheet, 3, 3},
                      StreakCase{"AfterItAToast", 5, 3, "2026-03-13", Kind::Toast, 0, 3},
                      StreakCase{"MissedOnesAreSkipped", 40, 7, nullptr, Kind::Sheet, 30, 30},
                      StreakCase{"OneDayShowsNothingButCounts", 1, std::nullopt, nullptr, Kind::Nothing, 0, 0},
                      StreakCase{"OncePerDay", 5, std::nullopt, "2026-03-14", Kind::Nothing, 0, 0},
                      StreakCase{"PastTheLast", 400, 365, nullptr, Kind::Toast, 0, 365},
                      StreakCase{"BrokenStreakGrowsAgain", 3, 30, nullptr, Kind::Toast, 0, 30},
                      StreakCase{"UntilItPassesTheStoredOne", 60, 30, nullptr, Kind::Sheet, 60, 60},
                      StreakCase{"NoStreak", 0, std::nullopt, nullptr, Kind::Nothing, 0, 0}),
    [](const ::testing::TestParamInfo<StreakCase>& info) { return std::string(info.param.name); });

// Holds a shown window, separate stores and a clock the test can move, so that a whole day passes
// by setting one field.
class StreakGreeting : public ::testing::Test {
protected:
    void SetUp() override {
        _day = QDateTime(QDate(2026, 3, 14), QTime(9, 30));
        // The clock reads _day at each call, so a later assignment takes effect at once. The
        // function holds a pointer to this fixture.
        streak_celebration::setClock([this] { return _day; });
        _window.resize(900, 700);
        _window.show();
    }
    // The clock outlives the fixture, so it must let go of it here; a later call would otherwise
    // read a destroyed object.
    void TearDown() override { streak_celebration::setClock({}); }

    QList<DailyStreakToast*> toasts() const { return _window.findChildren<DailyStreakToast*>(); }

    // Declared before the window, so it is built first and destroyed last: the window and its
    // toasts are gone before the stores are.
    startup_test::IsolatedStores _stores;
    QDateTime _day;
    QWidget _window;
    TranslateFn _en = english();
};

TEST_F(StreakGreeting, TheToastShowsOncePerDayOnAFixedClock) {
    // With 3 already stored, a streak of 5 has no new milestone, and the toast shows instead of
    // the sheet.
    PreferencesStore::instance().setInt(QLatin1String(streak_celebration::kLastMilestoneKey), 3);
    const streak_celebration_views::Shown first = streak_celebration_views::showIfNeeded(&_window, 5, _en);
    ASSERT_TRUE(first.toast);
    EXPECT_FALSE(first.sheet);
    // The result guards its pointer, which turns null when the toast is deleted. This plain one
    // doesn't, and isn't touched again after the wait below.
    auto* toast = qobject_cast<DailyStreakToast*>(first.toast.data());
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->headline(), QStringLiteral("5 ") + _en("days_streak"));
    // Later the same day (even just before midnight): nothing more.
    _day = QDateTime(QDate(2026, 3, 14), QTime(23, 59));
    const streak_celebration_views::Shown again = streak_celebration_views::showIfNeeded(&_window, 5, _en);
    EXPECT_FALSE(again.toast);
    EXPECT_FALSE(again.sheet);
    EXPECT_EQ(toasts().size(), 1);
    // A click sends it away; it deletes itself after sliding out.
    QTest::mouseClick(toast, Qt::LeftButton);
    EXPECT_TRUE(spinUntil([&] { return first.toast.isNull(); }, std::chrono::milliseconds(3000)));
    // The next day: greeted again.
    _day = QDateTime(QDate(2026, 3, 15), QTime(0, 1));
    const streak_celebration_views::Shown next = streak_celebration_views::showIfNeeded(&_window, 6, _en);
    EXPECT_TRUE(next.toast);
    // Two minutes of clock time after the last call are enough: the calendar date decides, not the
    // hours passed.
    EXPECT_EQ(PreferencesStore::instance().getString(QLatin1String(streak_celebration::kLastShownKey)), QStringLiteral("2026-03-15"));
}

TEST_F(StreakGreeting, AMilestoneOpensTheSheetWithTheNextOne) {
    // Nothing is stored yet, so a streak of 10 opens the sheet for 7, the highest one reached.
    // Unlike decide, this call also stores the milestone, as the next check but one shows.
    const streak_celebration_views::Shown shown = streak_celebration_views::showIfNeeded(&_window, 10, _en);
    ASSERT_TRUE(shown.sheet);
    EXPECT_FALSE(shown.toast);
    EXPECT_EQ(PreferencesStore::instance().getInt(QLatin1String(streak_celebration::kLastMilestoneKey)), 7);
    auto* title = shown.sheet->findChild<QLabel*>(QStringLiteral("streakMilestoneTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), _en("streak_milestone_7"));
    EXPECT_TRUE(shown.sheet->findChild<QLabel*>(QStringLiteral("streakNextIcon:star")));
    // The next milestone is counted from the streak and not from the one celebrated: 10 + 4 = 14,
    // where from 7 it would read 7.
    EXPECT_EQ(shown.sheet->findChild<QLabel*>(QStringLiteral("streakNextText"))->text(),
              _en("next_reward_in") + QStringLiteral(" 4 ") + _en("days"));
    QTest::mouseClick(shown.sheet->findChild<QWidget*>(QStringLiteral("streakMilestoneContinue")), Qt::LeftButton);
    // The sheet may be deleted on closing or only hidden; both count as closed, and the null check
    // must come first.
    EXPECT_TRUE(shown.sheet.isNull() || !shown.sheet->isVisible());

    // Called directly, so neither the stored day nor the stored milestone has a say. The last
    // milestone has no next one, and the text says so instead of counting days.
    ModalBottomSheet* last = streak_celebration_views::showMilestoneCelebration(&_window, 365, streak_celebration::milestones().back(), _en);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->findChild<QLabel*>(QStringLiteral("streakNextText"))->text(), _en("max_streak_reached"));
    last->close();
}

TEST_F(StreakGreeting, AHiddenScreenIsSkippedButTheDayCounts) {
    // Never shown, as a screen the user has already left would be.
    QWidget hidden;
    const streak_celebration_views::Shown shown = streak_celebration_views::showIfNeeded(&hidden, 5, _en);
    EXPECT_FALSE(shown.toast);
    EXPECT_FALSE(shown.sheet);
    // The day is stored before the screen is checked, so there is no second try today. The
    // milestone stays absent, and the greeting of another day can still open its sheet.
    EXPECT_EQ(PreferencesStore::instance().getString(QLatin1String(streak_celebration::kLastShownKey)), QStringLiteral("2026-03-14"));
    // The sheet was not shown, so its milestone is still to come.
    EXPECT_FALSE(PreferencesStore::instance().getInt(QLatin1String(streak_celebration::kLastMilestoneKey)).has_value());
}

// A particle's path depends on its index alone. Asking again for the same index must give the same
// path, or the particle would jump between two frames. The upper ends of the ranges are excluded.
TEST(StreakConfetti, EachParticleFollowsTheSamePathInItsRanges) {
    for (int i = 0; i < 20; ++i) {
        const streak_celebration_views::ConfettiPath a = streak_celebration_views::confettiPath(i);
        const streak_celebration_views::ConfettiPath b = streak_celebration_views::confettiPath(i);
        EXPECT_EQ(a.startX, b.startX);
        EXPECT_EQ(a.spin, b.spin);
        EXPECT_GE(a.startX, 0);
        EXPECT_LT(a.startX, 300);
        EXPECT_GE(a.startY, -50);
        EXPECT_LT(a.startY, 50);
        EXPECT_GE(a.endY, 400);
        EXPECT_LT(a.endY, 500);
        EXPECT_LT(a.spin, 4 * 3.14159266);
    }
    // The index has to matter too: a constant path would pass all the checks above.
    EXPECT_NE(streak_celebration_views::confettiPath(0).startX, streak_celebration_views::confettiPath(1).startX);
}

// --- Dashboard goals ------------------------------------------------------------------------

TEST(DashboardGoals, CandidatesAndTheTwoShown) {
    // Both flags true and a count of 2 leave nothing to suggest; both false and a count of 1 give
    // all three goals, in a fixed order.
    EXPECT_TRUE(dashboard_later::discoverCandidates(true, true, 2).isEmpty());
    const QStringList all = dashboard_later::discoverCandidates(false, false, 1);
    EXPECT_EQ(all, (QStringList{"local_wifi", "public_directory", "reading_languages"}));
    // The first two that aren't dismissed are shown, so dismissing the first moves the third up
    // into view.
    EXPECT_EQ(dashboard_later::shownDiscoverGoals(all, {}), (QStringList{"local_wifi", "public_directory"}));
    EXPECT_EQ(dashboard_later::shownDiscoverGoals(all, {QStringLiteral("local_wifi")}),
              (QStringList{"public_directory", "reading_languages"}));
}

// --- Over the real core ---------------------------------------------------------------------

class GamificationOverCore : public startup_test::NativeAppTest {
protected:
    void SetUp() override {
        NativeAppTest::SetUp();
        // Replaces the quote source with one that finishes at once without a quote, so the
        // dashboard doesn't depend on where quotes come from. It has to be in place before a test
        // starts the dashboard.
        DashboardScreen::setQuoteSource([](QString) -> QCoro::Task<std::optional<Quote>> { co_return std::nullopt; });
    }
    void TearDown() override {
        // The source is shared by all dashboards, so it is put back before the app is taken down.
        DashboardScreen::setQuoteSource({});
        NativeAppTest::TearDown();
    }
};

// Follows one book from the core to the screen: it is created, counted in the status, shown by the
// card, and then the running dashboard is checked for its goals, its games and its streak
// greeting.
TEST_F(GamificationOverCore, TheCardShowsTheCoresStatusAndTheDashboardItsGoals) {
    AppContext& context = _root->context();
    BookChanges b;
    b.title = QStringLiteral("Le Petit Prince");
    b.owned = true;
    b.readingStatus = QStringLiteral("read");
    // Waits until the book is really stored; the dashboard and the status below are asked for only
    // after that.
    test_support::waitFor(context.backends().catalogue().createBook(b));
    _root->window()->resize(1000, 800);
    _root->start(QStringLiteral("/dashboard"));
    const corewire::CoreGamificationStatus record = test_support::waitFor(context.backends().games().getUserStatus());
    const GamificationStatus status = GamificationStatus::fromCore(record);
    EXPECT_GE(status.collector.current, 1);

    const TranslateFn en = english();
    GamificationSummaryCard card(status, en);
    card.resize(900, 1200);
    card.show();
    QCoreApplication::processEvents();
    auto* collector = card.findChild<TrackProgressWidget*>(QStringLiteral("track:collector"));
    ASSERT_TRUE(collector);
    // The expected text comes from the same helper the card's rules use, so this checks that the
    // core's numbers reach the right track, not how they are written.
    EXPECT_EQ(collector->counterText(), gamification_views::trackCounter(status.collector));
    EXPECT_EQ(collector->showsLevelDisc(), status.collector.level > 0);
    int unlocked = 0;
    for (BadgeItemView* badge : card.findChildren<BadgeItemView*>()) unlocked += badge->unlocked() ? 1 : 0;
    // The index counts from 0, so index 0 already means one unlocked badge.
    EXPECT_EQ(unlocked, status.statusBadgeIndex() + 1);

    // The dashboard's goals: a fresh library has every goal open; two are shown, one dismissable.
    ASSERT_TRUE(spinUntil([&] { return _root->window()->findChild<QWidget*>(QStringLiteral("dashboardDiscoverGoals")) != nullptr; }));
    QWidget* goals = _root->window()->findChild<QWidget*>(QStringLiteral("dashboardDiscoverGoals"));
    const QList<GoalTile*> tiles = goals->findChildren<GoalTile*>();
    ASSERT_FALSE(tiles.isEmpty());
    ASSERT_LE(tiles.size(), 2);
    // Copied before the click, since the tile itself may be gone once the dashboard has updated
    // its goals.
    const QString firstName = tiles.first()->objectName();
    ASSERT_TRUE(tiles.first()->dismissButton());
    test_support::saveScreenshot(*_root->window(), QStringLiteral("gamification_dashboard_goals"));
    QTest::mouseClick(tiles.first()->dismissButton(), Qt::LeftButton);
    // The block is looked up anew on each try and the old pointers are left alone. It must still
    // be there, with another goal in it, while the dismissed one is missing.
    ASSERT_TRUE(spinUntil([&] {
        QWidget* now = _root->window()->findChild<QWidget*>(QStringLiteral("dashboardDiscoverGoals"));
        return now && !now->findChild<GoalTile*>(firstName);
    }));
    // The tile's object name has the goal's id after a colon, and the dismissed list holds the
    // bare id.
    EXPECT_TRUE(dashboard_later::loadDiscoverDismissed().contains(firstName.section(QLatin1Char(':'), 1)));

    // One game card a game switched on, when games are on.
    const ThemeProvider& settings = context.settings();
    // The switch for all games wins: when it is off, none is expected, whatever the single
    // switches say.
    const int games = settings.gamesEnabled() ? int(settings.memoryGameEnabled()) + int(settings.slidingPuzzleEnabled()) +
                                                    int(settings.hangmanEnabled())
                                              : 0;
    QWidget* block = _root->window()->findChild<QWidget*>(QStringLiteral("dashboardGames"));
    // With no game to show the block may be missing altogether, which counts as 0 cards.
    EXPECT_EQ(block ? int(block->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^dashboardGame:"))).size()) : 0, games);

    // The dashboard's streak greeting shows over the shown screen (here: 4 days after the 3-day sheet).
    startup_test::IsolatedStores stores;
    // A stored 3 makes a streak of 4 a toast and not a sheet. The first call stores the day, so
    // the second one leaves the count at 1.
    PreferencesStore::instance().setInt(QLatin1String(streak_celebration::kLastMilestoneKey), 3);
    dashboard_later::showStreakCelebration(_root->window(), 4, en);
    EXPECT_EQ(_root->window()->findChildren<DailyStreakToast*>().size(), 1);
    dashboard_later::showStreakCelebration(_root->window(), 4, en);
    EXPECT_EQ(_root->window()->findChildren<DailyStreakToast*>().size(), 1);
}

// --- How they look --------------------------------------------------------------------------

struct Look {
    // Goes both to the theme builder and into the screenshot's file name.
    const char* theme;
    int width;
};

class GamificationLooks : public ::testing::TestWithParam<Look> {
protected:
    // The theme is set on the whole application, so each look is followed by the default one and
    // doesn't colour the tests after it.
    void TearDown() override { applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3))); }
};

// Takes four pictures a look: the card with its help open, two goal tiles, the streak toast and
// the milestone sheet. Only the card's picture is checked for not being blank; the others are for
// the eye.
TEST_P(GamificationLooks, Screenshots) {
    const Look look = GetParam();
    applyThemeData(*qApp, buildThemeData(QLatin1String(look.theme), QColor(0x2196F3)));
    const TranslateFn en = english();
    // For example "_dark_360", so the looks don't overwrite each other's pictures.
    const QString suffix = QStringLiteral("_%1_%2").arg(QLatin1String(look.theme)).arg(look.width);

    QWidget window;
    window.setObjectName(QStringLiteral("shotWindow"));
    window.setAutoFillBackground(true);
    GamificationStatus status = statusOf(3, 2, 0, 1, 12);
    // Set by hand over statusOf's 90 for level 3; 0.56 is 140 of 250, so number and ring agree.
    status.collector.current = 140;
    status.collector.progress = 0.56;
    status.reader.progress = 0.2;
    status.config = {.readingGoalYearly = 12, .readingGoalProgress = 5};
    status.recentAchievements = {QStringLiteral("first_book"), QStringLiteral("reader_streak_7"), QStringLiteral("memory_win"),
                                 QStringLiteral("loan_10")};
    auto* card = new GamificationSummaryCard(status, en, &window);
    card->setHelpOpen(true);
    window.resize(look.width, 1600);
    window.show();
    card->setGeometry(0, 0, look.width, 1600);
    QCoreApplication::processEvents();
    // The card is first laid out with plenty of height, then cut to what its layout needs at this
    // width, or to its size hint if the layout gives no such height. The window follows, so the
    // picture has no empty strip below the card.
    card->resize(look.width, card->sizeHint().height());
    card->setGeometry(0, 0, look.width, card->layout()->heightForWidth(look.width) > 0 ? card->layout()->heightForWidth(look.width)
                                                                                      : card->sizeHint().height());
    window.resize(look.width, card->height());
    QCoreApplication::processEvents();
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(window, QStringLiteral("gamification_card") + suffix)));

    QWidget tiles;
    tiles.setAutoFillBackground(true);
    tiles.resize(look.width, 200);
    // One tile with a dismiss button and one active tile without, side by side to compare.
    auto* a = new GoalTile(QStringLiteral("wifi_tethering"), en("settings_goal_local_wifi"), {}, false, [] {},
                           en("discover_dismiss_suggestion"), &tiles);
    auto* b = new GoalTile(QStringLiteral("public"), en("settings_goal_public"), {}, true, {}, std::nullopt, &tiles);
    // 44 is the 16 at each side and the 12 between the tiles. At 360 each tile is 158 wide, the
    // second starts at 28 + 158 = 186 and ends at 344, 16 from the edge.
    const int w = (look.width - 44) / 2;
    a->setGeometry(16, 16, w, a->heightForWidth(w));
    b->setGeometry(28 + w, 16, w, b->heightForWidth(w));
    // The taller tile sets the height, with 16 above and 16 below.
    tiles.resize(look.width, std::max(a->height(), b->height()) + 32);
    tiles.show();
    test_support::saveScreenshot(tiles, QStringLiteral("gamification_goal_tiles") + suffix);

    startup_test::IsolatedStores stores;
    streak_celebration::setClock([] { return QDateTime(QDate(2026, 3, 14), QTime(9, 0)); });
    QWidget host;
    host.setAutoFillBackground(true);
    host.resize(look.width, 800);
    host.show();
    // The last milestone is already stored, so a streak of 400 can only bring the toast.
    PreferencesStore::instance().setInt(QLatin1String(streak_celebration::kLastMilestoneKey), 365);
    const streak_celebration_views::Shown toast = streak_celebration_views::showIfNeeded(&host, 400, en);
    ASSERT_TRUE(toast.toast);
    // Gives the toast time to slide in; a picture taken at once could miss it.
    spinFor(std::chrono::milliseconds(600));
    test_support::saveScreenshot(host, QStringLiteral("gamification_streak_toast") + suffix);
    // Opened directly with the fourth milestone, because showIfNeeded has already greeted this day
    // and would show nothing more.
    ModalBottomSheet* sheet = streak_celebration_views::showMilestoneCelebration(&host, 33, streak_celebration::milestones()[3], en);
    ASSERT_TRUE(sheet);
    spinFor(std::chrono::milliseconds(700));
    test_support::saveScreenshot(host, QStringLiteral("gamification_streak_sheet") + suffix);
    sheet->close();
    streak_celebration::setClock({});
}

INSTANTIATE_TEST_SUITE_P(LightDarkNarrowWide, GamificationLooks,
                         ::testing::Values(Look{"default", 360}, Look{"default", 900}, Look{"dark", 360}, Look{"dark", 900}),
                         [](const ::testing::TestParamInfo<Look>& info) {
                             return std::string(info.param.theme) + "_" + std::to_string(info.param.width);
                         });

}  // namespace gamification_views_test
