#include "screens/dashboard/dashboard_later_sections.h"

namespace dashboard_later {

QWidget* personalSuggestionsSection(AppContext&, QWidget*) { return nullptr; }

QWidget* discoverGoalsSection(AppContext&, const QSet<QString>&, QWidget*) { return nullptr; }

QWidget* gamesSection(AppContext&, QWidget*) { return nullptr; }

QSet<QString> loadDiscoverDismissed() { return {}; }

void showStreakCelebration(QWidget*, int) {}

}  // namespace dashboard_later
