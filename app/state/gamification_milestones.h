#pragma once

// Celebrating what a book change raised: the track levels are read before the change and again
// after it, and every track that gained a level gets a level-up celebration, then the status
// badge one when the badge rose, one after the other 4,300 ms apart (a level-up lasts 4,200 ms).
// The levels come straight from a core in this process, so behind a server nothing is
// celebrated. What is shown, and on what, is the CelebrationDisplay's.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "models/gamification_status.h"

class GamesBackend;

struct TrackLevelUp {
    GamificationTrack track = GamificationTrack::Collector;
    int newLevel = 0;

    bool operator==(const TrackLevelUp&) const = default;
};

// The translation key of a track's name and its icon's name.
struct TrackMeta {
    const char* labelKey;
    const char* icon;
};
const TrackMeta& trackMeta(GamificationTrack track);

// One celebration of the queue: a track's level-up, or the status badge reached.
struct MilestoneAction {
    enum class Kind { LevelUp, BadgeUnlock };
    Kind kind = Kind::LevelUp;
    TrackLevelUp levelUp;  // LevelUp
    int badgeIndex = 0;    // BadgeUnlock: the new badge

    bool operator==(const MilestoneAction&) const = default;
};

// Where the queue's celebrations appear. The one that draws on the window plugs in here; it
// takes what it needs of the caller's screen (its window, translated names) when it is made,
// since the queue outlives the screen.
class CelebrationDisplay {
public:
    virtual ~CelebrationDisplay() = default;
    // False once there is nothing left to show on (the window closed): the queue stops.
    virtual bool isShown() const = 0;
    virtual void showLevelUp(const TrackLevelUp& levelUp) = 0;
    virtual void showBadgeUnlock(int badgeIndex) = 0;
};

// Runs `then` once `delay` has passed; tests drive it by hand.
using CelebrationTimer = std::function<void(std::chrono::milliseconds delay, std::function<void()> then)>;

class MilestoneCelebration final {
public:
    static constexpr std::chrono::milliseconds kSpacing{4300};

    // The four levels now, or none when they cannot be had (no core in this process, not
    // started yet, or the read failed, which is logged). Never fails.
    static QCoro::Task<std::optional<TrackLevels>> snapshot(GamesBackend& games);
    // The tracks whose level rose, in track order, each with its new level.
    static std::vector<TrackLevelUp> diff(const TrackLevels& before, const TrackLevels& after);
    static int statusBadgeIndex(const TrackLevels& levels);
    // The level-ups of `diff`, then the badge when it rose.
    static std::vector<MilestoneAction> actions(const TrackLevels& before, const TrackLevels& after);
    // Returns at once: reads the levels again and plays what rose since `before` on `display`.
    // Nothing without `before`. `games` must outlive the queue (the application's backends do).
    // The timer defaults to the event loop's.
    static void celebrate(GamesBackend& games, std::optional<TrackLevels> before,
                          std::shared_ptr<CelebrationDisplay> display, CelebrationTimer timer = {});
    // Plays `actions` on `display`: the first at once, each next kSpacing later, none once the
    // display is no longer shown.
    static void play(std::vector<MilestoneAction> actions, std::shared_ptr<CelebrationDisplay> display,
                     CelebrationTimer timer = {});
};
