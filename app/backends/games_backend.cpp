/*
 * Builds a status from constants, copying one zero-progress value into all four tracks; fields not
 * set here keep the record's own defaults.
 */
#include "backends/games_backend.h"

corewire::CoreGamificationStatus GamesBackend::neutralStatus() {
    corewire::CoreGamificationStatus status;
    const corewire::CoreTrackProgress neutral{.level = 0, .progress = 0.0f, .current = 0, .nextThreshold = 25};
    status.collector = status.reader = status.lender = status.cataloguer = neutral;
    status.config = {.achievementsStyle = "minimal", .readingGoalYearly = 12, .readingGoalProgress = 0, .totalBooksRead = 0};
    status.level = "Member";
    return status;
}
