/*
 * Paints one goal as a rounded card that is itself a button, with a separate close button laid in
 * its top right corner when a dismiss action is given. The layout asks heightForWidth how tall the
 * tile must be, and paintEvent later places the icon and label with the same paddings, icon size
 * and font, so measuring and drawing have to change together. Hover, press and focus alter nothing
 * but the colours and the border.
 */
#include "widgets/gamification/goal_tile.h"

#include <cmath>

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "theme/material_palette.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"

namespace goal_tile {

namespace {

constexpr int kPadH = 12;
constexpr int kPadV = 16;
constexpr int kIcon = 28;

// Measures the wrapped label for a tile of this width. The box is 10000 high so that only the
// width limits the text, and at least 1 wide, since a tile narrower than the two paddings would
// give a negative width. A 160 wide tile leaves 160 - 24 = 136 for the text.
QRectF labelBox(const QFont& font, const QString& text, int width) {
    const QFontMetricsF metrics(font);
    const qreal inner = std::max(1, width - 2 * kPadH);
    return metrics.boundingRect(QRectF(0, 0, inner, 10000), int(Qt::AlignHCenter | Qt::TextWordWrap), text);
}

}  // namespace

}  // namespace goal_tile

GoalTile::GoalTile(const QString& icon, const QString& label, std::function<void()> onTap, bool active,
                   std::function<void()> onDismiss, std::optional<QString> dismissTooltip, QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _active(active) {
    setObjectName(QStringLiteral("goalTile"));
    setText(label);
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // An empty function is never connected, because calling an empty std::function throws.
    if (onTap) connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
    if (onDismiss) {
        _dismiss = new QToolButton(this);
        _dismiss->setObjectName(QStringLiteral("goalTileDismiss"));
        const ThemeData& look = ThemeData::current();
        const QColor ink = look.colors.onSurfaceVariant.isValid() ? look.colors.onSurfaceVariant : look.colors.onSurface;
        _dismiss->setIcon(material_icon::icon(QStringLiteral("close"), ink, 16));
        _dismiss->setIconSize(QSize(16, 16));
        _dismiss->setFixedSize(32, 32);
        _dismiss->setAutoRaise(true);
        _dismiss->setCursor(Qt::PointingHandCursor);
        if (dismissTooltip) {
            // Qt may read a tooltip as rich text, so it is escaped; the accessible name is plain
            // and stays as it is.
            _dismiss->setToolTip(dismissTooltip->toHtmlEscaped());
            _dismiss->setAccessibleName(*dismissTooltip);
        }
        connect(_dismiss, &QToolButton::clicked, this, [onDismiss = std::move(onDismiss)] { onDismiss(); });
    }
}

QFont GoalTile::labelFont() const {
    QFont font = ThemeData::current().baseFont();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

int GoalTile::heightForWidth(int width) const {
    // Padding, icon and gap make 16 * 2 + 28 + 8 = 68. A label 17.3 high gives 85.3, rounded up to
    // 86 so that its last line is not cut.
    return int(std::ceil(goal_tile::kPadV * 2 + goal_tile::kIcon + 8 + goal_tile::labelBox(labelFont(), text(), width).height()));
}

QSize GoalTile::sizeHint() const { return {160, heightForWidth(160)}; }

QSize GoalTile::minimumSizeHint() const { return {96, heightForWidth(96)}; }

void GoalTile::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    // The button's place depends on the tile's width, so it is set again on each resize.
    if (_dismiss) _dismiss->move(width() - _dismiss->width(), 0);
}

void GoalTile::enterEvent(QEnterEvent* event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void GoalTile::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void GoalTile::keyPressEvent(QKeyEvent* event) {
    // Enter opens the goal as Space does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Shows the button pressed and emits clicked a moment later, so onTap runs through the
        // same connection as for a mouse click.
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void GoalTile::paintEvent(QPaintEvent*) {
    const ThemeData& look = ThemeData::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards keeps a one pixel border whole and sharp at the widget's edge.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(card, 12, 12);
    p.fillPath(path, look.card.color.isValid() ? look.card.color : look.colors.surface);
    if (_hovered || isDown()) {
        QColor ink = look.colors.onSurface;
        // A press outweighs hovering, which it usually comes with.
        ink.setAlphaF(isDown() ? 0.10 : 0.05);
        p.fillPath(path, ink);
    }
    QColor border = look.colors.outlineVariant;
    if (hasFocus()) border = look.colors.primary;
    p.setPen(QPen(border, hasFocus() ? 2 : 1));
    p.drawPath(path);

    const qreal iconTop = goal_tile::kPadV;
    material_icon::paint(p, QRectF((width() - goal_tile::kIcon) / 2.0, iconTop, goal_tile::kIcon, goal_tile::kIcon), _icon,
                         look.colors.primary, goal_tile::kIcon);
    // Starts at 16 + 28 + 8 = 52 and is height() - 68 high, the counterpart of the sum in
    // heightForWidth.
    const QRectF label(goal_tile::kPadH, iconTop + goal_tile::kIcon + 8, width() - 2 * goal_tile::kPadH,
                       height() - iconTop - goal_tile::kIcon - 8 - goal_tile::kPadV);
    p.setFont(labelFont());
    p.setPen(look.colors.onSurface);
    p.drawText(label, int(Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap), text());
    if (_active) {
        const QRectF check(width() - 6 - 16, 6, 16, 16);
        material_icon::paint(p, check, QStringLiteral("check_circle"), material_palette::kGreen, 16);
    }
}
