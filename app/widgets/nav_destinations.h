#pragma once

// The two painted navigation bars of the shell: the vertical rail and the bottom bar. Each shows
// destinations (icon, label, optional badge) and reports taps; the shell decides what is
// highlighted and where a tap leads.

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

signals:
    void destinationTapped(int index);

protected:
    explicit NavDestinationBar(QWidget* parent);
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Each destination's tooltip is its label.
    bool event(QEvent* event) override;
    void paintBadge(QPainter& painter, const QPointF& iconTopRight) const;

    QList<NavDestination> _destinations;
    int _selected = 0;
    int _badgeCount = 0;
    ThemeData _theme;
};

class NavigationRail final : public NavDestinationBar {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NavigationRail)

public:
    explicit NavigationRail(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QRect destinationRect(int index) const override;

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

protected:
    void paintEvent(QPaintEvent* event) override;
};
