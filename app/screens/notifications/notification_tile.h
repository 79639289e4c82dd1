#pragma once

// One row of the notifications screen: the event's icon on its category colour, the display
// text (semi-bold while unread), the relative time and a close button. Dragging it towards its
// start edge past a third of its width dismisses it; Enter taps it, Delete dismisses it.

#include <QWidget>

#include "corewire/records/core_notification.h"

class QToolButton;

class NotificationTile final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationTile)

public:
    NotificationTile(corewire::CoreNotification notification, QString text, QString time, QColor categoryColor,
                     QWidget* parent = nullptr);

    const corewire::CoreNotification& notification() const { return _notification; }
    QString text() const { return _text; }
    QString time() const { return _time; }
    bool isUnread() const { return !_notification.readAt.has_value(); }
    QToolButton* closeButton() const { return _close; }
    // How far the row is dragged towards its start edge.
    int swipeOffset() const { return _swipe; }
    QSize sizeHint() const override;

signals:
    void tapped();
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeClose();

    corewire::CoreNotification _notification;
    QString _text;
    QString _time;
    QColor _color;
    QToolButton* _close = nullptr;
    int _pressX = -1;
    int _swipe = 0;
    bool _dragged = false;
};
