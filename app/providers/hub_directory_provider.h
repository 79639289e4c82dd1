#pragma once

// The directory state holder: this library's registration at the directory hub (absent while
// unregistered), the recovery from a refused registration, the catalogue push with its
// "catalogue changed" mark, the debounced push and its keep-alive, the own contact card
// with its audience, sealed for each follower allowed to see it, the borrow requests exchanged
// through the hub, and the follows of the paired peers. Created once at the application root.

#include <functional>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_hub.h"
#include "models/contact_audience.h"
#include "models/contact_card.h"
#include "models/directory_config.h"
#include "models/hub_follow.h"
#include "models/peer.h"

class AuthService;
class NetworkBackend;
class PreferencesStore;

class HubDirectoryProvider final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubDirectoryProvider)

public:
    // The preferences hold the last push time; unset: the application's store.
    HubDirectoryProvider(NetworkBackend& network, AuthService& auth, PreferencesStore* preferences = nullptr,
                         QObject* parent = nullptr);

    // True for the error text of a registration the hub refused; the relay publishing stops
    // retrying on it too.
    static bool isHubRefusal(const QString& error);

    // Whether the directory can be reached: through the core in this process only.
    bool available() const;
    // Loads the hub borrow requests received and sent side by side, then gives their ISBNs
    // (received first, hidden requests left out).
    QCoro::Task<QStringList> borrowRequestIsbns();

    // The user's choice to take part in the directory ("hub_directory_enabled", off unless set).
    bool hubEnabled() const;

    // ---- Borrowing from the directory's libraries ----
    // True once the core created the hub borrow request; a failure is logged and thrown again.
    QCoro::Task<bool> createBorrowRequest(QString lenderNodeId, QString isbn, std::optional<QString> bookTitle);
    // The outgoing hub borrow requests; none when they cannot be read.
    QCoro::Task<std::vector<corewire::CoreHubBorrowRequest>> outgoingBorrowRequests();
    // Whether the node is one of the accepted paired peers (never this library itself); false
    // when the peers cannot be read.
    QCoro::Task<bool> isPairedPeer(QString nodeId);
    // The follow by which this library follows that node; none when there is none or the list
    // cannot be read.
    QCoro::Task<std::optional<HubFollow>> followFor(QString nodeId);
    // The plain text of a card sealed for this library; none when it cannot be opened (logged).
    QCoro::Task<std::optional<QString>> openContact(QString sealed);

    const std::optional<DirectoryConfig>& config() const { return _config; }
    // Why the write credential kept in the secure store could not bring the registration back
    // (the hub refused it as forged or revoked, or could not be reached), for the user to see;
    // nothing after a load that needed none or that succeeded. Never holds the credential.
    const std::optional<QString>& credentialError() const { return _credentialError; }
    bool catalogDirty() const { return _catalogDirty; }
    const std::optional<QDateTime>& lastCatalogPush() const { return _lastCatalogPush; }

    // Reads the core's registration; when the core lost it, gives the core the write
    // credential kept in the secure store and reads again. Copies a recovery code the secure
    // store lacks.
    QCoro::Task<> load(QString libraryUuid);
    // Registers (or updates) with `params`. A refusal ("Hub error 401:") is met once: the
    // recovery code (the core's, else the secure store's) with a recovery and one more
    // registration; failing that, the registration is purged, the stored credential deleted
    // and the library registered afresh, once. False when it ends unregistered or refused.
    QCoro::Task<bool> registerLibrary(corewire::CoreRegisterParams params);
    // Pushes the catalogue: the number of ISBNs pushed, 0 when unregistered, -1 on failure.
    // A count of 0 or more clears the mark and notes the time; -1 keeps the mark.
    QCoro::Task<int> syncCatalog();
    // Marks the catalogue changed and (re)starts the debounce, so a burst of changes ends in
    // one push after the last of them.
    void markCatalogDirty();
    // When registered: pushes when marked, or when the hub's copy has not been refreshed for
    // four days (a keep-alive, so the hub does not drop a quiet library).
    QCoro::Task<> syncCatalogIfDirty();
    // What a screen that changed a book does: the mark, then the check started without waiting.
    void markCatalogDirtyAndSync();

    // For the tests: the debounce and the clock.
    void setCatalogDebounceMs(int ms) { _catalogTimer.setInterval(ms); }
    void setClock(std::function<QDateTime()> now) { _now = std::move(now); }
    static constexpr int kCatalogDebounceMs = 5000;
    static constexpr qint64 kCatalogKeepAliveSeconds = 345600;

    // ---- The own contact card and its audience ----
    const ContactCard& contactCard() const { return _contactCard; }
    const ContactAudience& contactAudience() const { return _contactAudience; }
    // The libraries following this one, as last read while publishing or loading them.
    const QList<HubFollow>& followers() const { return _followers; }
    // Reads the stored card and audience; without a stored audience, both parts are on exactly
    // when a card is stored, and that is stored.
    QCoro::Task<> loadContactInfo();
    // Each replaces its part of the card, cleans and stores the card, and publishes it once no
    // change followed for the debounce.
    void setContactEmail(const QString& email);
    void setContactPhone(const QString& phone);
    void setContactNote(const QString& note);
    // Stores the audience and publishes at once, in place of a waiting publication.
    void setContactAudience(const ContactAudience& audience);
    // Seals the card for every active follower the audience includes and withdraws it from the
    // others that had it: the number of follows the hub updated, 0 when unregistered or nothing
    // changed hands, -1 on failure (logged).
    QCoro::Task<int> publishContactCard();
    // Reads the followers from the hub; kept as they were when it cannot be asked.
    QCoro::Task<> loadFollowers();
    bool contactPublishPending() const { return _contactTimer.isActive(); }

    // The library UUIDs of the accepted peers, for the "paired" audience; unset: none.
    using PairedPeerIds = std::function<QCoro::Task<QSet<QString>>()>;
    void setPairedPeerIds(PairedPeerIds source) { _pairedPeerIds = std::move(source); }
    // The UUIDs of a peer list: accepted (a missing status counts so) and real, never the
    // library's own.
    static QSet<QString> pairedPeerIdsOf(const QList<Peer>& peers, const QString& ownNodeId);

    // For the tests: the contact card's debounce.
    void setContactDebounceMs(int ms) { _contactTimer.setInterval(ms); }
    static constexpr int kContactDebounceMs = 3000;

    // ---- Borrow requests through the hub (hub_directory_requests.cpp) ----
    using HubBorrowRequest = corewire::CoreHubBorrowRequest;
    // The loaded requests in loaded order, without those hidden on this device.
    QList<HubBorrowRequest> incomingHubRequests() const;
    QList<HubBorrowRequest> outgoingHubRequests() const;
    QCoro::Task<> loadIncomingHubRequests();
    QCoro::Task<> loadOutgoingHubRequests();
    // Whether an action runs under `key`; a request's answer or withdrawal uses borrowBusyKey.
    bool isBusy(const QString& key) const { return _busy.contains(key); }
    static QString borrowBusyKey(int64_t requestId);
    // `action` "accept" or "reject"; reloads the received list. False on failure, the error
    // kept as the last error text.
    QCoro::Task<bool> resolveHubBorrowRequest(int64_t requestId, QString action);
    // Withdraws a request sent; reloads the sent list. False when the hub refused, the error
    // kept as the last error text and the request left listed: hiding it on this device is
    // the caller's choice (dismissHubRequest), since the lender would still see it.
    QCoro::Task<bool> cancelHubBorrowRequest(int64_t requestId);
    // Hides the request on this device; the hub keeps it.
    void dismissHubRequest(int64_t requestId);
    // The text of the last failed action, cleared when an action starts.
    const std::optional<QString>& lastError() const { return _lastError; }

    // ---- Paired peers and the directory ----
    // Registered, the own card without e-mail, phone and note, and paired peers in its audience.
    bool shouldInviteContactCard() const;
    // When registered and no reconciliation runs: follows the accepted paired peers' directory
    // entries, approves their pending follow requests, publishes the card when the set of paired
    // peers changed, and with `refreshLists` reloads the followers.
    QCoro::Task<> reconcilePairedPeerFollows(bool refreshLists = true);
    bool reconciling() const { return _reconciling; }

signals:
    void changed();
    // A publication ended: what publishContactCard answered.
    void contactCardPublished(int updated);

private:
    QCoro::Task<bool> attempt(corewire::CoreRegisterParams params, QString* refusal);
    QCoro::Task<bool> recoverAfterRefusal(corewire::CoreRegisterParams params);
    // Keeps the registration and copies its credentials into the secure store.
    QCoro::Task<> adopt(corewire::CoreDirectoryConfig config);
    bool isHubCatalogStale() const;
    void recordCatalogPush();
    PreferencesStore& preferences() const;
    QCoro::Task<bool> ensureConfigRead();
    QCoro::Task<> publishContactCardInBackground();
    void storeContactCard(const ContactCard& card);
    const ContactCard& storedContactCard();
    void readContactInfo();

    NetworkBackend& _network;
    AuthService& _auth;
    std::optional<DirectoryConfig> _config;
    std::optional<QString> _credentialError;
    PreferencesStore* _preferences = nullptr;
    // True at construction, so the first opportunity pushes.
    bool _catalogDirty = true;
    // The registration is read from the core once when nothing loaded it before a push.
    bool _configRead = false;
    std::optional<QDateTime> _lastCatalogPush;
    QTimer _catalogTimer;
    std::function<QDateTime()> _now;
    ContactCard _contactCard;
    bool _contactLoaded = false;
    ContactAudience _contactAudience;
    QList<HubFollow> _followers;
    QTimer _contactTimer;
    PairedPeerIds _pairedPeerIds;

    QList<HubBorrowRequest> visible(const QList<HubBorrowRequest>& requests) const;
    QList<HubBorrowRequest> _incoming;
    QList<HubBorrowRequest> _outgoing;
    QSet<int64_t> _hidden;
    QSet<QString> _busy;
    std::optional<QString> _lastError;
    bool _reconciling = false;
    // The paired peers of the last reconciliation; unset before the first.
    std::optional<QSet<QString>> _reconciledPeers;
};
