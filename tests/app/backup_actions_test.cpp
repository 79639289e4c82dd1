// The data section's actions against the real core: each reset level (what goes, what stays),
// a core reset that fails and so touches no store, the legacy restore of a small JSON export
// with its error messages, the full archive through its passphrase dialog, the localised CSV
// export; the JSON export → import round trip in both modes; and the dialogs' look.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "backends/backends.h"
#include "backends/backup_backend.h"
#include "backends/book_changes.h"
#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "core_bridge/api/lifecycle_api.h"
#include "models/book.h"
#include "models/collection.h"
#include "models/tag.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "state/book_refresh_notifier.h"
#include "state/theme_provider.h"
#include "screens/backup/backup_actions.h"
#include "screens/backup/data_actions_section.h"
#include "screens/backup/full_backup_passphrase_dialog.h"
#include "services/auth_service.h"
#include "services/ffi_service.h"
#include "services/translation_service.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/screenshot.h"
#include "support/test_core.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "utils/language_constants.h"
#include "widgets/messages/app_snack_bar.h"
#include "catalog_backends.h"

namespace {

using test_support::CatalogBackend;
using test_support::CatalogMode;

// The messages the tests tell apart stand as their keys, with the placeholders the actions fill;
// every other text is the English one.
QString backupKeyText(const QString& key) {
    // Tested before the prefix check below, which would otherwise return
    // backup_restore_error_generic bare. The appended {error} gives the action a placeholder to
    // fill, so the detail it inserts shows up in the message.
    if (key == QLatin1String("backup_full_failed") || key == QLatin1String("backup_restore_error_generic")) {
        return key + QStringLiteral(" {error}");
    }
    // The dialog fills {min} itself, so a limit of 8 reads as the key followed by " 8", which the
    // full archive test compares.
    if (key == QLatin1String("auto_backup_activation_passphrase_too_short")) return key + QStringLiteral(" {min}");
    // A bare key shows which restore message was chosen without tying the test to the English
    // wording.
    if (key.startsWith(QLatin1String("backup_restore_error_"))) return key;
    return test_support::english()(key);
}

// Null means "not open yet" as much as "already closed", so callers poll it. The visibility check
// matters because a closed dialog can remain a hidden top-level widget until it is deleted, and
// the cast also gives null when the named widget is not a QDialog.
QDialog* visibleDialog(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && w->isVisible()) return qobject_cast<QDialog*>(w);
    }
    return nullptr;
}

// Can be called on every poll: it returns false until both the dialog and the button exist. True
// means only that click() was called, and Qt ignores click() on a disabled button.
bool clickIn(const QString& dialogName, const char* button) {
    QDialog* d = visibleDialog(dialogName);
    if (!d) return false;
    auto* b = d->findChild<QPushButton*>(QLatin1String(button));
    if (!b) return false;
    b->click();
    return true;
}

// Waits for the asynchronous read to end. The optional lets a test tell a key that was removed
// from one that still has a value.
std::optional<QString> secret(const char* key) {
    return test_support::waitFor(AuthService::storage().read(QLatin1String(key)));
}

class BackupActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        TranslationService::loadTranslations();
        _backend = std::make_unique<CatalogBackend>(CatalogMode::Native);
        _theme = std::make_unique<ThemeProvider>(PreferencesStore::instance());
        _window.resize(800, 600);
        _window.show();
        _services.backup = &_backend->backends().backup();
        _services.catalogue = &_backend->backends().catalogue();
        _services.collections = &_backend->backends().collections();
        _services.settings = _theme.get();
        _services.auth = &_auth;
        _services.prefs = &PreferencesStore::instance();
        _services.bookRefresh = &_refresh;
        _services.translate = backupKeyText;
        _services.goToBooks = [this] { ++_wentToBooks; };
        _services.clearNotifications = [this] { ++_notificationsCleared; };
        // Stands in for the system file dialog: it records the request, then answers with whatever
        // _picked holds at that moment. A nullopt answer plays the part of the user cancelling, so
        // a test sets _picked before it starts the action.
        _services.pickSaveFile = [this](QWidget*, BackupFileChoice choice) -> QCoro::Task<std::optional<QString>> {
            _choices.push_back(choice);
            // A copy: co_return moves from a member.
            co_return std::optional<QString>(_picked);
        };
        // Opening and saving share one recorder, so _choices lists both kinds of request in the
        // order they were made.
        _services.pickOpenFile = _services.pickSaveFile;
        // A fixed clock makes the proposed file names predictable: 5 March 2026, 09:07 gives
        // "20260305-0907" in the archive's name and "2026-03-05_09-07" in the CSV's.
        _services.now = [] { return QDateTime(QDate(2026, 3, 5), QTime(9, 7)); };
        _services.appSupportDir = _dir.path();
    }
    void TearDown() override {
        if (SnackBarMessenger::of(&_window)->current()) SnackBarMessenger::of(&_window)->hideCurrent();
        // Lets events that are already queued run while the backend still exists, before the next
        // line destroys it.
        test_support::spinFor(std::chrono::milliseconds(10));
        // Destroyed here rather than with the other members, so it goes before the window and the
        // theme. The backend pointers in _services are invalid from this point on.
        _backend.reset();
    }

    // An empty string means that no bar is showing. runUntilSnack relies on this to tell that an
    // action has not reported yet.
    QString snack() {
        SnackBar* bar = SnackBarMessenger::of(&_window)->current();
        return bar ? bar->message() : QString();
    }
    // Call it only while a bar is showing, since it dereferences current() directly; the tests
    // read the message first.
    SnackBar::Kind snackKind() { return SnackBarMessenger::of(&_window)->current()->kind(); }
    QList<Book> books() { return test_support::waitFor(_services.catalogue->getBooks()); }
    // Skips the tags whose id starts with "legacy:", so that the shelf checks and the cleanup
    // between cases see only the others.
    QList<Tag> storedShelves() {
        QList<Tag> out;
        for (const Tag& t : test_support::waitFor(_services.catalogue->getTags())) {
            if (!t.id().startsWith(QLatin1String("legacy:"))) out << t;
        }
        return out;
    }
    int collections() { return static_cast<int>(test_support::waitFor(_services.collections->getCollections()).size()); }
    // WriteOnly truncates, so reusing a name replaces the earlier content. QFile closes, and so
    // flushes, when it leaves scope, which means the bytes are on disk before an action opens the
    // returned path.
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = _dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    // A file that cannot be opened reads as an empty array, so a missing export shows up as a
    // failed content check in the caller.
    QByteArray read(const QString& path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // Two books (one on a shelf), a shelf, a collection, preferences and the secure store's keys.
    void seedLibrary() {
        BookChanges dune;
        dune.title = QStringLiteral("Dune");
        dune.author = std::optional<QString>(QStringLiteral("Frank Herbert"));
        test_support::waitFor(_services.catalogue->createBook(dune));
        // The shelf has to exist before Emma is built, because the book is put on it by name
        // through its subjects.
        const Tag shelf = test_support::waitFor(_services.catalogue->createTag(QStringLiteral("SF"), std::nullopt));
        BookChanges emma;
        emma.title = QStringLiteral("Emma");
        emma.subjects = std::optional<QStringList>(QStringList{shelf.name()});
        test_support::waitFor(_services.catalogue->createBook(emma));
        test_support::waitFor(_services.collections->createCollection(QStringLiteral("Classics"), std::nullopt));
        PreferencesStore::instance().setString(QStringLiteral("themeStyle"), QStringLiteral("dark"));
        // Each value carries its own key, for example "kept-auth_token", so a check can tell an
        // untouched secret from one that was replaced or mixed up with another.
        for (const char* key : {"auth_token", "library_uuid", "hub_recovery_code", "auto_backup_passphrase"}) {
            test_support::waitFor(AuthService::storage().write(QLatin1String(key), QStringLiteral("kept-") + QLatin1String(key)));
        }
    }
    // Runs an action to its end while `drive` answers the dialogs it opens; the reset levels
    // run after their choice dialog, so the end is the snack bar.
    void runUntilSnack(QCoro::Task<> task, const std::function<void()>& drive = {}) {
        // Both conditions are needed, since the bar may appear while the loading overlay is still
        // up. A bar left over from an earlier run would satisfy the first one at once, so callers
        // hide theirs before running again. A failed ASSERT leaves only this helper, and the
        // calling test goes on.
        ASSERT_TRUE(test_support::runDriving(std::move(task), drive, [&] {
            return !snack().isEmpty() && !visibleDialog(QStringLiteral("backupLoadingOverlay"));
        }));
    }
    // Picks a reset level in the choice dialog and confirms it.
    void runResetLevel(const char* option) {
        // The callback may run many times. The flag makes the option be clicked once, while the
        // confirmation click is simply retried until that dialog appears.
        bool picked = false;
        runUntilSnack(BackupActions::showResetDialog(&_window, _services), [&] {
            if (!picked) picked = clickIn(QStringLiteral("resetChoiceDialog"), option);
            clickIn(QStringLiteral("backupConfirmationDialog"), "confirmationConfirm");
        });
    }

    // Declared first and therefore destroyed last, so the directory is removed only after the
    // members that may use files in it are gone.
    QTemporaryDir _dir;
    std::unique_ptr<CatalogBackend> _backend;
    std::unique_ptr<ThemeProvider> _theme;
    AuthService _auth;
    BookRefreshNotifier _refresh;
    QWidget _window;
    BackupActionServices _services;
    // The next answer of either picker; nullopt means that the user cancelled.
    std::optional<QString> _picked;
    // The requests made to the pickers, oldest first, so back() is the latest one.
    std::vector<BackupFileChoice> _choices;
    // This counter and the next add up over a whole test, so a test that loops over cases must
    // allow for what earlier cases added.
    int _wentToBooks = 0;
    int _notificationsCleared = 0;
};

// Runs the four cases one after another on the same fixture. The full reset has to stay last: it
// raises the navigation and notification counters, and a later row would then find 1 where it
// expects 0.
TEST_F(BackupActionsTest, EachResetLevelRemovesItsDataAndKeepsTheRest) {
    struct Case {
        const char* option;
        bool collectionsOn;
        bool shelvesStay, collectionsStay, settingsStay;
        const char* snack;
    };
    // resetBooksShelvesOption appears twice because its effect depends on the collections switch:
    // with it off the collections stay and the message leaves them out, with it on they are
    // deleted and named.
    const Case cases[] = {
        {"resetBooksOption", true, true, true, true, "2 books deleted. Shelves kept."},
        {"resetBooksShelvesOption", false, false, true, true, "Books and shelves deleted. Settings kept."},
        {"resetBooksShelvesOption", true, false, false, true, "Books, shelves and collections deleted. Settings kept."},
        {"resetAllOption", true, false, false, false, "Application reset."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + (c.collectionsOn ? " with collections" : ""));
        // The previous case may have left its shelf and collection behind, as the books-only level
        // does. Clearing them gives each case exactly the seeded ones, so a leftover cannot
        // satisfy or spoil a check. Books need no clearing, since every level deletes them.
        for (const Tag& t : storedShelves()) test_support::waitFor(_services.catalogue->deleteTag(t.id()));
        for (const Collection& col : test_support::waitFor(_services.collections->getCollections())) {
            test_support::waitFor(_services.collections->deleteCollection(col.id()));
        }
        seedLibrary();
        // Set before the reset runs, because the shelves level behaves differently with
        // collections on and off.
        _theme->setSwitch(ThemeProvider::Switch::CollectionsEnabled, c.collectionsOn);
        // Earlier cases have already raised the counter, so only the increase during this case
        // counts. How many refreshes a level sends is left open.
        const int refreshes = _refresh.counter();
        runResetLevel(c.option);
        EXPECT_EQ(snack(), QString::fromUtf8(c.snack));
        EXPECT_EQ(snackKind(), SnackBar::Kind::Success);
        EXPECT_TRUE(books().isEmpty());
        EXPECT_EQ(!storedShelves().isEmpty(), c.shelvesStay);
        EXPECT_EQ(collections() > 0, c.collectionsStay);
        EXPECT_EQ(PreferencesStore::instance().containsKey(QStringLiteral("themeStyle")), c.settingsStay);
        EXPECT_GT(_refresh.counter(), refreshes);
        // Only the last row drops the settings, so this flag marks the full reset for the checks
        // on secrets, navigation and setup.
        const bool full = !c.settingsStay;
        EXPECT_EQ(secret("auth_token").has_value(), !full);
        EXPECT_EQ(secret("library_uuid").has_value(), !full);
        // Kept on every level, as the full reset's confirmation says: old archives stay openable.
        EXPECT_EQ(secret("hub_recovery_code"), QStringLiteral("kept-hub_recovery_code"));
        EXPECT_EQ(secret("auto_backup_passphrase"), QStringLiteral("kept-auto_backup_passphrase"));
        EXPECT_EQ(_wentToBooks, full ? 1 : 0);
        EXPECT_EQ(_notificationsCleared, full ? 1 : 0);
        if (full) {
            // A removed key and a stored false both pass here. The provider is asked separately on
            // the next line because it could still report the old state after the stored
            // preference is gone.
            EXPECT_FALSE(PreferencesStore::instance().getBool(QStringLiteral("isSetupComplete")).value_or(false));
            EXPECT_FALSE(_theme->isSetupComplete());
            // The full reset does not leave the preferences empty: themeStyle is gone, yet
            // libraryTag must be there afterwards.
            EXPECT_TRUE(PreferencesStore::instance().containsKey(QStringLiteral("libraryTag")));
        }
        // Without this the next case's runUntilSnack would see the old message and return before
        // its own reset had finished.
        SnackBarMessenger::of(&_window)->hideCurrent();
    }
}

TEST_F(BackupActionsTest, CancellingTheChoiceOrTheConfirmationChangesNothing) {
    seedLibrary();
    // Both steps share one seeded library. A cancelled reset deletes nothing, so each pass must
    // still find the two books.
    for (const char* step : {"choice", "confirmation"}) {
        bool finished = false;
        // The task and the flag are passed as parameters because those are kept in the coroutine
        // frame. Captures would live in the temporary lambda, which is destroyed at the end of
        // this statement while the coroutine may still be suspended.
        auto run = [](QCoro::Task<> t, bool* done) -> QCoro::Task<> {
            co_await t;
            *done = true;
        }(BackupActions::showResetDialog(&_window, _services), &finished);
        bool picked = false;
        bool answered = false;
        ASSERT_TRUE(test_support::spinUntil([&] {
            if (std::string(step) == "choice") {
                // Once answered is true the short circuit stops further clicks, so the cancel
                // button is pressed a single time however often the loop polls.
                answered = answered || clickIn(QStringLiteral("resetChoiceDialog"), "resetChoiceCancel");
            } else {
                if (!picked) picked = clickIn(QStringLiteral("resetChoiceDialog"), "resetAllOption");
                answered = answered || clickIn(QStringLiteral("backupConfirmationDialog"), "confirmationCancel");
            }
            return answered && finished && !visibleDialog(QStringLiteral("backupConfirmationDialog"));
        }));
        test_support::waitFor(std::move(run));
        // A reset level runs after its choice dialog, so the end of the task alone does not show
        // that nothing was started. The short extra wait gives a wrongly started reset the chance
        // to delete books or show a bar.
        test_support::spinFor(std::chrono::milliseconds(20));
        EXPECT_TRUE(finished);
        EXPECT_EQ(books().size(), 2) << step;
        EXPECT_TRUE(snack().isEmpty()) << step;
    }
}

TEST_F(BackupActionsTest, AFailedCoreResetStopsBeforeAnyStoreAndSaysSo) {
    seedLibrary();
    // Sets the provider up before the reset, so that the last theme check has a completed setup to
    // find unchanged.
    _theme->initializeDefaults();
    // The core cannot answer: its reset fails as a real one would.
    test_support::waitFor(core_api::shutdownBackendFfi());
    runResetLevel("resetAllOption");
    // Only the prefix is compared, because the rest is the text of whatever error the core raised.
    EXPECT_TRUE(snack().startsWith(QStringLiteral("Error: "))) << snack().toStdString();
    EXPECT_EQ(snackKind(), SnackBar::Kind::Error);
    // The full level has the most to undo, so each of its side effects is checked in turn:
    // navigation, notifications, secrets, preferences and the setup state.
    EXPECT_EQ(_wentToBooks, 0);
    EXPECT_EQ(_notificationsCleared, 0);
    EXPECT_EQ(secret("auth_token"), QStringLiteral("kept-auth_token"));
    EXPECT_EQ(secret("library_uuid"), QStringLiteral("kept-library_uuid"));
    EXPECT_EQ(PreferencesStore::instance().getString(QStringLiteral("themeStyle")), QStringLiteral("dark"));
    EXPECT_TRUE(_theme->isSetupComplete());
    // The catalogue too is as it was.
    test_support::waitFor(core_api::initBackend(_backend->databasePath()));
    EXPECT_EQ(test_support::waitFor(test_support::core().getBooks()).size(), 2);
}

TEST_F(BackupActionsTest, ALegacyJsonExportIsRestoredAndFailuresAreNamed) {
    // The second book leaves out most fields, so the restore is also tried on an entry without
    // isbn, price, subjects or dates.
    const QByteArray fixture = R"({"format": "shelvio-export", "version": 1, "exported_at": "2025-01-02T10:00:00Z",
        "books": [
          {"id": "b-1", "title": "Persuasion", "author": "Jane Austen", "isbn": "9780141439686", "publisher": "Penguin",
           "publication_year": 1817, "reading_status": "read", "user_rating": 5, "owned": true, "price": 8.99,
           "subjects": ["Classiques"], "page_count": 272, "added_at": "2024-12-01T08:00:00Z"},
          {"id": "b-2", "title": "Ficciones", "author": "Jorge Luis Borges", "owned": false, "reading_status": "to_read"}
        ]})";
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* message;
    };
    // The three refused files come first and the valid one last, so finding exactly two books
    // afterwards also shows that the refused ones added nothing. In the second row the byte 0xFF
    // can never occur in UTF-8. The first three messages are keys from backupKeyText, the last is
    // the English text.
    const Case cases[] = {
        {"not JSON", "not json at all", "backup_restore_error_unreadable"},
        {"not UTF-8", "\xFF\xFE{}", "backup_restore_error_unreadable"},
        {"another format", R"({"format": "elsewhere", "books": []})", "backup_restore_error_incompatible"},
        {"the export", fixture, "Library restored."},
    };
    for (const Case& c : cases) {
        _picked = file(QStringLiteral("restore.json"), c.bytes);
        // The confirmation is answered if it appears; a file refused without one ends the run just
        // as well, since clickIn then does nothing.
        runUntilSnack(BackupActions::restoreCatalogJson(&_window, _services),
                      [] { clickIn(QStringLiteral("backupConfirmationDialog"), "confirmationConfirm"); });
        EXPECT_EQ(snack(), QString::fromUtf8(c.message)) << c.name;
        SnackBarMessenger::of(&_window)->hideCurrent();
    }
    ASSERT_EQ(_choices.back().extension, QStringLiteral("json"));
    QList<Book> restored = books();
    ASSERT_EQ(restored.size(), 2);
    // The order in which getBooks lists the books is not relied on. Sorted by title, Ficciones is
    // at 0 and Persuasion at 1.
    std::sort(restored.begin(), restored.end(), [](const Book& a, const Book& b) { return a.title() < b.title(); });
    const QJsonObject persuasion = restored.at(1).toJson(QDateTime());
    EXPECT_EQ(persuasion.value(QStringLiteral("author")).toString(), QStringLiteral("Jane Austen"));
    EXPECT_EQ(persuasion.value(QStringLiteral("publication_year")).toInt(), 1817);
    EXPECT_EQ(persuasion.value(QStringLiteral("price")).toDouble(), 8.99);
    EXPECT_EQ(persuasion.value(QStringLiteral("subjects")).toArray(), QJsonArray{QStringLiteral("Classiques")});
    EXPECT_EQ(restored.at(0).readingStatus(), QStringLiteral("to_read"));

    // The entry with the default-constructed key is the fallback for failures that the table does
    // not list.
    const QHash<QString, QString> table = {{QStringLiteral("network_error"), QStringLiteral("network")},
                                           {QString(), QStringLiteral("generic {error}")}};
    using Failure = CatalogueImportReply::Failure;
    // server_error has no entry, so the fallback is used and its {error} is filled from the third
    // argument: the result is "generic 500", not "generic x".
    EXPECT_EQ(BackupActions::restoreErrorMessage(table, Failure{QStringLiteral("server_error"), QStringLiteral("x")}, QStringLiteral("500")),
              QStringLiteral("generic 500"));
    // A listed code wins over the fallback, and its text has no placeholder, so the 503 does not
    // appear.
    EXPECT_EQ(BackupActions::restoreErrorMessage(table, Failure{QStringLiteral("network_error"), QString()}, QStringLiteral("503")),
              QStringLiteral("network"));
    // With no structured failure at all, for example when the file could not be read, the fallback
    // carries the given text.
    EXPECT_EQ(BackupActions::restoreErrorMessage(table, std::nullopt, QStringLiteral("Cannot read")), QStringLiteral("generic Cannot read"));
}

TEST_F(BackupActionsTest, TheFullArchiveIsWrittenThroughItsPassphraseDialog) {
    seedLibrary();
    const QString key = QStringLiteral("last_full_export_with_identity_at");
    struct Case {
        const char* name;
        bool savePicked, includeIdentity;
    };
    // The order matters: the first two cases expect the preference to be absent, and only the last
    // one writes it.
    const Case cases[] = {{"save cancelled", false, true}, {"without identity", true, false}, {"with identity", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The length of the case name keeps the paths apart: "save cancelled" gives full-14,
        // "without identity" full-16 and "with identity" full-13. Two names of equal length would
        // share one file.
        const QString path = _dir.filePath(QStringLiteral("full-%1.svbackup").arg(QLatin1String(c.name).length()));
        _picked = c.savePicked ? std::optional<QString>(path) : std::nullopt;
        bool typed = false;
        bool finished = false;
        auto run = [](QCoro::Task<> t, bool* done) -> QCoro::Task<> {
            co_await t;
            *done = true;
        }(BackupActions::runFullBackup(&_window, _services), &finished);
        ASSERT_TRUE(test_support::spinUntil([&] {
            auto* d = qobject_cast<FullBackupPassphraseDialog*>(visibleDialog(QStringLiteral("fullBackupPassphraseDialog")));
            // The loop keeps polling while the dialog is open, so the flag makes the typing and
            // the click happen once.
            if (d && !typed) {
                typed = true;
                auto* field = d->findChild<QLineEdit*>(QStringLiteral("backupSecretField"));
                auto* exportButton = d->findChild<QPushButton*>(QStringLiteral("backupExport"));
                auto* error = d->findChild<QLabel*>(QStringLiteral("backupSecretError"));
                // An untouched field blocks the export but shows no error; the error appears only
                // once something too short has been typed.
                EXPECT_FALSE(exportButton->isEnabled());
                EXPECT_TRUE(error->isHidden());
                // "horse-7" has 7 characters, one below the minimum of 8, so the button stays
                // disabled. The single "x" typed afterwards reaches the limit exactly, which shows
                // that 8 itself is accepted.
                QTest::keyClicks(field, QStringLiteral("horse-7"));
                EXPECT_FALSE(exportButton->isEnabled());
                EXPECT_EQ(error->text(), QStringLiteral("auto_backup_activation_passphrase_too_short 8"));
                QTest::keyClicks(field, QStringLiteral("x"));
                EXPECT_TRUE(exportButton->isEnabled());
                EXPECT_TRUE(error->isHidden());
                d->findChild<QCheckBox*>(QStringLiteral("backupIncludeIdentity"))->setChecked(c.includeIdentity);
                exportButton->click();
            }
            return finished;
        }));
        test_support::waitFor(std::move(run));
        // The picker is asked even in the cancelled case, because cancelling is its answer. The
        // proposed name comes from the fixed clock, not from _picked.
        ASSERT_FALSE(_choices.empty());
        EXPECT_EQ(_choices.back().title, QStringLiteral("Save the full backup"));
        EXPECT_EQ(_choices.back().proposedName, QStringLiteral("shelvio-backup-20260305-0907.svbackup"));
        // Cancelling the save leaves no message and no preference. The loop can skip hideCurrent
        // here, since there is no bar to hide.
        if (!c.savePicked) {
            EXPECT_TRUE(snack().isEmpty());
            EXPECT_FALSE(PreferencesStore::instance().containsKey(key));
            continue;
        }
        EXPECT_TRUE(QFile::exists(path));
        // The counts are fixed by the seeded library, while the size and the identity clause are
        // captured to be checked on their own.
        const QRegularExpression line(
            QStringLiteral("^Full backup saved: 2 books, 0 covers, (\\d+) KB\\. The library's identity is (in it|not in it)\\.$"));
        const QRegularExpressionMatch m = line.match(snack());
        ASSERT_TRUE(m.hasMatch()) << snack().toStdString();
        // The message rounds to the nearest KB: 1535 bytes give (1535 + 512) / 1024 = 1, and 1536
        // bytes give 2.
        EXPECT_EQ(m.captured(1).toLongLong(), (QFileInfo(path).size() + 512) / 1024);
        // The core says whether the identity went in; this library has none to include.
        EXPECT_EQ(m.captured(2), QStringLiteral("not in it"));
        // The preference follows the checkbox, not the archive's content: in the last case it is
        // written although the message reports the identity as not in it.
        EXPECT_EQ(PreferencesStore::instance().containsKey(key), c.includeIdentity);
        // Reads the written file back through the backend, so the book count is confirmed by the
        // archive itself as well as by the message.
        const corewire::CoreBackupManifestPreview manifest = test_support::waitFor(_services.backup->readManifest(path));
        EXPECT_EQ(manifest.booksCount, 2u);
        SnackBarMessenger::of(&_window)->hideCurrent();
    }
}

// A core server makes no archives: the full backup says so before it asks for a passphrase or
// a file, and writes nothing.
TEST_F(BackupActionsTest, AServerLibrarysFullBackupSaysWhyBeforeAskingAnything) {
    CatalogBackend server(CatalogMode::Http);
    // Works on a copy, so the fixture keeps its native backend for the second half of the test.
    // The server backend is declared first and outlives the pointer stored in the copy.
    BackupActionServices services = _services;
    services.backup = &server.backends().backup();
    services.translate = test_support::english();
    int asked = 0;
    // Counts how often a passphrase is asked for and answers as a cancelled dialog would, so the
    // native run below stops there without writing an archive.
    services.askPassphrase = [&asked](QWidget*, const BackupActionServices&) -> QCoro::Task<std::optional<FullBackupPassphraseInput>> {
        ++asked;
        co_return std::nullopt;
    };
    test_support::waitFor(BackupActions::runFullBackup(&_window, services));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(_choices.empty());
    EXPECT_EQ(snack(), test_support::english()(QStringLiteral("backup_archives_need_local_library")));
    EXPECT_EQ(snackKind(), SnackBar::Kind::Info);
    // Where the core runs here, the same call asks.
    services.backup = _services.backup;
    test_support::waitFor(BackupActions::runFullBackup(&_window, services));
    EXPECT_EQ(asked, 1);
}

TEST_F(BackupActionsTest, TheExportsAreSavedWithLocalisedCsvAndTheCoresJson) {
    seedLibrary();
    // Replaces the key texts with the real French ones before the export starts, because the CSV's
    // header and cell values are translated too.
    _services.translate = TranslationService::lookupFor([] { return language_constants::LocaleTag(QStringLiteral("fr")); });
    _picked = _dir.filePath(QStringLiteral("catalogue.csv"));
    runUntilSnack(BackupActions::exportCatalogCsv(&_window, _services));
    EXPECT_EQ(snack(), QStringLiteral("Export enregistré"));
    EXPECT_EQ(_choices.back().proposedName, QStringLiteral("shelvio_catalogue_2026-03-05_09-07.csv"));
    EXPECT_EQ(_choices.back().extension, QStringLiteral("csv"));
    const QByteArray bytes = read(*_picked);
    // The byte-order mark tells a spreadsheet program the file is UTF-8.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF\"Titre\";\"Auteurs\";\"ISBN\"")) << bytes.left(40).toHex().toStdString();
    const QString csv = QString::fromUtf8(bytes);
    // Cells are quoted and separated by semicolons. Emma was seeded without an author or ISBN, so
    // five empty cells follow the title and the ownership word comes seventh.
    EXPECT_TRUE(csv.contains(QStringLiteral("\"Emma\";\"\";\"\";\"\";\"\";\"\";\"Possédé\";"))) << csv.toStdString();
    EXPECT_TRUE(csv.contains(QStringLiteral("\"SF\""))) << csv.toStdString();
    SnackBarMessenger::of(&_window)->hideCurrent();

    _picked = _dir.filePath(QStringLiteral("catalogue.json"));
    // Needs a new _picked, or the JSON would go to the CSV's path. The proposed JSON name carries
    // the date only, without the time.
    runUntilSnack(BackupActions::exportCatalogJson(&_window, _services));
    EXPECT_EQ(_choices.back().proposedName, QStringLiteral("shelvio_backup_2026-03-05.json"));
    EXPECT_EQ(QJsonDocument::fromJson(read(*_picked)).object().value(QStringLiteral("books")).toArray().size(), 2);
    SnackBarMessenger::of(&_window)->hideCurrent();

    // Cancelled: nothing written, nothing said.
    _picked.reset();
    bool finished = false;
    auto run = [](QCoro::Task<> t, bool* done) -> QCoro::Task<> {
        co_await t;
        *done = true;
    }(BackupActions::exportCatalogJson(&_window, _services), &finished);
    // Waits for the task itself: a cancelled export shows no bar, so runUntilSnack would not see
    // its end.
    test_support::waitFor(std::move(run));
    EXPECT_TRUE(snack().isEmpty());
    // The loading overlay must not remain after a cancelled save, as it would if it were opened
    // and not closed on that path.
    EXPECT_FALSE(visibleDialog(QStringLiteral("backupLoadingOverlay")));
}

// The levels, their confirmations and their outcomes speak the interface's language.
TEST_F(BackupActionsTest, TheResetTextsFollowTheInterfaceLanguage) {
    struct Case {
        const char* language;
        const char* lead;
        const char* booksOnly;
        const char* cancel;
        const char* confirmTitle;
        const char* done;
    };
    // No library is seeded in this test, so each language reports 0 deleted books. The texts hold
    // accented letters and are therefore read as UTF-8 in the checks.
    const Case cases[] = {
        {"en", "Choose what to reset:", "Delete the books only", "Cancel", "Delete all the books?", "0 books deleted. Shelves kept."},
        {"fr", "Choisissez le type de réinitialisation :", "Supprimer les livres uniquement", "Annuler", "Supprimer tous les livres ?",
         "0 livres supprimés. Étagères conservées."},
        {"de", "Wählen Sie, was zurückgesetzt wird:", "Nur die Bücher löschen", "Abbrechen", "Alle Bücher löschen?",
         "0 Bücher gelöscht. Regale erhalten."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        const QString language = QString::fromLatin1(c.language);
        // The language is captured by value because the lookup stays in _services after this pass
        // of the loop, when the local string no longer exists.
        _services.translate = TranslationService::lookupFor([language] { return language_constants::LocaleTag(language); });
        QString lead, option, cancel, confirmTitle;
        bool picked = false;
        runUntilSnack(BackupActions::showResetDialog(&_window, _services), [&] {
            // The texts are read before the option is clicked, since the click closes the dialog
            // that holds them.
            if (QDialog* choice = visibleDialog(QStringLiteral("resetChoiceDialog")); choice && !picked) {
                for (QLabel* l : choice->findChildren<QLabel*>()) {
                    // The lead line is recognised by its final colon, which all three translations
                    // share. Another label ending in a colon would be taken for it.
                    if (l->text().endsWith(QLatin1Char(':'))) lead = l->text();
                }
                option = choice->findChild<QWidget*>(QStringLiteral("resetBooksOption"))->findChild<QLabel*>(QStringLiteral("optionTitle"))->text();
                cancel = choice->findChild<QPushButton*>(QStringLiteral("resetChoiceCancel"))->text();
                picked = clickIn(QStringLiteral("resetChoiceDialog"), "resetBooksOption");
            }
            if (QDialog* confirm = visibleDialog(QStringLiteral("backupConfirmationDialog"))) {
                // The title is copied before the confirming click, because the dialog is gone by
                // the time the checks run.
                confirmTitle = confirm->windowTitle();
                clickIn(QStringLiteral("backupConfirmationDialog"), "confirmationConfirm");
            }
        });
        EXPECT_EQ(lead, QString::fromUtf8(c.lead));
        EXPECT_EQ(option, QString::fromUtf8(c.booksOnly));
        EXPECT_EQ(cancel, QString::fromUtf8(c.cancel));
        EXPECT_EQ(confirmTitle, QString::fromUtf8(c.confirmTitle));
        EXPECT_EQ(snack(), QString::fromUtf8(c.done));
        SnackBarMessenger::of(&_window)->hideCurrent();
    }
}

TEST_F(BackupActionsTest, TheDialogsAndTheSectionLookRight) {
    for (const char* style : {"default", "dark"}) {
        // The theme is applied to the whole application, so it changes every widget until the last
        // line of the test sets the default again.
        applyThemeData(*qApp, buildThemeData(QLatin1String(style), QColor(0x2196F3)));
        for (int width : {360, 720}) {
            // Gives each image its own name, for example "reset_choice_dark_360", so the four
            // combinations do not overwrite one another.
            const QString suffix = QStringLiteral("_%1_%2").arg(QLatin1String(style)).arg(width);
            _services.translate = test_support::english();
            DataActionsSection section(BackupEntriesDeps{_services, std::nullopt, {}, {}});
            section.resize(width, section.sizeHint().height());
            section.show();
            EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(section, QStringLiteral("data_actions_section") + suffix)));

            bool finished = false;
            auto run = [](QCoro::Task<> t, bool* done) -> QCoro::Task<> {
                co_await t;
                *done = true;
            }(BackupActions::showResetDialog(&_window, _services), &finished);
            // The dialog opens from a running task, so the test waits until it is visible before
            // it resizes and captures it.
            ASSERT_TRUE(test_support::spinUntil([] { return visibleDialog(QStringLiteral("resetChoiceDialog")) != nullptr; }));
            QDialog* choice = visibleDialog(QStringLiteral("resetChoiceDialog"));
            // The dialog is never wider than 440: a width of 360 is used as it is, 720 becomes
            // 440.
            choice->resize(std::min(width, 440), 420);
            test_support::saveScreenshot(*choice, QStringLiteral("reset_choice") + suffix);
            choice->reject();
            // The task has to end within this pass, because it writes to the local finished flag
            // through a pointer.
            test_support::waitFor(std::move(run));

            auto confirm = BackupActions::_showConfirmationDialog(&_window, _services.translate, QStringLiteral("Full reset?"),
                                                                  BackupActions::fullResetMessage(_services.translate), true);
            ASSERT_TRUE(test_support::spinUntil([] { return visibleDialog(QStringLiteral("backupConfirmationDialog")) != nullptr; }));
            QDialog* confirmation = visibleDialog(QStringLiteral("backupConfirmationDialog"));
            // The height is asked for the capped width, since wrapped text needs more lines in a
            // narrower dialog: 360 stays 360 and 720 becomes 480.
            confirmation->resize(std::min(width, 480), confirmation->heightForWidth(std::min(width, 480)));
            test_support::saveScreenshot(*confirmation, QStringLiteral("reset_confirmation") + suffix);
            confirmation->reject();
            // Rejecting the dialog must count as a refusal, which is what keeps a dismissed
            // confirmation from resetting anything.
            EXPECT_FALSE(test_support::waitFor(std::move(confirm)));

            // Declared before the dialog so that it is destroyed after it. In the other order the
            // parent would delete a child that lives on the stack.
            QWidget host;
            host.resize(width, 600);
            FullBackupPassphraseDialog passphrase(_services, &host);
            passphrase.show();
            // Five characters are below the minimum, so the picture shows the dialog with its
            // error.
            QTest::keyClicks(passphrase.findChild<QLineEdit*>(QStringLiteral("backupSecretField")), QStringLiteral("short"));
            test_support::saveScreenshot(passphrase, QStringLiteral("full_backup_passphrase") + suffix);
            passphrase.reject();
        }
    }
    // Puts the default theme back so that tests run later in the same process do not inherit the
    // dark one.
    applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
}

// ---- Round trip, both modes

class CatalogueRoundTripTest : public ::testing::TestWithParam<CatalogMode> {};

// Compares whole books before and after rather than chosen fields, so whatever toJson writes has
// to survive export, reset and import. It runs once for each backend mode.
TEST_P(CatalogueRoundTripTest, AJsonExportImportsBackEveryFieldAfterAReset) {
    CatalogBackend backend(GetParam());
    CatalogueBackend& catalogue = backend.backends().catalogue();
    BackupBackend& backup = backend.backends().backup();
    struct Sample {
        const char* title;
        const char* author;
        const char* isbn;
        int year;
        const char* status;
        double price;
        bool owned;
    };
    // The second sample has a leading equals sign, quotes, semicolons and a hyphenated ISBN, which
    // an export could mangle. The third has a price of 0, which must come back as 0 and not as a
    // missing price.
    const Sample samples[] = {
        {"L'Étranger", "Albert Camus", "9782070360024", 1942, "read", 7.5, true},
        {"=SUM(A1) \"quoted\"; semi", "Ann; O'Neil", "978-0-00-000000-2", 2001, "to_read", 12.25, false},
        {"Dune", "Frank Herbert", "9780441013593", 1965, "reading", 0, true},
    };
    for (const Sample& s : samples) {
        BookChanges b;
        b.title = QString::fromUtf8(s.title);
        b.author = std::optional<QString>(QString::fromUtf8(s.author));
        b.isbn = std::optional<QString>(QLatin1String(s.isbn));
        b.publisher = std::optional<QString>(QStringLiteral("Éditions « test »"));
        b.publicationYear = std::optional<int>(s.year);
        b.readingStatus = std::optional<QString>(QLatin1String(s.status));
        // The line break has to survive JSON escaping in both directions, as do the accents and
        // guillemets in the publisher.
        b.summary = std::optional<QString>(QStringLiteral("Line one\nLine two"));
        b.subjects = std::optional<QStringList>(QStringList{QStringLiteral("Roman"), QStringLiteral("SF > Space")});
        b.userRating = std::optional<int>(4);
        b.owned = s.owned;
        b.price = std::optional<double>(s.price);
        b.pageCount = std::optional<int>(321);
        b.startedReadingAt = std::optional<QString>(QStringLiteral("2025-01-02T03:04:05Z"));
        b.addedAt = std::optional<QString>(QStringLiteral("2024-11-30T12:00:00Z"));
        test_support::waitFor(catalogue.createBook(b));
    }
    // Keyed by id, so the order in which the books are listed does not matter. Each book must have
    // an id, since it is dereferenced here.
    const auto snapshot = [&] {
        QMap<QString, QJsonObject> byId;
        for (const Book& b : test_support::waitFor(catalogue.getBooks())) byId.insert(*b.id(), b.toJson(QDateTime()));
        return byId;
    };
    const QMap<QString, QJsonObject> before = snapshot();
    // Also shows that the ids differ, because inserting a second book under the same id would
    // replace the first.
    ASSERT_EQ(before.size(), 3);

    const QByteArray exported = test_support::waitFor(backup.exportCatalogueJson());
    EXPECT_FALSE(test_support::waitFor(backup.resetLibrary()).isEmpty());
    // An empty catalogue at this point proves that the books compared later come from the import
    // and not from an incomplete reset.
    EXPECT_TRUE(test_support::waitFor(catalogue.getBooks()).isEmpty());
    const CatalogueImportReply reply = test_support::waitFor(backup.importCatalogueJson(exported));
    // Stops here on any other status and prints the failure's detail, since the comparisons below
    // would only repeat the same problem.
    ASSERT_EQ(reply.status, 200) << reply.failure.value_or(CatalogueImportReply::Failure{}).detail.toStdString();
    const QMap<QString, QJsonObject> after = snapshot();
    // The import must keep the original ids. The map returns its keys sorted, so the two lists can
    // be compared directly.
    ASSERT_EQ(after.keys(), before.keys());
    for (const QString& id : before.keys()) {
        EXPECT_EQ(after.value(id), before.value(id)) << QJsonDocument(after.value(id)).toJson().toStdString();
    }
    // A file of another format is refused with an error code in the reply, in both modes alike.
    // The restore action needs such a code to choose its message.
    const CatalogueImportReply refused =
        test_support::waitFor(backup.importCatalogueJson(QByteArray(R"({"format": "elsewhere", "books": []})")));
    EXPECT_EQ(refused.status, 422);
    ASSERT_TRUE(refused.failure.has_value());
    EXPECT_EQ(refused.failure->error, QStringLiteral("incompatible_backup"));
}

// Names the two runs by mode, so a failure report ends in Native or Http instead of an index.
INSTANTIATE_TEST_SUITE_P(BothModes, CatalogueRoundTripTest, ::testing::Values(CatalogMode::Native, CatalogMode::Http),
                         [](const auto& info) { return info.param == CatalogMode::Native ? "Native" : "Http"; });

}  // namespace
