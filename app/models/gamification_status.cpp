/*
 * Turns the core's gamification data, sent as JSON or as native records, into the application's
 * value types, and derives the status level, badge and colours from the track levels.
 * GamificationStatus::fromJson hands each nested object to the reader of its own type, and the
 * strict field readers throw on a value of the wrong kind, so a caller gets a complete object or
 * none. The fromCore functions copy typed records without such checks. The derived values go from
 * the lowest and highest track level to a status level, and from there to a badge index.
 */
#include "models/gamification_status.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QJsonArray>
#include <QJsonValue>
#include <QMetaType>
#include <QVariant>

#include "models/book.h"
#include "models/json_fields.h"

namespace gamification_status {
namespace {

// Handler of both readers below, so that their failures reach the caller as GamificationJsonError
// rather than ModelJsonTypeError.
[[noreturn]] void failGamificationJson(const QString& message) {
    throw GamificationJsonError(message.toStdString());
}

// The name given here opens the error message, as in: GamificationStatus JSON: "level" must be an
// integer.
constexpr JsonFields kStatusFields("GamificationStatus", failGamificationJson);
constexpr JsonFields kLeaderboardFields("LeaderboardEntry", failGamificationJson);

// Qt keeps a JSON number either as a 64-bit integer or as a double, and the variant type tells
// which: 7 gives LongLong, 7.5 gives Double.
bool isIntegral(const QJsonValue& v) { return v.isDouble() && v.toVariant().typeId() == QMetaType::LongLong; }

// Any number, truncated toward zero; an integer beyond a double's exact range is kept whole.
std::optional<qint64> readTruncated(const JsonFields& fields, const QJsonObject& json, const QString& key) {
    // A value that is not a number throws here, so the steps below only see numbers.
    const std::optional<double> number = fields.readNumber(json, key);
    if (!number) return std::nullopt;
    const QJsonValue v = json.value(key);
    // Read directly, because the detour through a double would turn 9007199254740993 into
    // 9007199254740992.
    if (isIntegral(v)) return v.toInteger();
    // Cuts the fraction: 12.9 gives 12 and -12.9 gives -12.
    const double t = std::trunc(*number);
    // The 64-bit maximum rounds up to 2^63 as a double, which the cast below cannot hold, hence >=
    // at the upper end. The minimum is exactly -2^63 and stays allowed. Without this test an
    // out-of-range cast would be undefined behaviour.
    if (!std::isfinite(t) || t < static_cast<double>(std::numeric_limits<qint64>::min()) ||
        t >= static_cast<double>(std::numeric_limits<qint64>::max())) {
        fields.typeError(key, "a number within 64 bits");
    }
    return static_cast<qint64>(t);
}

// An object, or absent or null as the empty one.
QJsonObject readObject(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    // The empty object lets the caller's reader run as usual, with its fields taking their
    // defaults.
    if (isAbsent(v)) return {};
    if (!v.isObject()) kStatusFields.typeError(key, "an object");
    return v.toObject();
}

}  // namespace
}  // namespace gamification_status

using namespace gamification_status;

QString gamificationTrackKey(GamificationTrack track) {
    // Having no default case lets the compiler warn when a track is added without a key. A value
    // outside the enum falls through to a null string.
    switch (track) {
        case GamificationTrack::Collector: return QStringLiteral("collector");
        case GamificationTrack::Reader: return QStringLiteral("reader");
        case GamificationTrack::Lender: return QStringLiteral("lender");
        case GamificationTrack::Cataloguer: return QStringLiteral("cataloguer");
    }
    return {};
}

int levelIn(const TrackLevels& levels, GamificationTrack track) {
    // A lookup with find adds no entry, which operator[] would do and a const map forbids.
    const auto it = levels.find(track);
    return it == levels.end() ? 0 : it->second;
}

namespace gamification_levels {

// The order of the tests matters: the lowest level is tried first, from the highest status down.
// Levels 3, 3, 4, 6 give 3, and levels 0, 0, 0, 2 give 2. A lowest level of 4 still gives 3, so
// the result is never 4. The last return is reached only when the highest level is 1 or less.
int statusLevel(int minTrackLevel, int maxTrackLevel) {
    if (minTrackLevel >= 5) return 5;
    if (minTrackLevel >= 3) return 3;
    if (maxTrackLevel >= 2) return 2;
    return maxTrackLevel;
}

// Status levels 0 and 1 share badge 0; 2, 3 and 5 give badges 1, 2 and 3.
int badgeIndexOf(int level) {
    if (level >= 5) return 3;
    if (level >= 3) return 2;
    if (level >= 2) return 1;
    return 0;
}

// The starting extremes are replaced by the first track. A track missing from the map counts as 0,
// so a map with only Reader at 5 has lowest 0 and highest 5, which gives status level 2 and badge
// 1.
int statusBadgeIndex(const TrackLevels& levels) {
    int lowest = std::numeric_limits<int>::max();
    int highest = std::numeric_limits<int>::min();
    for (GamificationTrack track : kGamificationTracks) {
        const int level = levelIn(levels, track);
        lowest = std::min(lowest, level);
        highest = std::max(highest, level);
    }
    return badgeIndexOf(statusLevel(lowest, highest));
}

uint32_t levelColor(int level) {
    // Takes zero and negative levels too, so the default case below is reached only from 6 up.
    if (level <= 1) return 0xFF66BB6A;
    switch (level) {
        case 2: return 0xFF42A5F5;
        case 3: return 0xFFC17A3F;
        case 4: return 0xFF9AA7B0;
        case 5: return 0xFFE0A516;
        default: return 0xFF26C6DA;
    }
}

}  // namespace gamification_levels

// An empty object gives the default progress. The level and the threshold must be integers within
// 32 bits, while "current" may be larger or carry a fraction, which is cut. The progress share is
// stored as sent, without clamping.
TrackProgress TrackProgress::fromJson(const QJsonObject& json) {
    TrackProgress t;
    t.level = kStatusFields.readInteger(json, QStringLiteral("level")).value_or(0);
    t.progress = kStatusFields.readNumber(json, QStringLiteral("progress")).value_or(0.0);
    t.current = readTruncated(kStatusFields, json, QStringLiteral("current")).value_or(0);
    t.nextThreshold = kStatusFields.readInteger(json, QStringLiteral("next_threshold")).value_or(0);
    return t;
}

// "longest" is read only for its type check; the value is dropped.
StreakInfo StreakInfo::fromJson(const QJsonObject& json) {
    StreakInfo s;
    s.current = kStatusFields.readInteger(json, QStringLiteral("current")).value_or(0);
    (void)kStatusFields.readInteger(json, QStringLiteral("longest"));
    return s;
}

// An absent yearly goal becomes 12, while an explicit 0 is kept and means no goal. The last two
// reads only check types.
GamificationConfig GamificationConfig::fromJson(const QJsonObject& json) {
    GamificationConfig c;
    c.readingGoalYearly = kStatusFields.readInteger(json, QStringLiteral("reading_goal_yearly")).value_or(12);
    c.readingGoalProgress = kStatusFields.readInteger(json, QStringLiteral("reading_goal_progress")).value_or(0);
    (void)kStatusFields.readText(json, QStringLiteral("achievements_style"));
    (void)kStatusFields.readInteger(json, QStringLiteral("total_books_read"));
    return c;
}

// The early return keeps a goal of 0 out of the division, and the cast avoids integer division: 3
// of 12 gives 0.25, and 15 of 12 is capped at 1.
double GamificationConfig::goalProgress() const {
    if (readingGoalYearly < 1) return 0.0;
    return std::clamp(static_cast<double>(readingGoalProgress) / readingGoalYearly, 0.0, 1.0);
}

GamificationStatus GamificationStatus::fromJson(const QJsonObject& json) {
    GamificationStatus s;
    // Without a "tracks" object the four lookups below work on an empty one, and the tracks come
    // out at their defaults.
    const QJsonObject tracks = readObject(json, QStringLiteral("tracks"));
    s.collector = TrackProgress::fromJson(readObject(tracks, QStringLiteral("collector")));
    s.reader = TrackProgress::fromJson(readObject(tracks, QStringLiteral("reader")));
    s.lender = TrackProgress::fromJson(readObject(tracks, QStringLiteral("lender")));
    s.cataloguer = TrackProgress::fromJson(readObject(tracks, QStringLiteral("cataloguer")));
    s.streak = StreakInfo::fromJson(readObject(json, QStringLiteral("streak")));
    s.config = GamificationConfig::fromJson(readObject(json, QStringLiteral("config")));
    // JsonFields has no list reader, so absence and kind are tested here. The items go through
    // Book::jsonText, without a test that they are strings.
    const QJsonValue achievements = json.value(QStringLiteral("recent_achievements"));
    if (!isAbsent(achievements)) {
        if (!achievements.isArray()) kStatusFields.typeError(QStringLiteral("recent_achievements"), "a list");
        for (const QJsonValue& id : achievements.toArray()) s.recentAchievements.append(Book::jsonText(id));
    }
    // Kept by the core's record only; checked so that a malformed status is refused whole.
    (void)kStatusFields.readText(json, QStringLiteral("level"));
    (void)kStatusFields.readNumber(json, QStringLiteral("loans_count"));
    (void)kStatusFields.readNumber(json, QStringLiteral("edits_count"));
    (void)kStatusFields.readNumber(json, QStringLiteral("next_level_progress"));
    (void)kStatusFields.readText(json, QStringLiteral("badge_url"));
    return s;
}

// Needs no kind checks or defaults, since the record's fields are already typed.
GamificationStatus GamificationStatus::fromCore(const corewire::CoreGamificationStatus& record) {
    const auto track = [](const corewire::CoreTrackProgress& t) {
        return TrackProgress{.level = t.level, .progress = t.progress, .current = t.current,
                             .nextThreshold = t.nextThreshold};
    };
    GamificationStatus s;
    s.collector = track(record.collector);
    s.reader = track(record.reader);
    s.lender = track(record.lender);
    s.cataloguer = track(record.cataloguer);
    s.streak.current = record.streak.current;
    for (const std::string& id : record.recentAchievements) s.recentAchievements.append(QString::fromStdString(id));
    s.config = {.readingGoalYearly = record.config.readingGoalYearly,
                .readingGoalProgress = record.config.readingGoalProgress};
    return s;
}

// The reference points into this object and lives no longer than it does. The return after the
// switch serves only a value outside the enum.
const TrackProgress& GamificationStatus::track(GamificationTrack which) const {
    switch (which) {
        case GamificationTrack::Collector: return collector;
        case GamificationTrack::Reader: return reader;
        case GamificationTrack::Lender: return lender;
        case GamificationTrack::Cataloguer: return cataloguer;
    }
    return collector;
}

// Fills in all four tracks, so a map taken here never needs the fallback to 0 in levelIn.
TrackLevels GamificationStatus::levels() const {
    TrackLevels out;
    for (GamificationTrack t : kGamificationTracks) out[t] = track(t).level;
    return out;
}

int GamificationStatus::minTrackLevel() const {
    return std::min({collector.level, reader.level, lender.level, cataloguer.level});
}

int GamificationStatus::maxTrackLevel() const {
    return std::max({collector.level, reader.level, lender.level, cataloguer.level});
}

int GamificationStatus::statusLevel() const { return gamification_levels::statusLevel(minTrackLevel(), maxTrackLevel()); }

// Applies the same two rules as the free statusBadgeIndex, so the map from levels() leads to the
// same badge.
int GamificationStatus::statusBadgeIndex() const { return gamification_levels::badgeIndexOf(statusLevel()); }

// Absent fields take defaults, except "current", which must be present, and "peer_id", which stays
// empty.
LeaderboardEntry LeaderboardEntry::fromJson(const QJsonObject& json) {
    LeaderboardEntry e;
    e.libraryName = kLeaderboardFields.readText(json, QStringLiteral("library_name")).value_or(QString());
    e.level = kLeaderboardFields.readInteger(json, QStringLiteral("level")).value_or(0);
    const std::optional<qint64> current = readTruncated(kLeaderboardFields, json, QStringLiteral("current"));
    // Only an absent or null value arrives here empty. typeError does not return, which is what
    // makes the dereference below valid.
    if (!current) kLeaderboardFields.typeError(QStringLiteral("current"), "a number");
    e.current = *current;
    e.isSelf = kLeaderboardFields.readBool(json, QStringLiteral("is_self")).value_or(false);
    e.peerId = kLeaderboardFields.readInteger(json, QStringLiteral("peer_id"));
    return e;
}

LeaderboardEntry LeaderboardEntry::fromCore(const corewire::CoreLeaderboardEntry& entry) {
    return {.libraryName = QString::fromStdString(entry.libraryName),
            .level = entry.level,
            .current = entry.current,
            .isSelf = entry.isSelf,
            .peerId = entry.peerId};
}

// One list or item of the wrong kind refuses the whole board; an absent list leaves its track
// empty.
GamificationLeaderboard GamificationLeaderboard::fromJson(const QJsonObject& json) {
    GamificationLeaderboard board;
    // The slot is the position in kGamificationTracks, which must therefore follow the enum order
    // that of() relies on.
    for (size_t i = 0; i < kGamificationTracks.size(); ++i) {
        const QString key = gamificationTrackKey(kGamificationTracks[i]);
        const QJsonValue list = json.value(key);
        if (isAbsent(list)) continue;
        if (!list.isArray()) kLeaderboardFields.typeError(key, "a list");
        for (const QJsonValue& item : list.toArray()) {
            if (!item.isObject()) kLeaderboardFields.typeError(key, "a list of objects");
            board.tracks[i].append(LeaderboardEntry::fromJson(item.toObject()));
        }
    }
    board.lastRefreshed = kLeaderboardFields.readText(json, QStringLiteral("last_refreshed"));
    return board;
}

// Uses the enum value as the index, so only the four enumerators are valid arguments.
const QList<LeaderboardEntry>& GamificationLeaderboard::of(GamificationTrack track) const {
    return tracks[static_cast<size_t>(track)];
}
