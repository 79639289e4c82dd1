#pragma once

// What the games' screens share of their look: colours derived from the theme, the difficulty
// tables, and small parts (icon labels, buttons, the rank badge, the leaderboard banner).

#include <functional>

#include <QColor>
#include <QString>

class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace games_look {

bool dark();
QColor primary();
QColor onSurface();
QColor onSurfaceVariant();
QColor surface();
QColor outline();
QColor errorColor();
// The theme's container colours, or a blend towards the text colour where it defines none.
QColor surfaceContainerHigh();
QColor surfaceContainerHighest();
QColor primaryContainer();
QColor onPrimaryContainer();
QColor errorContainer();
QColor onErrorContainer();
QColor faded(QColor c, double opacity);
QColor blend(const QColor& top, double opacity, const QColor& under);

struct Tier {
    QString icon;
    QColor color, lightColor, darkColor;
    int pairs = 0;
    QString grid;
    int level = 0;
};
// The memory game's five tiers; any other name is grey, level 0.
Tier memoryTier(const QString& name);
// Hangman's colour and icon by difficulty.
Tier hangmanTier(const QString& name);
// The puzzle's card: icon, gradient and fixed subtitle.
Tier puzzleTier(const QString& name, QString* subtitle);

QLabel* iconLabel(const QString& name, const QColor& color, int size, QWidget* parent);
QLabel* textLabel(const QString& text, int pixelSize, int weight, const QColor& color, QWidget* parent);
QPushButton* filledButton(const QString& icon, const QString& text, QWidget* parent);
QPushButton* outlinedButton(const QString& icon, const QString& text, QWidget* parent);
QToolButton* iconButton(const QString& icon, const QString& tooltip, const QColor& color, QWidget* parent);
// A circle 32 across with the rank: gold, silver, bronze, then the high surface container.
QLabel* rankBadge(int rank, const QString& text, int pixelSize, QWidget* parent);
// The amber banner that opens a game's leaderboard.
QPushButton* leaderboardBanner(const QString& label, QWidget* parent);
// Centres `content` in a column at most `maxWidth` wide.
QWidget* centredColumn(QWidget* content, int maxWidth, QWidget* parent);

}  // namespace games_look
