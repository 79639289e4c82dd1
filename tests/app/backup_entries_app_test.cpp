// The backup entries in the whole application. Over the core in this process: the backup sheet
// switches in place to the account summary and back, and its full restore leaves the sheet
// before the wizard opens. Against the core's standalone server: what HTTP mode cannot do (the
// archives, filing books in bulk) is not offered or says why before it asks anything.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "backends/backends.h"
#include "backends/book_changes.h"
#include "backends/catalogue_backend.h"
#include "catalog_backends.h"
#include "config/startup_sequence.h"
#include "config/startup_subsystems.h"
#include "models/book.h"
#include "navigation/router.h"
#include "platform/preferences_store.h"
#include "state/theme_provider.h"
#include "root/app_root.h"
#include "screens/account/account_sync_elements.h"
#include "screens/backup/backup_module.h"
#include "screens/backup/backup_restore_wizard_screen.h"
#include "screens/backup/data_actions_section.h"
#include "state/duplicate_books_provider.h"
#include "state/metadata_fill_provider.h"
#include "screens/catalogue_tools/duplicate_books_screen.h"
#include "screens/catalogue_tools/metadata_fill_screen.h"
#include "screens/library/book_list_mode_bars.h"
#include "screens/library/book_list_screen.h"
#include "screens/library/library_screen.h"
#include "widgets/book_views/book_list_model.h"
#include "services/auth_service.h"
#include "services/ffi_service.h"
#include "services/wizard_service.h"
#include "startup_fixture_test.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/screenshot.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/controls/settings_tile.h"
#include "widgets/import/import_actions.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/shell_navigator.h"

namespace {

using test_support::spinUntil;

// Looks up by object name and skips hidden matches, so a hidden twin earlier in the tree does not
// mask a shown one. nullptr means no such child or none visible; `root` itself is not searched.
// Name the type where more than visibility is read, as in shownIn<QLabel>(...)->text().
template <typename W = QWidget>
W* shownIn(QWidget* root, const char* name) {
    for (W* w : root->findChildren<W*>(QLatin1String(name))) {
        if (w->isVisible()) return w;
    }
    return nullptr;
}

// True only for a summary sheet standing as a top-level widget of its own, which is how a test
// tells it from the same summary shown inside the backup sheet.
bool summarySheetOpen() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (qobject_cast<AccountSyncSummarySheet*>(top) && top->isVisible()) return true;
    }
    return false;
}

// No bar gives an empty string, so callers can compare the result with a text without a null
// check.
QString currentSnack(AppRoot& root) {
    SnackBar* bar = SnackBarMessenger::of(root.window())->current();
    return bar ? bar->message() : QString();
}

// The result is whatever the last lookup found: if the wait gives up, it may be null or a screen
// not yet visible, so callers check it before use.
template <typename W>
W* openedScreen(AppRoot& root, const QString& location) {
    // The lambda captures nothing and takes its values as parameters: a coroutine copies its
    // parameters into its own frame, while captures would stay in this temporary closure, gone at
    // the end of the statement.
    zone::spawn([](ShellNavigator* navigator, QString where) -> QCoro::Task<> {
        co_await navigator->push(where);
    }(&root.context().shellNavigator(), location));
    W* screen = nullptr;
    // The lookup assigns to the outer `screen` on each turn, and the null test has to come before
    // isVisible().
    spinUntil([&] { return (screen = root.window()->findChild<W*>()) != nullptr && screen->isVisible(); });
    return screen;
}

// What the core does only where it runs in this process, by the way in to each: where it runs
// elsewhere, the way in asks nothing (no file is picked) and shows `reason`; here, it is offered.
struct CoreToolEntry {
    // Goes into SCOPED_TRACE, so a failure inside the shared loop tells which entry it belongs to.
    const char* name;
    // A translation key, not the text: it is put through the English translations before it is
    // compared with what is on screen.
    const char* reason;
    // Opens the way in; true when it went on to ask (the file dialog).
    std::function<bool(AppRoot&)> open;
    // The reason the way in shows, empty for none.
    std::function<QString(AppRoot&)> shownReason;
    // The action is there to run (given whether the way in asked).
    std::function<bool(AppRoot&, bool asked)> offered;
};

std::vector<CoreToolEntry> coreToolEntries() {
    // Copied by value into the entries, which outlive this function. A label that is missing or
    // hidden reads as an empty string.
    auto label = [](AppRoot& root, const char* name) {
        auto* text = shownIn<QLabel>(root.window(), name);
        return text ? text->text() : QString();
    };
    return {
        {"duplicate books", "duplicates_need_local_library",
         [](AppRoot& root) {
             auto* screen = openedScreen<DuplicateBooksScreen>(root, QStringLiteral("/duplicate-books"));
             EXPECT_NE(screen, nullptr);
             // Waits for loading to end rather than for a scan, so the same step serves both
             // modes: with a scan to show, or with only the note.
             if (screen) spinUntil([&] { return !screen->provider().loading(); });
             return false;
         },
         [label](AppRoot& root) { return label(root, "duplicatesUnavailableNoteText"); },
         [](AppRoot& root, bool) {
             // A scan in the provider is not enough: the intro and the reload button must also be
             // on screen.
             auto* screen = root.window()->findChild<DuplicateBooksScreen*>();
             return screen && screen->provider().scan() && shownIn(screen, "duplicatesIntro") &&
                    shownIn(screen, "duplicatesReload");
         }},
        {"library completeness", "completeness_needs_local_library",
         [](AppRoot& root) {
             auto* screen = openedScreen<MetadataFillScreen>(root, QStringLiteral("/library-completeness"));
             EXPECT_NE(screen, nullptr);
             // Either outcome ends the wait: figures where the core runs here, the note where it
             // does not. Waiting for one alone would run out in the other mode.
             spinUntil([&] {
                 return root.context().metadataFill().stats().has_value() ||
                        shownIn(root.window(), "completenessUnavailableNote") != nullptr;
             });
             // The figures can reach the provider before the page has redrawn, and `offered` looks
             // for the card itself.
             QApplication::processEvents();
             return false;
         },
         [label](AppRoot& root) { return label(root, "completenessUnavailableText"); },
         [](AppRoot& root, bool) { return shownIn(root.window(), "completenessCard") != nullptr; }},
        {"completing books from a file", "completeness_needs_local_library",
         [](AppRoot& root) {
             ImportActionServices services = ImportActions::servicesOf(root.context());
             // Shared, because the picker is stored in `services` and may be copied; every copy
             // must set the same flag that is read below.
             auto asked = std::make_shared<bool>(false);
             // Stands in for the file dialog, which would wait for a user. It notes that it was
             // asked and returns no file, as if the choice had been cancelled.
             services.pickFile = [asked](QWidget*) -> QCoro::Task<std::optional<QString>> {
                 *asked = true;
                 co_return std::nullopt;
             };
             // The action runs to its end here, so the flag is final when it is read; the events
             // after it let a message come up.
             test_support::waitFor(ImportActions::completeFromFile(root.window(), services));
             QApplication::processEvents();
             return *asked;
         },
         [](AppRoot& root) { return currentSnack(root); },
         // Here the file dialog comes first.
         [](AppRoot&, bool asked) { return asked; }},
    };
}

// Goes through the entries in order on one running application, so what an earlier entry opened
// may still be there when the next begins.
void expectCoreToolsOffered(AppRoot& root, bool here) {
    const TranslateFn en = test_support::english();
    for (const CoreToolEntry& entry : coreToolEntries()) {
        SCOPED_TRACE(entry.name);
        // Has to run first: `offered` and `shownReason` only read what it left on screen.
        const bool asked = entry.open(root);
        if (here) {
            EXPECT_TRUE(entry.offered(root, asked));
            // Compares with this one reason instead of asking for silence, since some other
            // message may be showing.
            EXPECT_NE(entry.shownReason(root), en(QString::fromLatin1(entry.reason)));
        } else {
            // Only the file entry can return true here; for the two pages the proof lies in the
            // next two checks.
            EXPECT_FALSE(asked);
            EXPECT_FALSE(entry.offered(root, asked));
            EXPECT_EQ(entry.shownReason(root), en(QString::fromLatin1(entry.reason)));
        }
    }
}

class BackupSheetTest : public startup_test::NativeAppTest {};

TEST_F(BackupSheetTest, TheCoreToolsAreOfferedWhereTheCoreRuns) {
    _root->window()->resize(1000, 800);
    _root->start(QStringLiteral("/books"));
    expectCoreToolsOffered(*_root, true);
}

TEST_F(BackupSheetTest, TheAccountTileSwitchesTheSheetAndTheFullRestoreLeavesItFirst) {
    const TranslateFn en = test_support::english();
    QWidget* window = _root->window();
    window->resize(1000, 800);
    // The focus parameter alone brings the sheet up, with no tap on the settings page. It opens
    // through the event loop, hence the waits.
    _root->start(QStringLiteral("/settings?focus=backup"));
    ModalBottomSheet* sheet = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (sheet = ModalBottomSheet::openOn(window)) != nullptr; }));
    ASSERT_TRUE(spinUntil([&] { return shownIn(sheet, "backupSheetTitle") != nullptr; }));
    EXPECT_EQ(shownIn<QLabel>(sheet, "backupSheetTitle")->text(), en(QStringLiteral("settings_goal_backup")));
    // One title: the body's, not the sheet's over it.
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("capabilitySheetTitle")), nullptr);
    // Kept for the whole switch there and back: the face is hidden and shown again, and this same
    // pointer is checked each time.
    QWidget* backupFace = shownIn(sheet, "backupSheetBackupFace");
    ASSERT_NE(backupFace, nullptr);

    // The account tile shows the summary in the same sheet, with the way back.
    auto* account = shownIn<SettingsTile>(sheet, "accountSyncTile");
    ASSERT_NE(account, nullptr);
    // Emitting the signal stands for a tap, without depending on where the tile is scrolled to.
    emit account->activated();
    QApplication::processEvents();
    // The same pointer as before proves the switch happened in place and not by closing one sheet
    // and opening another.
    EXPECT_EQ(ModalBottomSheet::openOn(window), sheet);
    EXPECT_FALSE(summarySheetOpen());
    EXPECT_FALSE(backupFace->isVisible());
    QWidget* accountFace = shownIn(sheet, "backupSheetAccountFace");
    ASSERT_NE(accountFace, nullptr);
    auto* summary = accountFace->findChild<AccountSyncSummaryBody*>();
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->findChild<QLabel*>(QStringLiteral("accountSyncSummaryTitle"))->text(), en(QStringLiteral("account_sync_title")));
    ASSERT_TRUE(spinUntil([&] { return summary->button(QStringLiteral("accountSyncCreate")) != nullptr; }));
    auto* back = shownIn<QPushButton>(sheet, "backupSheetBack");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->text(), en(QStringLiteral("settings_goal_backup")));
    // Catches a face that exists and counts as visible but paints nothing.
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*sheet->panel(), QStringLiteral("backup_sheet_account_face"))));
    back->click();
    QApplication::processEvents();
    EXPECT_TRUE(backupFace->isVisible());
    EXPECT_EQ(shownIn(sheet, "backupSheetAccountFace"), nullptr);
    EXPECT_EQ(ModalBottomSheet::openOn(window), sheet);

    // "Restore a full backup" closes the sheet, then the wizard is the page in front.
    auto* restore = shownIn<SettingsTile>(sheet, "restoreFullBackup");
    ASSERT_NE(restore, nullptr);
    emit restore->activated();
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<BackupRestoreWizardScreen*>(_root->router().currentScreen()) != nullptr; }));
    auto* wizard = qobject_cast<BackupRestoreWizardScreen*>(_root->router().currentScreen());
    // The router can name the wizard as current before it is on screen, so visibility gets its own
    // wait before the sheet is checked.
    ASSERT_TRUE(spinUntil([&] { return wizard->isVisible(); }));
    EXPECT_EQ(ModalBottomSheet::openOn(window), nullptr);
    EXPECT_EQ(wizard->step(), restore_wizard::Step::pickFile);
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*window, QStringLiteral("backup_sheet_restore_wizard"))));
    // Still at the first step with no file picked, so the request is expected to go through, and
    // the test ends with the wizard gone.
    wizard->requestLeave();
    ASSERT_TRUE(spinUntil([&] { return !qobject_cast<BackupRestoreWizardScreen*>(_root->router().currentScreen()); }));
}

// The whole application against the standalone core server on loopback.
class HttpModeOffersTest : public ::testing::Test {
protected:
    // The order matters: the server comes first because its address goes into the environment, and
    // the token is saved before the application that will use it is built.
    void SetUp() override {
        _server = std::make_unique<test_support::CatalogBackend>(test_support::CatalogMode::Http);
        WizardService::markOnboardingTourSeen();
        test_support::waitFor(AuthService().saveToken(test_support::CatalogBackend::serverToken()));
        StartupResult startup;
        startup.settings = std::make_unique<ThemeProvider>(PreferencesStore::instance());
        startup.settings->loadSettings();
        startup.environment = {{QStringLiteral("API_BASE_URL"), _server->baseUrl()}};
        startup.backends = Backends::create({.environment = startup.environment});
        // Made from the backends just created, and before `startup` is moved into the root;
        // nothing may read `startup` after that.
        startup.backupScheduler =
            StartupSubsystems::standard().makeBackupScheduler(PreferencesStore::instance(), startup.backends);
        _root = std::make_unique<AppRoot>(std::move(startup));
        _root->window()->resize(1000, 800);
    }
    // The application quits and is destroyed while the server still answers, so its last requests
    // have somewhere to go. The root is null if SetUp stopped early.
    void TearDown() override {
        if (_root) test_support::waitFor(_root->quit());
        _root.reset();
        _server.reset();
    }
    QString snack() {
        SnackBar* bar = SnackBarMessenger::of(_root->window())->current();
        return bar ? bar->message() : QString();
    }
    static bool dialogOpen(const char* name) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QLatin1String(name) && top->isVisible()) return true;
        }
        return false;
    }

    // Declared before the root: members are destroyed in reverse order, so the server outlasts the
    // application here too.
    std::unique_ptr<test_support::CatalogBackend> _server;
    std::unique_ptr<AppRoot> _root;
};

TEST_F(HttpModeOffersTest, TheBackupEntriesOfferNoArchiveAndSayWhy) {
    const TranslateFn en = test_support::english();
    QWidget* window = _root->window();
    _root->start(QStringLiteral("/settings?focus=backup"));
    ModalBottomSheet* sheet = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (sheet = ModalBottomSheet::openOn(window)) != nullptr; }));
    DataActionsSection* entries = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (entries = sheet->findChild<DataActionsSection*>()) != nullptr; }));
    // Lets the section settle before anything is checked for absence; the offered entries are
    // looked for first, which shows that the section is filled.
    QApplication::processEvents();
    // The exports and the catalogue restore work against a server: offered.
    for (const char* offered : {"exportCatalogJson", "exportCatalogCsv", "restoreCatalogJson"})
        EXPECT_NE(shownIn(entries, offered), nullptr) << offered;
    // The archives are made where the core runs: not offered, and the section says so.
    for (const char* absent : {"autoBackupStatusCard", "runFullBackup", "restoreFullBackup", "rollbackTile"})
        EXPECT_EQ(shownIn(entries, absent), nullptr) << absent;
    auto* why = shownIn<QLabel>(entries, "archivesUnavailableNote");
    ASSERT_NE(why, nullptr);
    EXPECT_EQ(why->text(), en(QStringLiteral("backup_archives_need_local_library")));
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*sheet->panel(), QStringLiteral("backup_sheet_http_mode"))));
    sheet->close();
}

TEST_F(HttpModeOffersTest, TheCoreToolsSayWhyBeforeAskingAnything) {
    _root->start(QStringLiteral("/books"));
    expectCoreToolsOffered(*_root, false);
    // Taken after the whole loop, so it shows the window as the last entry left it.
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*_root->window(), QStringLiteral("http_mode_completeness"))));
}

TEST_F(HttpModeOffersTest, FilingSelectedBooksSaysWhyBeforeTheSheet) {
    const TranslateFn en = test_support::english();
    // Created straight through the server's catalogue before the application starts, so the first
    // load of the list already has them.
    for (const char* title : {"Dune", "Emma"}) {
        BookChanges book;
        book.title = QString::fromUtf8(title);
        book.owned = true;
        test_support::waitFor(_server->catalogue().createBook(book));
    }
    _root->start(QStringLiteral("/books"));
    BookListScreen* list = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        auto* library = qobject_cast<LibraryScreen*>(_root->router().currentScreen());
        list = library ? library->booksTab() : nullptr;
        // Two rows for the two books made above. Not loading is no proof by itself, as it could
        // also hold before the load has begun.
        return list && !list->isLoading() && list->model()->rowCount() == 2;
    }));
    list->enterSelection();
    // Nothing is selected on entering, so the toggle takes both books.
    list->toggleSelectAll();
    QApplication::processEvents();
    QPushButton* file = list->selectionBar()->fileButton();
    // The button stays enabled in this mode: the refusal comes as a message on the click, not as a
    // greyed button.
    ASSERT_TRUE(file->isVisible() && file->isEnabled());
    file->click();
    ASSERT_TRUE(spinUntil([&] { return !snack().isEmpty(); }));
    EXPECT_EQ(snack(), en(QStringLiteral("bulk_assign_needs_local_library")));
    // A sheet opened after the message would need a few turns of the event loop to appear; without
    // this pause its absence would prove little.
    test_support::spinFor(std::chrono::milliseconds(30));
    EXPECT_FALSE(dialogOpen("bulkShelvingSheet"));
    // Nothing was filed: the selection is still there to act on book by book.
    EXPECT_TRUE(list->selectionBar()->isVisible());
}

}  // namespace
