// The restore wizard: its rules as tables, then the wizard on screen over the real core in this
// process: a 1,000-book archive restored gives the same library, bad archives are refused with
// the library untouched, a restore stopped midway leaves the old library usable, and the stored
// secret opens an archive without being typed.

#include "core/db/database.h"
#include "core/db/restore_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>

#include "api_family_test_support.h"
#include "backends/backup_backend.h"
#include "backends/native_backup_backend.h"
#include "catalog_backends.h"
#include "models/book.h"
#include "platform/preferences_store.h"
#include "screens/backup/backup_restore_wizard_screen.h"
#include "screens/backup/restore_wizard_rules.h"
#include "services/auth_service.h"
#include "services/core_session.h"
#include "services/ffi_service.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/screenshot.h"
#include "support/test_core.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"

namespace {

using restore_wizard::Step;

// ---- Rules

TEST(RestoreWizardRules, StepTable) {
    // Progress rises from 0.05 to 1.0 along the wizard's order. Stepping back is possible from
    // secret, mode and confirm, one step at a time. Progress and result give nullopt, so once a
    // restore has begun no path leads back into the choices.
    const struct {
        Step step;
        double progress;
        std::optional<Step> back;
    } rows[] = {
        {Step::pickFile, 0.05, std::nullopt}, {Step::preview, 0.2, std::nullopt}, {Step::secret, 0.35, Step::preview},
        {Step::mode, 0.55, Step::secret},     {Step::confirm, 0.7, Step::mode},   {Step::progress, 0.9, std::nullopt},
        {Step::result, 1.0, std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.step));
        EXPECT_DOUBLE_EQ(restore_wizard::progressOf(r.step), r.progress);
        EXPECT_EQ(restore_wizard::backOf(r.step), r.back);
    }
}

// Only the stored local identifier is trimmed: "  lib-1\n" matches the archive's "lib-1", while an
// archive that says " lib-1" does not match a local "lib-1". A local identifier of blanks trims to
// nothing and must not match an empty archive identifier, or two missing identifiers would count
// as one device.
TEST(RestoreWizardRules, SameDeviceTrimsOnlyTheLocalIdentifier) {
    const struct {
        std::optional<QString> local;
        QString archive;
        bool same;
    } rows[] = {
        {QStringLiteral("lib-1"), QStringLiteral("lib-1"), true},
        {QStringLiteral("  lib-1\n"), QStringLiteral("lib-1"), true},
        {QStringLiteral("lib-1"), QStringLiteral(" lib-1"), false},
        {std::nullopt, QStringLiteral("lib-1"), false},
        {QStringLiteral("   "), QStringLiteral(""), false},
        {QStringLiteral("lib-1"), QStringLiteral("lib-2"), false},
    };
    for (const auto& r : rows) EXPECT_EQ(restore_wizard::isSameDeviceRestore(r.local, r.archive), r.same) << r.archive.toStdString();
}

TEST(RestoreWizardRules, ExportTimeInLocalTimeOrAsItStands) {
    // The expected text is worked out through toLocalTime(), so the test holds in whatever time
    // zone the machine runs: 09:05 UTC reads as 10:05 one hour east of it.
    const QDateTime at(QDate(2024, 3, 7), QTime(9, 5), Qt::UTC);
    const QDateTime local = at.toLocalTime();
    const QString expected = local.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    EXPECT_EQ(restore_wizard::formatRfc3339(QStringLiteral("2024-03-07T09:05:00Z")), expected);
    // Fractions of a second parse as well and are dropped, since the display stops at minutes.
    EXPECT_EQ(restore_wizard::formatRfc3339(QStringLiteral("2024-03-07T09:05:00.123Z")), expected);
    // Text that is no timestamp comes back unchanged, so the user still sees what the archive
    // holds.
    EXPECT_EQ(restore_wizard::formatRfc3339(QStringLiteral("yesterday")), QStringLiteral("yesterday"));
}

TEST(RestoreWizardRules, IdentityDefaultAndSchemaCheck) {
    // One preview is changed field by field, so the order of the lines matters: each expectation
    // rests on what the lines before it have set.
    corewire::CoreBackupManifestPreview m;
    m.identityIncluded = true;
    m.unlockKind = "passphrase";
    EXPECT_TRUE(restore_wizard::defaultMigrateIdentity(m));
    // Carrying the identity is not enough: with a recovery code as the unlock kind, migrating is
    // not preselected.
    m.unlockKind = "recovery_code";
    EXPECT_FALSE(restore_wizard::defaultMigrateIdentity(m));
    m.unlockKind = "passphrase";
    m.identityIncluded = false;
    EXPECT_FALSE(restore_wizard::defaultMigrateIdentity(m));
    // An equal schema version is accepted; 8 against a current 7 is too new.
    m.schemaVersion = m.currentSchemaVersion = 7;
    EXPECT_FALSE(restore_wizard::schemaTooNew(m));
    m.schemaVersion = 8;
    EXPECT_TRUE(restore_wizard::schemaTooNew(m));
}

// The order of the checks shows in the third row: its error names both schema_version and
// db_sha256, and the schema text wins. A bad signature leads back to the secret step only when the
// secret was the saved one, and the fourth row shows that a saved secret alone does not. An error
// that matches nothing known is passed on as the value of the generic text.
TEST(RestoreWizardRules, FailureTextsMapInOrder) {
    const struct {
        const char* error;
        bool autoUnlocked;
        bool backToSecret;
        const char* key;
        const char* value;
    } rows[] = {
        {"bad signature: no", true, true, "wizard_restore_secret_auto_unlock_failed", ""},
        {"bad signature: no", false, false, "wizard_restore_error_bad_secret", ""},
        {"schema_version 9 and db_sha256", false, false, "wizard_restore_error_schema_too_new_short", ""},
        {"restore: db_sha256 mismatch", true, false, "wizard_restore_error_db_hash_mismatch", ""},
        {"disk full", false, false, "wizard_restore_error_generic", "disk full"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.error);
        const auto f = restore_wizard::restoreFailureOf(QString::fromLatin1(r.error), r.autoUnlocked);
        EXPECT_EQ(f.backToSecret, r.backToSecret);
        EXPECT_EQ(f.messageKey, QLatin1String(r.key));
        EXPECT_EQ(f.errorValue, QLatin1String(r.value));
    }
}

TEST(RestoreWizardRules, RestoredPreferencesTextsAndIntegersOnly) {
    // The folder is declared before the store, so it is removed after the store that writes into
    // it is gone.
    QTemporaryDir dir;
    IniPreferencesStore store(dir.filePath(QStringLiteral("p.ini")));
    // These two are set beforehand so that a skipped entry can be told from one that overwrote:
    // country arrives as null and languageCode as a bool, and both must keep these values.
    store.setString(QStringLiteral("country"), QStringLiteral("FR"));
    store.setString(QStringLiteral("languageCode"), QStringLiteral("fr"));
    QStringList log;
    const auto logTo = [&log](const QString& line) { log << line; };
    restore_wizard::applyPrefs(QStringLiteral(R"({"themeStyle":"dark","hub_local_location_city_id":42,"country":null,)"
                                              R"("languageCode":true,"hub_contact_info":1.5,"other":"x"})"),
                               store, logTo);
    EXPECT_EQ(store.getString(QStringLiteral("themeStyle")), QStringLiteral("dark"));
    EXPECT_EQ(store.getInt(QStringLiteral("hub_local_location_city_id")), 42);
    EXPECT_EQ(store.getString(QStringLiteral("country")), QStringLiteral("FR"));
    EXPECT_EQ(store.getString(QStringLiteral("languageCode")), QStringLiteral("fr"));
    // A key the wizard does not know is neither stored nor logged; a null for a known key is
    // passed over just as quietly.
    EXPECT_FALSE(store.containsKey(QStringLiteral("other")));
    // Known keys with a value of the wrong type are named in the log. 1.5 counts as a double and
    // is dropped, while 42 is stored as an integer.
    EXPECT_EQ(log, (QStringList{QStringLiteral("applyPrefs: dropped \"languageCode\", unhandled type bool"),
                                QStringLiteral("applyPrefs: dropped \"hub_contact_info\", unhandled type double")}));
    log.clear();
    // JSON that is not an object and text that is not JSON both leave the stored values alone, and
    // the two calls together log a single line.
    restore_wizard::applyPrefs(QStringLiteral(R"(["themeStyle"])"), store, logTo);
    restore_wizard::applyPrefs(QStringLiteral("{not json"), store, logTo);
    EXPECT_EQ(store.getString(QStringLiteral("themeStyle")), QStringLiteral("dark"));
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("applyPrefs: "))) << log[0].toStdString();
}

// ---- The wizard over the core

constexpr const char* kPassphrase = " correct horse battery ";

// Runs the wizard against the in-process core. Tests fill the live library with importTitles(),
// write an archive of it, change the library again and walk the wizard by object name, then
// compare library() with an earlier snapshot. The picker, the process exit and the close are
// replaced by functions that record their calls. An ASSERT_ inside a helper ends that helper, not
// the test that called it.
class RestoreWizardTest : public api_test::NativeApiTest {
protected:
    void SetUp() override {
        api_test::NativeApiTest::SetUp();
        // archive() hands this folder to writeBackup(), so it is made for each test even though
        // the tests put no cover in it.
        QDir().mkpath(_dir.filePath(QStringLiteral("covers")));
    }
    void TearDown() override {
        // The wizard goes first, while what the base fixture set up is still there for it to use.
        _wizard.reset();
        api_test::NativeApiTest::TearDown();
    }

    // Adds `count` books through the CSV import. Row 37 of prefix "Kept" is "Kept 0037,Author 0":
    // the number is padded to four digits so titles sort in order, and authors repeat after 37.
    // The prefix also names the file and goes into the CSV unquoted, so it must hold no comma. Use
    // a new prefix for each call in a test, or titles repeat.
    void importTitles(const QString& prefix, int count) {
        QByteArray csv("Title,Author\n");
        for (int i = 0; i < count; ++i) csv += QStringLiteral("%1 %2,Author %3\n").arg(prefix).arg(i, 4, 10, QLatin1Char('0')).arg(i % 37).toUtf8();
        const QString path = _dir.filePath(prefix + QStringLiteral(".csv"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(csv);
        // Closed before the import, which opens the file by its path and must find all rows
        // written.
        f.close();
        SpreadsheetImport request;
        request.filePath = path;
        // The CSV has no ISBN column, so rows without one have to be allowed.
        request.allowMissingIsbn = true;
        const SpreadsheetImportResult r = test_support::waitFor(_backend.importSpreadsheet(request));
        ASSERT_EQ(r.outcome, SpreadsheetImportResult::Outcome::Imported) << r.error.toStdString();
        // The count must match exactly: a row skipped here would make the later comparisons of
        // library sizes meaningless.
        ASSERT_EQ(r.imported, count);
    }
    // A snapshot of the live library as "title|author" lines. Book ids are left out, so two
    // snapshots compare by content, and a book held twice gives two lines.
    static QStringList library() {
        QStringList rows;
        for (const Book& b : test_support::waitFor(test_support::core().getBooks())) {
            rows << b.title() + QLatin1Char('|') + b.author().value_or(QString());
        }
        // Sorted so that a comparison does not depend on the order in which the core returns the
        // books.
        rows.sort();
        return rows;
    }
    // Writes an archive of the library as it is at this moment, without the identity and under the
    // library identifier "archived-library". Books imported afterwards are not in it, which is how
    // the tests tell the archive from the live library.
    QString archive(const QString& name, const QString& unlockKind = QStringLiteral("passphrase"),
                    const QString& prefs = QStringLiteral("{\"themeStyle\":\"dark\"}")) {
        const QString path = _dir.filePath(name);
        QByteArray secret(kPassphrase);
        secret.detach();
        test_support::waitFor(_backend.writeBackup(path, secret, unlockKind, QStringLiteral("archived-library"), false, prefs,
                                                   _dir.filePath(QStringLiteral("covers"))));
        return path;
    }
    // Builds and shows a wizard in place of the previous one, so a reference from an earlier
    // open() is dead after the next. With a path the wizard goes on to the preview by itself; with
    // nullopt it waits at the file step, where `picked` is what the picker answers.
    BackupRestoreWizardScreen& open(std::optional<QString> path, QString picked = {}) {
        RestoreWizardDeps deps;
        deps.backup = &_backend;
        deps.auth = &_auth;
        deps.preferences = &PreferencesStore::instance();
        deps.translate = test_support::english();
        // Stands in for the file dialog, which would block the test waiting for a user.
        deps.pickArchive = [this, picked](QWidget*, const QString& title) {
            _pickerTitles << title;
            return picked;
        };
        deps.dataFolder = _dir.path();
        // The exit code is only noted, as really exiting would end the test run.
        deps.exitProcess = [this](int code) { _exits << code; };
        deps.close = [this] { ++_closes; };
        _wizard = std::make_unique<BackupRestoreWizardScreen>(std::move(deps), path);
        _wizard->resize(720, 640);
        // Shown because find() and rowValue() accept visible widgets only, and a child is not
        // visible while its window is hidden.
        _wizard->show();
        return *_wizard;
    }
    // For steps reached through work that finishes later, such as reading an archive or restoring
    // it. Steps that change within a click are checked directly. The events run afterwards let the
    // new step settle before widgets are looked up.
    void waitForStep(Step step) {
        ASSERT_TRUE(test_support::spinUntil([&] { return _wizard->step() == step; }, std::chrono::seconds(20)))
            << "at step " << static_cast<int>(_wizard->step());
        QCoreApplication::processEvents();
    }
    template <typename W = QPushButton>
    W* find(const char* name) {
        // Several widgets can carry one name, for instance when those of an earlier step still
        // exist, so hidden ones are skipped and the last visible one is taken. When there is none
        // the failure is recorded and nullptr returned: callers that use the result must check it.
        W* found = nullptr;
        for (W* w : _wizard->findChildren<W*>(QLatin1String(name))) {
            if (w->isVisible()) found = w;
        }
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The value beside the shown label `label`, empty when there is none.
    QString rowValue(const char* label) {
        for (QWidget* row : _wizard->findChildren<QWidget*>(QStringLiteral("restoreKvRow"))) {
            // A row that is not on screen must not answer for the one the user sees.
            if (!row->isVisible()) continue;
            auto* name = row->findChild<QLabel*>(QStringLiteral("restoreKvLabel"));
            auto* value = row->findChild<QLabel*>(QStringLiteral("restoreKvValue"));
            if (name && value && name->text() == QLatin1String(label)) return value->text();
        }
        return {};
    }
    // Finds QPushButtons only, not tool buttons. Clicking a disabled button does nothing and
    // reports nothing, so check the step afterwards.
    void click(const char* name) {
        if (QPushButton* b = find(name)) b->click();
        QCoreApplication::processEvents();
    }
    // Submits with Return, as a user would. On return no trial is running, but that says nothing
    // of its outcome: callers look at step(), hasSecret() or secretError().
    void typeSecret(const QString& text) {
        QLineEdit* field = find<QLineEdit>("restoreSecretField");
        ASSERT_NE(field, nullptr);
        field->setText(text);
        QTest::keyClick(field, Qt::Key_Return);
        // The core tries the secret before the step moves on.
        ASSERT_TRUE(test_support::spinUntil([&] { return !_wizard->isVerifying(); }, std::chrono::seconds(20)));
        QCoreApplication::processEvents();
    }
    // Working files and folders of a restore still lying in the data folder. Their names begin
    // with a dot, so without QDir::Hidden the list would be empty on Unix whatever was left there.
    QStringList leftovers() const {
        return QDir(_dir.path()).entryList({QStringLiteral(".restore-*"), QStringLiteral(".rollback-*")},
                                           QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // PRAGMA quick_check of the live library, on a connection of the test's own.
    bool liveLibraryIsWhole() const {
        core::Database db(_dir.filePath(QStringLiteral("shelvio.db")).toStdString());
        core::DbSession s = db.session();
        return core::RestoreStore(s).quickCheckPasses();
    }
    // The number of rollback copies listed for the live database; 0 after a refused or untried
    // restore.
    size_t rollbacks() {
        return test_support::waitFor(_backend.listAvailableRollbacks(_dir.filePath(QStringLiteral("shelvio.db")))).size();
    }
    // Saves the current step in two themes and two widths, four images such as
    // restore_1_pick_dark_360, and checks that none is blank. goTo() gets the step already shown,
    // so the wizard does not move on.
    void shoot(const QString& name) {
        for (const char* style : {"default", "dark"}) {
            applyThemeData(*qApp, buildThemeData(QLatin1String(style), QColor(0x2196F3)));
            _wizard->goTo(_wizard->step());
            for (const int width : {720, 360}) {
                _wizard->resize(width, 640);
                const QImage shot =
                    test_support::saveScreenshot(*_wizard, QStringLiteral("restore_%1_%2_%3").arg(name, QLatin1String(style)).arg(width));
                EXPECT_FALSE(test_support::isBlank(shot));
            }
        }
        // The theme belongs to the whole application, so it is put back, together with the width,
        // before the test goes on.
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
        _wizard->resize(720, 640);
        _wizard->goTo(_wizard->step());
    }

    // The wizard holds the addresses of the backend and the auth service. Members are destroyed in
    // reverse order, so both must stay declared before _wizard.
    NativeBackupBackend _backend{test_support::core()};
    AuthService _auth;
    std::unique_ptr<BackupRestoreWizardScreen> _wizard;
    // Filled by the functions that open() hands to the wizard. They are not reset by a further
    // open(), so they add up over one test.
    QStringList _pickerTitles;
    QList<int> _exits;
    int _closes = 0;
};

TEST_F(RestoreWizardTest, AThousandBookArchiveRestoresTheSameLibraryThroughEveryStep) {
    importTitles(QStringLiteral("Kept"), 1000);
    const QStringList archived = library();
    ASSERT_EQ(archived.size(), 1000);
    const QString path = archive(QStringLiteral("library.svbackup"));
    // Three books the archive lacks. Without them the library would equal the archive already, and
    // a restore that did nothing would pass.
    importTitles(QStringLiteral("Later"), 3);
    ASSERT_NE(library(), archived);

    BackupRestoreWizardScreen& w = open(std::nullopt, path);
    EXPECT_EQ(w.step(), Step::pickFile);
    shoot(QStringLiteral("1_pick"));
    click("restoreBrowse");
    waitForStep(Step::preview);
    EXPECT_EQ(_pickerTitles, QStringList{QStringLiteral("Choose a backup archive")});
    // The manifest can be read before any secret is given, which is what lets the preview show its
    // counts.
    ASSERT_TRUE(w.manifest());
    EXPECT_EQ(w.manifest()->booksCount, 1000);
    EXPECT_EQ(w.manifest()->libraryUuid, "archived-library");
    // This test stores no library identifier for the device, so the archive's "archived-library"
    // has nothing to match.
    EXPECT_FALSE(w.sameDevice());
    shoot(QStringLiteral("2_preview"));

    click("restoreContinue");
    EXPECT_EQ(w.step(), Step::secret);
    // Nothing typed: the field says so and the step stays.
    typeSecret(QString());
    EXPECT_EQ(w.step(), Step::secret);
    EXPECT_EQ(w.secretError(), QStringLiteral("Enter the secret to continue."));
    shoot(QStringLiteral("3_secret"));
    // Spaces around the passphrase are part of it.
    typeSecret(QString::fromLatin1(kPassphrase));
    EXPECT_EQ(w.step(), Step::mode);
    EXPECT_TRUE(w.hasSecret());
    EXPECT_EQ(w.restoreMode(), QStringLiteral("replace"));
    shoot(QStringLiteral("4_mode"));
    // Going back from the mode step asks for the secret again, so it is typed a second time to
    // move on.
    click("restoreStepBack");
    EXPECT_EQ(w.step(), Step::secret);
    typeSecret(QString::fromLatin1(kPassphrase));
    click("restoreContinue");
    EXPECT_EQ(w.step(), Step::confirm);
    // What replaces the library is in front of the button that replaces it.
    EXPECT_EQ(rowValue("Books"), QStringLiteral("1000"));
    // Compared with the manifest rather than a fixed number, since the test does not itself say
    // how many copies an import makes.
    EXPECT_EQ(rowValue("Copies"), QString::number(w.manifest()->copiesCount));
    shoot(QStringLiteral("5_confirm"));

    click("restoreRun");
    // No waiting here: the click itself must move to the progress step, before the restore has
    // finished.
    EXPECT_EQ(w.step(), Step::progress);
    shoot(QStringLiteral("6_progress"));
    waitForStep(Step::result);
    ASSERT_TRUE(w.summary()) << w.errorMessage().value_or(QString()).toStdString();
    // The secret is dropped once the restore is over.
    EXPECT_FALSE(w.hasSecret());
    EXPECT_EQ(w.summary()->booksAfter, 1000);
    ASSERT_NE(find<QLabel>("restoreResultLibraryNow"), nullptr);
    EXPECT_EQ(find<QLabel>("restoreResultLibraryNow")->text(), QStringLiteral("Your library now"));
    EXPECT_EQ(rowValue("Books"), QStringLiteral("1000"));
    EXPECT_TRUE(w.summary()->rollbackPath.has_value());
    // The same 1,000 lines as before the archive was written: the three later books are gone and
    // none of the old ones is missing.
    EXPECT_EQ(library(), archived);
    // Comes from the preferences that archive() put into the file, which shows that they are
    // applied along with the books.
    EXPECT_EQ(PreferencesStore::instance().getString(QStringLiteral("themeStyle")), QStringLiteral("dark"));
    shoot(QStringLiteral("7_result_success"));

    // Only ending the process leaves a restored library.
    const QToolButton* back = w.findChild<QToolButton*>(QStringLiteral("restoreBack"));
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->isVisible());
    // Escape must not get round the hidden back button: the close function stays uncalled.
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_EQ(_closes, 0);
    click("restoreRestart");
    EXPECT_EQ(_exits, QList<int>{0});
}

TEST_F(RestoreWizardTest, BadArchivesAreRefusedAndTheLibraryIsUntouched) {
    importTitles(QStringLiteral("Source"), 12);
    const QString good = archive(QStringLiteral("good.svbackup"));
    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    in.close();
    // Added after the archive was written, so the live library holds 17 books and the archive 12.
    // A refused archive that changed anything would show in the comparison with `before`.
    importTitles(QStringLiteral("Live"), 5);
    const QStringList before = library();

    const struct {
        const char* name;
        QByteArray content;
        const char* secret;  // typed, when the wizard gets that far
        const char* message;
    } cases[] = {
        {"truncated", bytes.left(bytes.size() / 2), nullptr, "This file cannot be read as a Shelvio backup: "},
        {"damaged", [&] {
             QByteArray b = bytes;
             // Flips the lowest bit of one byte near the end. The length stays the same, so only a
             // check of the content can notice it. The write goes to the copy and leaves `bytes`
             // as it was.
             b[b.size() - 200] = static_cast<char>(b[b.size() - 200] ^ 0x01);
             return b;
         }(), nullptr, "This file cannot be read as a Shelvio backup: "},
        {"another format", QByteArray("PK\x03\x04 a zip file, not an archive", 34), nullptr,
         "This file cannot be read as a Shelvio backup: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = _dir.filePath(QStringLiteral("bad-%1.svbackup").arg(QLatin1String(c.name)).replace(QLatin1Char(' '), QLatin1Char('-')));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.content);
        out.close();
        BackupRestoreWizardScreen& w = open(path);
        if (c.secret) {
            waitForStep(Step::preview);
            click("restoreContinue");
            typeSecret(QString::fromLatin1(c.secret));
            click("restoreContinue");
            click("restoreRun");
        }
        // The wizard goes from the file straight to the result, without asking for a secret.
        waitForStep(Step::result);
        EXPECT_FALSE(w.summary());
        // Only the beginning is compared, because the reason that follows differs from case to
        // case.
        EXPECT_TRUE(w.errorMessage().value_or(QString()).startsWith(QLatin1String(c.message)))
            << w.errorMessage().value_or(QString()).toStdString();
        EXPECT_EQ(library(), before);
        EXPECT_TRUE(liveLibraryIsWhole());
        // Nothing was copied aside either: the refusal comes before the restore reaches the live
        // library.
        EXPECT_EQ(rollbacks(), 0u);
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
        if (QLatin1String(c.name) == QLatin1String("another format")) shoot(QStringLiteral("7_result_failure"));
        // Retry starts over with the choices kept.
        click("restoreRetry");
        EXPECT_EQ(w.step(), Step::pickFile);
        EXPECT_FALSE(w.manifest());
    }
    // The library still takes changes.
    importTitles(QStringLiteral("After"), 1);
    EXPECT_EQ(library().size(), before.size() + 1);
}

TEST_F(RestoreWizardTest, ARestoreStoppedMidwayLeavesTheOldLibraryUsable) {
    importTitles(QStringLiteral("Archived"), 20);
    const QString path = archive(QStringLiteral("library.svbackup"));
    importTitles(QStringLiteral("Live"), 4);
    const QStringList before = library();
    // The copy aside of the live library cannot be written: the restore fails after the archive
    // was opened and unpacked, before the live files are touched.
    const QString blocker = _dir.filePath(QStringLiteral("rollbacks"));
    {
        // A plain file with the name of the folder: no folder can be made at that path while it
        // stands.
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a folder");
    }
    BackupRestoreWizardScreen& w = open(path);
    waitForStep(Step::preview);
    click("restoreContinue");
    typeSecret(QString::fromLatin1(kPassphrase));
    click("restoreContinue");
    click("restoreRun");
    waitForStep(Step::result);
    EXPECT_FALSE(w.summary());
    EXPECT_TRUE(w.errorMessage().value_or(QString()).startsWith(QLatin1String("The restore failed: ")))
        << w.errorMessage().value_or(QString()).toStdString();
    // A failed restore drops the secret just as a successful one does, so it has to be typed again
    // below.
    EXPECT_FALSE(w.hasSecret());
    EXPECT_EQ(library(), before);
    EXPECT_TRUE(liveLibraryIsWhole());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();

    // The old library takes new books, and once there is room the same archive restores.
    importTitles(QStringLiteral("After"), 2);
    EXPECT_EQ(library().size(), before.size() + 2);
    ASSERT_TRUE(QFile::remove(blocker));
    click("restoreRetry");
    // Ends the first wizard, so `w` must not be used from here on; `again` refers to the new one.
    _wizard.reset();
    BackupRestoreWizardScreen& again = open(path);
    waitForStep(Step::preview);
    click("restoreContinue");
    typeSecret(QString::fromLatin1(kPassphrase));
    click("restoreContinue");
    click("restoreRun");
    waitForStep(Step::result);
    ASSERT_TRUE(again.summary()) << again.errorMessage().value_or(QString()).toStdString();
    // The restore replaces: the 20 archived books remain, and the 4 and 2 imported later are gone.
    EXPECT_EQ(library().size(), 20);
}

// A secret is tried on the archive when it is given, typed or saved, never first at Restore:
// "unlocked" is said only of a saved secret that opens it, a wrong one is told on the secret
// step, and the archive's content is shown before any choice.
TEST_F(RestoreWizardTest, TheStoredSecretOpensTheArchiveOnlyWhenItDoes) {
    importTitles(QStringLiteral("Own"), 6);
    const QString path = archive(QStringLiteral("auto.svbackup"));
    // Stored with blanks around it on purpose: sameDevice() must still hold, as the local
    // identifier is trimmed before it is compared.
    test_support::waitFor(_auth.setLibraryUuidDualWrite(QStringLiteral("  archived-library ")));
    // Goes through _wizard at each call instead of holding a reference, so it stays valid over the
    // several open() calls below.
    const auto chipShown = [this] {
        for (QLabel* l : _wizard->findChildren<QLabel*>(QStringLiteral("restoreAutoUnlockedText")))
            if (l->isVisible()) return true;
        return false;
    };

    // The stored passphrase opens it: said on the preview, which still shows what it holds; the
    // secret step is passed over.
    test_support::waitFor(_auth.saveAutoBackupPassphrase(QString::fromLatin1(kPassphrase)));
    BackupRestoreWizardScreen& w = open(path);
    // Waits for the trial of the saved secret, not for the step: the preview may be shown before
    // the trial has ended.
    ASSERT_TRUE(test_support::spinUntil([&] { return w.autoUnlocked(); }, std::chrono::seconds(20)));
    QCoreApplication::processEvents();
    EXPECT_EQ(w.step(), Step::preview);
    EXPECT_TRUE(w.sameDevice());
    EXPECT_TRUE(chipShown());
    EXPECT_EQ(rowValue("Books"), QStringLiteral("6"));
    EXPECT_FALSE(w.secretError());
    shoot(QStringLiteral("2_preview_auto_unlocked"));
    click("restoreContinue");
    EXPECT_EQ(w.step(), Step::mode);
    EXPECT_TRUE(chipShown());
    shoot(QStringLiteral("4_mode_auto_unlocked"));
    // Back leads to the secret step even though Continue passed over it, so another secret can
    // still be typed.
    click("restoreStepBack");
    EXPECT_EQ(w.step(), Step::secret);

    // A stored passphrase that does not open it: nothing is said unlocked, the secret step says
    // why, and nothing was tried on the library.
    test_support::waitFor(_auth.saveAutoBackupPassphrase(QStringLiteral("an older passphrase")));
    // Replaces the wizard that `w` refers to; only `stale` may be used after this.
    BackupRestoreWizardScreen& stale = open(path);
    // The error is the sign that the trial has ended. The step cannot serve for that, since the
    // wizard stays on the preview until Continue is clicked.
    ASSERT_TRUE(test_support::spinUntil([&] { return stale.secretError().has_value(); }, std::chrono::seconds(20)));
    QCoreApplication::processEvents();
    EXPECT_EQ(stale.step(), Step::preview);
    EXPECT_FALSE(stale.autoUnlocked());
    EXPECT_FALSE(stale.hasSecret());
    EXPECT_FALSE(chipShown());
    click("restoreContinue");
    EXPECT_EQ(stale.step(), Step::secret);
    EXPECT_EQ(stale.secretError(), QStringLiteral("The saved secret does not open this archive. Type its passphrase or recovery code."));
    EXPECT_EQ(rollbacks(), 0u);

    // An empty stored passphrase unlocks nothing and says nothing.
    test_support::waitFor(_auth.saveAutoBackupPassphrase(QString()));
    open(path);
    waitForStep(Step::preview);
    // Nothing announces that no trial takes place, so a short time is given in which a wrong
    // unlock or error would appear.
    test_support::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(_wizard->step(), Step::preview);
    EXPECT_FALSE(_wizard->autoUnlocked());
    EXPECT_FALSE(_wizard->secretError());
}

TEST_F(RestoreWizardTest, ATypedSecretIsTriedBeforeTheNextStep) {
    importTitles(QStringLiteral("Typed"), 3);
    const QString path = archive(QStringLiteral("typed.svbackup"));
    // All cases run on one wizard. A failure leaves it on the secret step, ready for the next
    // case; the secret that opens the archive has to come last because it moves the wizard on.
    const struct {
        const char* typed;
        bool opens;
    } cases[] = {
        {"not the passphrase", false},
        {"correct horse battery", false},  // spaces count
        {kPassphrase, true},
    };
    BackupRestoreWizardScreen& w = open(path);
    waitForStep(Step::preview);
    click("restoreContinue");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_EQ(w.step(), Step::secret);
        typeSecret(QString::fromLatin1(c.typed));
        // Ends on either outcome, so a wrong result fails at the expectations below with its case
        // named instead of running into the time limit.
        ASSERT_TRUE(test_support::spinUntil([&] { return w.step() != Step::secret || w.secretError().has_value(); },
                                            std::chrono::seconds(20)));
        QCoreApplication::processEvents();
        if (c.opens) {
            EXPECT_EQ(w.step(), Step::mode);
            EXPECT_TRUE(w.hasSecret());
            EXPECT_FALSE(w.secretError());
        } else {
            EXPECT_EQ(w.step(), Step::secret);
            EXPECT_FALSE(w.hasSecret());
            EXPECT_EQ(w.secretError(), QStringLiteral("The passphrase or recovery code does not open this archive."));
            // The field is empty again: the typed text was copied and cleared.
            ASSERT_NE(find<QLineEdit>("restoreSecretField"), nullptr);
            EXPECT_TRUE(find<QLineEdit>("restoreSecretField")->text().isEmpty());
        }
    }
    // Trying secrets, right or wrong, makes no copy of the library, as no restore has been
    // started.
    EXPECT_EQ(rollbacks(), 0u);
}

// A merge reports the library it leaves, not the archive's counts as what it added: an archive
// of books the library already holds adds none of them.
TEST_F(RestoreWizardTest, AMergeReportsTheLibraryItLeaves) {
    importTitles(QStringLiteral("Shared"), 12);
    const QString path = archive(QStringLiteral("shared.svbackup"));
    // Books of the live library alone: a merge must keep them, where a replace would remove them.
    importTitles(QStringLiteral("Since"), 5);
    BackupRestoreWizardScreen& w = open(path);
    waitForStep(Step::preview);
    EXPECT_EQ(w.manifest()->booksCount, 12);
    click("restoreContinue");
    typeSecret(QString::fromLatin1(kPassphrase));
    ASSERT_TRUE(test_support::spinUntil([&] { return w.step() == Step::mode; }, std::chrono::seconds(20)));
    // Replace is the mode chosen at the start, so merge has to be picked before moving on.
    find<QRadioButton>("restoreModeMerge")->click();
    QCoreApplication::processEvents();
    click("restoreContinue");
    ASSERT_EQ(w.step(), Step::confirm);
    EXPECT_EQ(find<QLabel>("restoreConfirmSummary")->text(),
              QStringLiteral("What the archive holds and your library lacks is added; the books, copies, loans and contacts "
                             "your library already has stay as they are. Nothing of your library is removed."));
    click("restoreRun");
    waitForStep(Step::result);
    ASSERT_TRUE(w.summary()) << w.errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(w.summary()->mode, "merge");
    // The 12 shared books are already there, so 12 + 5 = 17 remain. Adding the archive's count on
    // top would give 29, and a replace would leave 12.
    EXPECT_EQ(library().size(), 17);
    EXPECT_EQ(w.summary()->booksAfter, 17);
    EXPECT_EQ(find<QLabel>("restoreResultLibraryNow")->text(), QStringLiteral("Your library now"));
    EXPECT_EQ(rowValue("Books"), QStringLiteral("17"));
    shoot(QStringLiteral("7_result_merge"));
}

TEST_F(RestoreWizardTest, IdentityChoiceFollowsTheArchiveAndTheDevice) {
    // An archive of another device carrying the identity, opened by passphrase: migrate preselected.
    importTitles(QStringLiteral("Id"), 2);
    // The identity is created before the archive is written, so that there is one for the archive
    // to carry.
    test_support::waitFor(core_session::initIdentityFfi(QStringLiteral("other-device")));
    const QString path = _dir.filePath(QStringLiteral("identity.svbackup"));
    {
        QByteArray secret(kPassphrase);
        secret.detach();
        // Written directly rather than through archive(), which leaves the identity out and uses a
        // fixed library identifier. Here the flag is true.
        test_support::waitFor(_backend.writeBackup(path, secret, QStringLiteral("passphrase"), QStringLiteral("other-device"), true,
                                                   QStringLiteral("{}"), _dir.filePath(QStringLiteral("covers"))));
    }
    BackupRestoreWizardScreen& w = open(path);
    waitForStep(Step::preview);
    ASSERT_TRUE(w.manifest());
    ASSERT_TRUE(w.manifest()->identityIncluded);
    // Preselected from the manifest alone, before the secret is typed: the identity is included
    // and the unlock kind is a passphrase.
    EXPECT_TRUE(w.migrateIdentity());
    click("restoreContinue");
    typeSecret(QString::fromLatin1(kPassphrase));
    waitForStep(Step::mode);
    ASSERT_NE(find<QRadioButton>("restoreIdentityMigrate"), nullptr);
    // The button on screen must agree with the wizard's own state, not just the state with the
    // rule.
    EXPECT_TRUE(find<QRadioButton>("restoreIdentityMigrate")->isChecked());
    shoot(QStringLiteral("4_mode_identity"));
    find<QRadioButton>("restoreIdentityCopy")->click();
    EXPECT_FALSE(w.migrateIdentity());
    // Merge hides the section and keeps the choice.
    find<QRadioButton>("restoreModeMerge")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.restoreMode(), QStringLiteral("merge"));
    // processEvents() does not carry out deleteLater(). Sending the deferred deletions lets
    // widgets due for removal go before the search; finding no section at all passes too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* section : _wizard->findChildren<QWidget*>(QStringLiteral("restoreIdentitySection"))) {
        EXPECT_FALSE(section->isVisible());
    }
    // Switching to merge must not bring back the preselected migration after the user chose the
    // copy.
    EXPECT_FALSE(w.migrateIdentity());
}

// A library behind a core server makes no archives: the wizard says so where it would ask for
// the file, and asks for none.
TEST(RestoreWizardOverAServer, SaysWhyInsteadOfAskingForAFile) {
    // Declared before the wizard, so the backend behind deps.backup outlives it.
    test_support::CatalogBackend server(test_support::CatalogMode::Http);
    int asked = 0;
    RestoreWizardDeps deps;
    deps.backup = &server.backends().backup();
    deps.translate = test_support::english();
    // Counts its calls and would return a path, so a wizard that did ask would be noticed by the
    // count and would have a file to go on with.
    deps.pickArchive = [&asked](QWidget*, const QString&) {
        ++asked;
        return QStringLiteral("/nowhere.svbackup");
    };
    BackupRestoreWizardScreen w(std::move(deps));
    w.resize(720, 640);
    w.show();
    QCoreApplication::processEvents();
    const auto shown = [&w](const char* name) {
        for (QWidget* c : w.findChildren<QWidget*>(QLatin1String(name)))
            if (c->isVisible()) return c;
        // The cast gives both returns the type QWidget*, without which the lambda's return type
        // could not be deduced.
        return static_cast<QWidget*>(nullptr);
    };
    EXPECT_EQ(shown("restoreBrowse"), nullptr);
    auto* why = qobject_cast<QLabel*>(shown("restoreArchivesUnavailable"));
    ASSERT_NE(why, nullptr);
    EXPECT_EQ(why->text(), test_support::english()(QStringLiteral("backup_archives_need_local_library")));
    // With no button to click, the method is called directly: the refusal must lie in pickFile()
    // itself and not only in the missing button.
    test_support::waitFor(w.pickFile());
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(w.step(), Step::pickFile);
}

}  // namespace
