/*
 * Writes automatic backup archives when the library has changed since the last one. Start-up, a
 * periodic timer and the application becoming active all lead to runIfDue, which lets one run
 * through at a time and queues the others. A run probes the library's change watermark, fetches
 * the unlock secret, writes the archive, records it and then rotates old archives. The preferences
 * carry the state between runs: the switch, the unlock mode, the last watermark and time, and the
 * count of failures.
 */
#include "state/backup_scheduler_service.h"

#include <coroutine>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include "backends/backends.h"
#include "backends/backup_backend.h"
#include "platform/preferences_store.h"
#include "services/auth_service.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/log_line.h"

namespace {

QString schedulerKey(const char* key) { return QString::fromLatin1(key); }

// The local time without a zone, as the snooze and the identity export are stored.
QString localIsoWithoutZone(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// Tries the format with milliseconds, then the one without; a missing or unreadable text gives
// nothing. Text without a zone is read as local time and text ending in Z as UTC, so both stored
// forms come back as the right instant.
std::optional<QDateTime> parsedPreferenceTime(const PreferencesStore& prefs, const char* key) {
    const std::optional<QString> text = prefs.getString(schedulerKey(key));
    if (!text) return std::nullopt;
    QDateTime parsed = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!parsed.isValid()) parsed = QDateTime::fromString(*text, Qt::ISODate);
    if (!parsed.isValid()) return std::nullopt;
    return parsed;
}

// Compares instants, so the zones of the two times don't matter. The limit is inclusive: for 60
// seconds, 60000 ms apart is true and 59999 ms is not. A time in the future gives a negative
// difference and is false.
bool atLeastAgo(const QDateTime& then, const QDateTime& now, qint64 seconds) {
    return now.toMSecsSinceEpoch() - then.toMSecsSinceEpoch() >= seconds * 1000;
}

QString failureLine(const char* what, const std::exception_ptr& error) {
    return QLatin1String(what) + errorText(error) + QLatin1Char('\n') + zone::currentStackTrace();
}

// The reader keeps a reference to the preferences, so it must not outlive them. The city id is
// tried as an integer first, so that it is exported as a number; other keys are read as text.
PreferenceReader readerOver(const PreferencesStore& prefs) {
    return [&prefs](const QString& key) -> std::optional<QJsonValue> {
        if (!prefs.containsKey(key)) return std::nullopt;
        if (key == QLatin1String("hub_local_location_city_id")) {
            if (const std::optional<int> id = prefs.getInt(key)) return QJsonValue(*id);
        }
        const std::optional<QString> text = prefs.getString(key);
        if (!text) return std::nullopt;
        return QJsonValue(*text);
    };
}

}  // namespace

// Awaited by a run that finds another one active. It parks the coroutine's resumption at the end
// of the waiting queue, and passTurn takes it from the front, so runs go in order of arrival.
struct BackupRunTurn {
    BackupSchedulerService* service;
    bool await_ready() const noexcept { return !service->_running; }
    void await_suspend(std::coroutine_handle<> waiting) {
        service->_waiting.push_back([waiting] { waiting.resume(); });
    }
    void await_resume() const noexcept {}
};

namespace {

// Drops the outcome, which has already gone out by signal, and lets an exception through to the
// spawner. Taking the task by value keeps it alive until it ends.
QCoro::Task<> settleBackupRun(QCoro::Task<BackupRunOutcome> run) { co_await std::move(run); }

}  // namespace

BackupSchedulerService::BackupSchedulerService(std::unique_ptr<AuthService> auth, PreferencesStore& preferences,
                                               Dependencies deps, QObject* parent)
    : QObject(parent), _auth(std::move(auth)), _prefs(preferences), _deps(std::move(deps)) {}

BackupSchedulerService::~BackupSchedulerService() { dispose(); }

std::unique_ptr<BackupSchedulerService> BackupSchedulerService::production(std::unique_ptr<AuthService> auth,
                                                                           PreferencesStore& preferences,
                                                                           std::shared_ptr<Backends> backends) {
    // Start-up initialises the service only where the library lives in this process.
    BackupBackend* backup = &backends->backup();
    // Shares ownership of the whole set of backends while pointing at its backup member, so the
    // set lives as long as the scheduler's functions use it. The member's address has to be taken
    // before the move empties the pointer.
    std::shared_ptr<BackupBackend> backend(std::move(backends), backup);
    return std::make_unique<BackupSchedulerService>(std::move(auth), preferences, nativeDependencies(std::move(backend)));
}

// The probe and the writer each hold a share of the backend. The clock is not set here, so unless
// Dependencies brings one, now() uses the system's time in UTC.
BackupSchedulerService::Dependencies BackupSchedulerService::nativeDependencies(std::shared_ptr<BackupBackend> backend) {
    Dependencies deps;
    deps.watermarkProbe = [backend]() { return backend->latestUserDataChangeAt(); };
    deps.archiveWriter = [backend](BackupRunRequest& request) -> QCoro::Task<BackupRunResult> {
        const QString covers =
            QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("covers"));
        // Automatic archives never carry the identity keys.
        co_await backend->writeBackup(request.archivePath, request.secretBytes, request.unlockMode, request.libraryUuid,
                                      false, request.prefsJson, covers);
        co_return BackupRunResult{};
    };
    deps.backupsFolder = []() -> QCoro::Task<QString> {
        co_return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            .filePath(QStringLiteral("backups"));
    };
    return deps;
}

QDateTime BackupSchedulerService::now() const {
    return _deps.clock ? _deps.clock() : QDateTime::currentDateTimeUtc();
}

bool BackupSchedulerService::isEnabled() const { return _prefs.getBool(schedulerKey(kEnabledKey)).value_or(false); }

QString BackupSchedulerService::unlockMode() const {
    return _prefs.getString(schedulerKey(kUnlockModeKey)).value_or(QString::fromLatin1(kRecoveryCodeMode));
}

std::optional<QDateTime> BackupSchedulerService::lastBackupTimestamp() const {
    return parsedPreferenceTime(_prefs, kLastTsKey);
}

// No recorded backup, or an unreadable time, counts as overdue.
bool BackupSchedulerService::isOverdue() const {
    const std::optional<QDateTime> last = lastBackupTimestamp();
    return !last || atLeastAgo(*last, now(), kPeriod.count());
}

QCoro::Task<> BackupSchedulerService::initialize() {
    if (_initialized) co_return;
    // Set before the first await, so a second call returns at once even while the first one's
    // backup is still running.
    _initialized = true;
    if (!_observerAttached) {
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            // Attached before the switch is looked at: if backups are turned on later in the run,
            // becoming active again already triggers them.
            _observer = connect(app, &QGuiApplication::applicationStateChanged, this,
                                &BackupSchedulerService::didChangeAppLifecycleState);
            _observerAttached = true;
        } else {
            logLine(QStringLiteral("BackupScheduler observer attach skipped: no GUI application"));
        }
    }
    if (!isEnabled()) co_return;
    // Started before the overdue run, so the periodic check goes on whatever becomes of that run.
    startTimer();
    if (isOverdue()) co_await runIfDue();
}

void BackupSchedulerService::startTimer() {
    // Replaces a timer already there, so ticks don't double.
    stopTimer();
    _timer = std::make_unique<QTimer>();
    _timer->setInterval(_deps.timerPeriod);
    // The run rule skips an unchanged library, so a tick does not look at the archive's age.
    connect(_timer.get(), &QTimer::timeout, this, [this] { spawnRun(runIfDue()); });
    _timer->start();
}

void BackupSchedulerService::stopTimer() {
    if (_timer) _timer->stop();
    _timer.reset();
}

void BackupSchedulerService::spawnRun(QCoro::Task<BackupRunOutcome> run) {
    // What escapes a run nobody awaits is logged there, never thrown into the event loop.
    zone::spawn(settleBackupRun(std::move(run)));
}

void BackupSchedulerService::didChangeAppLifecycleState(Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive) return;
    // Unlike a timer tick, this asks for the age first, so moving back and forth between
    // applications does not probe the library each time.
    if (!_initialized || !isEnabled() || !isOverdue()) return;
    spawnRun(runIfDue());
}

// May run more than once: the destructor calls it again after an explicit call, and both steps
// then find nothing left to do.
void BackupSchedulerService::dispose() {
    stopTimer();
    if (_observerAttached) {
        disconnect(_observer);
        _observerAttached = false;
    }
}

QCoro::Task<> BackupSchedulerService::setEnabled(bool enabled) {
    _prefs.setBool(schedulerKey(kEnabledKey), enabled);
    if (!enabled) {
        stopTimer();
    } else if (_initialized && !_timer) {
        startTimer();
    }
    emit changed();
    co_return;
}

QCoro::Task<> BackupSchedulerService::setUnlockMode(QString mode) {
    // An unknown mode is refused before anything is stored; the error reaches whoever awaits the
    // task.
    if (mode != QLatin1String(kRecoveryCodeMode) && mode != QLatin1String(kPassphraseMode)) {
        throw ArgumentError("Unknown unlock mode: " + mode.toStdString());
    }
    _prefs.setString(schedulerKey(kUnlockModeKey), mode);
    emit changed();
    co_return;
}

QCoro::Task<> BackupSchedulerService::markArchivesCleared() {
    // Without the time the scheduler is overdue again, and without the watermark the next run
    // writes an archive even if the library has not changed.
    _prefs.remove(schedulerKey(kLastTsKey));
    _prefs.remove(schedulerKey(kLastWatermarkKey));
    _prefs.remove(schedulerKey(kFailuresKey));
    emit changed();
    co_return;
}

// True when backups are on, the last one is at least 7 periods old, and neither a snooze nor an
// export with identity falls within the last 30 periods. With a backup 8 periods ago and a snooze
// 31 ago, an export 10 periods ago gives false and one 30 ago gives true. A missing snooze or
// export does not hold the nudge back; a missing backup does.
bool BackupSchedulerService::shouldShowCloneExportNudge() const {
    if (!isEnabled()) return false;
    const QDateTime current = now();
    const std::optional<QDateTime> last = lastBackupTimestamp();
    if (!last || !atLeastAgo(*last, current, 7 * kPeriod.count())) return false;
    const std::optional<QDateTime> snoozed = parsedPreferenceTime(_prefs, kNudgeSnoozedKey);
    if (snoozed && !atLeastAgo(*snoozed, current, 30 * kPeriod.count())) return false;
    const std::optional<QDateTime> exported = parsedPreferenceTime(_prefs, kFullExportWithIdentityKey);
    return !exported || atLeastAgo(*exported, current, 30 * kPeriod.count());
}

QCoro::Task<> BackupSchedulerService::snoozeCloneExportNudge() {
    _prefs.setString(schedulerKey(kNudgeSnoozedKey), localIsoWithoutZone(now()));
    emit changed();
    co_return;
}

void BackupSchedulerService::addFailure() {
    const QString key = schedulerKey(kFailuresKey);
    // A missing count starts from 0, so the first failure stores 1. A written archive sets it back
    // to 0.
    _prefs.setInt(key, _prefs.getInt(key).value_or(0) + 1);
}

QCoro::Task<BackupRunOutcome> BackupSchedulerService::runIfDue(bool force) {
    // Two runs at once would write the same minute's archive together and rotate under each
    // other: a later trigger waits its turn, then applies the rule itself.
    if (_running) {
        BackupRunTurn turn{this};
        co_await turn;
    }
    // A run that waited finds this already true, since passTurn keeps the turn taken during the
    // handover.
    _running = true;
    BackupRunOutcome outcome = BackupRunOutcome::failed;
    std::exception_ptr escaped;
    try {
        outcome = co_await runOnce(force);
    } catch (...) {
        // Kept and thrown again only after passTurn: leaving here directly would keep the turn
        // taken, and later runs would wait forever.
        escaped = std::current_exception();
    }
    if (!escaped) {
        // Sent before the turn is passed on, so listeners hear this outcome before the next run
        // starts. A run that ends by an exception sends neither signal.
        emit outcomeReady(outcome);
        emit changed();
    }
    passTurn();
    if (escaped) std::rethrow_exception(escaped);
    co_return outcome;
}

void BackupSchedulerService::passTurn() {
    // With A running and B and C waiting, A's end takes out B and leaves the flag set, B's end
    // does the same for C, and C's end finds the queue empty and clears it.
    if (_waiting.empty()) {
        _running = false;
        return;
    }
    // The next run starts from the event loop, not inside this one's frame; the turn stays taken
    // meanwhile, so nothing slips in between.
    std::function<void()> next = std::move(_waiting.front());
    _waiting.pop_front();
    QMetaObject::invokeMethod(this, std::move(next), Qt::QueuedConnection);
}

QCoro::Task<std::optional<QString>> BackupSchedulerService::readSecret(QString mode) {
    // Without a usable secure store there is no secret: the run says so, and nothing falls back
    // to a file in the clear.
    try {
        // Awaited inside the try, so a failing read ends in the log line below and an empty
        // result.
        if (mode == QLatin1String(kPassphraseMode)) co_return co_await _auth->getAutoBackupPassphrase();
        co_return co_await _auth->getHubRecoveryCode();
    } catch (...) {
        logLine(QStringLiteral("BackupScheduler secret unavailable: ") + errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

// Goes from the cheap checks to the costly work, so an unchanged library ends the run before the
// secret is read or a folder made. Forcing skips the switch and the comparison of watermarks, but
// not the need for a watermark and a secret.
QCoro::Task<BackupRunOutcome> BackupSchedulerService::runOnce(bool force) {
    if (!force && !isEnabled()) co_return BackupRunOutcome::disabled;

    std::optional<QString> watermark;
    try {
        watermark = co_await _deps.watermarkProbe();
    } catch (...) {
        logLine(failureLine("BackupScheduler watermark probe failed: ", std::current_exception()));
        addFailure();
        co_return BackupRunOutcome::failed;
    }
    // No watermark means there is nothing to back up, even when forced.
    if (!watermark) co_return BackupRunOutcome::skippedUnchanged;
    // With no stored watermark the comparison is false, so a first run goes on to write.
    if (!force && _prefs.getString(schedulerKey(kLastWatermarkKey)) == *watermark) {
        co_return BackupRunOutcome::skippedUnchanged;
    }

    const QString mode = unlockMode();
    std::optional<QString> secret = co_await readSecret(mode);
    // An empty secret is treated like a missing one: no archive is written, and the run counts as
    // a failure.
    if (!secret || secret->isEmpty()) {
        addFailure();
        co_return BackupRunOutcome::noSecret;
    }

    BackupRunRequest request;
    // From here the run works with these bytes; both ways out below overwrite them, the catch
    // before it throws again and the line after the write.
    request.secretBytes = secret->toUtf8();
    secret->fill(QChar(0));
    secret.reset();
    std::exception_ptr failure;
    QString folder;
    QDateTime at;
    try {
        folder = co_await _deps.backupsFolder();
        if (!QDir().mkpath(folder)) throw std::runtime_error("cannot create the folder " + folder.toStdString());
        // Taken once, before the write: the archive's name and the recorded time come from the
        // same instant.
        at = now().toUTC();
        request.archivePath = QDir(folder).filePath(backup_archive_names::autoArchiveName(at));
        request.libraryUuid = co_await _auth->getOrCreateLibraryUuid();
        request.prefsJson = exportWhitelistedPrefs(readerOver(_prefs));
        request.unlockMode = mode;
    } catch (...) {
        // Not the run's own failure: it reaches the caller, unrecorded.
        request.secretBytes.fill('\0');
        throw;
    }

    try {
        co_await _deps.archiveWriter(request);
        // Recorded only once the archive is written, so a failed write is tried again at the next
        // trigger. The watermark was read before the write, so a change made meanwhile differs
        // from it and leads to another archive.
        _prefs.setString(schedulerKey(kLastWatermarkKey), *watermark);
        _prefs.setString(schedulerKey(kLastTsKey), at.toString(Qt::ISODateWithMs));
        _prefs.setInt(schedulerKey(kFailuresKey), 0);
        // Comes last, so old archives are deleted only when the new one has been written.
        applyRotation(folder);
    } catch (...) {
        // Held instead of handled here, so that the secret's bytes are overwritten in one place
        // whether the write succeeded or not.
        failure = std::current_exception();
    }
    request.secretBytes.fill('\0');
    if (failure) {
        logLine(failureLine("BackupScheduler run failed: ", failure));
        addFailure();
        co_return BackupRunOutcome::failed;
    }
    co_return BackupRunOutcome::ok;
}

// Considers files whose name carries an automatic archive's stamp; others in the folder, and
// symbolic links, are left alone. The age comes from the name, not from the file's own dates, so
// copying an archive does not make it look newer.
void BackupSchedulerService::applyRotation(const QString& folder) {
    const QDir dir(folder);
    if (!dir.exists()) return;
    QList<RotationFile> files;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const std::optional<QDateTime> stamp = backup_archive_names::autoArchiveStamp(entry.fileName());
        if (stamp) files.append({entry.fileName(), *stamp});
    }
    const BackupRotationDecision decision = BackupRotationPolicy::decide(files, now());
    for (const RotationFile& f : decision.toDelete) {
        QFile file(dir.filePath(f.name));
        // A file that can't be deleted is logged and the loop goes on; the run still counts as
        // successful.
        if (!file.remove()) {
            logLine(QStringLiteral("BackupScheduler rotation: cannot delete ") + f.name + QStringLiteral(": ") +
                    file.errorString());
        }
    }
}
