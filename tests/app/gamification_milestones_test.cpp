// Celebrating what a book change raised: the diff of two level snapshots (each milestone once),
// the queue's 4,300 ms spacing on a timer the test drives, its stop when the window goes, and
// the snapshots against the real core in both modes (behind a server there are none).

#include <gtest/gtest.h>


#include "backends/backends.h"
#include "backends/catalogue_backend.h"
#include "backends/games_backend.h"
#include "backends/profile_backend.h"
#include "catalog_backends.h"
#include "models/book.h"
#include "state/gamification_milestones.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/test_core.h"
#include "services/ffi_service.h"

namespace gamification_milestones_test {

using test_support::CatalogBackend;
using test_support::CatalogMode;
using std::chrono::milliseconds;
using Kind = MilestoneAction::Kind;
using T = GamificationTrack;

// Matches anywhere within a captured line, so a caller can give the fixed part of a message and
// leave out the error text that follows it.
bool loggedPart(const QString& part) {
    for (const QString& line : test_support::LogCapture::lines()) {
        if (line.contains(part)) return true;
    }
    return false;
}

// Lists the four tracks even at level 0. A map with tracks left out is a separate case, tried
// below under "from nothing known".
TrackLevels levelsOf(int collector, int reader, int lender, int cataloguer) {
    return {{T::Collector, collector}, {T::Reader, reader}, {T::Lender, lender}, {T::Cataloguer, cataloguer}};
}

// The badge index is left at its default, as RecordingDisplay also leaves it, so expected and
// recorded actions compare equal.
MilestoneAction up(T track, int level) { return {.kind = Kind::LevelUp, .levelUp = {track, level}}; }
MilestoneAction badge(int index) { return {.kind = Kind::BadgeUnlock, .badgeIndex = index}; }

// A clock the test moves by hand, and the timer over it.
class ManualClock final {
public:
    // The returned timer only stores the callback with its due time, counted from the clock's
    // present moment; nothing runs until advance(). It holds a pointer to this clock, so the clock
    // must outlive whatever keeps the timer.
    CelebrationTimer timer() {
        return [this](milliseconds delay, std::function<void()> then) { _due.push_back({_now + delay, std::move(then)}); };
    }
    // Runs everything due up to `now` + `by`, in order of time.
    void advance(milliseconds by) {
        // Fixed before the loop, because _now moves forward while callbacks run.
        const milliseconds until = _now + by;
        // The list is searched afresh in each round, since a callback may schedule another one
        // that also falls within this advance. A queue at 4300 that asks for 4300 more gets its
        // 8600 turn in the same call.
        for (;;) {
            // min_element returns the first of equals, so callbacks due at the same time run in
            // the order they were scheduled.
            auto next = std::min_element(_due.begin(), _due.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
            // A callback due exactly at the limit still runs: after advance(4299), one more
            // millisecond releases what is due at 4300.
            if (next == _due.end() || next->at > until) break;
            // Time is set before the callback runs, so what it records or schedules counts from
            // its own due time and not from the end of the advance.
            _now = next->at;
            // Taken out and erased before it is run: the callback may add to _due, which can move
            // the vector's storage and leave the iterator dangling.
            std::function<void()> run = std::move(next->run);
            _due.erase(next);
            run();
        }
        // Time passes in full even when the last callback was due earlier or there was none.
        _now = until;
    }
    milliseconds now() const { return _now; }
    size_t pending() const { return _due.size(); }

private:
    struct Due {
        milliseconds at;
        std::function<void()> run;
    };
    milliseconds _now{0};
    std::vector<Due> _due;
};

// Stands in for the window: it notes what was shown and when by the manual clock. The two vectors
// grow together, so at[i] is the time of seen[i]. It refers to the clock without owning it, so the
// clock must live longer.
class RecordingDisplay final : public CelebrationDisplay {
public:
    explicit RecordingDisplay(const ManualClock& clock) : _clock(clock) {}
    bool isShown() const override { return shown; }
    void showLevelUp(const TrackLevelUp& levelUp) override {
        seen.push_back({.kind = Kind::LevelUp, .levelUp = levelUp});
        at.push_back(_clock.now());
    }
    void showBadgeUnlock(int badgeIndex) override {
        seen.push_back({.kind = Kind::BadgeUnlock, .badgeIndex = badgeIndex});
        at.push_back(_clock.now());
    }

    // Tests set this to false to play a window that has gone.
    bool shown = true;
    std::vector<MilestoneAction> seen;
    std::vector<milliseconds> at;

private:
    const ManualClock& _clock;
};

TEST(MilestoneDiff, EachRiseIsCelebratedOnceInTrackOrderThenTheBadge) {
    // A badge is expected only when its index rises. From (2,1,0,0) to (3,1,1,0) it stays at 1, so
    // the first case has level-ups alone; four tracks going from 2 to 3 lift it from 1 to 2. A
    // fall is never celebrated and does not hide a rise on another track.
    const struct {
        const char* name;
        TrackLevels before;
        TrackLevels after;
        std::vector<MilestoneAction> actions;
    } cases[] = {
        {"two tracks rose", levelsOf(2, 1, 0, 0), levelsOf(3, 1, 1, 0), {up(T::Collector, 3), up(T::Lender, 1)}},
        {"all to three", levelsOf(2, 2, 2, 2), levelsOf(3, 3, 3, 3),
         {up(T::Collector, 3), up(T::Reader, 3), up(T::Lender, 3), up(T::Cataloguer, 3), badge(2)}},
        {"first badge", levelsOf(0, 0, 0, 0), levelsOf(2, 0, 0, 0), {up(T::Collector, 2), badge(1)}},
        {"from nothing known", {}, {{T::Reader, 1}}, {up(T::Reader, 1)}},
        {"a jump of levels is one rise", levelsOf(1, 0, 0, 0), levelsOf(4, 0, 0, 0), {up(T::Collector, 4), badge(1)}},
        {"went down", levelsOf(3, 2, 1, 1), levelsOf(2, 2, 1, 0), {}},
        {"unchanged", levelsOf(1, 1, 1, 1), levelsOf(1, 1, 1, 1), {}},
        {"down and up", levelsOf(3, 0, 0, 0), levelsOf(2, 1, 0, 0), {up(T::Reader, 1)}},
        {"to the top badge", levelsOf(5, 5, 5, 4), levelsOf(5, 5, 5, 5), {up(T::Cataloguer, 5), badge(3)}},
    };
    for (const auto& c : cases) {
        // Vectors compare element by element, so the order is checked too: tracks first, in their
        // fixed order, and the badge last.
        EXPECT_EQ(MilestoneCelebration::actions(c.before, c.after), c.actions) << c.name;
        std::vector<MilestoneAction> rises;
        // diff() knows only the rises and not the badge. They are wrapped as actions so that they
        // can be compared with the same table.
        for (const TrackLevelUp& rise : MilestoneCelebration::diff(c.before, c.after)) {
            rises.push_back({.kind = Kind::LevelUp, .levelUp = rise});
        }
        std::vector<MilestoneAction> expectedRises;
        // The expected rises are the table's actions without the badge, which saves a second
        // column.
        for (const MilestoneAction& a : c.actions) {
            if (a.kind == Kind::LevelUp) expectedRises.push_back(a);
        }
        EXPECT_EQ(rises, expectedRises) << c.name;
    }
    // The same two snapshots compared again find the same milestones, no more.
    EXPECT_EQ(MilestoneCelebration::actions(levelsOf(3, 1, 1, 0), levelsOf(3, 1, 1, 0)), std::vector<MilestoneAction>{});
}

TEST(MilestoneDiff, EveryTrackHasItsNameAndIcon) {
    const struct {
        T track;
        const char* key;
        const char* icon;
    } cases[] = {{T::Collector, "track_collector", "collections_bookmark"},
                 {T::Reader, "track_reader", "menu_book"},
                 {T::Lender, "track_lender", "volunteer_activism"},
                 {T::Cataloguer, "track_cataloguer", "list_alt"}};
    for (const auto& c : cases) {
        // STREQ compares the text; EXPECT_EQ on two char pointers would compare addresses.
        EXPECT_STREQ(trackMeta(c.track).labelKey, c.key);
        EXPECT_STREQ(trackMeta(c.track).icon, c.icon);
    }
}

TEST(MilestoneQueue, CelebrationsComeOneAfterAnother4300MsApart) {
    ManualClock clock;
    auto display = std::make_shared<RecordingDisplay>(clock);
    // Four level-ups and badge 2, so five celebrations to space out.
    const std::vector<MilestoneAction> actions =
        MilestoneCelebration::actions(levelsOf(2, 2, 2, 2), levelsOf(3, 3, 3, 3));
    // The first celebration is shown within this call, before the clock has moved at all.
    MilestoneCelebration::play(actions, display, clock.timer());
    // The first at once.
    ASSERT_EQ(display->seen.size(), 1u);
    // One millisecond short of the interval: the second must not have come yet.
    clock.advance(milliseconds(4299));
    EXPECT_EQ(display->seen.size(), 1u);
    clock.advance(milliseconds(1));
    EXPECT_EQ(display->seen.size(), 2u);
    // More than enough for the three that remain, which are due at 8600, 12900 and 17200.
    clock.advance(milliseconds(60'000));
    EXPECT_EQ(display->seen, actions);
    // The nth celebration, counted from zero, comes at n times 4300 ms; the fifth is at 4 × 4300 =
    // 17200. No drift builds up, because each callback runs at its own due time.
    EXPECT_EQ(display->at, (std::vector<milliseconds>{milliseconds(0), milliseconds(4300), milliseconds(8600),
                                                      milliseconds(12900), milliseconds(17200)}));
    EXPECT_EQ(clock.pending(), 0u);
}

TEST(MilestoneQueue, TheQueueStopsOnceTheWindowIsGone) {
    ManualClock clock;
    auto display = std::make_shared<RecordingDisplay>(clock);
    // Three tracks reach level 1, which is too low for a badge, so the queue holds three
    // celebrations.
    MilestoneCelebration::play(MilestoneCelebration::actions(levelsOf(0, 0, 0, 0), levelsOf(1, 1, 1, 0)), display,
                               clock.timer());
    clock.advance(milliseconds(4300));
    // The third must still be waiting at this point, or closing the window would prove nothing.
    ASSERT_EQ(display->seen.size(), 2u);
    display->shown = false;
    // Far past 8600, when the third would have been shown.
    clock.advance(milliseconds(60'000));
    EXPECT_EQ(display->seen.size(), 2u);
    // The waiting callback has run, found the window gone and scheduled nothing further.
    EXPECT_EQ(clock.pending(), 0u);

    // Gone before the first: nothing at all.
    auto closed = std::make_shared<RecordingDisplay>(clock);
    closed->shown = false;
    // The window is checked before the first celebration as well, not just between two of them.
    MilestoneCelebration::play({up(T::Reader, 2)}, closed, clock.timer());
    EXPECT_TRUE(closed->seen.empty());
    // Nothing rose: nothing is scheduled.
    MilestoneCelebration::play({}, display, clock.timer());
    // Covers both calls above: neither the closed window nor the empty list left a timer behind.
    EXPECT_EQ(clock.pending(), 0u);
}

class MilestoneSnapshotTest : public ::testing::TestWithParam<CatalogMode> {
protected:
    void SetUp() override {
        _backend = std::make_unique<CatalogBackend>(GetParam());
        // As start-up does once the core in this process is ready.
        if (GetParam() == CatalogMode::Native) test_support::core().markInitialized();
    }
    GamesBackend& games() { return _backend->backends().games(); }

    test_support::LogCapture _log;
    std::unique_ptr<CatalogBackend> _backend;
};

INSTANTIATE_TEST_SUITE_P(BothModes, MilestoneSnapshotTest, ::testing::Values(CatalogMode::Native, CatalogMode::Http));

// The first book raises the collector track to level 1: the celebration of an added book shows
// exactly that, in this process; behind a server there is no snapshot and nothing is shown.
TEST_P(MilestoneSnapshotTest, TheFirstBookRaisesTheCollectorOnce) {
    // Has to be read before the book is created; afterwards the collector would already stand at
    // its new level.
    const std::optional<TrackLevels> before = test_support::waitFor(MilestoneCelebration::snapshot(games()));
    if (GetParam() == CatalogMode::Http) {
        EXPECT_FALSE(before.has_value());
    } else {
        // Asserted, since the next line dereferences the optional.
        ASSERT_TRUE(before.has_value());
        EXPECT_EQ(levelIn(*before, T::Collector), 0);
    }
    BookChanges book;
    book.title = QStringLiteral("The first");
    // Waits for the book to be stored, so that the second snapshot, taken inside celebrate(), sees
    // it.
    test_support::waitFor(_backend->catalogue().createBook(book));

    ManualClock clock;
    auto display = std::make_shared<RecordingDisplay>(clock);
    MilestoneCelebration::celebrate(games(), before, display, clock.timer());
    // The second snapshot is a core call: the queue starts once it has answered.
    if (GetParam() == CatalogMode::Native) {
        // The manual clock cannot bring about the core's answer, so the test waits for it in real
        // time. Advancing first would find an empty queue.
        ASSERT_TRUE(test_support::spinUntil([&] { return !display->seen.empty(); }));
        // Gives a wrong second celebration the time to appear. Level 1 earns no badge, so exactly
        // one action is expected.
        clock.advance(milliseconds(60'000));
        EXPECT_EQ(display->seen, std::vector<MilestoneAction>{up(T::Collector, 1)});
    } else {
        clock.advance(milliseconds(60'000));
        EXPECT_TRUE(display->seen.empty());
    }
    // Checked in both modes: having no snapshot behind a server is the normal case and must not be
    // reported as a failed read.
    EXPECT_FALSE(loggedPart(QStringLiteral("MilestoneCelebration.snapshot failed")));
}

// A core that cannot answer (the module switched off) gives no snapshot, and says so in the log.
TEST_P(MilestoneSnapshotTest, AFailedReadIsNoSnapshot) {
    // Behind a server the snapshot is empty anyway, so the first expectation would hold without
    // any read having failed.
    if (GetParam() == CatalogMode::Http) GTEST_SKIP() << "no snapshot is read behind a server";
    ProfileUpdate onlyQuotes;
    onlyQuotes.enabledModules = QStringList{QStringLiteral("quotes")};
    test_support::waitFor(_backend->backends().profile().updateProfile(onlyQuotes));
    // The failure ends as an empty optional and not as an exception, so a book change is not
    // disturbed by it.
    EXPECT_FALSE(test_support::waitFor(MilestoneCelebration::snapshot(games())).has_value());
    EXPECT_TRUE(loggedPart(QStringLiteral("MilestoneCelebration.snapshot failed (non-blocking): ")));
}

}  // namespace gamification_milestones_test
