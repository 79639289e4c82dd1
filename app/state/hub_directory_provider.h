#pragma once

// The directory state holder the screens see: one part per concern (the registration, the
// location and name, the listing, the follows, the own contact card, what is published, the hub
// borrow requests), each with its own state, and the start-up sequence that runs them in order.
// Any part's change notifies here. Created once at the application root.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include "state/hub_directory_contact.h"
#include "state/hub_directory_follows.h"
#include "state/hub_directory_listing.h"
#include "state/hub_directory_location.h"
#include "state/hub_directory_parts.h"
#include "state/hub_directory_publishing.h"
#include "state/hub_directory_registration.h"
#include "state/hub_directory_requests.h"

class HubDirectoryProvider final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubDirectoryProvider)

public:
    // The preferences hold the last push time; unset: the application's store.
    HubDirectoryProvider(HubDirectoryBackends backends, AuthService& auth, PreferencesStore* preferences = nullptr,
                         QObject* parent = nullptr);
    ~HubDirectoryProvider() override;

    HubRegistration& registration() { return _registration; }
    const HubRegistration& registration() const { return _registration; }
    HubLocation& location() { return _location; }
    const HubLocation& location() const { return _location; }
    HubListing& listing() { return _listing; }
    const HubListing& listing() const { return _listing; }
    HubFollows& follows() { return _follows; }
    const HubFollows& follows() const { return _follows; }
    HubContact& contact() { return _contact; }
    const HubContact& contact() const { return _contact; }
    HubPublishing& publishing() { return _publishing; }
    const HubPublishing& publishing() const { return _publishing; }
    HubRequests& requests() { return _requests; }
    const HubRequests& requests() const { return _requests; }

    // The start-up sequence: registration, relay credentials, pending pushes, the city, then
    // the catalogue, the nudges and the paired peers' follows started without waiting. Only the
    // local reads run until taking part was chosen.
    QCoro::Task<> initAndSyncCatalog();
    bool initRunning() const { return _initRunning; }
    // For the tests: the clock every part reads.
    void setClock(std::function<QDateTime()> now) { _parts.now = std::move(now); }

    // The text of the last failed follow, unfollow, resolve or hub borrow action; cleared when
    // such an action starts.
    const std::optional<QString>& actionError() const { return _parts.actionError; }
    const std::optional<QString>& lastError() const { return _parts.actionError; }
    // Whether an action runs under `key`: a node id, "resolve_" and a follow id, or a borrow
    // request's borrowBusyKey.
    bool isBusy(const QString& key) const { return _parts.busy.contains(key); }

    // ---- What the screens ask most, answered by the part that holds it ----
    static bool isHubRefusal(const QString& error) { return HubRegistration::isHubRefusal(error); }
    bool available() const { return _registration.available(); }
    bool hubEnabled() const { return _registration.hubEnabled(); }
    void setHubEnabled(bool enabled) { _registration.setHubEnabled(enabled); }
    bool participationChosen() const { return _registration.participationChosen(); }
    const std::optional<DirectoryConfig>& config() const { return _registration.config(); }
    bool isRegistered() const { return _registration.isRegistered(); }
    bool isLoading() const { return _registration.isLoading(); }
    const std::optional<QString>& error() const { return _registration.error(); }
    QCoro::Task<> loadConfig() { return _registration.loadConfig(); }
    QCoro::Task<bool> ensureRegistered() { return _registration.ensureRegistered(); }

    QCoro::Task<> syncCatalogIfDirty() { return _publishing.syncCatalogIfDirty(); }
    void markCatalogDirty() { _publishing.markCatalogDirty(); }
    void markCatalogDirtyAndSync() { _publishing.markCatalogDirtyAndSync(); }

    const QList<HubProfile>& directory() const { return _listing.directory(); }
    std::optional<QString> displayNameFor(const QString& nodeId) const { return _listing.displayNameFor(nodeId); }
    std::optional<AvatarConfig> avatarConfigFor(const QString& nodeId) const { return _listing.avatarConfigFor(nodeId); }
    std::optional<QString> customFollowName(const QString& nodeId) const { return _listing.customFollowName(nodeId); }

    const QList<HubFollow>& following() const { return _follows.following(); }
    const QList<HubFollow>& followers() const { return _follows.followers(); }
    const QList<HubFollow>& pendingRequests() const { return _follows.pendingRequests(); }
    QCoro::Task<bool> follow(QString nodeId) { return _follows.follow(std::move(nodeId)); }
    QCoro::Task<bool> unfollow(QString nodeId) { return _follows.unfollow(std::move(nodeId)); }
    std::optional<HubFollow> loadedFollowFor(const QString& nodeId) const { return _follows.loadedFollowFor(nodeId); }

    const ContactCard& contactCard() const { return _contact.contactCard(); }
    const ContactAudience& contactAudience() const { return _contact.contactAudience(); }
    bool shouldInviteContactCard() const { return _contact.shouldInviteContactCard(); }

signals:
    void changed();
    // A projection of the contact card ended, with its report.
    void contactSynced(bool completed);

private:
    // Declared first: the parts keep a reference to it while they go.
    HubDirectoryParts _parts;
    HubRegistration _registration;
    HubLocation _location;
    HubListing _listing;
    HubFollows _follows;
    HubContact _contact;
    HubPublishing _publishing;
    HubRequests _requests;
    bool _initRunning = false;
};
