/*
 * Turns two readings of the track levels into a queue of celebrations and plays it step by step.
 * celebrate starts a coroutine that takes the second snapshot, actions compares it with the first,
 * and play passes the list to playFrom, which shows one entry and has the timer call it again for
 * the next. The caller must take the first snapshot before the change, or there is no rise to
 * find. Pending timer callbacks share ownership of the list and the display, which keeps both
 * alive between steps.
 */
#include "state/gamification_milestones.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

#include "backends/games_backend.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"

namespace gamification_milestones {
namespace {

void eventLoopTimer(std::chrono::milliseconds delay, std::function<void()> then) {
    // The application object is the context, so a pending step does not depend on a screen and is
    // dropped once the application object is destroyed.
    QTimer::singleShot(delay, QCoreApplication::instance(), std::move(then));
}

// Shows actions[next] and schedules the one after it.
void playFrom(std::shared_ptr<const std::vector<MilestoneAction>> actions, size_t next,
              std::shared_ptr<CelebrationDisplay> display, CelebrationTimer timer) {
    // Tested again at each step, since the display can go away during the wait between two
    // celebrations.
    if (next >= actions->size() || !display || !display->isShown()) return;
    const MilestoneAction& action = (*actions)[next];
    try {
        if (action.kind == MilestoneAction::Kind::LevelUp) {
            display->showLevelUp(action.levelUp);
        } else {
            display->showBadgeUnlock(action.badgeIndex);
        }
    } catch (...) {
        // Later steps run from a timer callback, where an exception has no caller to handle it; it
        // is reported here, and the rest of the queue is dropped.
        zone::reportUncaught(std::current_exception());
        return;
    }
    if (next + 1 >= actions->size()) return;
    CelebrationTimer later = timer;
    // Everything is captured by value, because this frame is gone when the callback runs.
    later(MilestoneCelebration::kSpacing, [actions, next, display, timer] {
        playFrom(actions, next + 1, display, timer);
    });
}

// Takes the levels, display and timer by value so that they live in the coroutine's frame after
// celebrate has returned; games is a bare pointer used across the wait.
QCoro::Task<> celebrateAfter(GamesBackend* games, TrackLevels before, std::shared_ptr<CelebrationDisplay> display,
                             CelebrationTimer timer) {
    const std::optional<TrackLevels> after = co_await MilestoneCelebration::snapshot(*games);
    if (!after) co_return;
    MilestoneCelebration::play(MilestoneCelebration::actions(before, *after), std::move(display), std::move(timer));
}

}  // namespace
}  // namespace gamification_milestones

const TrackMeta& trackMeta(GamificationTrack track) {
    // Indexed by the enumeration's numeric value, so the rows must keep the order of
    // GamificationTrack, and a new track needs its row here.
    static const TrackMeta metas[] = {
        {"track_collector", "collections_bookmark"},
        {"track_reader", "menu_book"},
        {"track_lender", "volunteer_activism"},
        {"track_cataloguer", "list_alt"},
    };
    return metas[static_cast<size_t>(track)];
}

QCoro::Task<std::optional<TrackLevels>> MilestoneCelebration::snapshot(GamesBackend& games) {
    std::optional<QString> failure;
    try {
        co_return co_await games.trackLevels();
    } catch (...) {
        // The error ends here as a log line, and the empty result makes celebrateAfter stop
        // without playing anything.
        failure = errorText(std::current_exception());
    }
    qWarning().noquote() << QStringLiteral("MilestoneCelebration.snapshot failed (non-blocking): ") + *failure;
    co_return std::nullopt;
}

std::vector<TrackLevelUp> MilestoneCelebration::diff(const TrackLevels& before, const TrackLevels& after) {
    std::vector<TrackLevelUp> out;
    for (GamificationTrack track : kGamificationTracks) {
        const int now = levelIn(after, track);
        // A jump from level 1 to 3 gives one entry with newLevel 3, not two; equal or lower levels
        // give none.
        if (now > levelIn(before, track)) out.push_back({track, now});
    }
    return out;
}

int MilestoneCelebration::statusBadgeIndex(const TrackLevels& levels) {
    return gamification_levels::statusBadgeIndex(levels);
}

std::vector<MilestoneAction> MilestoneCelebration::actions(const TrackLevels& before, const TrackLevels& after) {
    std::vector<MilestoneAction> out;
    for (const TrackLevelUp& up : diff(before, after)) {
        out.push_back({.kind = MilestoneAction::Kind::LevelUp, .levelUp = up});
    }
    const int badge = statusBadgeIndex(after);
    // Compares the badges of the two whole readings, so passing several at once queues only the
    // highest one reached.
    if (statusBadgeIndex(before) < badge) out.push_back({.kind = MilestoneAction::Kind::BadgeUnlock, .badgeIndex = badge});
    return out;
}

void MilestoneCelebration::celebrate(GamesBackend& games, std::optional<TrackLevels> before,
                                     std::shared_ptr<CelebrationDisplay> display, CelebrationTimer timer) {
    if (!before || !display) return;
    zone::spawn(gamification_milestones::celebrateAfter(&games, std::move(*before), std::move(display),
                                                        std::move(timer)));
}

void MilestoneCelebration::play(std::vector<MilestoneAction> actions, std::shared_ptr<CelebrationDisplay> display,
                                CelebrationTimer timer) {
    if (!timer) timer = gamification_milestones::eventLoopTimer;
    // One constant list is shared by the steps, so scheduling the next copies a pointer and not
    // the actions. An empty list ends at playFrom's first test.
    auto shared = std::make_shared<const std::vector<MilestoneAction>>(std::move(actions));
    gamification_milestones::playFrom(std::move(shared), 0, std::move(display), std::move(timer));
}
