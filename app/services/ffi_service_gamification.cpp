/*
 * Hands the status, leaderboard, achievement and reading goal calls straight to the core, so an
 * exception from there comes out at the caller's co_await.
 */
#include "core_bridge/api/gamification_api.h"
#include "ffi_service.h"

// No failure rule: the callers decide (see ffi_failure_rules.h, propagate).

QCoro::Task<corewire::CoreGamificationStatus> FfiService::getGamificationStatus() {
    co_return co_await core_api::gamificationGetStatus();
}

QCoro::Task<corewire::CoreLeaderboardResponse> FfiService::getGamificationLeaderboard() {
    co_return co_await core_api::gamificationGetLeaderboard();
}

QCoro::Task<QStringList> FfiService::checkAchievements() { co_return co_await core_api::gamificationCheckAchievements(); }

// With no result to inspect, an exception is the only sign of failure, and a caller that drops the
// task misses it.
QCoro::Task<> FfiService::updateGamificationConfig(int readingGoalYearly) {
    co_await core_api::gamificationUpdateConfig(static_cast<int32_t>(readingGoalYearly));
}

QCoro::Task<> FfiService::refreshAllLeaderboards(bool metered) { co_await core_api::refreshAllLeaderboards(metered); }
