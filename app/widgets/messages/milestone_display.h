#pragma once

// The celebrations of a book change's milestones, drawn on the window of the screen that made
// the change, and the two calls a book screen makes around such a change.

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "state/gamification_milestones.h"
#include "utils/translation_lookup.h"

class GamesBackend;
class QWidget;

namespace milestone_display {

// A display on `context`'s window, its names translated now: the queue goes on after the
// screen closes, and stops when the window goes.
std::shared_ptr<CelebrationDisplay> onWindowOf(QWidget* context, const TranslateFn& translate);

}  // namespace milestone_display

// What a book screen calls around a change that can raise a level: `snapshot` is awaited just
// before the change is sent, `celebrate` once it succeeded (it returns at once). Either may be
// unset: nothing is then celebrated.
struct MilestoneHooks {
    std::function<QCoro::Task<std::optional<TrackLevels>>()> snapshot;
    std::function<void(QWidget* context, std::optional<TrackLevels> before)> celebrate;

    // Over the application's games backend, which outlives every screen.
    static MilestoneHooks over(GamesBackend& games, TranslateFn translate);
};
