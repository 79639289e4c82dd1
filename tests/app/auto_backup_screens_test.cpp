// The automatic backups on screen: the card's and sheet's rules as tables, the update reminder's
// rule on a fixed clock, and over the real core in this process: activation with a passphrase
// then the first archive, undoing a restore, and deleting the archives without a user's file.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "api_family_test_support.h"
#include "backends/native_backup_backend.h"
#include "models/book.h"
#include "platform/preferences_store.h"
#include "state/backup_scheduler_service.h"
#include "screens/backup/auto_backup_activation_sheet.h"
#include "screens/backup/auto_backup_card.h"
#include "screens/backup/auto_backup_rules.h"
#include "screens/backup/backup_reminder.h"
#include "services/auth_service.h"
#include "services/ffi_service.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/screenshot.h"
#include "support/test_core.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "utils/app_version.h"

namespace {

using auto_backup::Badge;

// The texts end in Z, so the times do not depend on the time zone of the machine.
QDateTime utcAt(const char* iso) { return QDateTime::fromString(QLatin1String(iso), Qt::ISODate).toUTC(); }

TEST(AutoBackupRules, BadgeByAge) {
    // Both limits belong to the milder badge. An archive aged exactly 7 days (604,800 s) is green
    // and one second more makes it amber; exactly 30 days (2,592,000 s) is still amber and one
    // second more makes it red.
    const QDateTime now = utcAt("2024-06-30T12:00:00Z");
    const struct {
        std::optional<qint64> ageSeconds;
        Badge badge;
    } rows[] = {
        {std::nullopt, Badge::never}, {0, Badge::green},          {7 * 86'400, Badge::green},
        {7 * 86'400 + 1, Badge::amber}, {30 * 86'400, Badge::amber}, {30 * 86'400 + 1, Badge::red},
    };
    for (const auto& r : rows) {
        const std::optional<QDateTime> last = r.ageSeconds ? std::optional<QDateTime>(now.addSecs(-*r.ageSeconds)) : std::nullopt;
        EXPECT_EQ(auto_backup::badgeOf(last, now), r.badge) << r.ageSeconds.value_or(-1);
    }
}

TEST(AutoBackupRules, AgeSizeAndHoursLeftTexts) {
    // Returns the key itself with a placeholder, so each expected text shows both which message
    // was chosen and which number was put into it.
    const TranslateFn tr = [](const QString& key) { return key + QStringLiteral(":{n}"); };
    const QDateTime now = utcAt("2024-06-30T12:00:00Z");
    // Ages are rounded down: 23 h 59 min is 23 hours, and the units change at exactly 60 minutes
    // and 24 hours. An archive dated 5 minutes in the future, as after a clock change, counts as 0
    // minutes and not as a negative age.
    const struct {
        qint64 ageSeconds;
        const char* text;
    } ages[] = {
        {-300, "auto_backup_age_minutes:0"}, {59 * 60, "auto_backup_age_minutes:59"}, {60 * 60, "auto_backup_age_hours:1"},
        {23 * 3600 + 59 * 60, "auto_backup_age_hours:23"}, {24 * 3600, "auto_backup_age_days:1"},
    };
    for (const auto& a : ages) EXPECT_EQ(auto_backup::formatAge(tr, now.addSecs(-a.ageSeconds), now), QLatin1String(a.text));
    // Units are steps of 1024: 1023 is still shown in bytes, 1536 / 1024 gives 1.5 KB, and 1024 *
    // 1024 is 1.0 MB.
    EXPECT_EQ(auto_backup::formatBytes(1023), QStringLiteral("1023 B"));
    EXPECT_EQ(auto_backup::formatBytes(1536), QStringLiteral("1.5 KB"));
    EXPECT_EQ(auto_backup::formatBytes(1'048'576), QStringLiteral("1.0 MB"));
    // A restore can be undone for 24 hours. After 20 hours 4 are left; at exactly 24 hours and
    // beyond the result is 0, never negative.
    EXPECT_EQ(auto_backup::rollbackHoursLeft(20 * 3600), 4);
    EXPECT_EQ(auto_backup::rollbackHoursLeft(25 * 3600), 0);
    EXPECT_EQ(auto_backup::rollbackHoursLeft(86'400), 0);
}

TEST(AutoBackupRules, PassphraseAndRecoveryCode) {
    // Seven characters are too few even when both entries agree; eight are enough.
    EXPECT_EQ(auto_backup::passphraseProblem(QStringLiteral("1234567"), QStringLiteral("1234567")),
              QStringLiteral("auto_backup_activation_passphrase_too_short"));
    EXPECT_EQ(auto_backup::passphraseProblem(QStringLiteral("aaaaaaaa"), QStringLiteral("aaaaaaab")),
              QStringLiteral("auto_backup_activation_passphrase_mismatch"));
    // A trailing space is part of the passphrase. Trimming it would make these two entries equal
    // and store something other than what was typed.
    EXPECT_EQ(auto_backup::passphraseProblem(QStringLiteral("passphrase "), QStringLiteral("passphrase")),
              QStringLiteral("auto_backup_activation_passphrase_mismatch"));
    EXPECT_EQ(auto_backup::passphraseProblem(QStringLiteral("aaaaaaaa"), QStringLiteral("aaaaaaaa")), std::nullopt);
    // Spaces and hyphens are removed, letters become capitals and the rest is grouped by four. A
    // last group that is shorter stays as it is, without a hyphen after it.
    EXPECT_EQ(auto_backup::formatRecoveryCode(QStringLiteral("abcd efgh-jkmn")), QStringLiteral("ABCD-EFGH-JKMN"));
    EXPECT_EQ(auto_backup::formatRecoveryCode(QStringLiteral("abc")), QStringLiteral("ABC"));
}

TEST(BackupReminderRule, SignificantUpdates) {
    // A higher major or minor number counts; a patch or a downgrade does not. Parts are compared
    // as numbers, since as text "1.10" would sort before "1.9". A bare "7" cannot be compared and
    // gives false, and a suffix such as -alpha.2+2 is ignored, so two alphas of 0.5.0 are the same
    // release.
    const struct {
        const char* from;
        const char* to;
        bool significant;
    } rows[] = {
        {"1.2.3", "1.2.4", false}, {"1.2.9", "1.3.0", true},  {"1.9.0", "1.10.0", true}, {"2.0.0", "1.9.0", false},
        {"7", "8.0.0", false},     {"1.3.0", "2.0.0", true},  {"0.4.9", "0.5.0-alpha.2+2", true},
        {"0.5.0-alpha.1", "0.5.0-alpha.2+2", false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(BackupReminderService::isSignificantUpdate(QLatin1String(r.from), QLatin1String(r.to)), r.significant)
            << r.from << " -> " << r.to;
    }
}

TEST(BackupReminderRule, AsksOnceAfterAnUpdateUnlessRecentArchivesCoverIt) {
    QTemporaryDir dir;
    IniPreferencesStore store(dir.filePath(QStringLiteral("p.ini")));
    QString version = QStringLiteral("1.3.0");
    const QDateTime now = utcAt("2024-06-30T12:00:00Z");
    // The version function reads the local variable, so assigning to version below plays the part
    // of installing an update. The clock stays fixed.
    BackupReminderEnv env{&store, [&version] { return version; }, [now] { return now; }};
    const QString key = QString::fromLatin1(BackupReminderService::kLastVersionKey);

    // First start: stored, no reminder.
    EXPECT_FALSE(BackupReminderService::shouldShowReminder(false, std::nullopt, env));
    EXPECT_EQ(store.getString(key), QStringLiteral("1.3.0"));
    // Each row is an update from 1.3.0 to 2.0.0. Archives 6 days old make the reminder
    // unnecessary, while 8 days are too old. An archive from yesterday does not help if automatic
    // backups are switched off.
    const struct {
        bool enabled;
        std::optional<int> lastArchiveDaysAgo;
        bool reminds;
    } rows[] = {{true, 6, false}, {true, 8, true}, {false, 1, true}, {true, std::nullopt, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.lastArchiveDaysAgo.value_or(-1));
        // Reset for every row, because a row that does not remind stores 2.0.0 and the next one
        // would then see no update.
        store.setString(key, QStringLiteral("1.3.0"));
        version = QStringLiteral("2.0.0");
        const std::optional<QDateTime> last =
            r.lastArchiveDaysAgo ? std::optional<QDateTime>(now.addDays(-*r.lastArchiveDaysAgo)) : std::nullopt;
        EXPECT_EQ(BackupReminderService::shouldShowReminder(r.enabled, last, env), r.reminds);
        // Recent archives let the update pass at once; a reminder stores nothing until answered.
        EXPECT_EQ(store.getString(key), r.reminds ? QStringLiteral("1.3.0") : QStringLiteral("2.0.0"));
    }
    // A patch release never reminds and leaves the stored version as it was.
    store.setString(key, QStringLiteral("1.2.3"));
    version = QStringLiteral("1.2.4");
    EXPECT_FALSE(BackupReminderService::shouldShowReminder(false, std::nullopt, env));
    EXPECT_EQ(store.getString(key), QStringLiteral("1.2.3"));
    // Answering stores the version and the time.
    BackupReminderService::acknowledgeVersion(env);
    EXPECT_EQ(store.getString(key), QStringLiteral("1.2.4"));
    EXPECT_TRUE(store.containsKey(QString::fromLatin1(BackupReminderService::kLastReminderKey)));
    // The stored version now equals the running one, so the question is not asked again.
    EXPECT_FALSE(BackupReminderService::shouldShowReminder(false, std::nullopt, env));
}

TEST(BackupReminderRule, TheBuildsOwnVersionIsCompared) {
    QTemporaryDir dir;
    IniPreferencesStore store(dir.filePath(QStringLiteral("p.ini")));
    // Any build whose major or minor number is above 0 counts as a significant update from this
    // one.
    store.setString(QString::fromLatin1(BackupReminderService::kLastVersionKey), QStringLiteral("0.0.1"));
    // With both functions left empty the service falls back on the version of the build itself,
    // which the last check compares with app_version::name().
    BackupReminderEnv env{&store, {}, {}};
    EXPECT_TRUE(BackupReminderService::shouldShowReminder(false, std::nullopt, env));
    BackupReminderService::acknowledgeVersion(env);
    EXPECT_EQ(store.getString(QString::fromLatin1(BackupReminderService::kLastVersionKey)), app_version::name());
}

// ---- Over the core

class AutoBackupScreensTest : public api_test::NativeApiTest {
protected:
    void SetUp() override {
        api_test::NativeApiTest::SetUp();
        // The folder is only named here, not created; touch creates it for the tests that place
        // files in it.
        _folder = _dir.filePath(QStringLiteral("docs/backups"));
        QDir().mkpath(_dir.filePath(QStringLiteral("covers")));
        BackupSchedulerService::Dependencies deps = BackupSchedulerService::nativeDependencies(_backend);
        // Sends the archives into the temporary directory in place of the folder of the native
        // setup. The lambda captures the fixture, so the service must not outlive it.
        deps.backupsFolder = [this]() -> QCoro::Task<QString> { co_return QString(_folder); };
        // The service has its own AuthService, separate from _auth. A passphrase saved through one
        // is seen by the other because the storage is shared by the class.
        _service = std::make_unique<BackupSchedulerService>(std::make_unique<AuthService>(), PreferencesStore::instance(), std::move(deps));
        _window.resize(720, 760);
        _window.show();
    }
    void TearDown() override {
        // This only empties the pointer and deletes no widget.
        _sheet.clear();
        // The service is released before the base fixture takes down what it was built on.
        _service.reset();
        api_test::NativeApiTest::TearDown();
    }
    // Fills the library through a real import: importTitles("Book", 3) adds "Book 0", "Book 1" and
    // "Book 2", all by the same author.
    void importTitles(const QString& prefix, int count) {
        QByteArray csv("Title,Author\n");
        for (int i = 0; i < count; ++i) csv += QStringLiteral("%1 %2,Someone\n").arg(prefix).arg(i).toUtf8();
        const QString path = _dir.filePath(prefix + QStringLiteral(".csv"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(csv);
        // Closed before the import, so that the buffered rows are on disk when the core opens the
        // file.
        f.close();
        SpreadsheetImport request;
        request.filePath = path;
        // The file has no ISBN column, so rows without one must be accepted.
        request.allowMissingIsbn = true;
        ASSERT_EQ(test_support::waitFor(_backend->importSpreadsheet(request)).outcome, SpreadsheetImportResult::Outcome::Imported);
    }
    // Sorted, so two states of the library can be compared whatever order the core returns.
    static QStringList library() {
        QStringList rows;
        for (const Book& b : test_support::waitFor(test_support::core().getBooks())) rows << b.title();
        rows.sort();
        return rows;
    }
    // Real services with recorded side effects: leaving the process, asking a question and opening
    // the restore wizard only add to the lists below. Every question is answered with yes.
    AutoBackupUiDeps deps() {
        AutoBackupUiDeps d;
        d.service = _service.get();
        d.backup = _backend.get();
        d.auth = &_auth;
        d.translate = test_support::english();
        d.archivesFolder = _folder;
        d.liveDbPath = _dir.filePath(QStringLiteral("shelvio.db"));
        // Undoing a restore ends by leaving the process, which would take the test run with it.
        d.exitProcess = [this](int code) { _exits << code; };
        d.ask = [this](QWidget*, QString title, QString, QString, bool) -> QCoro::Task<bool> {
            _questions << title;
            co_return true;
        };
        d.openRestoreWizard = [this](QString path) -> QCoro::Task<> {
            _wizardPaths << path;
            co_return;
        };
        return d;
    }
    AutoBackupSheet& openSheet() {
        _sheet = new AutoBackupSheet(deps(), &_window);
        _sheet->setAttribute(Qt::WA_DeleteOnClose);
        _sheet->show();
        // Waiting for the refresh means that the archives and the rollback have been read when the
        // sheet is returned.
        test_support::waitFor(_sheet->refresh());
        return *_sheet;
    }
    // One byte is enough, since the sheet lists archives without being able to open them here.
    void touch(const QString& name) {
        QDir().mkpath(_folder);
        QFile f(QDir(_folder).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    QStringList files() const { return QDir(_folder).entryList(QDir::Files, QDir::Name); }

    std::shared_ptr<NativeBackupBackend> _backend = std::make_shared<NativeBackupBackend>(test_support::core());
    AuthService _auth;
    QString _folder;
    std::unique_ptr<BackupSchedulerService> _service;
    QWidget _window;
    // A QPointer, because the sheet deletes itself when closed and the pointer then becomes null.
    QPointer<AutoBackupSheet> _sheet;
    QList<int> _exits;
    QStringList _questions;
    QStringList _wizardPaths;
};

TEST_F(AutoBackupScreensTest, ActivationWithAPassphraseThenTheFirstArchive) {
    importTitles(QStringLiteral("Book"), 3);
    AutoBackupActivationSheet sheet({&_auth, _service.get(), test_support::english(), {}}, &_window);
    sheet.show();
    test_support::waitFor(sheet.load());
    // No recovery code stored: the passphrase is chosen; choosing the code shows it missing.
    EXPECT_EQ(sheet.mode(), QStringLiteral("passphrase"));
    sheet.setMode(QStringLiteral("recovery_code"));
    // With no code stored there is nothing to protect the archives with, so this mode cannot be
    // activated.
    EXPECT_FALSE(sheet.canActivate());
    sheet.setMode(QStringLiteral("passphrase"));
    auto* pass = sheet.findChild<QLineEdit*>(QStringLiteral("activationPassphrase"));
    auto* again = sheet.findChild<QLineEdit*>(QStringLiteral("activationConfirmation"));
    ASSERT_TRUE(pass && again);
    // Seven characters, one fewer than required. The two fields agree, so only the length can be
    // the reason for the error.
    pass->setText(QStringLiteral("seven77"));
    again->setText(QStringLiteral("seven77"));
    test_support::waitFor(sheet.activate());
    EXPECT_EQ(sheet.error(), QStringLiteral("Use at least 8 characters."));
    // A rejected passphrase must leave automatic backups switched off.
    EXPECT_FALSE(_service->isEnabled());
    test_support::saveScreenshot(sheet, QStringLiteral("auto_backup_activation_error"));

    // The space at the end is deliberate: the stored passphrase is compared with this text below
    // and has to keep it.
    const QString passphrase = QStringLiteral("eight chars ");
    pass->setText(passphrase);
    again->setText(passphrase);
    bool answered = false, activated = false;
    QObject::connect(&sheet, &AutoBackupActivationSheet::answered, [&](bool v) {
        answered = true;
        activated = v;
    });
    test_support::waitFor(sheet.activate());
    // The signal must have been sent and must carry true, as the sheet could also answer that
    // nothing was activated.
    EXPECT_TRUE(answered && activated);
    EXPECT_TRUE(_service->isEnabled());
    EXPECT_EQ(_service->unlockMode(), QStringLiteral("passphrase"));
    EXPECT_EQ(test_support::waitFor(_auth.getAutoBackupPassphrase()), passphrase);

    ASSERT_EQ(test_support::waitFor(_service->forceRun()), BackupRunOutcome::ok);
    ASSERT_EQ(files().size(), 1);
    // The manifest is read with the path alone, so the kind of unlocking and the number of books
    // are available without the passphrase.
    const auto manifest = test_support::waitFor(_backend->readManifest(QDir(_folder).filePath(files().front())));
    EXPECT_EQ(manifest.unlockKind, "passphrase");
    EXPECT_EQ(manifest.booksCount, 3);
}

TEST_F(AutoBackupScreensTest, TheSheetsSwitchActivatesAndStartsTheFirstArchive) {
    importTitles(QStringLiteral("Book"), 2);
    // A stored code makes the sheet open in recovery code mode, so the activate button can be
    // pressed without typing anything.
    test_support::waitFor(_auth.saveHubRecoveryCode(QStringLiteral("abcdefghjkmn")));
    AutoBackupUiDeps d = deps();
    QStringList shownCodes;
    d.activate = [&](QWidget* context) -> QCoro::Task<bool> {
        // The timer is started before the sheet is shown, because the await below returns only
        // after the sheet has been answered. The click that answers it has to come from the event
        // loop in the meantime.
        QTimer::singleShot(50, context, [&shownCodes] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* s = qobject_cast<AutoBackupActivationSheet*>(w);
                if (!s || !s->isVisible() || !s->loaded()) continue;
                if (auto* code = s->findChild<QLabel*>(QStringLiteral("activationCodeText"))) shownCodes << code->text();
                test_support::saveScreenshot(*s, QStringLiteral("auto_backup_activation_sheet"));
                s->findChild<QPushButton*>(QStringLiteral("activationActivate"))->click();
            }
        });
        AutoBackupActivationDeps sheetDeps{&_auth, _service.get(), test_support::english(), {}};
        const bool activated = co_await showAutoBackupActivationSheet(context, std::move(sheetDeps));
        co_return activated;
    };
    AutoBackupSheet sheet(d, &_window);
    sheet.show();
    test_support::waitFor(sheet.refresh());
    test_support::waitFor(sheet.toggle(true));
    EXPECT_EQ(shownCodes, QStringList{QStringLiteral("ABCD-EFGH-JKMN")});
    EXPECT_TRUE(_service->isEnabled());
    EXPECT_EQ(_service->unlockMode(), QStringLiteral("recovery_code"));
    // The switch starts the first archive without waiting for it. The test waits for the file and
    // for the end of the run, so that the service is not destroyed in the middle of writing.
    ASSERT_TRUE(test_support::spinUntil([&] { return files().size() == 1 && !_service->isRunning(); }));
}

TEST_F(AutoBackupScreensTest, UndoingARestoreBringsBackThePreviousLibrary) {
    importTitles(QStringLiteral("Archived"), 4);
    const QString archive = _dir.filePath(QStringLiteral("a.svbackup"));
    {
        QByteArray secret("a long passphrase");
        secret.detach();
        test_support::waitFor(_backend->writeBackup(archive, secret, QStringLiteral("passphrase"), QStringLiteral("lib"), false,
                                                    QStringLiteral("{}"), _dir.filePath(QStringLiteral("covers"))));
    }
    // Added after the archive was written, so the library holds 6 titles now while the archive
    // holds 4.
    importTitles(QStringLiteral("Before restore"), 2);
    const QStringList beforeRestore = library();
    {
        QByteArray secret("a long passphrase");
        // In replace mode the archive takes the place of the library instead of being merged: 4
        // titles remain, not 6.
        test_support::waitFor(_backend->restoreBackup(archive, secret, QStringLiteral("replace"), false, std::nullopt,
                                                      _dir.filePath(QStringLiteral("shelvio.db")), _dir.filePath(QStringLiteral("covers"))));
    }
    ASSERT_EQ(library().size(), 4);

    AutoBackupSheet& sheet = openSheet();
    ASSERT_TRUE(sheet.rollback());
    // The restore has only just happened, so at least 23 full hours of the 24 must be left.
    EXPECT_GE(auto_backup::rollbackHoursLeft(sheet.rollback()->ageSeconds), 23);
    test_support::saveScreenshot(sheet, QStringLiteral("auto_backup_sheet_rollback"));
    test_support::waitFor(sheet.undoLastRestore());
    EXPECT_EQ(_questions, QStringList{QStringLiteral("Undo the last restore?")});
    // The sheet asked to leave with code 0. As the exit is only recorded, the test can go on and
    // read the library that was brought back.
    EXPECT_EQ(_exits, QList<int>{0});
    EXPECT_EQ(library(), beforeRestore);
}

TEST_F(AutoBackupScreensTest, DeleteAllRemovesOnlyTheAutomaticArchives) {
    // Only the first two names are automatic archives. The third shares their prefix but is a text
    // file, and the fourth is an archive under another prefix; both belong to the user and must
    // survive.
    touch(QStringLiteral("shelvio-auto-20240101-0800.svbackup"));
    touch(QStringLiteral("shelvio-auto-20240102-0800.svbackup"));
    touch(QStringLiteral("shelvio-auto-notes.txt"));
    touch(QStringLiteral("shelvio-backup-20240101-0800.svbackup"));
    PreferencesStore::instance().setString(QStringLiteral("auto_backup_last_ts"), QStringLiteral("2024-01-02T08:00:00.000Z"));
    AutoBackupSheet& sheet = openSheet();
    ASSERT_EQ(sheet.archives().size(), 2u);
    for (const QString& t : {QStringLiteral("default"), QStringLiteral("dark")}) {
        applyThemeData(*qApp, buildThemeData(t, QColor(0x2196F3)));
        // A sheet of its own for each picture, so the one under test keeps its state.
        AutoBackupSheet themed(deps(), &_window);
        themed.show();
        test_support::waitFor(themed.refresh());
        test_support::saveScreenshot(themed, QStringLiteral("auto_backup_sheet_") + t);
        themed.close();
    }
    applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
    test_support::waitFor(sheet.clearAll());
    EXPECT_EQ(files(), (QStringList{QStringLiteral("shelvio-auto-notes.txt"), QStringLiteral("shelvio-backup-20240101-0800.svbackup")}));
    // With the archives gone, a remembered time would make the card report a backup that no longer
    // exists.
    EXPECT_FALSE(PreferencesStore::instance().containsKey(QStringLiteral("auto_backup_last_ts")));
    EXPECT_TRUE(sheet.archives().empty());
}

TEST_F(AutoBackupScreensTest, TheCardShowsTheAgeOfTheNewestArchive) {
    // Taken once and used both for the stored times and as the card's clock, so an age of 3 hours
    // stays exactly that however long the test takes.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct {
        std::optional<qint64> ageSeconds;
        bool enabled;
        Badge badge;
        const char* title;
    } rows[] = {
        {std::nullopt, false, Badge::never, "No automatic backup"},
        {3 * 3600, true, Badge::green, "Last backup 3 h ago"},
        {10 * 86'400, true, Badge::amber, "Last backup 10 d ago"},
        {40 * 86'400, true, Badge::red, "Last backup 40 d ago"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.title);
        if (r.ageSeconds) {
            PreferencesStore::instance().setString(QStringLiteral("auto_backup_last_ts"), now.addSecs(-*r.ageSeconds).toString(Qt::ISODateWithMs));
        } else {
            // Without a stored time the card must say that there is no backup, so a value from
            // earlier must not remain.
            PreferencesStore::instance().remove(QStringLiteral("auto_backup_last_ts"));
        }
        PreferencesStore::instance().setBool(QStringLiteral("auto_backup_enabled"), r.enabled);
        AutoBackupUiDeps d = deps();
        d.now = [now] { return now; };
        for (const char* style : {"default", "dark"}) {
            applyThemeData(*qApp, buildThemeData(QLatin1String(style), QColor(0x2196F3)));
            AutoBackupStatusCard card(d);
            EXPECT_EQ(card.badge(), r.badge);
            EXPECT_EQ(card.titleText(), QLatin1String(r.title));
            for (const int width : {520, 340}) {
                // The width is imposed and the height is the card's own wish, to show how the
                // texts fit in a wide and in a narrow window.
                card.resize(width, card.sizeHint().height());
                card.show();
                test_support::saveScreenshot(card, QStringLiteral("auto_backup_card_%1_%2_%3").arg(static_cast<int>(r.badge)).arg(QLatin1String(style)).arg(width));
            }
        }
    }
    // The loop ends on the dark theme, which would otherwise carry over to later tests.
    applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
}

TEST_F(AutoBackupScreensTest, EnterOnTheCardOpensTheSheetAndEscapeClosesIt) {
    touch(QStringLiteral("shelvio-auto-20240101-0800.svbackup"));
    auto* card = new AutoBackupStatusCard(deps(), &_window);
    card->resize(400, 70);
    card->show();
    card->setFocus();
    QTest::keyClick(card, Qt::Key_Return);
    AutoBackupSheet* sheet = nullptr;
    // The card creates the sheet itself and hands out no pointer, so it is looked for among the
    // top-level windows. It counts as found only after loading, when its archives can be checked.
    ASSERT_TRUE(test_support::spinUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* s = qobject_cast<AutoBackupSheet*>(w); s && s->isVisible() && !s->loading()) sheet = s;
        }
        return sheet != nullptr;
    }));
    EXPECT_EQ(sheet->archives().size(), 1u);
    // Closing may delete the sheet, so the check accepts either a null pointer or a hidden window
    // and never touches a deleted object.
    QPointer<AutoBackupSheet> open(sheet);
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(test_support::spinUntil([&] { return !open || !open->isVisible(); }));
}

}  // namespace
