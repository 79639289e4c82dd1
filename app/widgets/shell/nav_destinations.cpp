/*
 * Draws the navigation destinations as a side rail or a bottom bar and makes them usable from the
 * keyboard. The bar paints everything itself; over each destination lies a child button that
 * paints nothing but carries the focus, the shortcut, the checked state and the accessible texts.
 * Painting, button placement, clicks and tooltips take their areas from destinationRect(), so they
 * agree. A tap is only reported through destinationTapped; the painted selection moves when
 * setSelectedIndex() is called.
 */
#include "widgets/shell/nav_destinations.h"

#include <algorithm>

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QToolTip>

#include "theme/app_design.h"
#include "widgets/controls/material_icon.h"
#include "widgets/shell/painted_button_accessible.h"

namespace {

constexpr int kRailMinWidth = 88;
constexpr int kRailTop = 8;
constexpr int kRailItemHeight = 76;

QFont labelFont(const ThemeData& theme, int pixelSize, int weight) {
    QFont f(resolvedFontFamily(theme.fontFamily));
    f.setPixelSize(pixelSize);
    // Qt 6 font weights run from 1 to 1000, so 400 is Normal and 600 is DemiBold.
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

}  // namespace

NavDestinationButton::NavDestinationButton(NavDestinationBar* bar, int index)
    : QAbstractButton(bar), _bar(bar), _index(index) {
    painted_button_accessible::install();
    setObjectName(QStringLiteral("navDestination%1").arg(index));
    setCheckable(true);
    // Tab and the shortcut reach it; a mouse click does not leave a focus ring behind.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // The index captured here stays right for the button's whole life, because the bar adds and
    // removes buttons only at the end of its list.
    connect(this, &QAbstractButton::clicked, bar, [bar, index] { emit bar->destinationTapped(index); });
}

void NavDestinationButton::paintEvent(QPaintEvent*) {
    // The bar paints every destination beneath its buttons.
}

// Enter activates the destination, while the bar's next and previous keys and Home and End only
// move the focus. Other keys, Space among them, go to the base class.
void NavDestinationButton::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        click();
        return;
    }
    if (key == _bar->nextKey() || key == _bar->previousKey()) {
        _bar->focusNeighbour(_index, key == _bar->nextKey() ? 1 : -1);
        return;
    }
    if (key == Qt::Key_Home || key == Qt::Key_End) {
        const int target = key == Qt::Key_Home ? 0 : int(_bar->buttons().size()) - 1;
        // A step of 0 makes focusNeighbour() go to exactly this index.
        _bar->focusNeighbour(target, 0);
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// The bar paints the focus ring, so it has to be repainted when a button gains or loses the focus.
void NavDestinationButton::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    _bar->update();
}

void NavDestinationButton::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    _bar->update();
}

NavDestinationBar::NavDestinationBar(QWidget* parent) : QWidget(parent), _theme(ThemeData::current()) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// Brings the number of buttons in line with the destinations, then refreshes texts and places. The
// order matters: updateButtonTexts() reads one destination for each button and needs the counts to
// be equal.
void NavDestinationBar::setDestinations(const QList<NavDestination>& destinations) {
    _destinations = destinations;
    // The buttons are kept while the count stays, so a refresh does not drop the keyboard focus.
    const int focused = [this] {
        for (NavDestinationButton* b : std::as_const(_buttons)) {
            if (b->hasFocus()) return b->index();
        }
        return -1;
    }();
    while (_buttons.size() > _destinations.size()) delete _buttons.takeLast();
    while (_buttons.size() < _destinations.size()) {
        auto* button = new NavDestinationButton(this, int(_buttons.size()));
        // A child added to a parent that is already visible stays hidden until it is shown.
        button->show();
        _buttons.append(button);
    }
    // If the focused button was removed, the last one left takes the focus: focus on index 4 with
    // three destinations remaining goes to index 2.
    if (focused >= 0 && !_buttons.isEmpty()) focusNeighbour(std::min<int>(focused, int(_buttons.size()) - 1), 0);
    updateButtonTexts();
    placeButtons();
    updateGeometry();
    update();
}

void NavDestinationBar::updateButtonTexts() {
    for (int i = 0; i < _buttons.size(); ++i) {
        NavDestinationButton* b = _buttons[i];
        const NavDestination& d = _destinations[i];
        // A changed text replaces the button's shortcut by the text's own mnemonic or clears it,
        // so the shortcut must be set after this line.
        b->setText(d.label);
        b->setAccessibleName(d.label);
        const QString badge = d.showsBadge ? badgeLabel(_badgeCount) : QString();
        // The painted badge is invisible to a screen reader; the description gives it the same
        // number.
        b->setAccessibleDescription(badge);
        b->setChecked(i == _selected);
        // Alt and the destination's number, as in tabbed applications.
        b->setShortcut(i < 9 ? QKeySequence(Qt::ALT | Qt::Key(Qt::Key_1 + i)) : QKeySequence());
        // Index 0 has Alt+1 and index 8 has Alt+9. Later destinations have no shortcut, and their
        // tooltip is the label alone.
        const QString keys = b->shortcut().toString(QKeySequence::NativeText);
        b->setToolTip(keys.isEmpty() ? d.label : QStringLiteral("%1 (%2)").arg(d.label, keys));
    }
}

NavDestinationButton* NavDestinationBar::button(int index) const {
    return index >= 0 && index < _buttons.size() ? _buttons[index] : nullptr;
}

void NavDestinationBar::focusNeighbour(int from, int step) {
    const int n = int(_buttons.size());
    if (n == 0) return;
    // In C++ the remainder of a negative number is not positive, hence the added n: with five
    // buttons, from 0 by -1 gives (-1 + 5) % 5 = 4, and from 4 by 1 wraps to 0.
    const int target = ((from + step) % n + n) % n;
    _buttons[target]->setFocus(Qt::TabFocusReason);
}

void NavDestinationBar::placeButtons() {
    for (int i = 0; i < _buttons.size(); ++i) _buttons[i]->setGeometry(destinationRect(i));
}

void NavDestinationBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The areas depend on the widget's size, so the buttons must follow it.
    placeButtons();
}

// An index outside the list, such as -1, leaves no destination selected.
void NavDestinationBar::setSelectedIndex(int index) {
    _selected = index;
    for (int i = 0; i < _buttons.size(); ++i) _buttons[i]->setChecked(i == index);
    update();
}

void NavDestinationBar::setBadgeCount(int count) {
    _badgeCount = count;
    // The count is also part of the accessible descriptions, so a repaint alone would leave those
    // stale.
    updateButtonTexts();
    update();
}

void NavDestinationBar::setTheme(const ThemeData& theme) {
    _theme = theme;
    update();
}

QString NavDestinationBar::badgeLabel(int count) { return count > 0 ? QString::number(count) : QString(); }

// The buttons cover the destinations and take the clicks there; this reports a release that is
// delivered to the bar itself.
void NavDestinationBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    for (int i = 0; i < _destinations.size(); ++i) {
        if (destinationRect(i).contains(event->position().toPoint())) {
            emit destinationTapped(i);
            return;
        }
    }
}

bool NavDestinationBar::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        for (int i = 0; i < _destinations.size(); ++i) {
            if (destinationRect(i).contains(help->pos())) {
                // Given the rectangle, Qt hides the tip once the mouse leaves the destination.
                QToolTip::showText(help->globalPos(), _destinations[i].label, this, destinationRect(i));
                return true;
            }
        }
        // Away from the destinations an open tip is taken down, and the ignored event can go on to
        // the parent.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

void NavDestinationBar::paintFocusRing(QPainter& painter, int index, const QRectF& indicator) const {
    const NavDestinationButton* b = button(index);
    if (!b || !b->hasFocus()) return;
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(_theme.colors.primary, 2));
    // The ring runs 3 pixels outside the indicator and its radius grows by the same 3, so the
    // curves stay parallel: a 32 pixel high indicator gives a 38 pixel high ring with radius 19.
    painter.drawRoundedRect(indicator.adjusted(-3, -3, 3, 3), indicator.height() / 2 + 3, indicator.height() / 2 + 3);
    painter.restore();
}

void NavDestinationBar::paintBadge(QPainter& painter, const QPointF& iconTopRight) const {
    const QString text = badgeLabel(_badgeCount);
    if (text.isEmpty()) return;
    const QFont f = labelFont(_theme, 10, 600);
    // Eight pixels of padding around the number, but at least as wide as high, so a narrow digit
    // gives a circle; a text 20 pixels wide gives 28.
    const int width = std::max(16, QFontMetrics(f).horizontalAdvance(text) + 8);
    // The box overlaps the icon's top right corner and grows to the right with longer numbers.
    const QRectF box(iconTopRight.x() - 6, iconTopRight.y() - 4, width, 16);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(_theme.colors.error);
    painter.drawRoundedRect(box, 8, 8);
    painter.setPen(_theme.colors.onError);
    painter.setFont(f);
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
}

NavigationRail::NavigationRail(QWidget* parent) : NavDestinationBar(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::MinimumExpanding);
}

// Labels are measured in the heavier weight of the selected state, so the rail keeps its width
// when the selection moves. Three destinations ask for a height of 16 + 3 * 76 = 244.
QSize NavigationRail::sizeHint() const {
    const QFontMetrics fm(labelFont(_theme, 14, 600));
    int width = kRailMinWidth;
    for (const NavDestination& d : _destinations) width = std::max(width, fm.horizontalAdvance(d.label) + 16);
    return {width, kRailTop * 2 + int(_destinations.size()) * kRailItemHeight};
}

QRect NavigationRail::destinationRect(int index) const {
    return {0, kRailTop + index * kRailItemHeight, width(), kRailItemHeight};
}

void NavigationRail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(rect(), _theme.colors.surface);
    const QColor primary = _theme.colors.primary;
    for (int i = 0; i < _destinations.size(); ++i) {
        const NavDestination& d = _destinations[i];
        const bool selected = i == _selected;
        const QRect r = destinationRect(i);
        const QRectF indicator(r.center().x() - 28, r.top() + 6, 56, 32);
        if (selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(primary, 0.12));
            p.drawRoundedRect(indicator, 16, 16);
        }
        const QColor iconColor = selected ? primary : withAlpha(_theme.colors.onSurface, 0.6);
        // A destination without a selected icon keeps its plain one.
        const QString icon = selected && !d.selectedIcon.isEmpty() ? d.selectedIcon : d.icon;
        const QRectF iconBox(indicator.center().x() - 12, indicator.center().y() - 12, 24, 24);
        material_icon::paint(p, iconBox, icon, iconColor, 24);
        if (d.showsBadge) paintBadge(p, iconBox.topRight());
        paintFocusRing(p, i, indicator);
        p.setFont(labelFont(_theme, 14, selected ? 600 : 400));
        p.setPen(selected ? primary : withAlpha(_theme.colors.onSurface, 0.7));
        // The label starts 4 pixels below the indicator; a text wider than the box is cut with an
        // ellipsis.
        const QRect labelBox(r.left() + 4, int(indicator.bottom()) + 4, r.width() - 8, 22);
        p.drawText(labelBox, Qt::AlignHCenter | Qt::AlignTop,
                   p.fontMetrics().elidedText(d.label, Qt::ElideRight, labelBox.width()));
    }
}

BottomNavBar::BottomNavBar(QWidget* parent) : NavDestinationBar(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(80);
}

// Both edges are computed from the full width, so neighbours meet without gaps and the rounding is
// spread: 100 pixels for three destinations give the edges 0, 33, 66 and 100. The minimum of 1
// avoids a division by zero on an empty bar.
QRect BottomNavBar::destinationRect(int index) const {
    const int n = std::max<int>(1, int(_destinations.size()));
    const int left = index * width() / n;
    const int right = (index + 1) * width() / n;
    return {left, 0, right - left, height()};
}

void BottomNavBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const ColorSchemeSpec& c = _theme.colors;
    p.fillRect(rect(), _theme.bottomNav.background.isValid() ? _theme.bottomNav.background : c.surface);
    // The hairline on top: half a logical pixel.
    p.setPen(QPen(c.dark ? withAlpha(Qt::white, 0.15) : withAlpha(Qt::black, 0.12), 0.5));
    // A line is centred on its coordinate: at 0.25 the 0.5 wide pen covers exactly 0 to 0.5.
    p.drawLine(QPointF(0, 0.25), QPointF(width(), 0.25));
    const QColor selectedColor = c.primary;
    for (int i = 0; i < _destinations.size(); ++i) {
        const NavDestination& d = _destinations[i];
        const bool selected = i == _selected;
        const QRect r = destinationRect(i);
        const QRectF indicator(r.center().x() - 32, 12, 64, 32);
        if (selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(selectedColor, 0.14));
            p.drawRoundedRect(indicator, 16, 16);
        }
        const QString icon = selected && !d.selectedIcon.isEmpty() ? d.selectedIcon : d.icon;
        const QRectF iconBox(indicator.center().x() - 12, indicator.center().y() - 12, 24, 24);
        material_icon::paint(p, iconBox, icon, selected ? selectedColor : withAlpha(c.onSurface, 0.7), 24);
        if (d.showsBadge) paintBadge(p, iconBox.topRight());
        paintFocusRing(p, i, indicator);
        p.setFont(labelFont(_theme, 11, selected ? 600 : 500));
        // Unlike on the rail, the label keeps its colour; its weight, the icon and the indicator
        // show the selection.
        p.setPen(c.onSurface);
        const QRect labelBox(r.left() + 2, 50, r.width() - 4, 18);
        p.drawText(labelBox, Qt::AlignHCenter | Qt::AlignTop,
                   p.fontMetrics().elidedText(d.label, Qt::ElideRight, labelBox.width()));
    }
}
