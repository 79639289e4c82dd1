#pragma once

// Core operations: gamification and leaderboards.

#include <cstdint>
#include <optional>

#include <QStringList>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_gamification.h"

namespace core_api {

QCoro::Task<corewire::CoreGamificationStatus> gamificationGetStatus();
QCoro::Task<corewire::CoreLeaderboardResponse> gamificationGetLeaderboard();
QCoro::Task<QStringList> gamificationCheckAchievements();
// The second value of the call is always sent absent.
QCoro::Task<> gamificationUpdateConfig(std::optional<int32_t> readingGoalYearly);
QCoro::Task<> refreshAllLeaderboards(bool metered);

}  // namespace core_api
