/*
 * Starts the core at launch and decides which database file it opens. initializePlatform loads the
 * core, has _resolveDatabasePath move a database from the documents folder to the application data
 * folder if needed, then opens the resulting path. A stored flag records that the move is settled,
 * so later starts skip the file checks. The old files are deleted only after a complete copy, and
 * a failed copy leaves them in use. initCore is the shorter way, which opens a given path without
 * any move.
 */
#include "platform_init.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "services/core_session.h"
#include "platform/preferences_store.h"
#include "services/api_service.h"
#include "utils/local_cover_resolver.h"
#include "utils/errors.h"
#include "utils/log_line.h"

namespace platform_init {

namespace {

bool isFile(const QString& path) { return QFileInfo(path).isFile(); }

// QFile::copy refuses to overwrite, so a leftover at the target makes the copy fail.
bool copyFile(const QString& from, const QString& to, QString* error) {
    // A QFile object rather than the static copy, because errorString is needed after a failure.
    QFile source(from);
    if (source.copy(to)) return true;
    *error = source.errorString();
    return false;
}

// The plain suffix is used while it is free. If an earlier database already has that name, the
// current time in milliseconds is appended, so the earlier one is kept.
QString freeSetAsidePath(const QString& oldPath) {
    QString candidate = oldPath + QLatin1String(kSetAsideSuffix);
    if (!QFileInfo::exists(candidate)) return candidate;
    return candidate + QLatin1Char('-') + QString::number(QDateTime::currentMSecsSinceEpoch());
}

// Both places hold a database: the one at the new place is the one in use, so the old one is
// renamed aside with its companions rather than copied over it.
void setOldDatabaseAside(const QString& oldPath) {
    const QString aside = freeSetAsidePath(oldPath);
    // The main file goes first: if it cannot be renamed, its companions stay beside it and the old
    // set remains whole.
    if (!QFile::rename(oldPath, aside)) {
        logLine(QStringLiteral("DB Migration: Could not set the old database aside, leaving it at ") + oldPath);
        return;
    }
    // Companions are found by the database's own name plus a suffix, so they must take the new
    // base name to stay attached to it.
    for (const char* suffix : kCompanionSuffixes) {
        const QString companion = oldPath + QLatin1String(suffix);
        if (QFileInfo::exists(companion)) QFile::rename(companion, aside + QLatin1String(suffix));
    }
    logLine(QStringLiteral("DB Migration: Databases at both paths, keeping the new one; old one set aside as ") + aside);
}

// Undoes a partial copy. Removing a file that does not exist merely returns false, so no check is
// needed.
void removeCopies(const QString& newPath) {
    QFile::remove(newPath);
    for (const char* suffix : kCompanionSuffixes) QFile::remove(newPath + QLatin1String(suffix));
}

}  // namespace

Paths Paths::standard() {
    return {QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)};
}

QString Paths::oldDatabasePath() const { return documentsDir + QLatin1Char('/') + QLatin1String(kDatabaseFileName); }
QString Paths::newDatabasePath() const { return appSupportDir + QLatin1Char('/') + QLatin1String(kDatabaseFileName); }

// Returns the path to open. Every outcome except a failed copy sets the done flag, after which the
// new path is returned without looking at the disk.
QString _resolveDatabasePath(const Paths& paths, PreferencesStore& preferences) {
    const QString newPath = paths.newDatabasePath();
    if (preferences.getBool(QLatin1String(kMigrationDoneKey)).value_or(false)) return newPath;

    const QString oldPath = paths.oldDatabasePath();
    logLine(QStringLiteral("DB Migration: Old path: ") + oldPath);
    logLine(QStringLiteral("DB Migration: New path: ") + newPath);
    // This must come before the test for two databases: with one shared path both checks would
    // find the same file, and the database in use would be renamed aside.
    if (QFileInfo(oldPath).absoluteFilePath() == QFileInfo(newPath).absoluteFilePath()) {
        logLine(QStringLiteral("DB Migration: Paths are identical, no migration needed"));
    } else if (isFile(oldPath) && isFile(newPath)) {
        setOldDatabaseAside(oldPath);
    } else if (isFile(oldPath)) {
        logLine(QStringLiteral("DB Migration: Migrating from old to new path..."));
        if (!_migrateDatabase(oldPath, newPath)) {
            logLine(QStringLiteral("DB Migration: Migration failed, falling back to old path"));
            // Returns before the flag is set, so the old database stays in use and the next start
            // tries the copy again.
            return oldPath;
        }
        logLine(QStringLiteral("DB Migration: Migration successful"));
        _deleteOldFiles(oldPath);
    } else if (isFile(newPath)) {
        logLine(QStringLiteral("DB Migration: No old DB, using existing DB at new path"));
    } else {
        logLine(QStringLiteral("DB Migration: Fresh install, using new path"));
    }
    preferences.setBool(QLatin1String(kMigrationDoneKey), true);
    return newPath;
}

// Copies the database and its companions, only reading the old files. On failure no main file is
// left at the new path; otherwise the next start would find two databases and set the complete old
// one aside.
bool _migrateDatabase(const QString& oldPath, const QString& newPath) {
    const QString folder = QFileInfo(newPath).absolutePath();
    if (!QDir().mkpath(folder)) {
        logLine(QStringLiteral("DB Migration: Copy failed: cannot create the folder ") + folder);
        QFile::remove(newPath);
        return false;
    }
    // No database sits at the new path here, so companions left there belong to nothing; one
    // left in place would be replayed into the copied database.
    for (const char* suffix : kCompanionSuffixes) QFile::remove(newPath + QLatin1String(suffix));

    QString error;
    if (!copyFile(oldPath, newPath, &error)) {
        logLine(QStringLiteral("DB Migration: Copy failed: ") + error);
        QFile::remove(newPath);
        return false;
    }
    // Compares sizes only, not contents: a copy of 4,096 bytes from a file of 8,192 is rejected.
    if (!isFile(newPath) || QFileInfo(newPath).size() != QFileInfo(oldPath).size()) {
        logLine(QStringLiteral("DB Migration: Verification failed — size mismatch"));
        QFile::remove(newPath);
        return false;
    }
    for (const char* suffix : kCompanionSuffixes) {
        const QString from = oldPath + QLatin1String(suffix);
        // A companion that does not exist is normal and does not fail the move.
        if (!QFileInfo::exists(from)) continue;
        if (copyFile(from, newPath + QLatin1String(suffix), &error)) {
            logLine(QStringLiteral("DB Migration: Copied companion ") + QLatin1String(suffix));
            continue;
        }
        logLine(QStringLiteral("DB Migration: Failed to copy companion ") + QLatin1String(suffix) + QStringLiteral(": ") +
            error);
        // The write-ahead log and the rollback journal may hold committed pages that the main
        // file lacks: without them the copy is incomplete, and deleting the old files would lose
        // data. The shared-memory index is rebuilt by the database and can be left behind.
        if (QLatin1String(suffix) != QLatin1String("-shm")) {
            removeCopies(newPath);
            return false;
        }
    }
    return true;
}

// Called once the copy has succeeded. A file that cannot be deleted is only logged: the flag is
// set afterwards, so a leftover is not taken for a database to move at the next start.
void _deleteOldFiles(const QString& oldPath) {
    QStringList files{oldPath};
    for (const char* suffix : kCompanionSuffixes) files << oldPath + QLatin1String(suffix);
    for (const QString& file : files) {
        if (!QFileInfo::exists(file)) continue;
        QFile f(file);
        if (f.remove()) {
            logLine(QStringLiteral("DB Migration: Deleted old file ") + file);
        } else {
            logLine(QStringLiteral("DB Migration: Failed to delete ") + file + QStringLiteral(": ") + f.errorString());
        }
    }
}

// Runs the startup steps in order and turns an exception from any of them into a logged false. The
// path must be settled before initBackend, since files are moved only while the core has not
// opened them.
QCoro::Task<bool> initializePlatform(Options options) {
    try {
        logLine(QStringLiteral("FFI: Starting CoreLib.init()..."));
        if (options.loadCore) {
            co_await options.loadCore();
        } else {
            co_await core_session::loadCore();
        }
        logLine(QStringLiteral("FFI: CoreLib.init() succeeded"));
        // Without a store in the options, the shared one holds the flag.
        PreferencesStore& preferences = options.preferences ? *options.preferences : PreferencesStore::instance();
        const QString dbPath = _resolveDatabasePath(options.paths, preferences);
        // Covers always live under the application data folder, even when a failed move leaves the
        // database at its old path.
        LocalCoverResolver::setCoversDir(QDir(options.paths.appSupportDir).filePath(QStringLiteral("covers")));
        logLine(QStringLiteral("FFI: Calling initBackend..."));
        const QString status = co_await core_session::initBackend(dbPath);
        logLine(QStringLiteral("FFI Backend initialized: ") + status);
        // Runs after the backend is up; a throw here also makes the answer false.
        co_await core_session::setHubUrlFfi(ApiService::hubUrl());
        logLine(QStringLiteral("FFI: useFfi set to TRUE"));
        co_return true;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("FFI Initialization Error: ") + errorText(std::current_exception());
    }
    co_return false;
}

// Creates the folder if needed, but neither checks for an old database nor moves one.
QString defaultDatabasePath() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return QDir(dir).filePath(QLatin1String(kDatabaseFileName));
}

// Takes the path by value, because the coroutine still needs it after suspending in loadCore, when
// a caller's temporary could be gone.
QCoro::Task<bool> initCore(QString dbPath) {
    try {
        co_await core_session::loadCore();
        const QString status = co_await core_session::initBackend(dbPath);
        qInfo().noquote() << "FFI Backend initialized: " + status;
        co_return true;
    } catch (...) {
        qWarning().noquote() << "FFI Initialization Error: " + errorText(std::current_exception());
        co_return false;
    }
}

}  // namespace platform_init
