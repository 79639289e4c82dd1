#pragma once

// What the notification popover and the app bar's bell need of the notification holder: its
// list (already limited to the enabled categories), the unread count, the loading flag, and the
// three operations. The holder notifies through changed().

#include <optional>

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

struct PopoverNotification {
    qint64 id = 0;
    QString eventType;
    QString subject;  // the peer's name, the book's title or the list's name
    std::optional<QString> detail;
    std::optional<QString> sourceKind;  // "peer" or "import" for wishlist matches
    std::optional<QString> readAt;      // absent while unread
    QString createdAt;                  // a date-time text

    bool isUnread() const { return !readAt.has_value(); }
};

class NotificationSource : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationSource)

public:
    explicit NotificationSource(QObject* parent = nullptr) : QObject(parent) {}
    ~NotificationSource() override = default;

    virtual QList<PopoverNotification> notifications() const = 0;
    virtual int unreadCount() const = 0;
    virtual bool isLoading() const = 0;
    // All categories.
    virtual QCoro::Task<> loadNotifications() = 0;
    virtual QCoro::Task<> markRead(qint64 id) = 0;
    virtual QCoro::Task<> markAllRead() = 0;

signals:
    void changed();
};
