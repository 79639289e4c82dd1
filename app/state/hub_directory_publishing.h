#pragma once

// What this library publishes at the hub: its listing, the catalogue push with its "catalogue
// changed" mark, the debounced push and its keep-alive, the relay credentials and the encryption
// key carried by a registration, and the core's relay nudges.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include "state/hub_directory_parts.h"

class RelayNudgeSubscription;

class HubPublishing final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubPublishing)

public:
    explicit HubPublishing(HubDirectoryParts& parts, QObject* parent = nullptr);
    ~HubPublishing() override;

    bool catalogDirty() const { return _catalogDirty; }
    const std::optional<QDateTime>& lastCatalogPush() const { return _lastCatalogPush; }
    // Lists the library in the directory, publishes its catalogue and listens to its relay.
    QCoro::Task<bool> enableAndPublish(QString displayName, std::optional<QString> country);
    // Re-registers so that the hub has the current encryption key (directory switched on only).
    QCoro::Task<> ensureKeysPublished(QString displayName);
    // Pushes the catalogue: the number of ISBNs pushed, 0 when unregistered or unlisted (an
    // unlisted library publishes no catalogue), -1 on failure. A push of 0 or more clears the
    // mark and notes the time; -1 keeps the mark.
    QCoro::Task<int> syncCatalog();
    // Marks the catalogue changed and (re)starts the debounce, so a burst of changes ends in
    // one push after the last of them.
    void markCatalogDirty();
    // When registered and taking part was chosen: publishes the relay credentials not yet
    // accepted in this run (at most every 90 seconds), then pushes the catalogue when marked, or
    // when the hub's copy has not been refreshed for four days (a keep-alive, so the hub does
    // not drop a quiet library).
    QCoro::Task<> syncCatalogIfDirty();
    // What a screen that changed a book does: the mark, then the check started without waiting.
    void markCatalogDirtyAndSync();
    // Registers again with the relay credentials (setting up the local relay when there are
    // none): up to 3 tries 5 seconds apart, stopping on a refusal.
    QCoro::Task<> ensureRelayPublished();
    bool relayPublished() const { return _relayPublished; }
    const std::optional<QDateTime>& lastRelayPublishAttempt() const { return _lastRelayPublishAttempt; }
    // Listens to the core's relay nudges, in place of the stream listened to before.
    void subscribeNudgeStream();
    bool subscribedToNudges() const { return _nudges != nullptr; }

    // For the tests: the debounce and the wait between relay tries.
    void setCatalogDebounceMs(int ms) { _catalogTimer.setInterval(ms); }
    using Wait = std::function<QCoro::Task<>(std::chrono::milliseconds)>;
    void setWait(Wait wait) { _wait = std::move(wait); }
    static constexpr int kCatalogDebounceMs = 5000;
    static constexpr qint64 kCatalogKeepAliveSeconds = 345600;
    static constexpr qint64 kRelayRetryGapSeconds = 90;
    static constexpr int kRelayPublishTries = 3;
    static constexpr std::chrono::milliseconds kRelayRetryWait{5000};

    // The core's relay nudges; unset: none are listened to.
    using NudgeSource = std::function<std::unique_ptr<RelayNudgeSubscription>(std::function<void()>, std::function<void(QString)>)>;
    void setNudgeSource(NudgeSource source) { _nudgeSource = std::move(source); }

signals:
    void changed();

private:
    QCoro::Task<bool> ensureLocalRelaySetup();
    QCoro::Task<> onNudgeEvent();
    bool isHubCatalogStale() const;
    void recordCatalogPush();
    PreferencesStore& preferences() const { return _parts.preferences(); }

    HubDirectoryParts& _parts;
    // True at construction, so the first opportunity pushes.
    bool _catalogDirty = true;
    std::optional<QDateTime> _lastCatalogPush;
    QTimer _catalogTimer;
    bool _relayPublished = false;
    std::optional<QDateTime> _lastRelayPublishAttempt;
    Wait _wait;
    NudgeSource _nudgeSource;
    std::unique_ptr<RelayNudgeSubscription> _nudges;
};
