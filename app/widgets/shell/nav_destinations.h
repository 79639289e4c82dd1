#pragma once

// The two painted navigation bars of the shell: the vertical rail and the bottom bar. Each shows
// destinations (icon, label, optional badge) and reports taps; the shell decides what is
// highlighted and where a tap leads. Every destination is a focusable button of its own, so the
// keyboard and assistive technology reach each one; the bar paints them all.

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

#include "theme/theme_data.h"

struct NavDestination {
    QString icon;
    QString selectedIcon;  // empty: the same icon
    QString label;
    bool showsBadge = false;
};

class NavDestinationBar;

// One destination: no painting of its own beyond what the bar draws, but a real button (Tab,
// Space, Enter, arrow keys between destinations, accessible name and checked state).
class NavDestinationButton final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NavDestinationButton)

public:
    NavDestinationButton(NavDestinationBar* bar, int index);
    int index() const { return _index; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // The shell decides the selection from the location; a click never toggles it.
    void nextCheckState() override {}

private:
    NavDestinationBar* _bar;
    int _index;
};

class NavDestinationBar : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NavDestinationBar)

public:
    void setDestinations(const QList<NavDestination>& destinations);
    const QList<NavDestination>& destinations() const { return _destinations; }
    void setSelectedIndex(int index);
    int selectedIndex() const { return _selected; }
    void setBadgeCount(int count);
    int badgeCount() const { return _badgeCount; }
    void setTheme(const ThemeData& theme);
    // The badge text shown, empty while hidden (a count of 0 or below).
    static QString badgeLabel(int count);
    // Where destination i lies (for taps in tests and for hit tests).
    virtual QRect destinationRect(int index) const = 0;
    // The button of destination i, or null.
    NavDestinationButton* button(int index) const;
    QList<NavDestinationButton*> buttons() const { return _buttons; }
    // Moves the keyboard focus `step` destinations on, wrapping around.
    void focusNeighbour(int from, int step);
    // The key that moves to the next destination (Down on the rail, Right on the bottom bar).
    virtual Qt::Key nextKey() const = 0;
    virtual Qt::Key previousKey() const = 0;

signals:
    void destinationTapped(int index);

protected:
    explicit NavDestinationBar(QWidget* parent);
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Each destination's tooltip is its label.
    bool event(QEvent* event) override;
    void paintBadge(QPainter& painter, const QPointF& iconTopRight) const;
    // The keyboard focus ring around a destination's indicator.
    void paintFocusRing(QPainter& painter, int index, const QRectF& indicator) const;
    void placeButtons();

    QList<NavDestination> _destinations;
    QList<NavDestinationButton*> _buttons;
    int _selected = 0;
    int _badgeCount = 0;
    ThemeData _theme;

private:
    void updateButtonTexts();
};

class NavigationRail final : public NavDestinationBar {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NavigationRail)

public:
    explicit NavigationRail(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QRect destinationRect(int index) const override;
    Qt::Key nextKey() const override { return Qt::Key_Down; }
    Qt::Key previousKey() const override { return Qt::Key_Up; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

class BottomNavBar final : public NavDestinationBar {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BottomNavBar)

public:
    explicit BottomNavBar(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {360, 80}; }
    QRect destinationRect(int index) const override;
    Qt::Key nextKey() const override { return Qt::Key_Right; }
    Qt::Key previousKey() const override { return Qt::Key_Left; }

protected:
    void paintEvent(QPaintEvent* event) override;
};
