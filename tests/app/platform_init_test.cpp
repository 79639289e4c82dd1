// Platform initialisation: the one-time move of the database and the mode decision.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "config/platform_init.h"
#include "platform/preferences_store.h"
#include "support/async_test.h"
#include "support/log_capture.h"

namespace {

using platform_init::Paths;

// Runs the database move and the platform start against folders and an ini preferences file inside
// a temporary directory. Each move case lays out files, calls _resolveDatabasePath once, then
// compares the chosen path, the settled flag, the files left on both sides and the log. Two
// further tests cover identical paths and a core that fails to load. The writing helper creates
// missing folders first; its ASSERT_TRUE ends only the helper, not the test that called it.
void writeFileMakingFolders(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened reads as empty, so comparing with non-empty text also fails when
// the file is missing.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

enum class Place { Old, New, Both, Neither };

// One row describes the files and flag before the call and everything expected after it. Suffixes
// are appended to the full database path, so "-wal" names the file beside the database.
struct MoveCase {
    const char* name;
    Place databases;
    QStringList oldCompanions;   // suffixes present beside the old database
    const char* blockedCompanion;  // a directory in the way of this companion's copy, or null
    bool settledBefore;
    // Expectations.
    bool usesNewPath;
    bool settledAfter;
    QStringList newFiles;        // suffixes ("" = the database) that exist at the new place
    QStringList oldFiles;        // and at the old place
    // Null means the log text is not checked, though a case settled before must still log nothing.
    const char* logLine;
};

// Each case gets a fresh directory, so files and preferences do not leak between cases. _prefs is
// declared after _dir and is therefore destroyed before the directory is removed.
class DatabaseMove : public ::testing::TestWithParam<MoveCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        _paths = {_dir.filePath(QStringLiteral("Documents")), _dir.filePath(QStringLiteral("support"))};
        _prefs = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
    }

    QTemporaryDir _dir;
    Paths _paths;
    std::unique_ptr<IniPreferencesStore> _prefs;
    test_support::LogCapture _log;
};

TEST_P(DatabaseMove, SettlesTheLocationWithoutLosingData) {
    const MoveCase& c = GetParam();
    const QString oldDb = _paths.oldDatabasePath();
    const QString newDb = _paths.newDatabasePath();
    // The two databases get different contents, so the checks below can tell which one survived
    // and where.
    if (c.databases == Place::Old || c.databases == Place::Both) writeFileMakingFolders(oldDb, "old database");
    if (c.databases == Place::New || c.databases == Place::Both) writeFileMakingFolders(newDb, "newer database");
    for (const QString& suffix : c.oldCompanions) writeFileMakingFolders(oldDb + suffix, "old " + suffix.toUtf8());
    // A directory already at the target path makes that companion's copy fail, and isFile() below
    // does not mistake it for a copied file.
    if (c.blockedCompanion) QDir().mkpath(newDb + QLatin1String(c.blockedCompanion));
    if (c.settledBefore) _prefs->setBool(QStringLiteral("db_migration_completed_v1"), true);

    const QString chosen = platform_init::_resolveDatabasePath(_paths, *_prefs);

    EXPECT_EQ(chosen, c.usesNewPath ? newDb : oldDb);
    EXPECT_EQ(_prefs->getBool(QStringLiteral("db_migration_completed_v1")).value_or(false), c.settledAfter);
    // Comparing booleans checks absence as well as presence: a suffix missing from the lists must
    // have no file at that place.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        EXPECT_EQ(QFileInfo(newDb + suffix).isFile(), c.newFiles.contains(suffix)) << "new" << suffix.toStdString();
        EXPECT_EQ(QFileInfo(oldDb + suffix).isFile(), c.oldFiles.contains(suffix)) << "old" << suffix.toStdString();
    }
    // With a database on both sides the newer place wins, and the old one is kept under a
    // .pre-migration name, which is why oldFiles is empty in that case.
    if (c.databases == Place::Both) {
        EXPECT_EQ(readFile(newDb), "newer database");
        EXPECT_EQ(readFile(oldDb + QStringLiteral(".pre-migration")), "old database");
    }
    if (c.usesNewPath && c.databases == Place::Old && !c.settledBefore) {
        EXPECT_EQ(readFile(newDb), "old database");
    }
    if (c.logLine) {
        EXPECT_TRUE(_log.has(QString::fromUtf8(c.logLine))) << _log.lines().join('\n').toStdString();
    }
    if (c.settledBefore) {
        EXPECT_TRUE(_log.lines().isEmpty());
    }
}


// A failed -wal or -journal copy gives up the whole move: the old files stay, nothing is left at
// the new place and the flag remains unset. A failed -shm copy is tolerated, as SQLite can rebuild
// that index from the -wal. In "settled" the flag outweighs the disk: the new path is chosen
// although only the old database exists. In "both" the old -wal must not turn up beside the newer
// database, to which it does not belong.
INSTANTIATE_TEST_SUITE_P(
    Cases, DatabaseMove,
    ::testing::Values(
        MoveCase{"settled", Place::Old, {}, nullptr, true, true, true, {}, {""}, nullptr},
        MoveCase{"fresh", Place::Neither, {}, nullptr, false, true, true, {}, {}, "DB Migration: Fresh install, using new path"},
        MoveCase{"onlyNew", Place::New, {}, nullptr, false, true, true, {""}, {},
                 "DB Migration: No old DB, using existing DB at new path"},
        MoveCase{"moved", Place::Old, {"-wal", "-journal"}, nullptr, false, true, true, {"", "-wal", "-journal"}, {},
                 "DB Migration: Migration successful"},
        MoveCase{"walCopyFails", Place::Old, {"-wal", "-shm"}, "-wal", false, false, false, {}, {"", "-wal", "-shm"},
                 "DB Migration: Migration failed, falling back to old path"},
        MoveCase{"journalCopyFails", Place::Old, {"-journal"}, "-journal", false, false, false, {}, {"", "-journal"},
                 "DB Migration: Migration failed, falling back to old path"},
        MoveCase{"shmCopyFails", Place::Old, {"-wal", "-shm"}, "-shm", false, true, true, {"", "-wal"}, {},
                 "DB Migration: Failed to copy companion -shm: Destination file exists"},
        MoveCase{"both", Place::Both, {"-wal"}, nullptr, false, true, true, {""}, {}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DatabaseMove, IdenticalPathsCopyNothingAndSettle) {
    QTemporaryDir dir;
    IniPreferencesStore prefs(dir.filePath(QStringLiteral("prefs.ini")));
    // Old and new path name the same file here, so a copy followed by a removal could destroy the
    // only database; its content is read back below for that reason.
    const Paths same{dir.filePath(QStringLiteral("one")), dir.filePath(QStringLiteral("one"))};
    writeFileMakingFolders(same.newDatabasePath(), "db");
    test_support::LogCapture log;
    EXPECT_EQ(platform_init::_resolveDatabasePath(same, prefs), same.newDatabasePath());
    EXPECT_TRUE(log.has(QStringLiteral("DB Migration: Paths are identical, no migration needed")));
    EXPECT_EQ(readFile(same.newDatabasePath()), "db");
    EXPECT_TRUE(prefs.getBool(QStringLiteral("db_migration_completed_v1")).value_or(false));
}

TEST(PlatformInit, ACoreThatDoesNotLoadMeansHttpModeAndTouchesNoDatabase) {
    QTemporaryDir dir;
    IniPreferencesStore prefs(dir.filePath(QStringLiteral("prefs.ini")));
    platform_init::Options options;
    options.paths = {dir.filePath(QStringLiteral("Documents")), dir.filePath(QStringLiteral("support"))};
    options.preferences = &prefs;
    // The co_return is never reached, but it makes the lambda a coroutine, so the exception is
    // kept in the task and surfaces when it is awaited, not at the call.
    options.loadCore = []() -> QCoro::Task<> {
        throw std::runtime_error("libcore_lib_app.so: cannot open shared object file");
        co_return;
    };
    test_support::LogCapture log;
    EXPECT_FALSE(test_support::waitFor(platform_init::initializePlatform(options)));
    // The whole log is compared, so any line from the database move would fail the test.
    EXPECT_EQ(log.lines(), QStringList({QStringLiteral("FFI: Starting CoreLib.init()..."),
                                        QStringLiteral("FFI Initialization Error: libcore_lib_app.so: cannot open "
                                                       "shared object file")}));
    // Checks for the key itself, since a stored false would also mean that the move had been
    // touched.
    EXPECT_FALSE(prefs.containsKey(QStringLiteral("db_migration_completed_v1")));
}

}  // namespace
