#pragma once

// When the reading streak is greeted: at most once a local calendar day, with the milestone
// sheet when the streak passed a milestone not celebrated before (the highest one reached;
// missed ones are never shown), otherwise with the daily toast for a streak of two days or more.
// Two preferences remember what was shown; the day is stored before anything is shown, so a
// greeting that fails to appear still counts.

#include <array>
#include <cstdint>
#include <functional>

#include <QDate>
#include <QDateTime>
#include <QString>

class PreferencesStore;

struct StreakMilestone {
    int days;
    const char* titleKey;
    const char* descriptionKey;
    const char* icon;
    uint32_t color;  // 0xAARRGGBB
    std::array<uint32_t, 2> gradient;
};

namespace streak_celebration {

inline constexpr const char* kLastShownKey = "streak_celebration_last_shown";
inline constexpr const char* kLastMilestoneKey = "streak_last_celebrated_milestone";

// The seven milestones, ascending.
const std::array<StreakMilestone, 7>& milestones();
// The first milestone above `streak`; null past the last.
const StreakMilestone* nextMilestone(int streak);
// The highest milestone at or below `streak` and above `lastCelebrated`; null when none.
const StreakMilestone* milestoneToCelebrate(int streak, int lastCelebrated);

struct Decision {
    enum class Kind { Nothing, Toast, Sheet };
    Kind kind = Kind::Nothing;
    const StreakMilestone* milestone = nullptr;  // set for Sheet
};

// Reads and writes the preferences for the streak of `today`; the day is stored whenever the
// streak is above 0 and was not greeted today. The milestone is not stored yet: the caller
// stores it with recordMilestone only when it can still show the sheet.
Decision decide(PreferencesStore& store, int streak, const QDate& today);
void recordMilestone(PreferencesStore& store, const StreakMilestone& milestone);

// The local date the greeting counts days by; tests set a fixed clock (empty restores).
QDate today();
void setClock(std::function<QDateTime()> now);

}  // namespace streak_celebration
