/*
 * Draws a switch entirely by hand on top of QCheckBox, which still supplies the checked state, the
 * keyboard and the signals. Each paint reads the current theme and isChecked(), then lays down
 * track, thumb and focus ring in that order. An active colour given at construction replaces the
 * theme's track colour, and the outline and thumb follow from it.
 */
#include "widgets/controls/toggle_switch.h"

#include <QPainter>

#include "theme/accessible_colors.h"
#include "theme/theme_data.h"

ToggleSwitch::ToggleSwitch(QWidget* parent, std::optional<QColor> activeColor)
    : QCheckBox(parent), _activeColor(std::move(activeColor)) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    const ThemeData& theme = ThemeData::current();
    const SwitchSpec& spec = theme.switches;
    const bool on = isChecked();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(2, 4, -2, -4);
    const QColor trackOn = _activeColor.value_or(spec.trackOn);
    const QColor outline = on ? (_activeColor ? trackOn : spec.trackOutlineOn) : spec.trackOutlineOff;
    p.setPen(outline.alpha() > 0 ? QPen(outline, 2) : Qt::NoPen);
    p.setBrush(on ? trackOn : spec.trackOff);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // With the 52 by 32 hint the track is 48 by 24: the thumb is 18 wide at x 38 when on, 14 wide
    // at x 14 when off.
    const qreal diameter = on ? track.height() - 6 : track.height() - 10;
    const qreal cx = on ? track.right() - track.height() / 2 : track.left() + track.height() / 2;
    p.setPen(Qt::NoPen);
    // A thumb that stands out from whatever the active colour is.
    const QColor thumbOn = _activeColor ? accessible_colors::readableOn(trackOn, spec.thumbOn, 3.0) : spec.thumbOn;
    p.setBrush(on ? thumbOn : spec.thumbOff);
    p.drawEllipse(QPointF(cx, track.center().y()), diameter / 2, diameter / 2);
    if (hasFocus()) {
        const QColor ring = accessible_colors::readableOn(theme.scaffoldBackground, theme.colors.primary, 4.5);
        p.setPen(QPen(ring, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), height() / 2.0, height() / 2.0);
    }
}
