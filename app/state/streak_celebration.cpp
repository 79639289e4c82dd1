/*
 * Picks the greeting for a reading streak from a fixed table and two stored preferences. decide()
 * checks the streak and the stored day, stores the new day and returns a milestone, a toast or
 * nothing. recordMilestone() is a separate later step: until it runs, the same milestone can
 * qualify again on another day. Returned pointers refer to the static table and stay valid for the
 * run.
 */
#include "state/streak_celebration.h"

#include "platform/preferences_store.h"

namespace streak_celebration {

namespace {

// Created on first use. An empty function means the real clock.
std::function<QDateTime()>& clockSlot() {
    static std::function<QDateTime()> now;
    return now;
}

}  // namespace

const std::array<StreakMilestone, 7>& milestones() {
    static const std::array<StreakMilestone, 7> table = {{
        {3, "streak_milestone_3", "streak_milestone_3_desc", "local_fire_department", 0xFFF59E0B, {0xFFF59E0B, 0xFFD97706}},
        {7, "streak_milestone_7", "streak_milestone_7_desc", "whatshot", 0xFFEF4444, {0xFFEF4444, 0xFFDC2626}},
        {14, "streak_milestone_14", "streak_milestone_14_desc", "star", 0xFF8B5CF6, {0xFF8B5CF6, 0xFF7C3AED}},
        {30, "streak_milestone_30", "streak_milestone_30_desc", "emoji_events", 0xFFFFD700, {0xFFFFD700, 0xFFFFA500}},
        {60, "streak_milestone_60", "streak_milestone_60_desc", "military_tech", 0xFFC0C0C0, {0xFFE8E8E8, 0xFFC0C0C0}},
        {100, "streak_milestone_100", "streak_milestone_100_desc", "diamond", 0xFF0EA5E9, {0xFF0EA5E9, 0xFF0284C7}},
        {365, "streak_milestone_365", "streak_milestone_365_desc", "auto_awesome", 0xFFEC4899, {0xFFEC4899, 0xFFDB2777}},
    }};
    return table;
}

const StreakMilestone* nextMilestone(int streak) {
    for (const StreakMilestone& m : milestones()) {
        if (m.days > streak) return &m;
    }
    return nullptr;
}

const StreakMilestone* milestoneToCelebrate(int streak, int lastCelebrated) {
    const auto& table = milestones();
    // Walks from the highest row down, so streak 35 with 7 celebrated gives 30 and passes over 14.
    for (auto it = table.rbegin(); it != table.rend(); ++it) {
        if (it->days <= streak && it->days > lastCelebrated) return &*it;
    }
    return nullptr;
}

Decision decide(PreferencesStore& store, int streak, const QDate& today) {
    if (streak <= 0) return {};
    const QString day = today.toString(Qt::ISODate);
    if (store.getString(QLatin1String(kLastShownKey)) == day) return {};
    const int last = store.getInt(QLatin1String(kLastMilestoneKey)).value_or(0);
    const StreakMilestone* milestone = milestoneToCelebrate(streak, last);
    store.setString(QLatin1String(kLastShownKey), day);
    if (milestone) return {Decision::Kind::Sheet, milestone};
    // A streak of 1 gets no greeting, although its day has just been stored.
    if (streak > 1) return {Decision::Kind::Toast, nullptr};
    return {};
}

void recordMilestone(PreferencesStore& store, const StreakMilestone& milestone) {
    store.setInt(QLatin1String(kLastMilestoneKey), milestone.days);
}

QDate today() {
    const std::function<QDateTime()>& now = clockSlot();
    return (now ? now() : QDateTime::currentDateTime()).toLocalTime().date();
}

void setClock(std::function<QDateTime()> now) { clockSlot() = std::move(now); }

}  // namespace streak_celebration
