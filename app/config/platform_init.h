#pragma once

// Platform initialisation: loads the core library, settles where its database lives (a one-time
// move from the documents folder to the application-data folder), sets the covers folder and
// initialises the core. Its result decides the mode of the whole run.

#include <functional>

#include <QString>
#include <qcoro/qcorotask.h>

class PreferencesStore;

namespace platform_init {

inline constexpr const char* kDatabaseFileName = "shelvio.db";
inline constexpr const char* kMigrationDoneKey = "db_migration_completed_v1";
// Companions of the database file, in the order they are copied and deleted.
inline constexpr const char* kCompanionSuffixes[] = {"-wal", "-shm", "-journal"};
// Appended to an old database that is set aside instead of overwriting a newer one.
inline constexpr const char* kSetAsideSuffix = ".pre-migration";

struct Paths {
    QString documentsDir;   // the old home of the database
    QString appSupportDir;  // the new one, and the parent of "covers"

    static Paths standard();
    QString oldDatabasePath() const;
    QString newDatabasePath() const;
};

struct Options {
    Paths paths = Paths::standard();
    // Loads and checks the core library; CoreLib's init when unset.
    std::function<QCoro::Task<>()> loadCore;
    // The process-wide store when unset.
    PreferencesStore* preferences = nullptr;
};

// True when the core is loaded and initialised: what Backends::create builds the run's backends
// on. Never fails: every error is logged ("FFI Initialization Error: …") and gives false; steps
// already done stay done. No default argument: GCC 12 destroys an aggregate default of an
// awaited call twice.
QCoro::Task<bool> initializePlatform(Options options);

// The database path to use, settling the location on the way.
QString _resolveDatabasePath(const Paths& paths, PreferencesStore& preferences);
// Copies the database and its companions; true when the main file was copied and verified and
// no companion that holds committed data failed. A failure leaves nothing at the new path.
bool _migrateDatabase(const QString& oldPath, const QString& newPath);
void _deleteOldFiles(const QString& oldPath);

// The database under the application-data folder.
QString defaultDatabasePath();
// Loads the core and opens the database at `dbPath`, without the location rules above.
QCoro::Task<bool> initCore(QString dbPath);

}  // namespace platform_init
