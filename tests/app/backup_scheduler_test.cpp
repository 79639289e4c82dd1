// The automatic backups: the rotation table, the run rule's outcomes and what each records, the
// settings and the nudge, the timer and the return to the foreground on an injected clock, one
// run at a time under concurrent triggers, a run killed midway, and the restore of the newest
// archive giving the same library.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <csignal>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>

#include "api_family_test_support.h"
#include "backends/native_backup_backend.h"
#include "models/book.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "state/backup_scheduler_service.h"
#include "services/auth_service.h"
#include "services/ffi_service.h"
#include "support/test_core.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "utils/backup_prefs_whitelist.h"
#include "utils/backup_rotation_policy.h"
#include "utils/errors.h"

namespace {

using namespace test_support;
using RunOutcome = BackupRunOutcome;

// The text carries no offset, so it parses as local time. Setting the zone afterwards keeps the
// digits and changes what they mean: "2024-05-15T12:00:00" is noon UTC on a machine in any zone. A
// conversion with toUTC() would shift the hour instead.
QDateTime utcIso(const char* iso) {
    QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    t.setTimeZone(QTimeZone::utc());
    return t;
}

// ---- Rotation.

struct RotationEntry {
    const char* name;
    // An explicit stamp overrides the one in the name, which has no seconds. The Monday midnight
    // case uses it to put a file at 23:59:59, the last second before a window begins.
    const char* stamp = nullptr;  // from the name when none
};

// A case lists just the names to be deleted. The expected keep list is worked out from the rest,
// so a file forgotten in the table shows up as an unexpected keep.
struct RotationCase {
    const char* label;
    const char* now;
    std::vector<RotationEntry> files;
    std::vector<const char*> deleted;
};


// Builds the policy's input in the order of the entries, which matters because the test compares
// its results in that order too.
QList<RotationFile> rotationFilesOf(const std::vector<RotationEntry>& entries) {
    QList<RotationFile> files;
    for (const RotationEntry& e : entries) {
        const QString name = QString::fromLatin1(e.name);
        const std::optional<QDateTime> fromName = backup_archive_names::autoArchiveStamp(name);
        // The explicit stamp wins, then the stamp in the name, then a date in 2000. A name such as
        // notes.txt thus looks very old, and its absence from the delete list must come from its
        // name, not from its age.
        files.append({name, e.stamp ? utcIso(e.stamp) : fromName.value_or(utcIso("2000-01-01T00:00:00"))});
    }
    return files;
}

std::vector<RotationEntry> dailyAt(int firstDay, int lastDay, const char* month = "202405") {
    // RotationEntry holds bare character pointers, so the strings behind them have to outlive this
    // call. Being static, the list also grows from one call to the next.
    static std::vector<std::string> names;  // the entries point into it for the whole run
    std::vector<RotationEntry> out;
    for (int d = firstDay; d <= lastDay; ++d) {
        names.push_back(QStringLiteral("shelvio-auto-%1%2-0900.svbackup")
                            .arg(QLatin1String(month))
                            .arg(d, 2, 10, QLatin1Char('0'))
                            .toStdString());
    }
    // Pointers are taken after the loop because adding names can move the strings. The start index
    // skips the names of earlier calls: with 3 already held, dailyAt(6, 15) adds 10 and reads from
    // index 3.
    for (size_t i = names.size() - (lastDay - firstDay + 1); i < names.size(); ++i) out.push_back({names[i].c_str()});
    return out;
}

// Keeps the entries of a first and does not sort, which lets a case hand the policy files out of
// date order.
std::vector<RotationEntry> joined(std::vector<RotationEntry> a, const std::vector<RotationEntry>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The rule under test has two parts: the seven newest stay, and so does the oldest of each of four
// weeks, counted from Monday and including the current one. With ten dailies from the 6th to the
// 15th, the seven newest are the 9th to the 15th, the 13th is already among them, and the 6th
// stays as the oldest of its week, so the 7th and 8th go.
TEST(BackupRotationPolicy, KeepsTheNewestSevenAndTheOldestOfEachOfFourWeeks) {
    // 2024-05-15 is a Wednesday; its week began on Monday the 13th.
    const RotationCase cases[] = {
        {"nothing", "2024-05-15T12:00:00", {}, {}},
        {"three", "2024-05-15T12:00:00", dailyAt(13, 15), {}},
        {"eight of this week",
         "2024-05-15T12:00:00",
         {{"shelvio-auto-20240513-0100.svbackup"}, {"shelvio-auto-20240513-0200.svbackup"},
          {"shelvio-auto-20240513-0300.svbackup"}, {"shelvio-auto-20240514-0100.svbackup"},
          {"shelvio-auto-20240514-0200.svbackup"}, {"shelvio-auto-20240514-0300.svbackup"},
          {"shelvio-auto-20240515-0100.svbackup"}, {"shelvio-auto-20240515-0200.svbackup"}},
         {}},
        {"nine of this week: the second oldest goes",
         "2024-05-15T12:00:00",
         {{"shelvio-auto-20240513-0100.svbackup"}, {"shelvio-auto-20240513-0200.svbackup"},
          {"shelvio-auto-20240513-0300.svbackup"}, {"shelvio-auto-20240514-0100.svbackup"},
          {"shelvio-auto-20240514-0200.svbackup"}, {"shelvio-auto-20240514-0300.svbackup"},
          {"shelvio-auto-20240515-0100.svbackup"}, {"shelvio-auto-20240515-0200.svbackup"},
          {"shelvio-auto-20240515-0300.svbackup"}},
         {"shelvio-auto-20240513-0200.svbackup"}},
        {"ten daily over two weeks",
         "2024-05-15T12:00:00",
         dailyAt(6, 15),
         {"shelvio-auto-20240507-0900.svbackup", "shelvio-auto-20240508-0900.svbackup"}},
        {"three weeks ago kept, five weeks ago deleted, given in any order",
         "2024-05-15T12:00:00",
         joined({{"shelvio-auto-20240410-0900.svbackup"}, {"shelvio-auto-20240423-0900.svbackup"},
                 {"shelvio-auto-20240422-0900.svbackup"}},
                dailyAt(9, 15)),
         {"shelvio-auto-20240410-0900.svbackup", "shelvio-auto-20240423-0900.svbackup"}},
        {"now on Monday midnight: the fourth window begins exactly three weeks back",
         "2024-05-13T00:00:00",
         joined({{"shelvio-auto-20240422-0000.svbackup"},
                 {"shelvio-auto-20240421-2359.svbackup", "2024-04-21T23:59:59"}},
                dailyAt(5, 12)),
         {"shelvio-auto-20240421-2359.svbackup"}},
        {"files of other names stand in neither list",
         "2024-05-15T12:00:00",
         {{"notes.txt"}, {"shelvio-backup-20240515-1000.svbackup"}, {"shelvio-auto-20240515-1000.svbackup"}},
         {}},
    };
    // For a now of Wednesday the 15th of May the weeks begin on 13 May, 6 May, 29 April and 22
    // April. In the unordered case 22 April is the oldest of the fourth week and stays, 23 April
    // is neither oldest there nor among the newest seven, and 10 April lies before every window.
    for (const RotationCase& c : cases) {
        SCOPED_TRACE(c.label);
        const QList<RotationFile> files = rotationFilesOf(c.files);
        // Filled by walking the files in input order, so the comparison also requires the policy
        // to return what it keeps in the order it was given.
        QStringList expectedKeep;
        for (const RotationFile& f : files) {
            const bool deleted = std::any_of(c.deleted.begin(), c.deleted.end(),
                                             [&](const char* d) { return f.name == QLatin1String(d); });
            // The prefix test leaves notes.txt and the shelvio-backup file out of both expected
            // lists: the policy has to ignore them, not report them as kept.
            if (!deleted && f.name.startsWith(QLatin1String("shelvio-auto-"))) expectedKeep << f.name;
        }
        QStringList expectedDelete;
        for (const RotationFile& f : files) {
            for (const char* d : c.deleted) {
                if (f.name == QLatin1String(d)) expectedDelete << f.name;
            }
        }
        const QDateTime now = utcIso(c.now);
        // The same instant in any zone gives the same decision.
        for (const QDateTime& at : {now, now.toOffsetFromUtc(2 * 3600), now.toOffsetFromUtc(-5 * 3600)}) {
            // The zone matters most in the Monday midnight case: five hours behind UTC the same
            // instant reads Sunday 19:00, and a week taken from the local date would begin seven
            // days too early.
            const BackupRotationDecision d = BackupRotationPolicy::decide(files, at);
            QStringList keep, del;
            for (const RotationFile& f : d.keep) keep << f.name;
            for (const RotationFile& f : d.toDelete) del << f.name;
            EXPECT_EQ(keep.join(u' ').toStdString(), expectedKeep.join(u' ').toStdString()) << at.toString(Qt::ISODate).toStdString();
            EXPECT_EQ(del.join(u' ').toStdString(), expectedDelete.join(u' ').toStdString()) << at.toString(Qt::ISODate).toStdString();
        }
    }
}

TEST(BackupRotationPolicy, ArchiveNamesCarryTheirUtcMinute) {
    // 00:30 in a zone an hour ahead of UTC is 23:30 of the day before.
    const QDateTime local(QDate(2024, 3, 1), QTime(0, 30, 45), QTimeZone(3600));
    // The hour ahead takes the time back over midnight into a leap day, 29 February, and the 45
    // seconds are dropped because names stop at the minute.
    EXPECT_EQ(backup_archive_names::autoArchiveName(local), QStringLiteral("shelvio-auto-20240229-2330.svbackup"));
    const struct {
        const char* name;
        const char* stamp;  // none: no stamp
    } names[] = {
        {"shelvio-auto-20240229-2330.svbackup", "2024-02-29T23:30:00"},
        {"shelvio-auto-notes.txt", nullptr},
        {"shelvio-auto-20240229-2330.svbackup.part", nullptr},
        {"SHELVIO-AUTO-20240229-2330.svbackup", nullptr},
        {"shelvio-auto-20240230-2330.svbackup", nullptr},
        {"shelvio-backup-20240229-2330.svbackup", nullptr},
    };
    // A stamp is read when the whole name fits: the prefix in lower case, a real date and the
    // suffix at the very end. The rejected rows each break one of these, for instance with 30
    // February, a trailing .part or another prefix.
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        const std::optional<QDateTime> stamp = backup_archive_names::autoArchiveStamp(QString::fromLatin1(n.name));
        // An assertion rather than an expectation, since the next line dereferences the stamp
        // whenever the row expects one.
        ASSERT_EQ(stamp.has_value(), n.stamp != nullptr);
        if (n.stamp) EXPECT_EQ(*stamp, utcIso(n.stamp));
    }
}

TEST(BackupPrefsWhitelist, OnlyTheSevenKeysInTheirOrder) {
    // With no preference set the result is an empty object. Absent keys are left out, not written
    // as null.
    EXPECT_EQ(exportWhitelistedPrefs([](const QString&) { return std::optional<QJsonValue>(); }), QStringLiteral("{}"));
    // Answers for three exported keys and for auth_token, which must not reach the archive even
    // though the reader would give it. The reader has no say in the order; that comes from the
    // exporter.
    const PreferenceReader reader = [](const QString& key) -> std::optional<QJsonValue> {
        if (key == QLatin1String("hub_local_location_city_id")) return QJsonValue(42);
        if (key == QLatin1String("hub_contact_info")) return QJsonValue(QStringLiteral("{\"mail\":\"a@b.c\"}"));
        if (key == QLatin1String("themeStyle")) return QJsonValue(QStringLiteral("ocean"));
        if (key == QLatin1String("auth_token")) return QJsonValue(QStringLiteral("never"));
        return std::nullopt;
    };
    // Value types survive: the number stays a number, and a string that itself holds JSON stays a
    // string with its quotes escaped instead of becoming a nested object.
    EXPECT_EQ(exportWhitelistedPrefs(reader),
              QStringLiteral("{\"themeStyle\":\"ocean\",\"hub_contact_info\":\"{\\\"mail\\\":\\\"a@b.c\\\"}\","
                             "\"hub_local_location_city_id\":42}"));
}

// ---- The service over scripted functions.

// A secure store that no keyring answers for.
class UnavailableSecureStorage final : public SecureStorageInterface {
public:
    QCoro::Task<std::optional<QString>> read(QString) override {
        throw SecureStoreUnavailable("no secret service");
        // Unreachable, yet needed: a co_return makes the function a coroutine, so the exception is
        // stored in the task and surfaces where the caller awaits it, not at the call itself.
        co_return std::nullopt;
    }
    QCoro::Task<> write(QString, QString) override {
        throw SecureStoreUnavailable("no secret service");
        co_return;
    }
    QCoro::Task<> deleteKey(QString) override { co_return; }
};

// Runs the service on functions that read this fixture's members at each call. A test can
// therefore change the clock, the watermark or a failure flag after the service has been built,
// and read the counters to see how far a run got.
class BackupSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        // The storage is set for the whole AuthService class, so a fresh one per test keeps
        // secrets from leaking between tests, and AuthService objects made separately see the same
        // secrets.
        AuthService::setStorage(std::make_shared<InMemorySecureStorage>());
        _prefs = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
        // The path is set but the folder is not created, so its existence later shows that a run
        // got as far as making it.
        _folder = _dir.filePath(QStringLiteral("docs/backups"));
    }
    void TearDown() override {
        // The service goes first because its functions capture this fixture. The storage is then
        // replaced, as a test may have left the unavailable one in place.
        _service.reset();
        AuthService::setStorage(std::make_shared<InMemorySecureStorage>());
    }

    // Replaces any earlier service, so a reference from a previous call is dead afterwards. The
    // period can be shortened for tests that wait for real timer ticks.
    BackupSchedulerService& service(std::chrono::milliseconds period = BackupSchedulerService::kPeriod) {
        BackupSchedulerService::Dependencies deps;
        deps.clock = [this] { return _now; };
        deps.watermarkProbe = [this]() -> QCoro::Task<std::optional<QString>> {
            // Counted before the possible failure, so the number tells how many runs reached the
            // probe, whatever came of them.
            ++_probes;
            if (_probeFails) throw CoreError("database is locked");
            co_return std::optional<QString>(_watermark);
        };
        // Stands in for the archive writer: it notes the request, may wait at the gate, then fails
        // or leaves a small file. It does not create the folder, so opening the file works only if
        // the service made the folder first.
        deps.archiveWriter = [this](BackupRunRequest& request) -> QCoro::Task<BackupRunResult> {
            ++_writing;
            // The highest number of writers inside at once. Two overlapping runs would raise it to
            // 2, even if both had finished by the time a test looks.
            _mostWriting = std::max(_mostWriting, _writing);
            _requests.push_back(request);
            // Without a gate the writer goes straight through. With one, the run stays suspended
            // here while the test fires other triggers.
            if (_gate) co_await _gate->pass();
            // Lowered before the failure is thrown, so a failing run does not stay counted as
            // writing.
            --_writing;
            if (_writerFails) throw CoreError("disk full");
            QFile out(request.archivePath);
            if (!out.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the archive");
            out.write("archive");
            co_return BackupRunResult{};
        };
        deps.backupsFolder = [this]() -> QCoro::Task<QString> { co_return QString(_folder); };
        deps.timerPeriod = period;
        _service = std::make_unique<BackupSchedulerService>(std::make_unique<AuthService>(), *_prefs, std::move(deps));
        return *_service;
    }
    // Saves through an AuthService of its own, which works because the storage is shared. An
    // absent argument saves nothing, while an empty string is really stored; the empty recovery
    // code case depends on that difference.
    void saveSecrets(std::optional<QString> code, std::optional<QString> passphrase) {
        AuthService auth;
        if (code) test_support::waitFor(auth.saveHubRecoveryCode(*code));
        if (passphrase) test_support::waitFor(auth.saveAutoBackupPassphrase(*passphrase));
    }
    // Lists all files by name, not just those named like archives, so a stray file breaks a
    // comparison. A missing folder gives an empty list.
    QStringList archives() const { return QDir(_folder).entryList(QDir::Files, QDir::Name); }
    // A missing counter reads as 0, the same as one reset by a successful run.
    int failures() const { return _prefs->getInt(QStringLiteral("auto_backup_consecutive_failures")).value_or(0); }

    QTemporaryDir _dir;
    std::unique_ptr<IniPreferencesStore> _prefs;
    QString _folder;
    // The seconds and milliseconds are there on purpose: the archive's name must come out as
    // 20240515-1234 without them.
    QDateTime _now = utcIso("2024-05-15T12:34:56.789");
    std::optional<QString> _watermark = QStringLiteral("w1");
    bool _probeFails = false;
    bool _writerFails = false;
    // Borrowed from the test that sets it, so it has to outlive each run that waits on it.
    Gate* _gate = nullptr;
    int _probes = 0;
    int _writing = 0;
    int _mostWriting = 0;
    std::vector<BackupRunRequest> _requests;
    std::unique_ptr<BackupSchedulerService> _service;
};

TEST_F(BackupSchedulerTest, RunRuleOutcomesAndWhatTheyRecord) {
    // None saves nothing in a working store, and StoreDown swaps in a store that throws on
    // reading. Both differ from Empty, where a value exists but has no content.
    enum class Secret { Code, Passphrase, Empty, None, StoreDown };
    const struct {
        const char* label;
        bool enabled;
        bool force;
        const char* mode;  // none: absent
        Secret secret;
        std::optional<const char*> watermark;  // none: the core reports none
        const char* storedWatermark;
        bool probeFails;
        bool writerFails;
        RunOutcome outcome;
        // Starting from 2 tells three effects apart: 0 means the run reset the counter, 3 that it
        // counted a failure, and 2 that it left the counter alone, as a disabled or skipped run
        // does.
        int failuresAfter;  // from 2 before the run
        bool folderMade;
    } cases[] = {
        {"disabled", false, false, nullptr, Secret::Code, "w2", nullptr, false, false, RunOutcome::disabled, 2, false},
        {"disabled but forced", false, true, nullptr, Secret::Code, "w2", nullptr, false, false, RunOutcome::ok, 0, true},
        {"probe fails", true, false, nullptr, Secret::Code, "w2", nullptr, true, false, RunOutcome::failed, 3, false},
        {"no watermark, forced", true, true, nullptr, Secret::Code, std::nullopt, nullptr, false, false,
         RunOutcome::skippedUnchanged, 2, false},
        {"unchanged", true, false, nullptr, Secret::None, "w1", "w1", false, false, RunOutcome::skippedUnchanged, 2, false},
        {"unchanged but forced", true, true, nullptr, Secret::Code, "w1", "w1", false, false, RunOutcome::ok, 0, true},
        {"passphrase missing", true, false, "passphrase", Secret::Code, "w2", "w1", false, false, RunOutcome::noSecret, 3,
         false},
        {"passphrase", true, false, "passphrase", Secret::Passphrase, "w2", "w1", false, false, RunOutcome::ok, 0, true},
        {"empty recovery code", true, false, "recovery_code", Secret::Empty, "w2", nullptr, false, false,
         RunOutcome::noSecret, 3, false},
        {"no secure store", true, false, nullptr, Secret::StoreDown, "w2", nullptr, false, false, RunOutcome::noSecret, 3,
         false},
        {"writer fails", true, false, nullptr, Secret::Code, "w2", nullptr, false, true, RunOutcome::failed, 3, true},
    };
    LogCapture log;
    // The rows also fix the order of the steps. An unchanged library without a secret is skipped,
    // so the watermark is compared before the secret is read; a missing secret leaves no folder,
    // so the secret comes before the folder; a failing writer does leave one. Force passes over
    // the enabled flag and the comparison, but not over a missing watermark.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each row starts from empty preferences and no folder, otherwise a timestamp or folder
        // left by an earlier successful row would satisfy this row's checks.
        _prefs->clear();
        QDir(_dir.filePath(QStringLiteral("docs"))).removeRecursively();
        _requests.clear();
        AuthService::setStorage(c.secret == Secret::StoreDown
                                    ? std::shared_ptr<SecureStorageInterface>(std::make_shared<UnavailableSecureStorage>())
                                    : std::make_shared<InMemorySecureStorage>());
        if (c.secret == Secret::Code) saveSecrets(QStringLiteral("CODE-1234"), std::nullopt);
        if (c.secret == Secret::Passphrase) saveSecrets(std::nullopt, QStringLiteral("pass phrase"));
        if (c.secret == Secret::Empty) saveSecrets(QString(), std::nullopt);
        _prefs->setBool(QStringLiteral("auto_backup_enabled"), c.enabled);
        if (c.mode) _prefs->setString(QStringLiteral("auto_backup_unlock_mode"), QString::fromLatin1(c.mode));
        if (c.storedWatermark) _prefs->setString(QStringLiteral("auto_backup_last_watermark"), c.storedWatermark);
        _prefs->setInt(QStringLiteral("auto_backup_consecutive_failures"), 2);
        // An absent watermark is passed on as no value, which the service must tell apart from one
        // that is equal to the stored watermark.
        _watermark = c.watermark ? std::optional<QString>(QString::fromLatin1(*c.watermark)) : std::nullopt;
        _probeFails = c.probeFails;
        _writerFails = c.writerFails;

        BackupSchedulerService& s = service();
        std::vector<RunOutcome> announced;
        // Collects each announcement, so the comparison below catches a run that announces its
        // outcome twice or not at all, as well as a wrong one.
        QObject::connect(&s, &BackupSchedulerService::outcomeReady, [&](RunOutcome o) { announced.push_back(o); });
        const RunOutcome outcome = test_support::waitFor(s.runIfDue(c.force));
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(announced, std::vector<RunOutcome>{c.outcome});
        EXPECT_EQ(failures(), c.failuresAfter);
        EXPECT_EQ(QDir(_folder).exists(), c.folderMade);
        const bool ok = c.outcome == RunOutcome::ok;
        // A failing writer throws before it opens the file, so even the row that made the folder
        // has no archive in it.
        EXPECT_EQ(archives().size(), ok ? 1 : 0);
        EXPECT_EQ(_prefs->containsKey(QStringLiteral("auto_backup_last_ts")), ok);
        if (ok) {
            // A successful run stores the watermark it was given by the probe; this is what the
            // next unforced run compares against.
            EXPECT_EQ(_prefs->getString(QStringLiteral("auto_backup_last_watermark")), _watermark);
            ASSERT_EQ(_requests.size(), 1u);
            // A row without a mode falls to the recovery code, which checks the default as well as
            // the explicit setting.
            const bool passphrase = c.mode && QLatin1String(c.mode) == QLatin1String("passphrase");
            EXPECT_EQ(_requests[0].secretBytes, passphrase ? QByteArray("pass phrase") : QByteArray("CODE-1234"));
            EXPECT_EQ(_requests[0].unlockMode, passphrase ? QStringLiteral("passphrase") : QStringLiteral("recovery_code"));
        }
    }
    // The trailing line break is part of the check: the message has to end right after the error
    // text, with nothing appended.
    EXPECT_TRUE(LogCapture::lines().join('\n').contains(QStringLiteral("BackupScheduler watermark probe failed: database is locked\n")));
    EXPECT_TRUE(LogCapture::lines().join('\n').contains(QStringLiteral("BackupScheduler run failed: disk full\n")));
    EXPECT_TRUE(LogCapture::lines().join('\n').contains(QStringLiteral("BackupScheduler secret unavailable: no secret service")));
    // Covers the lines of every row, failed runs included: neither the recovery code nor the
    // passphrase may turn up in the log.
    for (const QString& line : LogCapture::lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("CODE-1234")) || line.contains(QStringLiteral("pass phrase")));
    }
}

TEST_F(BackupSchedulerTest, ASuccessfulRunNamesStampsAndSnapshots) {
    saveSecrets(QStringLiteral("CODE"), std::nullopt);
    _prefs->setBool(QStringLiteral("auto_backup_enabled"), true);
    _prefs->setString(QStringLiteral("hub_contact_info"), QStringLiteral("card"));
    // An unreadable timestamp must count as no earlier backup. The run then goes ahead and
    // overwrites it with a proper one.
    _prefs->setString(QStringLiteral("auto_backup_last_ts"), QStringLiteral("not a time"));
    // 00:30 local, an hour ahead of UTC.
    _now = QDateTime(QDate(2024, 3, 1), QTime(0, 30, 5, 250), QTimeZone(3600));
    BackupSchedulerService& s = service();
    EXPECT_EQ(s.lastBackupTimestamp(), std::nullopt);
    ASSERT_EQ(test_support::waitFor(s.runIfDue()), RunOutcome::ok);
    EXPECT_EQ(archives(), QStringList{QStringLiteral("shelvio-auto-20240229-2330.svbackup")});
    // The preference keeps the milliseconds and is written in UTC with a Z, while the file name of
    // the same run stops at the minute.
    EXPECT_EQ(_prefs->getString(QStringLiteral("auto_backup_last_ts")), QStringLiteral("2024-02-29T23:30:05.250Z"));
    // Date-times compare as instants, so the UTC value read back equals the clock's value in its
    // own zone an hour ahead.
    EXPECT_EQ(s.lastBackupTimestamp(), _now);
    ASSERT_EQ(_requests.size(), 1u);
    // The scheduler's own preferences are set too, the enabled flag among them, but the snapshot
    // holds just the whitelisted contact card.
    EXPECT_EQ(_requests[0].prefsJson, QStringLiteral("{\"hub_contact_info\":\"card\"}"));
    // Asking again after the run gives the same identifier, so the run stored the one it used
    // rather than making one up for a single archive.
    EXPECT_EQ(_requests[0].libraryUuid, test_support::waitFor(AuthService().getOrCreateLibraryUuid()));
    EXPECT_EQ(_requests[0].archivePath, QDir(_folder).filePath(QStringLiteral("shelvio-auto-20240229-2330.svbackup")));

    // A second run in the same minute, forced, names the same file.
    ASSERT_EQ(test_support::waitFor(s.forceRun()), RunOutcome::ok);
    EXPECT_EQ(archives().size(), 1);
    // The same path means the second archive replaces the first: forced runs within one minute
    // leave one file, not two.
    EXPECT_EQ(_requests[1].archivePath, _requests[0].archivePath);
}

TEST_F(BackupSchedulerTest, RotationAfterARunLeavesOtherNamesAlone) {
    saveSecrets(QStringLiteral("CODE"), std::nullopt);
    _prefs->setBool(QStringLiteral("auto_backup_enabled"), true);
    // A directory with an archive's name, far older than the four weeks. Rotation would delete it
    // if it went by names alone without checking for files.
    ASSERT_TRUE(QDir().mkpath(_folder + QStringLiteral("/shelvio-auto-20240101-0000.svbackup")));  // a folder
    // Near misses: the right prefix without a stamp, an unfinished archive, and a stamp behind
    // another prefix. All three are older than the run and have to stay.
    const QStringList others = {QStringLiteral("shelvio-auto-notes.txt"),
                                QStringLiteral("shelvio-auto-20240301-0900.svbackup.part"),
                                QStringLiteral("shelvio-backup-20240301-0900.svbackup")};
    QStringList old;
    for (int day = 1; day <= 9; ++day) old << QStringLiteral("shelvio-auto-202405%1-0900.svbackup").arg(day, 2, 10, QLatin1Char('0'));
    for (const QString& name : others + old) {
        QFile f(QDir(_folder).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(test_support::waitFor(service().runIfDue()), RunOutcome::ok);
    // 2024-05-15: the seven newest (9th to 15th), the oldest of this week and of the three before.
    QStringList expected = others;
    expected << QStringLiteral("shelvio-auto-20240101-0000.svbackup") << QStringLiteral("shelvio-auto-20240501-0900.svbackup")
             << QStringLiteral("shelvio-auto-20240506-0900.svbackup");
    // The run adds the 15th to the nine from the 1st to the 9th. The seven newest are then the
    // 15th and the 9th down to the 4th. The 1st stays as the oldest of the week that began on 29
    // April, so just the 2nd and 3rd are deleted.
    for (int day = 4; day <= 9; ++day) {
        const QString name = QStringLiteral("shelvio-auto-202405%1-0900.svbackup").arg(day, 2, 10, QLatin1Char('0'));
        // The 6th is on the list already, as the oldest of its week, and adding it twice would
        // make the lists differ in length.
        if (!expected.contains(name)) expected << name;
    }
    expected << QStringLiteral("shelvio-auto-20240515-1234.svbackup");
    // Directories are asked for as well, otherwise the archive-named folder would be missing from
    // the listing whether or not it survived.
    QStringList present = QDir(_folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    present.sort();
    expected.sort();
    EXPECT_EQ(present, expected);
}

TEST_F(BackupSchedulerTest, SettingsTimerAndNudge) {
    BackupSchedulerService& s = service();
    EXPECT_FALSE(s.isEnabled());
    EXPECT_EQ(s.unlockMode(), QStringLiteral("recovery_code"));
    // Counts signals up to the check for 5 below: one for the accepted unlock mode, three for
    // setEnabled and one for clearing the archives. The refused mode and initialize add none.
    int changes = 0;
    QObject::connect(&s, &BackupSchedulerService::changed, [&] { ++changes; });

    // The error is raised inside the task and comes out of waitFor. The failure line above the
    // catch is reached if the mode is accepted after all.
    try {
        test_support::waitFor(s.setUnlockMode(QStringLiteral("pin")));
        ADD_FAILURE() << "pin accepted";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.message(), "Unknown unlock mode: pin");
    }
    EXPECT_EQ(s.unlockMode(), QStringLiteral("recovery_code"));
    test_support::waitFor(s.setUnlockMode(QStringLiteral("passphrase")));
    EXPECT_EQ(s.unlockMode(), QStringLiteral("passphrase"));

    // Before initialize (as in HTTP mode) the flag is stored, no timer runs.
    test_support::waitFor(s.setEnabled(true));
    EXPECT_TRUE(s.isEnabled());
    EXPECT_FALSE(s.hasTimer());
    // A backup dated now makes sure that initialize starts the timer without also starting a run,
    // which the probe count confirms.
    _prefs->setString(QStringLiteral("auto_backup_last_ts"), _now.toString(Qt::ISODateWithMs));
    test_support::waitFor(s.initialize());
    EXPECT_TRUE(s.hasTimer());
    EXPECT_EQ(_probes, 0);  // not overdue
    test_support::waitFor(s.setEnabled(false));
    EXPECT_FALSE(s.hasTimer());
    test_support::waitFor(s.setEnabled(true));
    EXPECT_TRUE(s.hasTimer());

    _prefs->setString(QStringLiteral("auto_backup_last_watermark"), QStringLiteral("w"));
    _prefs->setInt(QStringLiteral("auto_backup_consecutive_failures"), 4);
    // Forgets the timestamp, the watermark and the failure count together. If the watermark
    // stayed, an unchanged library would go on being skipped although its archives are gone.
    test_support::waitFor(s.markArchivesCleared());
    for (const char* key : {"auto_backup_last_ts", "auto_backup_last_watermark", "auto_backup_consecutive_failures"}) {
        EXPECT_FALSE(_prefs->containsKey(QString::fromLatin1(key))) << key;
    }
    EXPECT_EQ(changes, 5);
    s.dispose();
    EXPECT_FALSE(s.hasTimer());

    // The nudge towards a full archive with the identity.
    const QDateTime now = _now;
    // Writes local time without an offset, so the service has to read the two nudge dates as local
    // time, unlike the last backup's timestamp, which is stored in UTC.
    const auto local = [](const QDateTime& t) { return t.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); };
    const struct {
        const char* label;
        bool enabled;
        std::optional<qint64> lastDaysAgo;
        std::optional<QString> snoozed;
        std::optional<QString> exported;
        bool shown;
    } nudges[] = {
        {"seven days, nothing else", true, 7, {}, {}, true},
        {"disabled", false, 7, {}, {}, false},
        {"six days", true, 6, {}, {}, false},
        {"no archive", true, {}, {}, {}, false},
        {"snoozed 29 days ago", true, 40, local(now.addDays(-29)), {}, false},
        {"snoozed 30 days ago", true, 40, local(now.addDays(-30)), {}, true},
        {"snooze unreadable", true, 40, QStringLiteral("soon"), {}, true},
        {"identity export 29 days ago", true, 40, {}, local(now.addDays(-29)), false},
        {"identity export 30 days ago", true, 40, {}, local(now.addDays(-30)), true},
    };
    // The nudge needs backups enabled and a last archive at least 7 days old; a snooze or an
    // identity export holds it back for less than 30 days. The limits are inclusive, as the pairs
    // 6 and 7, and 29 and 30 show. An unreadable snooze counts as none.
    for (const auto& n : nudges) {
        SCOPED_TRACE(n.label);
        _prefs->clear();
        _prefs->setBool(QStringLiteral("auto_backup_enabled"), n.enabled);
        if (n.lastDaysAgo) {
            _prefs->setString(QStringLiteral("auto_backup_last_ts"), now.addDays(-*n.lastDaysAgo).toString(Qt::ISODateWithMs));
        }
        if (n.snoozed) _prefs->setString(QStringLiteral("auto_backup_clone_nudge_snoozed_at"), *n.snoozed);
        if (n.exported) _prefs->setString(QStringLiteral("last_full_export_with_identity_at"), *n.exported);
        // The service has been disposed of by now. That stops the timer, but the answer still
        // follows the preferences and the clock.
        EXPECT_EQ(s.shouldShowCloneExportNudge(), n.shown);
    }
    _prefs->clear();
    _prefs->setBool(QStringLiteral("auto_backup_enabled"), true);
    _prefs->setString(QStringLiteral("auto_backup_last_ts"), now.addDays(-8).toString(Qt::ISODateWithMs));
    test_support::waitFor(s.snoozeCloneExportNudge());
    EXPECT_FALSE(s.shouldShowCloneExportNudge());
    // Day 31 is past the 30 days of the snooze. The last archive is then 39 days old, so the nudge
    // returns without anything being cleared.
    _now = now.addDays(31);
    EXPECT_TRUE(s.shouldShowCloneExportNudge());
}

TEST_F(BackupSchedulerTest, TheTimerAndTheReturnToTheForegroundOnTheClock) {
    saveSecrets(QStringLiteral("CODE"), std::nullopt);
    _prefs->setBool(QStringLiteral("auto_backup_enabled"), true);
    // 86,399 seconds is one second less than a day, the closest the backup can come to being
    // overdue without being so.
    _prefs->setString(QStringLiteral("auto_backup_last_ts"), _now.addSecs(-86'399).toString(Qt::ISODateWithMs));
    _prefs->setString(QStringLiteral("auto_backup_last_watermark"), QStringLiteral("w0"));
    // The timer runs on real time, every 20 milliseconds, while the injected clock stands still.
    // Ticks therefore come without the backup growing any older.
    BackupSchedulerService& s = service(std::chrono::milliseconds(20));
    s.didChangeAppLifecycleState(Qt::ApplicationActive);  // before initialize: ignored
    test_support::waitFor(s.initialize());
    EXPECT_EQ(_probes, 0);  // a second short of a day: not overdue

    // Unlike a timer tick, the return to the foreground first looks at the age of the last backup
    // and does not even probe when it is under a day old.
    s.didChangeAppLifecycleState(Qt::ApplicationActive);
    EXPECT_EQ(_probes, 0);

    // A tick runs whatever the age; the rule then writes because the library changed.
    ASSERT_TRUE(spinUntil([&] { return _requests.size() == 1u; }));
    // Later ticks may still probe, and then skip because the new watermark is stored. Waiting for
    // the run to end keeps the count read below from falling in the middle of it.
    ASSERT_TRUE(spinUntil([&] { return !s.isRunning(); }));
    const int probesAfterTick = _probes;
    EXPECT_GE(probesAfterTick, 1);
    test_support::waitFor(s.setEnabled(false));
    // Three timer periods, long enough for a surviving timer to show itself in the probe count.
    spinFor(std::chrono::milliseconds(60));
    EXPECT_EQ(_probes, probesAfterTick);  // no timer while off

    // A day after the last archive, coming back to the foreground runs; other states do not.
    _prefs->setBool(QStringLiteral("auto_backup_enabled"), true);  // on, without a timer
    // A new watermark is needed besides the passing of a day, otherwise the run would end as
    // unchanged and write nothing.
    _watermark = QStringLiteral("w2");
    // The first run stamped the old clock value, so this makes the backup exactly 86,400 seconds
    // old, which already counts as overdue.
    _now = _now.addSecs(86'400);
    s.didChangeAppLifecycleState(Qt::ApplicationInactive);
    EXPECT_EQ(_probes, probesAfterTick);
    s.didChangeAppLifecycleState(Qt::ApplicationActive);
    // The lifecycle call returns no task to wait for, so the test polls until the second request
    // has arrived and the run has ended.
    ASSERT_TRUE(spinUntil([&] { return _requests.size() == 2u && !s.isRunning(); }));
}

TEST_F(BackupSchedulerTest, ConcurrentTriggersMakeOneArchiveOneRunAtATime) {
    saveSecrets(QStringLiteral("CODE"), std::nullopt);
    _prefs->setBool(QStringLiteral("auto_backup_enabled"), true);
    // Lives on this function's stack while the runs wait on it, so all of them have to finish
    // before the test returns.
    Gate gate;
    _gate = &gate;
    BackupSchedulerService& s = service();
    // Start-up finds an archive overdue and starts one; it waits inside the writer.
    QCoro::Task<> init = s.initialize();
    // Makes sure the first run is already held inside the writer, else the triggers below might
    // come before it instead of overlapping with it.
    ASSERT_TRUE(spinUntil([&] { return _writing == 1; }));
    // Meanwhile: the return to the foreground, a timer tick, run-now, and the activation's
    // first archive.
    s.didChangeAppLifecycleState(Qt::ApplicationActive);
    QCoro::Task<RunOutcome> tick = s.runIfDue();
    QCoro::Task<RunOutcome> runNow = s.forceRun();
    // Has to complete while the first run is still held at the gate: changing the setting may not
    // wait for a running backup, or the test would hang here.
    test_support::waitFor(s.setEnabled(true));
    QCoro::Task<RunOutcome> activation = s.forceRun();
    // Gives the event loop a turn, so that a trigger wrongly allowed to start would reach the
    // writer before the request count is checked.
    spinFor(std::chrono::milliseconds(0));
    EXPECT_EQ(_requests.size(), 1u);
    gate.open();
    test_support::waitFor(std::move(init));
    // It waited its turn, and by then the first run had stored w1. The rule was applied after the
    // wait, not when the trigger came, so it found nothing new.
    EXPECT_EQ(test_support::waitFor(std::move(tick)), RunOutcome::skippedUnchanged);
    // A forced run passes over the comparison, so it writes again instead of sharing the result of
    // the run it waited for.
    EXPECT_EQ(test_support::waitFor(std::move(runNow)), RunOutcome::ok);
    EXPECT_EQ(test_support::waitFor(std::move(activation)), RunOutcome::ok);
    ASSERT_TRUE(spinUntil([&] { return !s.isRunning(); }));
    EXPECT_EQ(_mostWriting, 1);
    EXPECT_EQ(_requests.size(), 3u);  // the first and the two forced; the others found nothing new
    // Three runs, one file: the clock stands still, so each archive has the same minute in its
    // name and replaces the one before.
    EXPECT_EQ(archives(), QStringList{QStringLiteral("shelvio-auto-20240515-1234.svbackup")});
}

// ---- Over the real core: the archives it writes, a run killed while writing, a restore.

constexpr const char* kKilledRunFolderVar = "SHELVIO_TEST_KILLED_RUN_FOLDER";

// Uses the real watermark probe and archive writer over a real library. Just the clock and the
// folder are replaced, so names and dates stay predictable while the archives are genuine.
class BackupSchedulerCoreTest : public api_test::NativeApiTest {
protected:
    void SetUp() override {
        api_test::NativeApiTest::SetUp();
        _folder = _dir.filePath(QStringLiteral("docs/backups"));
        test_support::waitFor(AuthService().saveHubRecoveryCode(QStringLiteral("RECOVERY-CODE-1234")));
        PreferencesStore::instance().setBool(QStringLiteral("auto_backup_enabled"), true);
    }
    void TearDown() override {
        // The service goes before the base class tears down, since it works on the backend and on
        // the preferences in use during the test.
        _service.reset();
        api_test::NativeApiTest::TearDown();
    }
    // Without an argument the native writer stays. A wrapper takes its place entirely and has to
    // call the native one itself if an archive is to be written.
    BackupSchedulerService& service(
        std::function<QCoro::Task<BackupRunResult>(BackupRunRequest&)> wrapWriter = {}) {
        BackupSchedulerService::Dependencies deps = BackupSchedulerService::nativeDependencies(_backend);
        deps.clock = [this] { return _now; };
        deps.backupsFolder = [this]() -> QCoro::Task<QString> { co_return QString(_folder); };
        if (wrapWriter) deps.archiveWriter = std::move(wrapWriter);
        _service = std::make_unique<BackupSchedulerService>(std::make_unique<AuthService>(), PreferencesStore::instance(),
                                                            std::move(deps));
        return *_service;
    }
    void importBooks(const QByteArray& csv) {
        // Shared across calls so that each import gets its own file name within the folder.
        static int n = 0;
        const QString path = _dir.filePath(QStringLiteral("books-%1.csv").arg(++n));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(csv);
        // Closing flushes the text to disk; the import opens the file by its path and could
        // otherwise read a part of it.
        f.close();
        SpreadsheetImport request;
        request.filePath = path;
        ASSERT_EQ(test_support::waitFor(_backend->importSpreadsheet(request)).outcome, SpreadsheetImportResult::Outcome::Imported);
    }
    // Reduces each book to title, author and ISBN, with blanks for missing values. Identifiers are
    // left out, so a restored library can be compared with the one that was archived.
    static QStringList library() {
        QStringList rows;
        for (const Book& b : test_support::waitFor(test_support::core().getBooks())) {
            rows << b.title() + QLatin1Char('|') + b.author().value_or(QString()) + QLatin1Char('|') +
                        b.isbn().value_or(QString());
        }
        rows.sort();
        return rows;
    }
    QStringList archives() const { return QDir(_folder).entryList(QDir::Files, QDir::Name); }

    std::shared_ptr<NativeBackupBackend> _backend = std::make_shared<NativeBackupBackend>(test_support::core());
    QString _folder;
    QDateTime _now = utcIso("2024-05-15T08:00:00");
    std::unique_ptr<BackupSchedulerService> _service;
};

TEST_F(BackupSchedulerCoreTest, TheNewestArchiveRestoresTheSameLibraryAndAnUnchangedOneIsSkipped) {
    importBooks("Title,Author,ISBN\nDune,Frank Herbert,9780441013593\nEmma,Jane Austen,\n");
    BackupSchedulerService& s = service();
    ASSERT_EQ(test_support::waitFor(s.runIfDue()), RunOutcome::ok);
    // Nothing changed: the next day's run writes nothing.
    _now = _now.addDays(1);
    // A day later the file name would be new, so a needless archive would appear as a second file.
    // The real probe has to return the same watermark while the library is unchanged.
    EXPECT_EQ(test_support::waitFor(s.runIfDue()), RunOutcome::skippedUnchanged);
    EXPECT_EQ(archives().size(), 1);

    importBooks("Title,Author,ISBN\nWalden,Henry David Thoreau,9780486284958\n");
    // Not forced: the import alone has to change the watermark for this run to write.
    ASSERT_EQ(test_support::waitFor(s.runIfDue()), RunOutcome::ok);
    const QStringList archived = library();
    ASSERT_EQ(archived.size(), 3);
    EXPECT_EQ(archives(), (QStringList{QStringLiteral("shelvio-auto-20240515-0800.svbackup"),
                                       QStringLiteral("shelvio-auto-20240516-0800.svbackup")}));

    // Later changes are undone by restoring the newest archive with the library's recovery code.
    importBooks("Title,Author,ISBN\nUlysses,James Joyce,\n");
    ASSERT_EQ(library().size(), 4);
    // The stamps have fixed width, year first, so the last name in alphabetical order is also the
    // newest archive.
    const QString newest = QDir(_folder).filePath(archives().last());
    const auto manifest = test_support::waitFor(_backend->readManifest(newest));
    EXPECT_EQ(manifest.booksCount, 3);
    EXPECT_EQ(manifest.unlockKind, "recovery_code");
    EXPECT_FALSE(manifest.identityIncluded);
    QByteArray secret("RECOVERY-CODE-1234");
    // Replace means that the archive's contents take the place of the library, so Ulysses, added
    // after the backup, disappears: 4 books before, 3 after.
    const auto restored = test_support::waitFor(_backend->restoreBackup(newest, secret, QStringLiteral("replace"), false, std::nullopt,
                                                          _dir.filePath(QStringLiteral("shelvio.db")),
                                                          _dir.filePath(QStringLiteral("covers"))));
    EXPECT_EQ(restored.booksAfter, 3);
    EXPECT_EQ(library(), archived);
}

// Run by the test below in a process of its own, which it kills while the core writes.
TEST_F(BackupSchedulerCoreTest, DISABLED_ChildKilledWhileWriting) {
    // Takes the place of the folder from SetUp, so the child writes next to the archive made by
    // the parent test.
    _folder = qEnvironmentVariable(kKilledRunFolderVar);
    // Stops the test at once when it is started by hand without the variable, before it can write
    // anywhere or kill its process.
    ASSERT_FALSE(_folder.isEmpty());
    importBooks("Title,Author,ISBN\nDune,Frank Herbert,9780441013593\n");
    // A day after the parent's archive, so the unfinished file has a name of its own and cannot be
    // confused with the earlier one.
    _now = utcIso("2024-05-16T08:00:00");
    // Taken from a separate set of native functions, because the service below receives the
    // wrapper in place of its writer.
    const auto realWriter = BackupSchedulerService::nativeDependencies(_backend).archiveWriter;
    BackupSchedulerService& s = service([this, realWriter](BackupRunRequest& request) -> QCoro::Task<BackupRunResult> {
        // The task starts when it is called, not when it is awaited, so the write is under way
        // while the code below watches for the part file.
        QCoro::Task<BackupRunResult> writing = realWriter(request);
        const QString part = request.archivePath + QStringLiteral(".part");
        // The core's worker is deriving the key into the open part file: stop dead there.
        if (spinUntil([&] { return QFile::exists(part); })) ::kill(::getpid(), SIGKILL);
        // Reached if the part file is not seen in time. The write then ends normally, and the
        // failure after the run reports that the process was not stopped.
        co_return co_await std::move(writing);
    });
    test_support::waitFor(s.runIfDue());
    ADD_FAILURE() << "the run was not stopped midway";
}

TEST_F(BackupSchedulerCoreTest, ARunKilledMidwayLeavesNoWholeLookingArchiveAndThePreviousIntact) {
    importBooks("Title,Author,ISBN\nEmma,Jane Austen,\n");
    ASSERT_EQ(test_support::waitFor(service().runIfDue()), RunOutcome::ok);
    const QString previous = QDir(_folder).filePath(QStringLiteral("shelvio-auto-20240515-0800.svbackup"));
    QFile before(previous);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    // A full copy of the bytes, so that even a change that leaves the archive readable would be
    // noticed after the killed run.
    const QByteArray previousBytes = before.readAll();
    before.close();

    QProcess child;
    // Starts this same test program again. A real kill would end the parent too if it happened in
    // this process.
    child.setProgram(QCoreApplication::applicationFilePath());
    // Both arguments are needed: the filter selects the one test, and without the other flag its
    // DISABLED_ prefix would keep it from running.
    child.setArguments({QStringLiteral("--gtest_also_run_disabled_tests"),
                        QStringLiteral("--gtest_filter=BackupSchedulerCoreTest.DISABLED_ChildKilledWhileWriting")});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kKilledRunFolderVar), _folder);
    // A killed process removes nothing: its temporary folders go inside this test's.
    const QString childTemp = _dir.filePath(QStringLiteral("child-tmp"));
    ASSERT_TRUE(QDir().mkpath(childTemp));
    env.insert(QStringLiteral("TMPDIR"), childTemp);
    child.setProcessEnvironment(env);
    child.start();
    // A generous limit of two minutes, so a hanging child fails the test instead of blocking it.
    ASSERT_TRUE(child.waitForFinished(120'000));
    // Death by a signal counts as a crash exit. A child that failed an assertion or finished its
    // backup would exit normally, so this check proves the kill took place, and the child's output
    // explains it when it did not.
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

    // What the killed run left is no archive by its name, and does not open as one.
    const QString part = QDir(_folder).filePath(QStringLiteral("shelvio-auto-20240516-0800.svbackup.part"));
    EXPECT_TRUE(QFile::exists(part));
    // The listing takes in every file, so the full name without .part would appear here if the
    // archive had been put in place before it was complete.
    EXPECT_EQ(archives(), (QStringList{QStringLiteral("shelvio-auto-20240515-0800.svbackup"),
                                       QStringLiteral("shelvio-auto-20240516-0800.svbackup.part")}));
    // Renaming or picking the part file by hand would not help: its contents are incomplete, and
    // reading the manifest has to fail.
    EXPECT_ANY_THROW(test_support::waitFor(_backend->readManifest(part)));

    // The previous archive is untouched and still opens; the next run goes through and removes
    // the part file, which no writer holds any more.
    QFile after(previous);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), previousBytes);
    EXPECT_EQ(test_support::waitFor(_backend->readManifest(previous)).booksCount, 1);
    _now = utcIso("2024-05-17T08:00:00");
    // Forced because this library has not changed since its first archive; an ordinary run would
    // be skipped and would write nothing.
    ASSERT_EQ(test_support::waitFor(_service->forceRun()), RunOutcome::ok);
    // The day of the kill is missing altogether: its part file is gone and no archive took its
    // name, while the ones before and after are there.
    EXPECT_EQ(archives(), (QStringList{QStringLiteral("shelvio-auto-20240515-0800.svbackup"),
                                       QStringLiteral("shelvio-auto-20240517-0800.svbackup")}));
}

}  // namespace
