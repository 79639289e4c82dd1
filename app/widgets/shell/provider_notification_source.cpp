/*
 * Adapts the notification provider to the interface the popover reads. The list is converted to Qt
 * strings anew on each call, and the provider's change signal is passed on as this object's own.
 * The provider is held by a weak pointer: once it is destroyed, the list is empty, the count zero,
 * loading false, and the operations finish without doing anything.
 */
#include "widgets/shell/provider_notification_source.h"

#include "state/notification_provider.h"

namespace {

// Keeps an absent value apart from an empty one. For readAt this decides the state, since isUnread
// tests only whether a value is present.
std::optional<QString> optionalText(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return QString::fromStdString(*text);
}

}  // namespace

ProviderNotificationSource::ProviderNotificationSource(NotificationProvider& provider, QObject* parent)
    : NotificationSource(parent), _provider(&provider) {
    connect(&provider, &NotificationProvider::changed, this, &NotificationSource::changed);
}

QList<PopoverNotification> ProviderNotificationSource::notifications() const {
    QList<PopoverNotification> out;
    if (!_provider) return out;
    for (const corewire::CoreNotification& n : _provider->notifications()) {
        PopoverNotification p;
        p.id = n.id;
        p.eventType = QString::fromStdString(n.eventType);
        p.subject = QString::fromStdString(n.title);
        p.detail = optionalText(n.body);
        p.sourceKind = optionalText(n.sourceKind);
        p.readAt = optionalText(n.readAt);
        p.createdAt = QString::fromStdString(n.createdAt);
        out.append(p);
    }
    return out;
}

int ProviderNotificationSource::unreadCount() const { return _provider ? _provider->unreadCount() : 0; }

bool ProviderNotificationSource::isLoading() const { return _provider && _provider->isLoading(); }

QCoro::Task<> ProviderNotificationSource::loadNotifications() {
    if (_provider) co_await _provider->loadNotifications();
}

QCoro::Task<> ProviderNotificationSource::markRead(qint64 id) {
    if (_provider) co_await _provider->markRead(static_cast<int>(id));
}

QCoro::Task<> ProviderNotificationSource::markAllRead() {
    if (_provider) co_await _provider->markAllRead();
}
