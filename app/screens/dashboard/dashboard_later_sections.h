#pragma once

// The dashboard's parts that come from other subsystems: the discover goals (goal tiles the
// user can dismiss for good), the games block, the streak celebration, and the personal
// suggestions, which stay in their neutral form (nothing shown) until suggestions are built.

#include <QSet>
#include <QString>
#include <QStringList>

#include "utils/translation_lookup.h"

class AppContext;
class QWidget;

namespace dashboard_later {

// Null: no section.
QWidget* personalSuggestionsSection(AppContext& context, QWidget* parent);
// Rebuilds itself when the directory notifies or a goal is dismissed; hidden while no goal is left.
QWidget* discoverGoalsSection(AppContext& context, const QSet<QString>& dismissedIds, QWidget* parent);
QWidget* gamesSection(AppContext& context, QWidget* parent);

// The goals offered, in order, before the dismissed ones are dropped and two are kept.
QStringList discoverCandidates(bool networkDiscoveryEnabled, bool listedInDirectory, qsizetype userLanguages);
QStringList shownDiscoverGoals(const QStringList& candidates, const QSet<QString>& dismissed);

// The goals the user dismissed earlier, none when the store cannot be read.
QSet<QString> loadDiscoverDismissed();

// Greets the streak (at most once a day) while `context` is still shown.
void showStreakCelebration(QWidget* context, int currentStreak, const TranslateFn& translate);

}  // namespace dashboard_later
