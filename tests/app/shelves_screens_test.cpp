// The shelf browser and the shelf management screen against the real core: in this process
// (native mode) and as the standalone core server (HTTP mode).

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "backends/backend_error.h"
#include "backends/backends.h"
#include "backends/book_changes.h"
#include "backends/catalogue_backend.h"
#include "catalog_backends.h"
#include "data/repositories_impl/tag_repository_impl.h"
#include "models/book.h"
#include "models/tag.h"
#include "platform/preferences_store.h"
#include "state/book_refresh_notifier.h"
#include "state/ownership_preference_provider.h"
#include "state/theme_provider.h"
#include "screens/library/library_notifiers.h"
#include "screens/shelves/shelf_card.h"
#include "screens/shelves/shelf_dialogs.h"
#include "screens/shelves/shelf_management_screen.h"
#include "screens/shelves/shelves_screen.h"
#include "shelf_card_probe.h"
#include "support/async_test.h"
#include "support/model_check.h"
#include "support/english_texts.h"
#include "support/recording_navigator.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "utils/guarded_zone.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/controls/modal_overlay.h"

namespace {

using test_support::CatalogBackend;
using test_support::CatalogMode;
using test_support::spinUntil;

// Shelves that cannot be loaded: the server is gone.
class UnreachableShelves final : public TagRepository {
public:
    // The co_return after the throw is never reached, but it makes this function a coroutine. The
    // exception is then kept in the task and thrown where the screen awaits it, as a failing
    // backend would do, and not at the call itself.
    QCoro::Task<QList<Tag>> getTags() override {
        // Counted before the throw, so failed attempts count too and a test can see that a retry
        // really asked again.
        ++loads;
        throw BackendError(BackendError::Kind::Unavailable, QStringLiteral("The core server at 127.0.0.1:9 did not answer"));
        co_return {};
    }
    // The error view needs only getTags(). The three changing calls throw a different kind of
    // exception, so an unexpected use would not look like an unreachable server.
    QCoro::Task<Tag> createTag(QString, std::optional<QString>) override { throw std::logic_error("unused"); co_return Tag(Tag::Fields{}); }
    QCoro::Task<Tag> updateTag(QString, QString, std::optional<QString>) override { throw std::logic_error("unused"); co_return Tag(Tag::Fields{}); }
    QCoro::Task<> deleteShelf(Tag) override { throw std::logic_error("unused"); co_return; }
    int loads = 0;
};

// Holds a core, a repository, preferences and the two screens, new for each test. The parameter
// chooses how the core is reached, so a test body must not assume either mode. Tests change data
// through the screens or behind their backs through the repository.
class ShelvesScreensTest : public ::testing::TestWithParam<CatalogMode> {
protected:
    // The order follows the dependencies: the repository uses the backend's catalogue, and the two
    // providers use the store. The preferences file lies in a temporary directory of this test, so
    // no setting carries over from one test to the next.
    void SetUp() override {
        _backend = std::make_unique<CatalogBackend>(GetParam());
        _repo = std::make_unique<TagRepositoryImpl>(_backend->catalogue());
        _store = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
        _ownership = std::make_unique<OwnershipPreferenceProvider>(*_store);
        _ownership->load();
        _theme = std::make_unique<ThemeProvider>(*_store);
        useTheme(QStringLiteral("default"));
    }
    // The screens go first because they hold plain pointers to the repository and the providers.
    // The repository goes before the backend, whose catalogue it uses.
    void TearDown() override {
        _browser.reset();
        _management.reset();
        useTheme(QStringLiteral("default"));
        // Lets work that the closed screens left in the event loop run out while the repository
        // and the backend still exist.
        test_support::spinFor(std::chrono::milliseconds(20));
        _repo.reset();
        _backend.reset();
    }

    // Changes the look of the whole application and not of one screen, which is why TearDown puts
    // the default back. The style is set before the banner colour is read from the same provider.
    void useTheme(const QString& style) {
        _theme->setThemeStyle(style);
        applyThemeData(*qApp, buildThemeData(style, _theme->bannerColor()));
    }

    // The pointers refer to fixture members, so a screen must not outlive them. The repository
    // pointer is read when this is called; a test that replaces the repository has to build its
    // screen afterwards.
    ShelvesScreenDeps deps() {
        ShelvesScreenDeps d;
        d.tags = _repo.get();
        d.ownership = _ownership.get();
        d.theme = _theme.get();
        d.bookRefresh = &_refresh;
        d.navigator = &_navigator;
        d.translate = test_support::english();
        // Reads the member at the moment it is called, so a test can turn sub-shelves off simply
        // by setting _hierarchy.
        d.hierarchyEnabled = [this] { return _hierarchy; };
        return d;
    }

    // Goes straight to the repository. A screen that is already open does not show the new shelf
    // until something makes it reload.
    Tag create(const QString& name, std::optional<QString> parent = std::nullopt) {
        return test_support::waitFor(_repo->createTag(name, parent));
    }
    // A subject is the path of a shelf: "Fiction > Crime" puts the book on Crime below Fiction. An
    // unowned book is a wish and counts only in some scopes.
    void addBook(const char* title, bool owned, QStringList subjects) {
        BookChanges book;
        book.title = QString::fromUtf8(title);
        book.owned = owned;
        book.subjects = std::optional<QStringList>(std::move(subjects));
        test_support::waitFor(_backend->catalogue().createBook(book));
    }
    // Asks the repository and not a screen, so it shows what the core really keeps. Shelves known
    // only from the subjects of books are left out, and sorting frees the comparison from the
    // order of the answer.
    QStringList storedNames() {
        QStringList names;
        for (const Tag& t : test_support::waitFor(_repo->getTags()))
            if (t.isPersisted()) names << t.name();
        names.sort();
        return names;
    }

    // Replaces any browser opened earlier, so a reference from a previous call is dead afterwards.
    // It returns once the first load has ended, whether that worked or not, since failed loads are
    // counted too. The card model is then checked for consistency.
    ShelvesScreen& openBrowser(QSize size = QSize(900, 700)) {
        _browser = std::make_unique<ShelvesScreen>(deps(), &_changes);
        _browser->resize(size);
        _browser->show();
        EXPECT_TRUE(spinUntil([&] { return _browser->loadsFinished() > 0; }));
        test_support::checkModel(_browser->cardModel());
        return *_browser;
    }
    void reloadBrowser() {
        // The count is taken before the signal; taken after it, a load that ended at once would be
        // missed and the wait would time out.
        const int before = _browser->loadsFinished();
        _changes.increment();
        EXPECT_TRUE(spinUntil([&] { return _browser->loadsFinished() > before; }));
    }
    // Also replaces the earlier screen. Besides the count it waits until no load is running, so
    // that the rows are settled when a test reads them.
    ShelfManagementScreen& openManagement() {
        _management = std::make_unique<ShelfManagementScreen>(deps());
        _management->resize(700, 760);
        _management->show();
        EXPECT_TRUE(spinUntil([&] { return _management->loadsFinished() > 0 && !_management->isLoading(); }));
        return *_management;
    }
    // Waits for a reload of the management screen after a change started by `act`.
    void afterChange(const std::function<void()>& act) {
        // Taken before the action for the same reason as in reloadBrowser(). The screen must be
        // open. A failed ASSERT leaves only this helper, not the test that called it.
        const int before = _management->loadsFinished();
        act();
        ASSERT_TRUE(spinUntil([&] { return _management->loadsFinished() > before && !_management->isLoading(); }));
    }
    // The dialog pointer is read by the caller, so the dialog must already exist when this is
    // called; only its becoming visible is waited for. If a dialog of another type is open the
    // cast gives null, which is why callers assert the result before using it.
    template <typename D>
    D* dialogOf(QDialog* open) {
        EXPECT_TRUE(spinUntil([&] { return open && open->isVisible(); }));
        return qobject_cast<D*>(open);
    }
    // An empty string means that no snack bar is up, so a comparison with a text fails cleanly
    // instead of following a null pointer.
    QString snack(QWidget* on) {
        SnackBar* bar = SnackBarMessenger::of(on)->current();
        return bar ? bar->message() : QString();
    }
    bool snackIsError(QWidget* on) {
        SnackBar* bar = SnackBarMessenger::of(on)->current();
        return bar && bar->kind() == SnackBar::Kind::Error;
    }
    // The row of the card of the shelf named `name`, -1 for none.
    int cardNamed(const QString& name) { return test_support::cardRow(_browser.get(), name); }
    // Writes the tree with two spaces for each level, so a single comparison covers names, order
    // and nesting. Fantasy below Fiction reads "  Fantasy", and a shelf below that starts with
    // four spaces.
    QStringList rowsText() {
        QStringList out;
        for (const auto& [tag, depth] : _management->shownRows()) out << QString(depth * 2, QLatin1Char(' ')) + tag.name();
        return out;
    }

    // Members are destroyed in reverse order, so the screens at the end go before the things their
    // dependencies point to. Keep new members that a screen uses above the screens.
    QTemporaryDir _dir;
    std::unique_ptr<CatalogBackend> _backend;
    std::unique_ptr<TagRepositoryImpl> _repo;
    std::unique_ptr<IniPreferencesStore> _store;
    std::unique_ptr<OwnershipPreferenceProvider> _ownership;
    std::unique_ptr<ThemeProvider> _theme;
    BookRefreshNotifier _refresh;
    // Given to the browser alone, apart from the dependencies both screens share; reloadBrowser()
    // uses it to announce a change.
    RefreshTrigger _changes;
    test_support::RecordingNavigator _navigator{QStringLiteral("/shelves")};
    // Whether sub-shelves are offered; has to be set before the dialog in question is opened.
    bool _hierarchy = true;
    std::unique_ptr<ShelvesScreen> _browser;
    std::unique_ptr<ShelfManagementScreen> _management;
};

// Create, move and delete a three-level tree on the management screen; a shelf that went away
// behind the screen's back makes the deletion stop half-way, and the screen says so.
TEST_P(ShelvesScreensTest, AThreeLevelTreeIsCreatedMovedAndDeletedWithAPartialFailureReported) {
    ShelfManagementScreen& screen = openManagement();
    EXPECT_EQ(screen.shownView(), "empty");

    // A root shelf through the dialog: a blank name is refused and the dialog stays.
    zone::spawn(screen.showCreateDialog(std::nullopt));
    // The spawned call does not block the test: it waits for the dialog, while the test fills it
    // in and presses its buttons.
    auto* dialog = dialogOf<ShelfNameDialog>(screen.openDialog());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentField(), nullptr);
    // A name made of spaces counts as missing, because names are trimmed before they are judged.
    // The same trimming turns "  Fiction " into "Fiction" below.
    dialog->nameField()->setText(QStringLiteral("   "));
    dialog->confirmButton()->click();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->errorLabel()->text(), "This field is required");
    afterChange([&] {
        dialog->nameField()->setText(QStringLiteral("  Fiction "));
        dialog->confirmButton()->click();
    });
    EXPECT_EQ(snack(&screen), "Shelf created");
    ASSERT_EQ(screen.shownRows().size(), 1);
    // A copy and not a reference, since the rows are rebuilt with each reload and the shelf is
    // needed until the end of the test.
    const Tag fiction = screen.shownRows().first().first;
    EXPECT_EQ(fiction.name(), "Fiction");

    // Two levels below it through "add a sub-shelf".
    afterChange([&] {
        // The whole dialog runs inside the action, so the load count is taken before the dialog
        // can start any change.
        zone::spawn(screen.showCreateDialog(fiction));
        auto* sub = dialogOf<ShelfNameDialog>(screen.openDialog());
        sub->nameField()->setText(QStringLiteral("Fantasy"));
        sub->confirmButton()->click();
    });
    // The rows list a parent directly followed by what is below it, so row 1 is the sub-shelf just
    // created.
    const Tag fantasy = screen.shownRows().at(1).first;
    // Calls the screen's own method without a dialog, which has been covered above; the reload
    // afterwards is the same.
    afterChange([&] { zone::spawn(screen.createTag(QStringLiteral("High Fantasy"), fantasy.id())); });
    afterChange([&] { zone::spawn(screen.createTag(QStringLiteral("Poetry"), std::nullopt)); });
    EXPECT_EQ(rowsText(), QStringList({"Fiction", "  Fantasy", "    High Fantasy", "Poetry"}));

    // The move dialog offers neither the shelf nor what is below it, and starts at the root.
    zone::spawn(screen.showMoveDialog(fantasy));
    auto* move = dialogOf<MoveShelfDialog>(screen.openDialog());
    ASSERT_NE(move, nullptr);
    QStringList offered;
    for (int i = 0; i < move->choices()->count(); ++i) offered << move->choices()->item(i)->text();
    EXPECT_EQ(offered, QStringList({"Top level (no parent)", "Fiction", "Poetry"}));
    EXPECT_EQ(move->chosenParentId(), std::nullopt);
    // Row 0 is the top level, row 1 is Fiction and row 2 is Poetry.
    move->choices()->setCurrentRow(2);
    afterChange([&] { move->confirmButton()->click(); });
    EXPECT_EQ(snack(&screen), "Shelf updated");
    // What lies below a shelf moves with it: High Fantasy is still one level under Fantasy, now
    // below Poetry.
    EXPECT_EQ(rowsText(), QStringList({"Fiction", "Poetry", "  Fantasy", "    High Fantasy"}));
    // And back under Fiction, keeping its name.
    afterChange([&] { zone::spawn(screen.updateTag(fantasy.id(), fantasy.name(), fiction.id())); });
    EXPECT_EQ(rowsText(), QStringList({"Fiction", "  Fantasy", "    High Fantasy", "Poetry"}));

    // The middle shelf goes away elsewhere; the screen still shows it.
    test_support::waitFor(_repo->deleteShelf(fantasy));
    afterChange([&] {
        zone::spawn(screen.showDeleteConfirmation(fiction));
        auto* confirm = dialogOf<DeleteShelfDialog>(screen.openDialog());
        // Fiction has shelves below it on the screen, so the dialog warns about them. For a shelf
        // without any there is no box, as the browser's test shows.
        EXPECT_NE(confirm->warningBox(), nullptr);
        EXPECT_EQ(confirm->textLabel()->text(), "Do you really want to delete \"Fiction\"?");
        confirm->confirmButton()->click();
    });
    // High Fantasy went, Fantasy was refused, so Fiction stays: no success is claimed.
    EXPECT_TRUE(snackIsError(&screen));
    // Deletion runs from the deepest shelf upwards: High Fantasy goes, Fantasy is refused and
    // Fiction is not touched, hence 1 of 3. Only the start of the message is compared, since the
    // reason that follows comes from the failure itself.
    EXPECT_TRUE(snack(&screen).startsWith("Only 1 of 3 shelves were deleted: ")) << snack(&screen).toStdString();
    EXPECT_EQ(storedNames(), QStringList({"Fiction", "Poetry"}));
    // The screen reloads after a failed deletion too, so the stale row is gone and the rows agree
    // with the core again.
    EXPECT_EQ(rowsText(), QStringList({"Fiction", "Poetry"}));

    // A whole deletion ends with one success message.
    const Tag poetry = screen.shownRows().at(1).first;
    afterChange([&] { zone::spawn(screen.createTag(QStringLiteral("Haiku"), poetry.id())); });
    afterChange([&] { zone::spawn(screen.deleteTag(poetry)); });
    // Haiku was deleted along with its parent, yet the message names just the shelf that was asked
    // for.
    EXPECT_EQ(snack(&screen), "Shelf \"Poetry\" deleted");
    EXPECT_EQ(storedNames(), QStringList({"Fiction"}));
}

TEST_P(ShelvesScreensTest, TheBrowserCreatesRenamesAndDeletesOnTheCore) {
    ShelvesScreen& screen = openBrowser();
    EXPECT_EQ(screen.shownView(), "empty");
    // The empty view's button opens the create dialog; without shelves there is no parent field.
    auto* first = screen.findChild<QPushButton*>(QStringLiteral("createFirstShelf"));
    ASSERT_NE(first, nullptr);
    first->click();
    auto* dialog = dialogOf<ShelfNameDialog>(screen.openDialog());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentField(), nullptr);
    // The browser has no counterpart to afterChange(), which watches the management screen, so its
    // tests note the load count by hand before each change.
    int loads = screen.loadsFinished();
    dialog->nameField()->setText(QStringLiteral(" Travel "));
    dialog->confirmButton()->click();
    ASSERT_TRUE(spinUntil([&] { return screen.loadsFinished() > loads; }));
    EXPECT_EQ(storedNames(), QStringList({"Travel"}));

    // Inside a level the new shelf's parent starts at that level.
    const Tag travel = screen.tags().first();
    // Created behind the browser's back, hence the explicit reload. Travel now has a child, which
    // lets it be opened as a level.
    create(QStringLiteral("Maps"), travel.id());
    reloadBrowser();
    screen.openShelf(screen.visibleTags().first());
    EXPECT_EQ(screen.level().current->name(), "Travel");
    zone::spawn(screen.showCreateShelfDialog());
    dialog = dialogOf<ShelfNameDialog>(screen.openDialog());
    ASSERT_NE(dialog->parentField(), nullptr);
    // The level supplies this parent; nothing has been chosen in the dialog.
    EXPECT_EQ(dialog->parentId(), travel.id());
    loads = screen.loadsFinished();
    dialog->nameField()->setText(QStringLiteral("Guides"));
    dialog->confirmButton()->click();
    ASSERT_TRUE(spinUntil([&] { return screen.loadsFinished() > loads; }));
    QStringList shown;
    for (const Tag& t : screen.visibleTags()) shown << t.name();
    // Sorted because the test is about which shelves the level shows and not about their order.
    shown.sort();
    EXPECT_EQ(shown, QStringList({"Guides", "Maps"}));

    // The edit dialog renames; its parent choices leave out the shelf itself.
    const Tag maps = *std::find_if(screen.tags().begin(), screen.tags().end(), [](const Tag& t) { return t.name() == "Maps"; });
    zone::spawn(screen.showEditShelfDialog(maps));
    dialog = dialogOf<ShelfNameDialog>(screen.openDialog());
    QStringList parents;
    // Starts at 1 because entry 0 is "None", the choice for a shelf without a parent.
    for (int i = 1; i < dialog->parentField()->count(); ++i) parents << dialog->parentField()->itemText(i);
    parents.sort();
    EXPECT_EQ(dialog->parentField()->itemText(0), "None");
    EXPECT_EQ(parents, QStringList({"Guides", "Travel"}));
    // The present parent is already chosen, so confirming a new name does not move the shelf.
    EXPECT_EQ(dialog->parentId(), travel.id());
    loads = screen.loadsFinished();
    dialog->nameField()->setText(QStringLiteral("Atlases"));
    dialog->confirmButton()->click();
    ASSERT_TRUE(spinUntil([&] { return screen.loadsFinished() > loads; }));
    EXPECT_EQ(snack(&screen), "Shelf updated");
    EXPECT_EQ(storedNames(), QStringList({"Atlases", "Guides", "Travel"}));

    // Deleting the level's sub-shelves closes it.
    for (const Tag& t : screen.visibleTags()) {
        loads = screen.loadsFinished();
        zone::spawn(screen.showDeleteConfirmDialog(t));
        auto* confirm = dialogOf<DeleteShelfDialog>(screen.openDialog());
        // Guides and Atlases have nothing below them, so there is no warning box.
        EXPECT_EQ(confirm->warningBox(), nullptr);
        EXPECT_TRUE(confirm->textLabel()->text().contains("\n\n"));
        confirm->confirmButton()->click();
        // The next dialog must not open until this reload has ended, or its count would be taken
        // too early and this load mistaken for the next one.
        ASSERT_TRUE(spinUntil([&] { return screen.loadsFinished() > loads; }));
    }
    // With its last sub-shelf gone Travel is a leaf, and a leaf is not a level one can stay in, so
    // the browser returns to the root.
    EXPECT_TRUE(screen.level().atRoot());
    EXPECT_EQ(storedNames(), QStringList({"Travel"}));
}

// The card of a parent includes the books of its sub-shelves. Fiction and Crime hold two owned and
// three wished books, so the total is 5 for all, 3 for not owned and 2 for the library. Without a
// scope it is 2 as well.
TEST_P(ShelvesScreensTest, CountsFollowTheScopeWithoutAReload) {
    const Tag fiction = create(QStringLiteral("Fiction"));
    create(QStringLiteral("Crime"), fiction.id());
    addBook("Owned novel", true, {QStringLiteral("Fiction")});
    addBook("Wished novel", false, {QStringLiteral("Fiction")});
    addBook("Owned crime", true, {QStringLiteral("Fiction > Crime")});
    addBook("Wished crime", false, {QStringLiteral("Fiction > Crime")});
    addBook("Another wished crime", false, {QStringLiteral("Fiction > Crime")});
    ShelvesScreen& screen = openBrowser();
    // Looks up the row on each call, since a change of scope may rearrange the cards.
    auto pill = [&] { return test_support::cardText(&screen, cardNamed("Fiction"), ShelfCardModel::TotalRole); };
    struct Case {
        std::optional<QString> scope;
        const char* total;
    };
    const int loads = screen.loadsFinished();
    for (const Case& c : {Case{std::nullopt, "2"}, Case{QStringLiteral("all"), "5"}, Case{QStringLiteral("not_owned"), "3"},
                          Case{QStringLiteral("library"), "2"}}) {
        _ownership->setScope(c.scope);
        // Without this check a missing card would reach the model as row -1.
        ASSERT_NE(cardNamed("Fiction"), -1);
        EXPECT_EQ(pill(), c.total) << c.scope.value_or("-").toStdString();
    }
    // Switching the scope must work on the data already loaded, so the number of loads may not
    // have changed.
    EXPECT_EQ(screen.loadsFinished(), loads);
}

// A shelf the catalogue knows only from a book's subjects is stored when it is first edited.
TEST_P(ShelvesScreensTest, EditingAShelfKnownOnlyByNameStoresItThenRenamesIt) {
    // No shelf is created here; the name exists only as a subject of this book.
    addBook("Loose leaves", true, {QStringLiteral("Loose")});
    ShelfManagementScreen& screen = openManagement();
    ASSERT_EQ(screen.shownRows().size(), 1);
    const Tag loose = screen.shownRows().first().first;
    // Proves the starting point: if the shelf were already stored, the test would only repeat an
    // ordinary rename.
    ASSERT_FALSE(loose.isPersisted()) << loose.id().toStdString();
    afterChange([&] { zone::spawn(screen.updateTag(loose.id(), QStringLiteral("Tight"), std::nullopt)); });
    EXPECT_EQ(snack(&screen), "Shelf updated");
    // Exactly one name may remain. A stored "Loose" beside "Tight" would mean that the rename had
    // created a second shelf.
    EXPECT_EQ(storedNames(), QStringList({"Tight"}));
}

INSTANTIATE_TEST_SUITE_P(BothModes, ShelvesScreensTest, ::testing::Values(CatalogMode::Native, CatalogMode::Http));

// The browser's moves and hand-overs, native mode only (the calls are those of the tests above).
class ShelvesBrowserTest : public ShelvesScreensTest {};

TEST_P(ShelvesBrowserTest, CardsDescendOpenBooksAndScanIntoTheirShelf) {
    const Tag fiction = create(QStringLiteral("Fiction"));
    const Tag fantasy = create(QStringLiteral("Fantasy"), fiction.id());
    create(QStringLiteral("Dragons & Co"), fantasy.id());
    create(QStringLiteral("Science Fiction"));
    ShelvesScreen& screen = openBrowser();
    // The badge counts the shelves of the current level: Fiction and Science Fiction, not the two
    // further down.
    EXPECT_EQ(screen.countBadge()->text(), "2 shelves");
    EXPECT_EQ(screen.header(), nullptr);

    // A leaf opens its books at once, by name, replacing the location.
    test_support::clickCard(&screen, cardNamed("Science Fiction"));
    ASSERT_TRUE(spinUntil([&] { return !_navigator.gone.isEmpty(); }));
    // The shelf is named in the query and not given by id, so the space has to be percent-encoded.
    EXPECT_EQ(_navigator.gone.last(), "/shelves?tag=Science%20Fiction");
    EXPECT_TRUE(screen.level().atRoot());
    // Its menu has no "view books".
    QMenu* leafMenu = test_support::clickActions(&screen, cardNamed("Science Fiction"));
    ASSERT_NE(leafMenu, nullptr);
    EXPECT_TRUE(leafMenu->isVisible());
    // A tap on a leaf already opens its books, so an entry for it in the menu would be redundant.
    // A parent's tap descends instead, which is why its menu has the entry.
    EXPECT_EQ(leafMenu->findChild<QAction*>(QStringLiteral("view_shelf_books")), nullptr);
    EXPECT_NE(leafMenu->findChild<QAction*>(QStringLiteral("scan_into_shelf")), nullptr);
    leafMenu->close();
    // The parent's has.
    QMenu* parentMenu = test_support::clickActions(&screen, cardNamed("Fiction"));
    ASSERT_NE(parentMenu, nullptr);
    EXPECT_NE(parentMenu->findChild<QAction*>(QStringLiteral("view_shelf_books")), nullptr);
    parentMenu->close();
    // Still the one navigation from the leaf: opening and closing the two menus neither navigated
    // nor changed the level.
    EXPECT_EQ(_navigator.gone.size(), 1);
    EXPECT_TRUE(screen.level().atRoot());

    // A parent descends, by keyboard too; its header counts its children and books.
    ShelfCardListView* grid = screen.cardList();
    grid->setFocus();
    grid->setCurrentIndex(screen.cardModel()->index(cardNamed("Fiction")));
    // Return on the current card must do the same as a click on it.
    QTest::keyClick(grid, Qt::Key_Return);
    ASSERT_TRUE(screen.level().current);
    EXPECT_EQ(screen.level().current->name(), "Fiction");
    ASSERT_NE(screen.header(), nullptr);
    // Only direct children are counted: Dragons & Co lies below Fantasy and does not make this
    // two.
    EXPECT_EQ(screen.header()->findChild<QLabel*>(QStringLiteral("shelfLevelCounts"))->text(), "1 sub-shelf · 0 books");
    EXPECT_EQ(test_support::cardText(&screen, cardNamed("Fantasy"), Qt::AccessibleTextRole), "Fantasy, 1 sub-shelf, 0 books");
    test_support::clickCard(&screen, cardNamed("Fantasy"));
    // The breadcrumb holds the levels above the current one. Inside Fantasy that is just Fiction,
    // so the header has one crumb to click.
    EXPECT_EQ(screen.level().breadcrumb.size(), 1);
    EXPECT_EQ(screen.header()->findChildren<QToolButton*>(QStringLiteral("shelvesCrumb")).size(), 1);

    // Scanning into a shelf hands over its name and path in batch mode, and reloads after.
    const int loads = screen.loadsFinished();
    QMenu* dragons = test_support::clickActions(&screen, cardNamed("Dragons & Co"));
    ASSERT_NE(dragons, nullptr);
    // Found by object name, so the lookup does not depend on the translated text of the action.
    dragons->findChild<QAction*>(QStringLiteral("scan_into_shelf"))->trigger();
    ASSERT_TRUE(spinUntil([&] { return screen.loadsFinished() > loads; }));
    EXPECT_EQ(_navigator.pushed.last(), "/scan");
    const QVariantMap args = _navigator.extras.last().toMap();
    // Despite its key this argument carries the shelf's name, not its id. The ampersand shows that
    // the name arrives unescaped.
    EXPECT_EQ(args.value("shelfId").toString(), "Dragons & Co");
    EXPECT_TRUE(args.value("batch").toBool());
    // The level survives the reload.
    EXPECT_EQ(screen.level().current->name(), "Fantasy");

    // The header's buttons: the breadcrumb, back, and the level's books.
    screen.header()->findChild<QPushButton*>(QStringLiteral("viewShelfBooks"))->click();
    ASSERT_TRUE(spinUntil([&] { return _navigator.gone.last() == "/shelves?tag=Fantasy"; }));
    screen.header()->findChildren<QToolButton*>(QStringLiteral("shelvesCrumb")).first()->click();
    // Clicking a crumb goes up to that level and drops the crumb itself, so the breadcrumb is
    // empty while Fiction is current.
    EXPECT_EQ(screen.level().current->name(), "Fiction");
    EXPECT_TRUE(screen.level().breadcrumb.isEmpty());
    screen.header()->findChild<QToolButton*>(QStringLiteral("shelvesBack"))->click();
    EXPECT_TRUE(screen.level().atRoot());
}

TEST_P(ShelvesBrowserTest, WithoutSubShelvesTheDialogsHaveNoParentAndEditingKeepsIt) {
    // Turns off the choice of a parent in the dialogs. The existing tree is untouched, so Fiction
    // can still be opened as a level.
    _hierarchy = false;
    const Tag fiction = create(QStringLiteral("Fiction"));
    create(QStringLiteral("Crime"), fiction.id());
    ShelvesScreen& screen = openBrowser();
    screen.openShelf(screen.visibleTags().first());
    const Tag crime = screen.visibleTags().first();
    zone::spawn(screen.showEditShelfDialog(crime));
    auto* dialog = dialogOf<ShelfNameDialog>(screen.openDialog());
    // With no field to read, the dialog has to carry the old parent along by itself. Treating the
    // missing field as "None" would move the shelf to the root on a rename.
    EXPECT_EQ(dialog->parentField(), nullptr);
    const int loads = screen.loadsFinished();
    dialog->nameField()->setText(QStringLiteral("Noir"));
    dialog->confirmButton()->click();
    ASSERT_TRUE(spinUntil([&] { return screen.loadsFinished() > loads; }));
    // Read back from the repository, so the parent checked below is the stored one.
    const QList<Tag> tags = test_support::waitFor(_repo->getTags());
    const auto noir = std::find_if(tags.begin(), tags.end(), [](const Tag& t) { return t.name() == "Noir"; });
    // Has to stop the test, because the next line dereferences the iterator.
    ASSERT_NE(noir, tags.end());
    EXPECT_EQ(noir->parentId(), fiction.id());
}

// 600 still has two columns and 601 has three.
TEST_P(ShelvesBrowserTest, TwoColumnsUpTo600AndThreeBeyond) {
    for (const char* name : {"A", "B", "C", "D"}) create(QString::fromLatin1(name));
    ShelvesScreen& screen = openBrowser(QSize(600, 500));
    EXPECT_EQ(screen.columns(), 2);
    // The arrows walk the grid as it is laid out: A B / C D.
    ShelfCardListView* grid = screen.cardList();
    // Equal tops put cards 0 and 1 in one row, and card 2 begins below the bottom of card 0, so
    // the row really wraps after two.
    EXPECT_EQ(grid->cardRect(1).top(), grid->cardRect(0).top());
    EXPECT_GT(grid->cardRect(2).top(), grid->cardRect(0).bottom());
    grid->setFocus();
    ASSERT_EQ(grid->currentIndex().row(), 0);
    const auto step = [&](Qt::Key key) {
        QTest::keyClick(grid, key);
        return grid->currentIndex().row();
    };
    // With two columns a step to the side changes the row index by 1 and a step up or down by 2:
    // from 0 right to 1, down to 3, left to 2, up to 0.
    EXPECT_EQ(step(Qt::Key_Right), 1);
    EXPECT_EQ(step(Qt::Key_Down), 3);
    EXPECT_EQ(step(Qt::Key_Left), 2);
    EXPECT_EQ(step(Qt::Key_Up), 0);
    screen.resize(601, 500);
    EXPECT_EQ(screen.columns(), 3);
}

TEST_P(ShelvesBrowserTest, TheBrowserReloadsOnEveryChangeSignal) {
    ShelvesScreen& screen = openBrowser();
    // Created behind the browser's back, so the view can only change from empty to shelves if the
    // signal below causes a real reload.
    create(QStringLiteral("Later"));
    int loads = screen.loadsFinished();
    _refresh.refresh();
    ASSERT_TRUE(spinUntil([&] { return screen.loadsFinished() > loads; }));
    EXPECT_EQ(screen.shownView(), "shelves");
    loads = screen.loadsFinished();
    // F5 is the manual way to the same reload. The count is read again first, so the earlier load
    // cannot satisfy this wait.
    QTest::keyClick(&screen, Qt::Key_F5);
    ASSERT_TRUE(spinUntil([&] { return screen.loadsFinished() > loads; }));
}

TEST_P(ShelvesBrowserTest, EveryActionIsReachableByKeyboard) {
    const Tag fiction = create(QStringLiteral("Fiction"));
    create(QStringLiteral("Crime"), fiction.id());
    ShelvesScreen& browser = openBrowser();
    // Ctrl+N opens the create dialog; Escape closes it.
    browser.activateWindow();
    ShelfCardListView* grid = browser.cardList();
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_N, Qt::ControlModifier);
    auto* dialog = dialogOf<ShelfNameDialog>(browser.openDialog());
    ASSERT_NE(dialog, nullptr);
    // The name field has the focus at once, so a new shelf can be typed without reaching for the
    // mouse.
    EXPECT_EQ(dialog->focusWidget(), dialog->nameField());
    dialog->reject();
    // Every card and its menu button take the focus; the menu holds the card's actions.
    // Tab reaches the cards and goes on to the add button; the arrows move between the cards and
    // the menu key opens the current card's actions.
    EXPECT_EQ(grid->focusPolicy(), Qt::StrongFocus);
    EXPECT_NE(browser.addButton()->focusPolicy() & Qt::TabFocus, 0);
    browser.addButton()->setFocus();
    // The grid is a single stop for Tab: Backtab from the add button lands in it, and Tab leaves
    // it again instead of moving from card to card. Inside it the arrows move the current card.
    QTest::keyClick(browser.addButton(), Qt::Key_Backtab);
    ASSERT_TRUE(grid->hasFocus());
    EXPECT_EQ(grid->currentIndex().row(), 0);
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_TRUE(browser.addButton()->hasFocus());
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Menu);
    QMenu* actions = browser.shownActions();
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->isVisible());
    QStringList names;
    // Separators are actions too but are not something the user can choose, so they are left out
    // of the comparison.
    for (QAction* a : actions->actions())
        if (!a->isSeparator()) names << a->objectName();
    // Fiction has a sub-shelf, so its menu includes the entry for viewing its books. The order is
    // part of the expectation.
    EXPECT_EQ(names, QStringList({"view_shelf_books", "scan_into_shelf", "edit_shelf", "delete_shelf"}));
    actions->close();
    QTest::keyClick(grid, Qt::Key_Return);
    ASSERT_TRUE(browser.level().current);
    EXPECT_EQ(browser.level().current->name(), "Fiction");
    browser.goToRoot();

    // On the management screen Enter edits a shelf and the menu key opens its actions.
    ShelfManagementScreen& screen = openManagement();
    QWidget* tile = screen.findChild<QWidget*>(QStringLiteral("shelfTile"));
    ASSERT_NE(tile, nullptr);
    tile->setFocus();
    QTest::keyClick(tile, Qt::Key_Menu);
    // The sheet may exist before it is shown, so both are waited for.
    ASSERT_TRUE(spinUntil([&] { return screen.openSheet() && screen.openSheet()->isVisible(); }));
    auto* move = screen.openSheet()->findChild<QPushButton*>(QStringLiteral("sheetMoveShelf"));
    ASSERT_NE(move, nullptr);
    move->setFocus();
    // Space presses a focused push button, which proves that the sheet's entries work without a
    // mouse.
    QTest::keyClick(move, Qt::Key_Space);
    auto* moveDialog = dialogOf<MoveShelfDialog>(screen.openDialog());
    ASSERT_NE(moveDialog, nullptr);
    moveDialog->reject();
    // A closed dialog may be hidden for a while before it is deleted, so either state counts as
    // closed.
    ASSERT_TRUE(spinUntil([&] { return screen.openDialog() == nullptr || !screen.openDialog()->isVisible(); }));
    // Looked up again instead of relying on the pointer from before the sheet and the dialog were
    // opened.
    tile = screen.findChild<QWidget*>(QStringLiteral("shelfTile"));
    tile->setFocus();
    QTest::keyClick(tile, Qt::Key_Return);
    auto* edit = dialogOf<ShelfNameDialog>(screen.openDialog());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->nameField()->text(), "Fiction");
    edit->reject();
}

// Google Test registers the tests under the name of the derived fixture, so the instantiation for
// both modes above does not cover them. Without this line they would not run.
INSTANTIATE_TEST_SUITE_P(Native, ShelvesBrowserTest, ::testing::Values(CatalogMode::Native));

// What a person sees: the browser in both themes and two widths, its empty and error views, and
// the management screen. The pictures go to the build folder's screenshots.
class ShelvesLookTest : public ShelvesScreensTest {};

TEST_P(ShelvesLookTest, TheScreensAsShown) {
    const Tag fiction = create(QStringLiteral("Fiction"));
    const Tag fantasy = create(QStringLiteral("Fantasy"), fiction.id());
    create(QStringLiteral("High Fantasy with a rather long name that wraps"), fantasy.id());
    create(QStringLiteral("Crime"), fiction.id());
    create(QStringLiteral("Poetry"));
    create(QStringLiteral("Travel"));
    create(QStringLiteral("Cookery"));
    addBook("Dune", true, {QStringLiteral("Fiction")});
    addBook("Emma", true, {QStringLiteral("Poetry")});
    for (const char* style : {"default", "dark"}) {
        useTheme(QString::fromLatin1(style));
        for (const QSize size : {QSize(560, 640), QSize(900, 640)}) {
            ShelvesScreen& screen = openBrowser(size);
            // The style and the width are part of the name, for example
            // "shelves_browser_dark_560", so that the four pictures do not overwrite one another.
            const QString name = QStringLiteral("shelves_browser_%1_%2").arg(QLatin1String(style)).arg(size.width());
            // This is the one picture here that is also checked for being blank; the others are
            // saved for people to look at.
            EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(screen, name)));
            screen.openShelf(fiction);
            // The row is looked up among the cards of the current level, so Fiction has to be
            // opened first.
            screen.openShelf(screen.cardModel()->card(cardNamed(QStringLiteral("Fantasy"))).tag);
            EXPECT_EQ(screen.level().breadcrumb.size(), 1);
            test_support::saveScreenshot(screen, name + QStringLiteral("_level"));
        }
        ShelfManagementScreen& management = openManagement();
        test_support::saveScreenshot(management, QStringLiteral("shelf_management_%1").arg(QLatin1String(style)));
        management.showActionsSheet(management.shownRows().first().first);
        ASSERT_TRUE(spinUntil([&] { return management.openSheet() != nullptr; }));
        // Taken from the window and not from the screen alone, so that the sheet lying over it is
        // in the picture.
        test_support::saveScreenshot(*management.window(), QStringLiteral("shelf_management_sheet_%1").arg(QLatin1String(style)));
        management.openSheet()->close();
        zone::spawn(management.showMoveDialog(management.shownRows().at(2).first));
        auto* move = dialogOf<MoveShelfDialog>(management.openDialog());
        ASSERT_NE(move, nullptr);
        test_support::saveScreenshot(*move, QStringLiteral("shelf_move_dialog_%1").arg(QLatin1String(style)));
        move->reject();
        ShelvesScreen& browser = openBrowser(QSize(560, 640));
        browser.openShelf(fiction);
        zone::spawn(browser.showCreateShelfDialog());
        auto* name = dialogOf<ShelfNameDialog>(browser.openDialog());
        ASSERT_NE(name, nullptr);
        name->confirmButton()->click();  // blank: refused
        // The refused confirmation leaves the dialog open, so the picture includes the message for
        // a missing name.
        test_support::saveScreenshot(*name, QStringLiteral("shelf_create_dialog_%1").arg(QLatin1String(style)));
        name->reject();
        _management.reset();
    }
    useTheme(QStringLiteral("default"));
    // The empty view on a fresh library, and the error view when the server is gone.
    _browser.reset();
    // The repository uses the backend's catalogue and so goes first. The new backend starts with
    // an empty library, and the new repository has to exist before openBrowser() collects the
    // dependencies.
    _repo.reset();
    _backend.reset();
    _backend = std::make_unique<CatalogBackend>(GetParam());
    _repo = std::make_unique<TagRepositoryImpl>(_backend->catalogue());
    ShelvesScreen& empty = openBrowser(QSize(560, 640));
    EXPECT_EQ(empty.shownView(), "empty");
    test_support::saveScreenshot(empty, QStringLiteral("shelves_browser_empty"));
    _browser.reset();
    // A load that fails shows the error view with its text and a retry.
    UnreachableShelves unreachable;
    ShelvesScreenDeps failingDeps = deps();
    // Only the shelves come from the failing repository; the remaining dependencies are the
    // ordinary ones.
    failingDeps.tags = &unreachable;
    _browser = std::make_unique<ShelvesScreen>(failingDeps, &_changes);
    _browser->resize(560, 640);
    _browser->show();
    // A failed load counts as finished, otherwise this wait would never end.
    ASSERT_TRUE(spinUntil([&] { return _browser->loadsFinished() > 0; }));
    EXPECT_EQ(_browser->shownView(), "error");
    test_support::saveScreenshot(*_browser, QStringLiteral("shelves_browser_error"));
    const int loads = _browser->loadsFinished();
    _browser->findChild<QPushButton*>(QStringLiteral("shelvesRetry"))->click();
    ASSERT_TRUE(spinUntil([&] { return _browser->loadsFinished() > loads; }));
    // One load on opening and one from the retry button; a third would mean that the screen
    // repeats failed loads by itself.
    EXPECT_EQ(unreachable.loads, 2);
    // The browser belongs to the fixture but points to the failing repository on this function's
    // stack, so it has to go before that local variable does. Leaving it to TearDown would be too
    // late.
    _browser.reset();
}

// This fixture is a suite of its own as well and needs its own instantiation; native mode is
// enough for pictures.
INSTANTIATE_TEST_SUITE_P(Native, ShelvesLookTest, ::testing::Values(CatalogMode::Native));

}  // namespace
