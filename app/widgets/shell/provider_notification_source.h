#pragma once

// The bell and its popover over the notification holder: the holder's list as the popover's
// entries, its count and its operations, its changes passed on.

#include <QPointer>

#include "widgets/shell/notification_source.h"

class NotificationProvider;

class ProviderNotificationSource final : public NotificationSource {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProviderNotificationSource)

public:
    explicit ProviderNotificationSource(NotificationProvider& provider, QObject* parent = nullptr);

    QList<PopoverNotification> notifications() const override;
    int unreadCount() const override;
    bool isLoading() const override;
    QCoro::Task<> loadNotifications() override;
    QCoro::Task<> markRead(qint64 id) override;
    QCoro::Task<> markAllRead() override;

private:
    QPointer<NotificationProvider> _provider;
};
