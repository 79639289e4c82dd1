#pragma once

// What start-up, the application root and the lifecycle call in subsystems that are not built
// yet: each is a slot filled with a neutral step (nothing happens, nothing is reported) until the
// subsystem's own code replaces it in `standard()`.

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "models/peer.h"
#include "state/backup_scheduler.h"

class AuthService;
class Backends;
class PreferencesStore;

struct StartupSubsystems {
    // The peer cover cache's cap in megabytes.
    std::function<QCoro::Task<>(int megabytes)> configurePeerCoverCache;
    // Deletes orphaned cover files; the bytes freed.
    std::function<QCoro::Task<qint64>()> sweepOrphanCoverFiles;
    // Announces the library on the local network; false when that failed (logged by the callee).
    std::function<QCoro::Task<bool>(QString name, int port, std::optional<QString> libraryUuid,
                                    std::optional<QString> ed25519PublicKey, std::optional<QString> x25519PublicKey)>
        startAnnouncing;
    std::function<QCoro::Task<bool>()> startDiscovery;
    // Over the run's backends, which it may keep.
    std::function<std::unique_ptr<BackupScheduler>(PreferencesStore& preferences, std::shared_ptr<Backends> backends)>
        makeBackupScheduler;

    // The root's background work.
    std::function<QCoro::Task<>()> cleanupStalePeerBooksCache;
    // The number of covers filled.
    std::function<QCoro::Task<int>()> enrichMissingCovers;
    std::function<void()> startAvatarSync;

    // After the first frame and on resume; unset: the directory provider of the application root.
    std::function<QCoro::Task<>()> hubInitAndSyncCatalog;
    std::function<QCoro::Task<>()> hubSyncCatalogIfDirty;
    // Shows the identity-recovery prompt for the library's UUID over the application's window;
    // `peers` lists the known libraries, those to pair again after a new identity.
    std::function<void(QString libraryUuid, std::function<QCoro::Task<QList<Peer>>()> peers)> showIdentityRecovery;
    // The known libraries; unset: the network backend of the application root.
    std::function<QCoro::Task<QList<Peer>>()> identityRepairPeers;
    // Reading languages, then reader languages.
    std::function<QCoro::Task<>(QStringList readingLanguages, QStringList readerLanguages)> warmUpRecommendations;

    // Every slot filled: the real step where it exists, the neutral one elsewhere.
    static StartupSubsystems standard();
};
