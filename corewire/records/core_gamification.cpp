#include "core_gamification.h"

#include "../wire_reader.h"
#include "../wire_writer.h"

namespace corewire {

void sse_encode_core_track_progress(const CoreTrackProgress& v, WireWriter& w) {
    w.writeI32(v.level);
    w.writeF32(v.progress);
    w.writeI64(v.current);
    w.writeI32(v.nextThreshold);
}

CoreTrackProgress sse_decode_core_track_progress(WireReader& r) {
    CoreTrackProgress t;
    t.level = r.readI32();
    t.progress = r.readF32();
    t.current = r.readI64();
    t.nextThreshold = r.readI32();
    return t;
}

void sse_encode_core_streak_info(const CoreStreakInfo& v, WireWriter& w) {
    w.writeI32(v.current);
    w.writeI32(v.longest);
}

CoreStreakInfo sse_decode_core_streak_info(WireReader& r) {
    CoreStreakInfo s;
    s.current = r.readI32();
    s.longest = r.readI32();
    return s;
}

void sse_encode_core_gamification_config(const CoreGamificationConfig& v, WireWriter& w) {
    w.writeString(v.achievementsStyle);
    w.writeI32(v.readingGoalYearly);
    w.writeI32(v.readingGoalProgress);
    w.writeI32(v.totalBooksRead);
}

CoreGamificationConfig sse_decode_core_gamification_config(WireReader& r) {
    CoreGamificationConfig c;
    c.achievementsStyle = r.readString();
    c.readingGoalYearly = r.readI32();
    c.readingGoalProgress = r.readI32();
    c.totalBooksRead = r.readI32();
    return c;
}

void sse_encode_core_gamification_status(const CoreGamificationStatus& v, WireWriter& w) {
    sse_encode_core_track_progress(v.collector, w);
    sse_encode_core_track_progress(v.reader, w);
    sse_encode_core_track_progress(v.lender, w);
    sse_encode_core_track_progress(v.cataloguer, w);
    sse_encode_core_streak_info(v.streak, w);
    writeStringList(w, v.recentAchievements);
    sse_encode_core_gamification_config(v.config, w);
    w.writeString(v.level);
    w.writeI64(v.loansCount);
    w.writeI64(v.editsCount);
    w.writeF32(v.nextLevelProgress);
    w.writeString(v.badgeUrl);
}

CoreGamificationStatus sse_decode_core_gamification_status(WireReader& r) {
    CoreGamificationStatus s;
    s.collector = sse_decode_core_track_progress(r);
    s.reader = sse_decode_core_track_progress(r);
    s.lender = sse_decode_core_track_progress(r);
    s.cataloguer = sse_decode_core_track_progress(r);
    s.streak = sse_decode_core_streak_info(r);
    s.recentAchievements = readStringList(r);
    s.config = sse_decode_core_gamification_config(r);
    s.level = r.readString();
    s.loansCount = r.readI64();
    s.editsCount = r.readI64();
    s.nextLevelProgress = r.readF32();
    s.badgeUrl = r.readString();
    return s;
}

void sse_encode_core_leaderboard_entry(const CoreLeaderboardEntry& v, WireWriter& w) {
    w.writeString(v.libraryName);
    w.writeI32(v.level);
    w.writeI64(v.current);
    w.writeBool(v.isSelf);
    writeOptI32(w, v.peerId);
}

CoreLeaderboardEntry sse_decode_core_leaderboard_entry(WireReader& r) {
    CoreLeaderboardEntry e;
    e.libraryName = r.readString();
    e.level = r.readI32();
    e.current = r.readI64();
    e.isSelf = r.readBool();
    e.peerId = readOptI32(r);
    return e;
}

namespace {

void encodeEntries(WireWriter& w, const std::vector<CoreLeaderboardEntry>& entries) {
    writeList(w, entries, [](WireWriter& ww, const CoreLeaderboardEntry& e) { sse_encode_core_leaderboard_entry(e, ww); });
}

}  // namespace

void sse_encode_core_leaderboard_response(const CoreLeaderboardResponse& v, WireWriter& w) {
    encodeEntries(w, v.collector);
    encodeEntries(w, v.reader);
    encodeEntries(w, v.lender);
    encodeEntries(w, v.cataloguer);
    writeOptString(w, v.lastRefreshed);
}

CoreLeaderboardResponse sse_decode_core_leaderboard_response(WireReader& r) {
    CoreLeaderboardResponse l;
    l.collector = readList(r, sse_decode_core_leaderboard_entry);
    l.reader = readList(r, sse_decode_core_leaderboard_entry);
    l.lender = readList(r, sse_decode_core_leaderboard_entry);
    l.cataloguer = readList(r, sse_decode_core_leaderboard_entry);
    l.lastRefreshed = readOptString(r);
    return l;
}

}  // namespace corewire
