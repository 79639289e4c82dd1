#include "hub_directory_provider.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>

#include "platform/preferences_store.h"
#include "services/auth_service.h"
#include "backends/lending_backend.h"
#include "backends/network_backend.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/shared_outcome.h"

#include <qcoro/qcorotimer.h>

namespace {
const QString kLastCatalogPushKey = QStringLiteral("hub_last_catalog_push_ms");
}

HubDirectoryProvider::HubDirectoryProvider(NetworkBackend& network, AuthService& auth, PreferencesStore* preferences,
                                           QObject* parent)
    : QObject(parent), _network(network), _auth(auth), _preferences(preferences), _now(&QDateTime::currentDateTime) {
    _catalogTimer.setSingleShot(true);
    _catalogTimer.setInterval(kCatalogDebounceMs);
    connect(&_catalogTimer, &QTimer::timeout, this, [this] { zone::spawn(syncCatalogIfDirty()); });
    _contactTimer.setSingleShot(true);
    _contactTimer.setInterval(kContactDebounceMs);
    connect(&_contactTimer, &QTimer::timeout, this, [this] { zone::spawn(syncContactInBackground()); });
    _wait = [](std::chrono::milliseconds delay) -> QCoro::Task<> { co_await QCoro::sleepFor(delay); };
    loadHubEnabled();
    zone::spawn(loadCustomFollowNames());
}

HubDirectoryProvider::~HubDirectoryProvider() {
    *_alive = false;
    // Whoever waits behind the running projection goes on, from the event loop: by then its
    // checks of this holder see it gone.
    if (std::shared_ptr<SharedOutcome<bool>> queued = std::exchange(_contactSyncQueued, nullptr)) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [queued] { queued->set(false); }, Qt::QueuedConnection);
    }
    _nudges.reset();
    _catalogTimer.stop();
    _contactTimer.stop();
}

PreferencesStore& HubDirectoryProvider::preferences() const {
    return _preferences ? *_preferences : PreferencesStore::instance();
}

bool HubDirectoryProvider::available() const { return _network.hubDirectoryAvailable(); }

QCoro::Task<QStringList> HubDirectoryProvider::borrowRequestIsbns() {
    QPointer<HubDirectoryProvider> self(this);
    // Both asked at once.
    QCoro::Task<> incoming = loadIncomingHubRequests();
    QCoro::Task<> outgoing = loadOutgoingHubRequests();
    co_await std::move(incoming);
    co_await std::move(outgoing);
    QStringList isbns;
    if (!self) co_return isbns;
    for (const auto& r : incomingHubRequests()) isbns << QString::fromStdString(r.isbn);
    for (const auto& r : outgoingHubRequests()) isbns << QString::fromStdString(r.isbn);
    co_return isbns;
}

bool HubDirectoryProvider::hubEnabled() const {
    return preferences().getBool(QStringLiteral("hub_directory_enabled")).value_or(false);
}

bool HubDirectoryProvider::participationChosen() const {
    // A listed registration was the user's choice too, made before.
    return hubEnabled() || preferences().getBool(QStringLiteral("remoteReachableEnabled")).value_or(false) ||
           (_config && _config->isListed);
}

QCoro::Task<bool> HubDirectoryProvider::createBorrowRequest(QString lenderNodeId, QString isbn,
                                                            std::optional<QString> bookTitle) {
    std::exception_ptr failure;
    try {
        const QString title = bookTitle.value_or(QString());
        co_await _network.hubDirectoryCreateBorrowRequest(lenderNodeId, isbn, title);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    qWarning().noquote() << QStringLiteral("HubDirectoryProvider createBorrowRequest error: ") + errorText(failure);
    std::rethrow_exception(failure);
}

QCoro::Task<std::vector<corewire::CoreHubBorrowRequest>> HubDirectoryProvider::outgoingBorrowRequests() {
    co_return co_await _network.hubDirectoryOutgoingBorrowRequests();
}

bool HubDirectoryProvider::isHubRefusal(const QString& error) { return error.contains(QLatin1String("Hub error 401:")); }

QCoro::Task<int> HubDirectoryProvider::syncCatalog() {
    if (!_config || !_config->isListed) co_return 0;
    QPointer<HubDirectoryProvider> self(this);
    int pushed = -1;
    try {
        pushed = co_await _network.hubDirectorySyncCatalog();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider syncCatalog error: ") + errorText(std::current_exception());
        co_return -1;
    }
    if (!self) co_return pushed;
    if (pushed >= 0) {
        _catalogDirty = false;
        recordCatalogPush();
        emit changed();
    }
    qInfo().noquote() << QStringLiteral("HubDirectoryProvider syncCatalog: pushed %1 ISBNs").arg(pushed);
    co_return pushed;
}

void HubDirectoryProvider::markCatalogDirty() {
    const bool was = _catalogDirty;
    _catalogDirty = true;
    _catalogTimer.start();
    if (!was) emit changed();
}

void HubDirectoryProvider::markCatalogDirtyAndSync() {
    markCatalogDirty();
    zone::spawn(syncCatalogIfDirty());
}

QCoro::Task<> HubDirectoryProvider::syncCatalogIfDirty() {
    // The directory is reached through the core in this process only.
    if (!_network.hubDirectoryAvailable()) co_return;
    QPointer<HubDirectoryProvider> self(this);
    const bool read = co_await ensureConfigRead();
    if (!self || !read || !_config || !participationChosen()) co_return;
    if (!_relayPublished) {
        const bool due = !_lastRelayPublishAttempt || _lastRelayPublishAttempt->secsTo(_now()) >= kRelayRetryGapSeconds;
        if (due) {
            co_await ensureRelayPublished();
            if (!self || !_config) co_return;
        }
    }
    if (!_config->isListed) co_return;
    if (!_catalogDirty) {
        if (!isHubCatalogStale()) co_return;
        qInfo().noquote() << QStringLiteral("HubDirectory: catalog stale, keep-alive re-push");
    }
    co_await syncCatalog();
}

QCoro::Task<bool> HubDirectoryProvider::ensureConfigRead() {
    if (_config || _configRead) co_return true;
    QPointer<HubDirectoryProvider> self(this);
    try {
        const std::optional<corewire::CoreDirectoryConfig> config = co_await _network.hubDirectoryGetConfig();
        if (!self) co_return false;
        if (config && !_config) _config = DirectoryConfig::fromCore(*config);
        _configRead = true;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider: reading the registration failed: ") +
                                    errorText(std::current_exception());
        co_return false;
    }
    co_return true;
}

bool HubDirectoryProvider::isHubCatalogStale() const {
    const std::optional<QString> stored = preferences().getString(kLastCatalogPushKey);
    bool ok = false;
    const qint64 pushedMs = stored ? stored->toLongLong(&ok) : 0;
    if (!ok) return true;
    const qint64 elapsedMs = _now().toMSecsSinceEpoch() - pushedMs;
    return elapsedMs >= kCatalogKeepAliveSeconds * 1000;
}

void HubDirectoryProvider::recordCatalogPush() {
    const QDateTime now = _now();
    _lastCatalogPush = now.toUTC();
    // As decimal text: the store's integers are 32-bit.
    preferences().setString(kLastCatalogPushKey, QString::number(now.toMSecsSinceEpoch()));
}

