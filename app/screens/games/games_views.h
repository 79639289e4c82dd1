#pragma once

// Views the three game screens build alike: the busy and error bodies, a scrolling centred page,
// a selectable difficulty card, a score card row, and the result's rank chip.

#include <functional>

#include <QColor>
#include <QString>

class QPushButton;
class QVBoxLayout;
class QWidget;

namespace games_views {

QWidget* busy(QWidget* parent);
// Centred: an icon, the text, and a button when `buttonText` is set.
QWidget* message(const QString& icon, const QString& text, const QString& buttonText, std::function<void()> onButton,
                 QWidget* parent);
// A scroll area holding a column at most `maxWidth` wide; items go into `column`.
QWidget* scrollPage(int maxWidth, QVBoxLayout** column, QWidget* parent);

struct CardLook {
    QString icon;
    QString title;
    QString subtitle;
    QColor color;
    QColor gradientTo;  // the selected card's gradient end (same as color for a plain tint)
    bool selected = false;
    bool gradient = false;  // selected: filled with the gradient, white texts
};
QPushButton* difficultyCard(const CardLook& look, QWidget* parent);

// One row of a score card: icon, label, value at the end.
QWidget* statRow(const QString& icon, const QColor& iconColor, const QString& label, const QString& value, QWidget* parent);
QWidget* scoreCard(const QColor& border, QVBoxLayout** rows, QWidget* parent);
// The pill under the result's title.
QWidget* chip(const QString& icon, const QColor& iconColor, const QString& text, const QColor& ink, const QColor& fill,
              const QColor& border, QWidget* parent);
// A circle with an icon and a glow: the result's orb.
QWidget* orb(const QString& icon, const QColor& accent, int diameter, int iconSize, QWidget* parent);

}  // namespace games_views
