#pragma once

// The popover under the app bar's bell: the first five notifications with their icons, titles
// and relative times, a mark-all-read chip, and a footer to the full list.

#include <functional>

#include <QDateTime>
#include <QPointer>
#include <QString>

#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "utils/translation_lookup.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/shell/notification_source.h"

class QVBoxLayout;
class ShellNavigator;

using NowFn = std::function<QDateTime()>;

namespace notification_popover {

// The translated title of a notification with its placeholders filled.
QString formatTitle(const PopoverNotification& n, const TranslateFn& translate);
// The material icon of an event type.
QString iconForEvent(const QString& eventType);
// "now", "5m", "3h", "6d" or "day/month"; empty when the time does not parse.
QString relativeTime(const QString& createdAt, const QDateTime& now);
// Where tapping a notification leads (pushed).
QString navigationTarget(const QString& eventType);
// The accent of a theme style: the first colour of its header gradient.
QColor accentFor(const QString& themeStyle);
// The accent as a text or icon colour: itself when it reads on the surface (3:1), else the
// fallback (the dark theme's accent is the page colour, which vanishes on its surface).
QColor readableAccent(const QColor& accent, const QColor& surface, const QColor& fallback);
// The title keys of the event types.
QStringList titleKeys();

// The popover's colours in a theme style, every text and icon readable on what it is drawn on.
struct PopoverColors {
    QColor surface;
    QColor unreadTint;     // behind an unread tile
    QColor title;          // tile titles
    QColor time;           // tile times
    QColor icon;           // tile icons, on their accent tile
    QColor iconTile;       // behind the icon, over an unread tile (the stronger case)
    GradientSpec header;   // the app bar's gradient, deepened until its white ink reads
    QColor headerInk;      // title, bell and mark-all text
    QColor chipFill;       // the mark-all chip (translucent, over the header)
    QColor footer;         // "see all"
    QColor emptyText;
    QColor emptyIcon;
};
PopoverColors colorsFor(const QString& themeStyle, const ThemeData& theme);

}  // namespace notification_popover

class PopoverNotifTile final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PopoverNotifTile)

public:
    PopoverNotifTile(const PopoverNotification& notification, const QString& title, const QString& time,
                     const QColor& accent, const ThemeData& theme, const notification_popover::PopoverColors& colors,
                     QWidget* parent = nullptr);
    const PopoverNotification& notification() const { return _notification; }
    QString title() const { return _title; }
    QString time() const { return _time; }
    QSize sizeHint() const override;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QFont titleFont() const;
    QStringList titleLines(int width) const;

    PopoverNotification _notification;
    QString _title;
    QString _time;
    QColor _accent;
    ThemeData _theme;
    notification_popover::PopoverColors _colors;
};

class NotificationPopover final : public ModalOverlay {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationPopover)

public:
    NotificationPopover(QWidget* host, NotificationSource& source, ShellNavigator& navigator, const QString& themeStyle,
                        const ThemeData& theme, TranslateFn translate, NowFn now);

    QList<PopoverNotifTile*> tiles() const;
    QWidget* markAllChip() const { return _markAll; }
    QWidget* footer() const { return _footer; }
    QColor accent() const { return _accent; }

protected:
    void placePanel() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void onTileTapped(const PopoverNotification& n);

    QPointer<NotificationSource> _source;
    ShellNavigator& _navigator;
    QString _themeStyle;
    ThemeData _theme;
    TranslateFn _translate;
    NowFn _now;
    QColor _accent;
    notification_popover::PopoverColors _colors;
    QWidget* _header = nullptr;
    QWidget* _markAll = nullptr;
    QWidget* _body = nullptr;
    QVBoxLayout* _bodyLayout = nullptr;
    QWidget* _footer = nullptr;
};

// Starts loading every category (not awaited) and opens the popover over the context's window.
NotificationPopover* showNotificationPopover(QWidget* context, NotificationSource& source, ShellNavigator& navigator,
                                             const QString& themeStyle, const TranslateFn& translate, NowFn now);
