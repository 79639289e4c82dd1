/*
 * Keeps the unread count and the notification list in step with the core and announces changes
 * through changed(). init() does the start-up calls one after another, then arms two triggers, a
 * timer and the relay nudge stream; both refresh the count, and both reload the list once
 * loadNotifications() has been called. List reads go through enabledEntries() and share
 * _listGeneration, so the newest read decides what is shown. The object can be destroyed while a
 * call is awaited, which is why coroutines here take a QPointer first and test it before going
 * back to members.
 */
#include "state/notification_provider.h"

#include <algorithm>

#include <QPointer>
#include <QTimer>

#include "backends/backend_error.h"
#include "backends/lending_backend.h"
#include "backends/notifications_backend.h"
#include "platform/preferences_store.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/log_line.h"

namespace {

// A switch that was never stored counts as on, so a fresh set of preferences enables everything.
bool switchedOn(const PreferencesStore& preferences, const char* key) {
    return preferences.getBool(QLatin1String(key)).value_or(true);
}

// A failed call counts as its neutral answer: the next poll or load corrects what it left.
template <typename T>
QCoro::Task<T> notificationCallOr(const char* what, QCoro::Task<T> call, T neutral) {
    try {
        co_return co_await std::move(call);
    } catch (...) {
        // The error ends here, so a caller cannot tell a failed call from one that really answered
        // `neutral`.
        logLine(QStringLiteral("NotificationProvider: %1 failed: %2").arg(QLatin1String(what), errorText(std::current_exception())));
    }
    co_return neutral;
}

}  // namespace

NotificationProvider::NotificationProvider(NotificationsBackend& backend, LendingBackend& nudges,
                                           PreferencesStore& preferences, QObject* parent)
    : QObject(parent), _backend(backend), _nudgeSource(nudges), _preferences(preferences) {}

NotificationProvider::~NotificationProvider() { dispose(); }

bool NotificationProvider::polling() const { return _poll && _poll->isActive(); }

// The overall switch, notificationsEnabled, is not consulted here; refreshUnreadCount() and
// checkLoanReminders() test it themselves. With only the loans switch stored as off, the result is
// connections, discoveries.
QStringList NotificationProvider::enabledCategories(const PreferencesStore& preferences) {
    QStringList enabled;
    if (switchedOn(preferences, "notifConnectionsEnabled")) enabled << QStringLiteral("connections");
    if (switchedOn(preferences, "notifLoansEnabled")) enabled << QStringLiteral("loans");
    if (switchedOn(preferences, "notifDiscoveriesEnabled")) enabled << QStringLiteral("discoveries");
    return enabled;
}

QCoro::Task<> NotificationProvider::init() {
    QPointer<NotificationProvider> self(this);
    if (_disposed) co_return;
    try {
        co_await _backend.pruneNotifications();
    } catch (const BackendError& e) {
        // A core without notifications (the standalone server): nothing to count or poll.
        if (e.kind() == BackendError::Kind::Unsupported) co_return;
        // Any other failure is only logged: pruning is housekeeping, and the count and the polling
        // do not depend on it.
        logLine(QStringLiteral("NotificationProvider: prune failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        logLine(QStringLiteral("NotificationProvider: prune failed: ") + errorText(std::current_exception()));
    }
    // `self` has to be tested first: once the object is gone, reading _disposed would touch freed
    // memory. The same test follows each wait below, as dispose() may have run meanwhile.
    if (!self || _disposed) co_return;
    // Awaited before the count is read, so that a reminder this check adds is already part of the
    // first count.
    co_await checkLoanReminders();
    if (!self || _disposed) co_return;
    co_await refreshUnreadCount();
    if (!self || _disposed) co_return;
    // A second init() replaces the timer instead of leaving two of them ticking.
    delete _poll;
    _poll = new QTimer(this);
    _poll->setInterval(kPollIntervalMs);
    connect(_poll, &QTimer::timeout, this, [this] { zone::spawn(pollTick()); });
    _poll->start();
    subscribeToNudges();
}

QCoro::Task<> NotificationProvider::pollTick() {
    QPointer<NotificationProvider> self(this);
    co_await checkLoanReminders();
    if (!self) co_return;
    co_await refreshUnreadCount();
    // Until a list has been loaded there is nothing on screen to keep fresh, so a tick costs no
    // list read.
    if (!self || !_listLoaded) co_return;
    co_await silentReload();
}

void NotificationProvider::subscribeToNudges() {
    // The earlier subscription is dropped before the new one is made. If subscribing throws,
    // _nudges stays null and the timer started by init() still brings updates.
    _nudges.reset();
    try {
        _nudges = _nudgeSource.subscribeRelayNudges(
            [self = QPointer<NotificationProvider>(this)] {
                if (self) self->onNudge();
            },
            [](const QString& error) { logLine(QStringLiteral("NotificationProvider: nudge stream error: ") + error); });
    } catch (...) {
        logLine(QStringLiteral("NotificationProvider: failed to subscribe to nudge stream: ") +
                errorText(std::current_exception()));
    }
}

void NotificationProvider::onNudge() {
    zone::spawn(refreshUnreadCount());
    if (_listLoaded) zone::spawn(silentReload());
}

QCoro::Task<> NotificationProvider::checkLoanReminders() {
    // Both the overall switch and the loans switch must be on; otherwise the core is not asked at
    // all.
    if (!switchedOn(_preferences, "notificationsEnabled") || !switchedOn(_preferences, "notifLoansEnabled")) co_return;
    const QString language = _preferences.getString(QStringLiteral("languageCode")).value_or(QStringLiteral("en"));
    try {
        co_await _backend.checkLoanReminders(language);
    } catch (...) {
        logLine(QStringLiteral("NotificationProvider: loan reminder check failed: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<> NotificationProvider::refreshUnreadCount() {
    QPointer<NotificationProvider> self(this);
    int count = 0;
    // With notifications off, or all three categories off, the count becomes 0 without a call to
    // the core, which also clears a count left from before the switch was turned.
    if (switchedOn(_preferences, "notificationsEnabled") && !enabledCategories(_preferences).isEmpty()) {
        count = co_await notificationCallOr("unread count", _backend.unreadCount(), 0);
        if (!self) co_return;
    }
    // Listeners are told only of a real change, so a poll that finds the same number causes no
    // repaint.
    if (count == _unreadCount) co_return;
    _unreadCount = count;
    emit changed();
}

QCoro::Task<std::vector<corewire::CoreNotification>> NotificationProvider::enabledEntries(std::optional<QString> category) {
    std::vector<corewire::CoreNotification> none;
    std::vector<corewire::CoreNotification> all = co_await notificationCallOr("list", _backend.listNotifications(category), none);
    // The switches are read after the core has answered, so one turned off during the wait already
    // applies. Asking for a single category that is switched off therefore gives an empty list.
    const QStringList enabled = enabledCategories(_preferences);
    std::erase_if(all, [&](const corewire::CoreNotification& n) {
        return !enabled.contains(QString::fromStdString(n.category));
    });
    co_return all;
}

QCoro::Task<> NotificationProvider::loadNotifications(std::optional<QString> category) {
    QPointer<NotificationProvider> self(this);
    // Each read takes the next number and compares it after waiting. If one filter gets 5 and a
    // second, chosen before the answer, gets 6, the answer to 5 no longer matches and is dropped,
    // even if it arrives last.
    const uint64_t generation = ++_listGeneration;
    _listLoaded = true;
    _isLoading = true;
    // Stored before the wait, so that silent reloads and the reloads after marking as read repeat
    // the same filter.
    _category = category;
    emit changed();
    std::vector<corewire::CoreNotification> entries = co_await enabledEntries(category);
    if (!self || generation != _listGeneration) co_return;
    _notifications = std::move(entries);
    _isLoading = false;
    emit changed();
}

// Differs from loadNotifications() in leaving the loading flag alone and announcing only the
// finished list, so the entries on screen stay until the new ones replace them.
QCoro::Task<> NotificationProvider::silentReload() {
    QPointer<NotificationProvider> self(this);
    try {
        const std::optional<QString> category = _category;
        const uint64_t generation = ++_listGeneration;
        std::vector<corewire::CoreNotification> entries = co_await enabledEntries(category);
        if (!self || generation != _listGeneration) co_return;
        _notifications = std::move(entries);
        emit changed();
    } catch (...) {
        logLine(QStringLiteral("NotificationProvider: silent reload failed: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<> NotificationProvider::filterByCategory(std::optional<QString> category) {
    co_await loadNotifications(category);
}

bool NotificationProvider::lowerCountFor(int id) {
    const auto held = std::find_if(_notifications.begin(), _notifications.end(),
                                   [id](const corewire::CoreNotification& n) { return n.id == id; });
    // An entry that is not in the loaded list, or already read, leaves the count as it is: its
    // unread state is unknown or it was not counted.
    if (held == _notifications.end() || held->readAt) return false;
    // Held at 0, as the count and the list come from separate calls and may disagree for a moment.
    _unreadCount = std::max(0, _unreadCount - 1);
    return true;
}

QCoro::Task<> NotificationProvider::markRead(int id) {
    QPointer<NotificationProvider> self(this);
    co_await notificationCallOr("mark read", _backend.markRead(id), false);
    if (!self) co_return;
    // Must come before the reload: the fresh list may carry the entry as read, and then the count
    // would not be lowered.
    lowerCountFor(id);
    const std::optional<QString> category = _category;
    co_await loadNotifications(category);
    if (!self) co_return;
    emit changed();
}

QCoro::Task<> NotificationProvider::markAllRead() {
    QPointer<NotificationProvider> self(this);
    co_await notificationCallOr("mark all read", _backend.markAllRead(), 0);
    if (!self) co_return;
    _unreadCount = 0;
    const std::optional<QString> category = _category;
    co_await loadNotifications(category);
    if (!self) co_return;
    emit changed();
}

QCoro::Task<> NotificationProvider::dismiss(int id) {
    // Has to run before the entry is erased, since it looks the id up in the same list.
    lowerCountFor(id);
    std::erase_if(_notifications, [id](const corewire::CoreNotification& n) { return n.id == id; });
    emit changed();
    // No member is used after this wait, so no QPointer is needed here.
    co_await notificationCallOr("dismiss", _backend.dismiss(id), false);
}

QCoro::Task<> NotificationProvider::clearAll() {
    QPointer<NotificationProvider> self(this);
    co_await notificationCallOr("dismiss all", _backend.dismissAll(), 0);
    if (!self) co_return;
    _notifications.clear();
    _unreadCount = 0;
    emit changed();
}

void NotificationProvider::dispose() {
    // Nothing here sets this back, so a later init() returns at once. The destructor calls
    // dispose() too; running it twice changes nothing further.
    _disposed = true;
    if (_poll) _poll->stop();
    _nudges.reset();
}
