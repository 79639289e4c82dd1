#pragma once

// The dashboard's parts that belong to subsystems the application does not have yet: the
// personal suggestions, the discover goals, the games block and the streak celebration. Each
// is here in its neutral form (nothing shown, nothing stored), so that each lands in one place.

#include <QSet>
#include <QString>

class AppContext;
class QWidget;

namespace dashboard_later {

// Null: no section.
QWidget* personalSuggestionsSection(AppContext& context, QWidget* parent);
QWidget* discoverGoalsSection(AppContext& context, const QSet<QString>& dismissedIds, QWidget* parent);
QWidget* gamesSection(AppContext& context, QWidget* parent);

// The goals the user dismissed earlier.
QSet<QString> loadDiscoverDismissed();
// Shown at most once a day for a streak above 0.
void showStreakCelebration(QWidget* context, int currentStreak);

}  // namespace dashboard_later
