#pragma once

// The whole reading-game state in one card: a header with the streak and a help toggle, the
// help panel, a hint toward the next status badge, the four badges, the four track rings, the
// yearly reading goal and the recent achievements with a filter. The help panel and the filter
// are the card's own and survive a new status (setStatus); nothing is stored.

#include <QString>
#include <QWidget>

#include "models/gamification_status.h"
#include "utils/translation_lookup.h"

class QToolButton;
class QVBoxLayout;

namespace gamification_summary {

// "progress_hint_curieux" … "progress_hint_erudit" for badge index 0 to 3.
QString progressHintKey(int badgeIndex);
// The whole percent of the goal read (truncated), 0 to 100.
int goalPercent(const GamificationConfig& config);
// The translation of "achievement_<id>", else the id in words with capitals ("first_book":
// "First Book").
QString achievementName(const QString& id, const TranslateFn& translate);
QString achievementIcon(const QString& id);
// The ids the filter "all" or "games" keeps, in the core's order.
QStringList filteredAchievements(const QStringList& ids, const QString& filter);

}  // namespace gamification_summary

class GamificationSummaryCard final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GamificationSummaryCard)

public:
    GamificationSummaryCard(GamificationStatus status, TranslateFn translate, QWidget* parent = nullptr);

    // A new status; the help panel and the filter stay as they are.
    void setStatus(GamificationStatus status);
    const GamificationStatus& status() const { return _status; }

    bool helpOpen() const { return _helpOpen; }
    void setHelpOpen(bool open);
    QString achievementFilter() const { return _filter; }
    void setAchievementFilter(const QString& filter);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    QWidget* buildHeader(QWidget* parent);
    QWidget* buildHelpPanel(QWidget* parent);
    QWidget* buildReadingGoal(QWidget* parent);
    QWidget* buildAchievements(QWidget* parent);
    QWidget* buildFilterChip(const QString& key, const QString& label, const QString& icon, QWidget* parent);
    QString tr_(const char* key) const;

    GamificationStatus _status;
    TranslateFn _translate;
    bool _helpOpen = false;
    QString _filter = QStringLiteral("all");
    QWidget* _content = nullptr;
    QVBoxLayout* _outer = nullptr;
};
