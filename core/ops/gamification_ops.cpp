// Gamification and leaderboards, computed from the library on each call.

#include <optional>
#include <string>

#include "core/db/database.h"
#include "core/db/gamification_store.h"
#include "core/db/library_reset.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_gamification.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "ops.h"
#include "store_access.h"

namespace core {

namespace fn = corewire::fn;

namespace {

void getStatus(OpContext& ctx) {
    reading<GamificationStore>(ctx, [&](GamificationStore& store) {
        store.requireEnabled();
        corewire::sse_encode_core_gamification_status(store.status(), ctx.result());
    });
}

void getLeaderboard(OpContext& ctx) {
    reading<GamificationStore>(ctx, [&](GamificationStore& store) {
        store.requireEnabled();
        corewire::sse_encode_core_leaderboard_response(store.leaderboard(), ctx.result());
    });
}

void checkAchievements(OpContext& ctx) {
    inTransaction<GamificationStore>(ctx, [&](GamificationStore& store) {
        // Nothing is unlocked while the module is off.
        const std::vector<std::string> unlocked = store.enabled() ? store.checkAchievements() : std::vector<std::string>{};
        corewire::writeStringList(ctx.result(), unlocked);
    });
}

void updateConfig(OpContext& ctx) {
    const std::optional<int32_t> goal = corewire::readOptI32(ctx.args());
    // The application always sends the second value absent; when present it is the style.
    const std::optional<std::string> style = corewire::readOptString(ctx.args());
    inTransaction<GamificationStore>(ctx, [&](GamificationStore& store) { store.updateConfig(goal, style); });
}

void refreshAllLeaderboards(OpContext& ctx) {
    // No peer reports scores yet, so there is nothing to fetch, metered or not.
    (void)ctx.args().readBool();
    inTransaction<GamificationStore>(ctx, [&](GamificationStore& store) { store.markRefreshed(); });
}

// The same wipe as POST /api/reset. Kept with these ops until the backup family has a file.
void resetApp(OpContext& ctx) {
    auto db = ctx.database();
    DbSession session = db->session();
    ctx.result().writeString(resetLibrary(session, db->path()));
}

}  // namespace

void registerGamificationOps(HandlerTable& table) {
    table.add(fn::gamificationGetStatus, getStatus);
    table.add(fn::gamificationGetLeaderboard, getLeaderboard);
    table.add(fn::gamificationCheckAchievements, checkAchievements);
    table.add(fn::gamificationUpdateConfig, updateConfig);
    table.add(fn::refreshAllLeaderboards, refreshAllLeaderboards);
    table.add(fn::resetApp, resetApp);
}

}  // namespace core
