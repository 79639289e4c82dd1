#pragma once

// The celebrations of the reading game, drawn over the whole window and gone when their
// animation ends: an achievement pop, a reached goal, an unlocked badge, a level up, a finished
// book and a floating "+1". Each call returns at once. They never take input: a press reaches
// the screen beneath and also hurries them to their end. A new one plays on top of a running
// one. With reduced motion (appearance settings) each only fades in and out.

#include <optional>

#include <QColor>
#include <QString>
#include <QStringList>

#include "theme/material_palette.h"
#include "utils/translation_lookup.h"

class QWidget;

namespace celebrations {

struct BadgeInfo {
    QString assetPath;
    QString nameKey;
    QString descriptionKey;
    QColor color;
};

// The four status badges in rising order; 3 and any other index give the last.
BadgeInfo getBadgeInfo(int index);
// The six tier names of a track level, translated.
QStringList trackTierNames(const TranslateFn& translate);
// The first name below level 1, the level's name up to the sixth, then the last name and the
// levels past it ("Platinum 2").
QString trackLevelLabel(int level, const QStringList& names);

void showAchievementPop(QWidget* context, const QString& name, const TranslateFn& translate,
                        const QString& icon = QStringLiteral("stars"), const QColor& color = material_palette::kAmber);
// `translate` gives "goal_books_this_year", the count line's words.
void showGoalReached(QWidget* context, int books, const QString& message, const TranslateFn& translate = {});
void showBadgeUnlock(QWidget* context, const QString& imagePath, const QColor& color, const QString& title,
                     const QString& subtitle);
void showLevelUp(QWidget* context, const QString& levelLabel, int level, const QColor& color, const QString& icon,
                 const QString& trackName, const TranslateFn& translate = {});
// Without a subtitle the overlay says "📖 Book Complete!"; an empty one stays empty.
void showBookComplete(QWidget* context, const QString& title, int experience,
                      const std::optional<QString>& subtitle = std::nullopt);
void showPlusOne(QWidget* context, const QString& text = QStringLiteral("+1"));

}  // namespace celebrations
