#pragma once

// The automatic backups: a rolling set of encrypted archives of the library in the documents
// folder's "backups". Decides when an archive is due (a 24-hour timer while enabled, and a return
// to the foreground once the newest archive is a day old), skips a library the core reports
// unchanged, fetches the secret from the secure store, has the core write the archive, records
// the run in the preferences and prunes the folder with BackupRotationPolicy. Native mode only:
// in HTTP mode the service exists but is never initialised.
//
// One run at a time: the timer, a resume, run-now and the activation's first archive queue
// behind a run in progress, each then applying the run rule itself (so a second unforced trigger
// finds the library unchanged). The core writes "<name>.part" and renames it when complete;
// rotation only ever sees whole names.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include "state/backup_scheduler.h"
#include "utils/backup_prefs_whitelist.h"
#include "utils/backup_rotation_policy.h"

class AuthService;
class BackupBackend;
class Backends;
class PreferencesStore;
class QTimer;

enum class BackupRunOutcome { ok, skippedUnchanged, disabled, noSecret, failed };

// What the writer is given for one archive. `secretBytes` is the run's own buffer: the writer may
// zero it, the run zeroes it again when it ends, whatever happened.
struct BackupRunRequest {
    QString archivePath;
    QByteArray secretBytes;
    QString libraryUuid;
    QString prefsJson;
    QString unlockMode;
};

struct BackupRunResult {};

class BackupSchedulerService final : public QObject, public BackupScheduler {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackupSchedulerService)

public:
    static constexpr const char* kEnabledKey = "auto_backup_enabled";
    static constexpr const char* kUnlockModeKey = "auto_backup_unlock_mode";
    static constexpr const char* kLastTsKey = "auto_backup_last_ts";
    static constexpr const char* kLastWatermarkKey = "auto_backup_last_watermark";
    static constexpr const char* kFailuresKey = "auto_backup_consecutive_failures";
    static constexpr const char* kNudgeSnoozedKey = "auto_backup_clone_nudge_snoozed_at";
    static constexpr const char* kFullExportWithIdentityKey = "last_full_export_with_identity_at";
    static constexpr const char* kRecoveryCodeMode = "recovery_code";
    static constexpr const char* kPassphraseMode = "passphrase";
    static constexpr std::chrono::seconds kPeriod{86'400};

    struct Dependencies {
        // The current time; the system's when empty.
        std::function<QDateTime()> clock;
        // The core's watermark of the latest change of user data; none before any.
        std::function<QCoro::Task<std::optional<QString>>()> watermarkProbe;
        std::function<QCoro::Task<BackupRunResult>(BackupRunRequest&)> archiveWriter;
        // The folder of the automatic archives (need not exist yet).
        std::function<QCoro::Task<QString>()> backupsFolder;
        // The timer's period; a day but in tests.
        std::chrono::milliseconds timerPeriod = kPeriod;
    };

    BackupSchedulerService(std::unique_ptr<AuthService> auth, PreferencesStore& preferences, Dependencies deps,
                           QObject* parent = nullptr);
    ~BackupSchedulerService() override;

    // The core behind `backend` probes and writes (covers from the data folder); the archives go
    // to the documents folder.
    static Dependencies nativeDependencies(std::shared_ptr<BackupBackend> backend);
    // Over the run's backup backend; the service keeps its set alive.
    static std::unique_ptr<BackupSchedulerService> production(std::unique_ptr<AuthService> auth,
                                                              PreferencesStore& preferences,
                                                              std::shared_ptr<Backends> backends);

    QCoro::Task<> initialize() override;
    // Announces the outcome (outcomeReady, then changed) before returning it. Folder, UUID and
    // snapshot failures are thrown, without an outcome.
    QCoro::Task<BackupRunOutcome> runIfDue(bool force = false);
    QCoro::Task<BackupRunOutcome> forceRun() { return runIfDue(true); }

    bool isEnabled() const;
    QString unlockMode() const;
    std::optional<QDateTime> lastBackupTimestamp() const;
    bool isInitialized() const { return _initialized; }
    bool hasTimer() const { return _timer != nullptr; }
    bool isRunning() const { return _running; }

    QCoro::Task<> setEnabled(bool enabled);
    // "recovery_code" or "passphrase"; anything else throws ArgumentError and stores nothing.
    QCoro::Task<> setUnlockMode(QString mode);
    // After every automatic archive was deleted: the next run writes one even if nothing changed.
    QCoro::Task<> markArchivesCleared();
    bool shouldShowCloneExportNudge() const;
    QCoro::Task<> snoozeCloneExportNudge();

    void didChangeAppLifecycleState(Qt::ApplicationState state);
    void dispose();

signals:
    void changed();
    void outcomeReady(BackupRunOutcome outcome);

private:
    // Suspends a run until the one in progress hands it the turn.
    friend struct BackupRunTurn;
    void passTurn();

    QDateTime now() const;
    bool isOverdue() const;
    void startTimer();
    void stopTimer();
    void addFailure();
    QCoro::Task<BackupRunOutcome> runOnce(bool force);
    QCoro::Task<std::optional<QString>> readSecret(QString mode);
    void applyRotation(const QString& folder);
    static void spawnRun(QCoro::Task<BackupRunOutcome> run);

    std::unique_ptr<AuthService> _auth;
    PreferencesStore& _prefs;
    Dependencies _deps;
    std::unique_ptr<QTimer> _timer;
    bool _initialized = false;
    bool _observerAttached = false;
    bool _running = false;
    // The runs waiting for their turn, first come first: each resumes its run.
    std::deque<std::function<void()>> _waiting;
    QMetaObject::Connection _observer;
};
