#pragma once

// The library's in-app notifications: the unread count of the bell, the list of the
// notifications screen and the popover, and the category it was loaded for. The count is asked
// for at start, every 30 seconds and on each relay nudge; due-loan reminders are asked for at
// start and every 30 seconds. Once a list was shown, polls and nudges reload it silently.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_notification.h"

class LendingBackend;
class NotificationsBackend;
class PreferencesStore;
class QTimer;
class RelayNudgeSubscription;

class NotificationProvider final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationProvider)

public:
    static constexpr int kPollIntervalMs = 30000;

    // `nudges` gives the core's relay nudge stream.
    NotificationProvider(NotificationsBackend& backend, LendingBackend& nudges, PreferencesStore& preferences,
                         QObject* parent = nullptr);
    ~NotificationProvider() override;

    // Only entries of the categories enabled at the last load, in the core's order.
    const std::vector<corewire::CoreNotification>& notifications() const { return _notifications; }
    int unreadCount() const { return _unreadCount; }
    // None: every category.
    const std::optional<QString>& category() const { return _category; }
    bool isLoading() const { return _isLoading; }
    bool listLoaded() const { return _listLoaded; }
    bool polling() const;
    bool subscribedToNudges() const { return _nudges != nullptr; }

    // The categories whose switch is not stored as off, from the preferences as they are now.
    static QStringList enabledCategories(const PreferencesStore& preferences);

    // Prunes, checks loan reminders, refreshes the count, then polls and listens to nudges.
    QCoro::Task<> init();
    QCoro::Task<> refreshUnreadCount();
    // The visible load, with the loading flag.
    QCoro::Task<> loadNotifications(std::optional<QString> category = std::nullopt);
    QCoro::Task<> filterByCategory(std::optional<QString> category);
    QCoro::Task<> markRead(int id);
    QCoro::Task<> markAllRead();
    // Local first: the entry goes and the count drops before the core is asked.
    QCoro::Task<> dismiss(int id);
    // The local state is cleared whatever the core answers.
    QCoro::Task<> clearAll();
    // What each tick of the poll timer runs.
    QCoro::Task<> pollTick();
    // Stops the poll timer and the nudges.
    void dispose();

signals:
    void changed();

private:
    QCoro::Task<> checkLoanReminders();
    QCoro::Task<> silentReload();
    QCoro::Task<std::vector<corewire::CoreNotification>> enabledEntries(std::optional<QString> category);
    void subscribeToNudges();
    void onNudge();
    // Lowers the count by one when `id` is held and unread.
    bool lowerCountFor(int id);

    NotificationsBackend& _backend;
    LendingBackend& _nudgeSource;
    PreferencesStore& _preferences;
    std::vector<corewire::CoreNotification> _notifications;
    int _unreadCount = 0;
    std::optional<QString> _category;
    bool _isLoading = false;
    // A newer read of the list (another filter chip, a poll) wins over an older one still on its way.
    uint64_t _listGeneration = 0;
    bool _listLoaded = false;
    // Set once the core is going away: a start still on its way neither polls nor subscribes.
    bool _disposed = false;
    QTimer* _poll = nullptr;
    std::unique_ptr<RelayNudgeSubscription> _nudges;
};
