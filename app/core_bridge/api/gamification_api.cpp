/*
 * Fetches gamification status, leaderboard and achievements from the core, and sends it the yearly
 * reading goal and leaderboard refreshes. Calls without arguments pass noArgs, and the two that
 * return nothing decode with decodeUnit.
 */
#include "gamification_api.h"

#include "core_bridge/core_call.h"
#include "corewire/function_ids.h"
#include "corewire/wire_writer.h"

using corewire::WireWriter;
namespace fn = corewire::fn;
using namespace core_bridge;

namespace core_api {

QCoro::Task<corewire::CoreGamificationStatus> gamificationGetStatus() {
    return finishCall(startCall(fn::gamificationGetStatus, noArgs), corewire::sse_decode_core_gamification_status);
}

QCoro::Task<corewire::CoreLeaderboardResponse> gamificationGetLeaderboard() {
    return finishCall(startCall(fn::gamificationGetLeaderboard, noArgs), corewire::sse_decode_core_leaderboard_response);
}

QCoro::Task<QStringList> gamificationCheckAchievements() {
    return finishCall(startCall(fn::gamificationCheckAchievements, noArgs), decodeStringList);
}

// The goal is optional, so an empty value reaches the core as absent and not as a goal of 0.
QCoro::Task<> gamificationUpdateConfig(std::optional<int32_t> readingGoalYearly) {
    return finishCall(startCall(fn::gamificationUpdateConfig,
                                [&](WireWriter& w) {
                                    corewire::writeOptI32(w, readingGoalYearly);
                                    // Marks a second optional argument as absent. The flag must
                                    // still be written, because the core expects it after the
                                    // goal.
                                    w.writePresence(false);
                                }),
                      decodeUnit);
}

// The metered flag is just passed on; no decision is taken on it here.
QCoro::Task<> refreshAllLeaderboards(bool metered) {
    return finishCall(startCall(fn::refreshAllLeaderboards, [&](WireWriter& w) { w.writeBool(metered); }), decodeUnit);
}

}  // namespace core_api
