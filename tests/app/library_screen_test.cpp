// The library screen over the real core, inside the shell: the route and tab table, one widget
// kept across its three routes, the tabs keeping their scroll and selection, the debounced search
// reaching each book list, the collections switch rebuilding the tabs, the quick-action slots
// stored per tab, the collections' import actions, the floating buttons, the help for a small
// library, and screenshots of each tab with a search (light and dark, narrow and wide, driven
// from the keyboard).

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>

#include "backends/native_collections_backend.h"
#include "models/collection.h"
#include "models/collection_book.h"
#include "backends/http_catalogue_backend.h"
#include "backends/native_catalogue_backend.h"
#include "data/repositories_impl/tag_repository_impl.h"
#include "screens/shelves/shelves_screen.h"
#include "book_list_fixture.h"
#include "widgets/book_views/book_list_model.h"
#include "platform/preferences_store.h"
#include "screens/collections/collection_list_screen.h"
#include "screens/library/library_notifiers.h"
#include "screens/library/library_quick_actions.h"
#include "screens/library/library_screen.h"
#include "screens/quick_actions/quick_actions_sheet.h"
#include "shell_fakes.h"
#include "support/async_test.h"
#include "support/screenshot.h"
#include "theme/theme_registry.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/controls/sticky_tabs_header.h"
#include "widgets/shell/action_card.h"
#include "widgets/shell/scaffold_with_nav.h"
#include "widgets/shell/tomekin_app_bar.h"

namespace {

using test_support::spinUntil;

// Every collection with its books' ids, as the application's book list groups them.
QCoro::Task<CollectionMembers> membersOf(CollectionsBackend* collections) {
    CollectionMembers out;
    out.collections = co_await collections->getCollections();
    // Iterating by reference across a co_await is sound here because out lives in the coroutine's
    // frame and its collection list is not changed during the loop.
    for (const Collection& collection : out.collections) {
        const QString id = collection.id();
        const QList<CollectionBook> books = co_await collections->getCollectionBooks(id);
        QStringList ids;
        for (const CollectionBook& book : books) ids.append(book.bookId());
        // One entry is appended per collection, an empty one included, so members[i] belongs to
        // collections[i]. With a second collection that holds no books, members ends as one list
        // of ids followed by an empty list; skipping it would shift the later ones.
        out.members.append(ids);
    }
    co_return out;
}

// Puts a LibraryScreen over the real core into a shell. Two fake navigators are in play: the
// screen's own moves are read from the base fixture's _navigator, while shellNavigator serves the
// shell, the quick-action sheet and the two tab factories. A test must look at the right one to
// see a move.
class LibraryScreenTest : public book_list_test::BookListTest {
protected:
    shell_fakes::FakeNavigator shellNavigator;
    // Declared ahead of the backends below, so by member order it would be destroyed after them.
    // TearDown() therefore resets it by hand first.
    std::unique_ptr<ScaffoldWithNav> shell;
    // A borrowed pointer to the screen inside the shell. It dangles once the shell is reset, until
    // open() assigns the next screen.
    LibraryScreen* library = nullptr;
    NativeCollectionsBackend collections{test_support::core()};
    // The HTTP part is given an empty Send, so a catalogue call that needs a request has nothing
    // to send it with; the tests stay with what the core answers.
    NativeCatalogueBackend catalogue{test_support::core(), std::make_unique<HttpCatalogueBackend>(Backends::Send{})};
    TagRepositoryImpl tagRepository{catalogue};
    // Counts the factory's calls over the whole test. open() does not set it back, so a test that
    // opens several screens sees the sum.
    int collectionListsBuilt = 0;

    // The order matters: first the views go, then queued work gets a moment to finish while the
    // backends are still there, and the base fixture takes down its part last.
    void TearDown() override {
        shell.reset();
        test_support::spinFor(std::chrono::milliseconds(20));
        BookListTest::TearDown();
    }

    // Joins two tables. A lookup that returns the key unchanged has no text for it, so the book
    // list's table is asked first and the shell's decides the rest. The returned function outlives
    // this call, hence both are captured by value.
    static TranslateFn lookup() {
        const TranslateFn list = book_list_test::englishTexts();
        const TranslateFn shellTexts = shell_fakes::englishLookup();
        return [list, shellTexts](const QString& key) {
            const QString text = list(key);
            return text != key ? text : shellTexts(key);
        };
    }

    // The pointers refer to the fixture's members, so a sheet built from them must be gone before
    // the fixture is. The preferences are the same store the tests read back, which lets them see
    // what a picker saved.
    QuickActionsServices sheetServices() {
        QuickActionsServices s;
        s.navigator = &shellNavigator;
        s.preferences = _store.get();
        s.translate = lookup();
        return s;
    }

    // Builds a new shell and a new screen for the route. Pointers taken from the previous screen
    // are dead afterwards; to move the same screen to another route, use go().
    void open(const QString& path = QStringLiteral("/books"), const QMap<QString, QString>& query = {}, int width = 900) {
        shell.reset();
        // Set before the shell is built, so that the shell finds the path in place from its first
        // look at the navigator.
        shellNavigator.current = path;
        shell = std::make_unique<ScaffoldWithNav>(*_theme, shellNavigator, lookup());
        AppBarServices bar;
        bar.settings = _theme.get();
        bar.navigator = &shellNavigator;
        bar.translate = lookup();
        bar.quickActionsSheet = QuickActionsSheet::factory(sheetServices());
        shell->setAppBarServices(bar);
        shell->resize(width, 760);
        shell->show();
        // Keyboard focus needs an active window; without it hasFocus() and focusWidget() would not
        // answer as the keyboard tests expect.
        QApplication::setActiveWindow(shell.get());
        shell->refresh();
        BookListScreen::Dependencies d = deps();
        d.translate = lookup();
        // A local pointer is captured so that the lambda holds just the backend it needs and not
        // the whole fixture.
        CollectionsBackend* backend = &collections;
        d.collectionMembers = [backend] { return membersOf(backend); };
        library = new LibraryScreen(LibraryScreen::Route{path, query}, d);
        // Both factories are in place before setChild() puts the screen into the shell, so the
        // screen can build its shelves and collections from the real widgets. The parent passed in
        // owns what a factory returns, and the trigger given to the browser lets the library ask
        // it to reload.
        library->setShelvesBrowserFactory([this](RefreshTrigger* changes, QWidget* parent) -> QWidget* {
            ShelvesScreenDeps s;
            s.tags = &tagRepository;
            s.ownership = _ownership.get();
            s.theme = _theme.get();
            s.bookRefresh = &_refresh;
            s.navigator = &shellNavigator;
            s.translate = lookup();
            return new ShelvesScreen(std::move(s), changes, parent);
        });
        library->setCollectionsTabFactory([this](QWidget* parent) -> QWidget* {
            ++collectionListsBuilt;
            CollectionListScreen::Dependencies c;
            c.collections = &collections;
            c.bookRefresh = &_refresh;
            c.theme = _theme.get();
            c.navigator = &shellNavigator;
            c.translate = lookup();
            return new CollectionListScreen(std::move(c), parent);
        });
        library->setQuickActionsServices(sheetServices());
        shell->setChild(library);
        settle();
    }

    // Hands the existing screen a new route, as a router would, and lets the result settle. The
    // fake navigators are left untouched, so a move recorded afterwards came from the screen.
    void go(const QString& path, const QMap<QString, QString>& query = {}) {
        library->setRoute({path, query});
        settle();
    }
    // Runs what is queued, the views let go of included.
    static void settle() {
        QApplication::processEvents();
        // processEvents() does not deliver deletions deferred at this loop level, so they are sent
        // explicitly. Without this a replaced view would still exist when a test asks whether it
        // is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QuickActionsSheet* openSheet() {
        EXPECT_NE(library->appBar(), nullptr);
        shell_fakes::click(library->appBar()->quickActionsButton());
        QApplication::processEvents();
        // Null when the click opened no sheet, so callers assert on the result before using it.
        // The sheet belongs to its overlay and must not be used once that has closed.
        ModalBottomSheet* sheet = ModalBottomSheet::openOn(shell.get());
        return sheet ? sheet->findChild<QuickActionsSheet*>() : nullptr;
    }
    bool sheetOpen() const { return ModalBottomSheet::openOn(shell.get()) != nullptr; }
    void closeSheet() {
        // Escape goes to whichever widget holds the focus, as from a real keyboard. The wait that
        // follows is there because the overlay need not vanish within the key event.
        if (QWidget* focus = QApplication::focusWidget()) QTest::keyClick(focus, Qt::Key_Escape);
        spinUntil([&] { return !sheetOpen(); });
    }
    // Looked up by object name on each call, so a test does not hold on to a tab row across a
    // rebuild of the tabs.
    QTabBar* tabs() const { return library->findChild<QTabBar*>(QStringLiteral("libraryTabs")); }
    QStringList tabLabels() const {
        QStringList labels;
        for (int i = 0; i < tabs()->count(); ++i) labels.append(tabs()->tabText(i));
        return labels;
    }
};

TEST(LibraryScreenConfiguration, EachRouteNamesItsTabAndShelf) {
    // The mapping from route to tab is a static function and can be checked without a screen. A
    // tag on "/books" yields no shelf, while an empty tag on "/shelves" does: an optional holding
    // an empty string is not the same as nullopt.
    struct Case {
        QString path;
        QMap<QString, QString> query;
        LibraryScreen::Configuration expected;
    };
    const Case cases[] = {
        {"/books", {}, {LibraryScreen::kBooksTab, std::nullopt}},
        {"/books", {{"tag", "Fiction"}}, {LibraryScreen::kBooksTab, std::nullopt}},
        {"/shelves", {}, {LibraryScreen::kShelvesTab, std::nullopt}},
        {"/shelves", {{"tag", "Sci-fi & more"}}, {LibraryScreen::kShelvesTab, QStringLiteral("Sci-fi & more")}},
        {"/shelves", {{"tag", ""}}, {LibraryScreen::kShelvesTab, QString()}},
        {"/collections", {}, {LibraryScreen::kCollectionsTab, std::nullopt}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LibraryScreen::configurationOf({c.path, c.query}), c.expected) << c.path.toStdString();
    }
}

TEST(LibraryQuickActions, SlotsKeysAndDefaults) {
    const QList<library_quick_actions::Slot>& table = library_quick_actions::slotTable();
    ASSERT_EQ(table.size(), 3);
    QStringList keys;
    // Two prefixes with three slots give six keys. The slot table is shared by both tabs, so the
    // prefix alone keeps their stored choices apart.
    for (const QString& prefix : {library_quick_actions::prefixForTab(0), library_quick_actions::prefixForTab(1)}) {
        for (const auto& slot : table) keys.append(library_quick_actions::slotKey(prefix, slot));
    }
    EXPECT_EQ(keys, (QStringList{"library_books_slot_1", "library_books_slot_2", "library_books_slot_3",
                                 "library_shelves_slot_1", "library_shelves_slot_2", "library_shelves_slot_3"}));
    // An empty prefix marks a tab without configurable slots, here the collections.
    EXPECT_TRUE(library_quick_actions::prefixForTab(2).isEmpty());
    EXPECT_EQ(table[0].defaultAction, "batch_scan");
    EXPECT_EQ(table[1].defaultAction, "create_shelf");
    EXPECT_EQ(table[2].defaultAction, "manage_shelves");
    EXPECT_EQ(table[1].allowed, (QStringList{"create_shelf", "batch_scan", "manage_shelves", "inventory",
                                             "share_library", "import_csv"}));
    for (const auto& slot : table) {
        // The default leads its slot's list and so is itself an allowed action. A slot whose
        // stored action is not allowed falls back to it, as the slot test further down shows.
        EXPECT_EQ(slot.allowed.first(), slot.defaultAction);
        EXPECT_EQ(slot.allowed.size(), 6);
    }
}

// One widget for the three routes: the tab follows the route, and a tap goes to the tab's route.
TEST_F(LibraryScreenTest, TheRouteAndTheTabFollowEachOther) {
    addBook("Dune", QStringLiteral("Frank Herbert"), {}, true, {"Fiction"});
    struct Case {
        // The last three fields are what the route must produce. The floating buttons belong to
        // lists of books: they show on the books tab and on an opened shelf, and are hidden over
        // the shelf browser and the collections. With the module off, "/collections" falls back to
        // the books on tab 0.
        bool collectionsOn;
        QString path;
        QMap<QString, QString> query;
        int tab;
        bool shelfList;
        bool fabs;
    };
    const Case cases[] = {
        {true, "/books", {}, 0, false, true},
        {true, "/shelves", {}, 1, false, false},
        {true, "/shelves", {{"tag", "Fiction"}}, 1, true, true},
        {true, "/collections", {}, 2, false, false},
        {true, "/books", {{"tag", "Fiction"}}, 0, false, true},
        {false, "/collections", {}, 0, false, true},
        {false, "/shelves", {{"tag", "Fiction"}}, 1, true, true},
        {false, "/books", {}, 0, false, true},
    };
    // The first pass builds a screen for each row. The second hands the same rows to one screen,
    // so a state left over from the row before would show up as a mismatch.
    for (bool fresh : {true, false}) {
        if (!fresh) open();
        for (const Case& c : cases) {
            // Switched before the route is given, so that "/collections" is judged under the row's
            // own setting.
            _theme->setCollectionsEnabled(c.collectionsOn);
            if (fresh) {
                open(c.path, c.query);
            } else {
                go(c.path, c.query);
            }
            const std::string at = (fresh ? "built for " : "handed ") + c.path.toStdString();
            EXPECT_EQ(library->currentTab(), c.tab) << at;
            EXPECT_EQ(tabs()->currentIndex(), c.tab) << at;
            EXPECT_EQ(library->tabCount(), c.collectionsOn ? 3 : 2) << at;
            EXPECT_EQ(library->shelfTab() != nullptr, c.shelfList) << at;
            EXPECT_EQ(library->scanButton()->isVisible(), c.fabs) << at;
            EXPECT_EQ(library->addButton()->isVisible(), c.fabs) << at;
        }
    }
    // The last row turned the module off, which leaves two tabs.
    EXPECT_EQ(tabLabels(), (QStringList{"Books", "Shelves"}));

    // Taps replace the location; a move the route makes navigates nothing.
    _theme->setCollectionsEnabled(true);
    open();
    // Emptied so that the list below holds nothing but the three taps, in their order: tab 1, tab
    // 2, tab 0.
    _navigator.gone.clear();
    auto* header = library->findChild<StickyTabsHeader*>(QStringLiteral("libraryHeader"));
    ASSERT_NE(header, nullptr);
    for (int tab : {1, 2, 0}) emit header->tabTapped(tab);
    EXPECT_EQ(_navigator.gone, (QStringList{"/shelves", "/collections", "/books"}));
    EXPECT_TRUE(_navigator.pushes.isEmpty());
    go("/shelves", {{"tag", "Fiction"}});
    BookListScreen* shelf = library->shelfTab();
    ASSERT_NE(shelf, nullptr);
    // Tab 1 is already the current one, and the tap still has to navigate, because the plain
    // "/shelves" differs from the route with a tag. The shelf itself goes when that route is
    // handed in below.
    emit header->tabTapped(1);
    EXPECT_EQ(_navigator.gone.last(), "/shelves") << "a shown shelf gives way to the browser";
    go("/shelves");
    EXPECT_EQ(library->shelfTab(), nullptr);
    EXPECT_EQ(library->currentTab(), 1);
    // The collections tab cannot be reached once the module is off.
    _theme->setCollectionsEnabled(false);
    _navigator.gone.clear();
    emit header->tabTapped(2);
    // Shelves is the last of the two tabs left, so the arrow has nowhere to go, just as the tap on
    // index 2 above names a tab that is gone.
    QTest::keyClick(tabs(), Qt::Key_Right);
    EXPECT_TRUE(_navigator.gone.isEmpty()) << _navigator.gone.join(", ").toStdString();
}

TEST_F(LibraryScreenTest, SwitchingTabsKeepsEachTabsScrollAndSelection) {
    // The numbers are padded to two digits, so the titles run from "Book 00" to "Book 59" and
    // sorting them as text gives the numeric order.
    for (int i = 0; i < 60; ++i) addBook(QStringLiteral("Book %1").arg(i, 2, 10, QChar('0')), QStringLiteral("Author"), {}, true, {"Fiction"});
    open();
    BookListScreen* books = library->booksTab();
    ASSERT_TRUE(spinUntil([&] { return loaded(*books) && books->model()->rowCount() == 60; }));
    QAbstractItemView* view = books->currentView();
    ASSERT_NE(view, nullptr);
    QApplication::processEvents();
    // Guards the test itself: in a list that does not scroll, the position would be 0 before and
    // after and prove nothing.
    ASSERT_GT(view->verticalScrollBar()->maximum(), 0);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    // Read before row 30 becomes current. Making a row outside the view current can scroll to it,
    // so the halfway position and the middle row of 60 belong together; change one and the other
    // may need to follow.
    const int scrolled = view->verticalScrollBar()->value();
    view->setCurrentIndex(books->model()->index(30, 0));

    // Visits the other tabs and a shelf before returning to the books, so that each switch gets a
    // chance to drop the list or its position.
    for (const auto& [path, query] : QList<std::pair<QString, QMap<QString, QString>>>{
             {"/shelves", {}}, {"/shelves", {{"tag", "Fiction"}}}, {"/collections", {}}, {"/books", {}}}) {
        go(path, query);
    }
    EXPECT_EQ(library->booksTab(), books) << "the same list, not a fresh one";
    EXPECT_EQ(books->currentView(), view);
    EXPECT_EQ(view->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(view->currentIndex().row(), 30);
    EXPECT_EQ(books->model()->rowCount(), 60);

    // The shelf browser stays the same under a shelf's books and after the other tabs.
    go("/shelves");
    // A QPointer turns null if the browser is deleted on the way, so a rebuilt browser cannot pass
    // for the old one through a stale address.
    QPointer<QWidget> browser(library->shelvesBrowser());
    ASSERT_NE(browser, nullptr);
    for (const auto& [path, query] : QList<std::pair<QString, QMap<QString, QString>>>{
             {"/shelves", {{"tag", "Fiction"}}}, {"/books", {}}, {"/collections", {}}, {"/shelves", {}}}) {
        go(path, query);
    }
    EXPECT_EQ(library->shelvesBrowser(), browser.data());
    EXPECT_TRUE(browser->isVisible());

    // A new "tag" on the books' own route makes their list anew.
    go("/books", {{"tag", "Fiction"}});
    // Just the addresses are compared. The earlier list has been replaced by now, so books must
    // not be dereferenced from here on.
    EXPECT_NE(library->booksTab(), books);
}

TEST_F(LibraryScreenTest, TheSearchIsPublishedOncePerPauseToEachBookList) {
    addBook("Dune", QStringLiteral("Frank Herbert"), {}, true, {"Fiction"});
    addBook("Children of Dune", QStringLiteral("Frank Herbert"), {}, true, {"Fiction"});
    addBook("Emma", QStringLiteral("Jane Austen"), {}, true, {"Fiction"});
    addBook("Dune Atlas", QStringLiteral("Anon"), {}, true, {"Maps"});
    open("/shelves", {{"tag", "Fiction"}});
    BookListScreen* books = library->booksTab();
    BookListScreen* shelf = library->shelfTab();
    ASSERT_NE(shelf, nullptr);
    // Both lists must have finished loading before publications are counted. Three of the four
    // books are tagged Fiction, so the shelf starts with 3 rows.
    ASSERT_TRUE(spinUntil([&] { return loaded(*books) && loaded(*shelf) && shelf->model()->rowCount() == 3; }));
    int published = 0;
    QObject::connect(library->searchNotifier(), &SearchNotifier::changed, library, [&] { ++published; });

    // Ctrl+F from the shelves tab opens the search on the books, at "/books".
    QTest::keyClick(library, Qt::Key_F, Qt::ControlModifier);
    // Opening the search leaves the shelf for the books tab, so the tab, the location and the
    // focus all have to move together.
    ASSERT_TRUE(spinUntil([&] { return library->searchField()->isVisible(); }));
    EXPECT_TRUE(library->isSearching());
    EXPECT_EQ(library->currentTab(), 0);
    EXPECT_EQ(_navigator.gone.last(), "/books");
    EXPECT_TRUE(library->searchField()->hasFocus());
    auto* timer = library->findChild<QTimer*>(QStringLiteral("searchDebounce"));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 300);
    for (const char* key : {"d", "u", "n"}) {
        QTest::keyClicks(library->searchField(), QLatin1String(key));
        QTest::qWait(60);
    }
    // Three keys 60 ms apart take about 180 ms, less than the 300 ms interval, so the value must
    // still be unpublished here.
    EXPECT_EQ(published, 0) << "nothing while the keys come faster than the pause";
    EXPECT_TRUE(timer->isActive());
    ASSERT_TRUE(spinUntil([&] { return published == 1; }));
    EXPECT_EQ(library->searchNotifier()->value(), "dun");
    // "dun" matches the two Herbert titles and the atlas but not "Emma". The atlas is tagged Maps,
    // so its later appearance in the shelf's list shows that a search reaches beyond the shelf.
    ASSERT_TRUE(spinUntil([&] { return books->model()->rowCount() == 3; }));
    EXPECT_EQ(rowTitles(*books), (QStringList{"Dune Atlas", "Children of Dune", "Dune"}));
    // The shelf's list follows the same text (a search looks through the whole library).
    EXPECT_TRUE(spinUntil([&] { return rowTitles(*shelf) == rowTitles(*books); })) << rowTitles(*shelf).join(", ").toStdString();
    // Waits longer than the 300 ms interval, so that a second publication of the same text would
    // have had time to show.
    QTest::qWait(350);
    EXPECT_EQ(published, 1) << "each pause publishes once";

    // The clear button publishes the empty text after the pause; the search stays open.
    auto* header = library->findChild<StickyTabsHeader*>(QStringLiteral("libraryHeader"));
    header->clearButton()->click();
    // Still the old text right after the click: clearing goes through the same pause as typing.
    EXPECT_EQ(library->searchNotifier()->value(), "dun");
    ASSERT_TRUE(spinUntil([&] { return published == 2; }));
    EXPECT_EQ(library->searchNotifier()->value(), "");
    EXPECT_TRUE(library->isSearching());

    // The back arrow publishes it at once and leaves the tab as it is.
    QTest::keyClicks(library->searchField(), "emm");
    ASSERT_TRUE(spinUntil([&] { return published == 3; }));
    // Changes the route while the search is open, so that the shelf has to keep following the text
    // "emm".
    go("/shelves", {{"tag", "Fiction"}});
    EXPECT_TRUE(spinUntil([&] { return rowTitles(*shelf) == QStringList{"Emma"}; }));
    header->closeSearchButton()->click();
    // Checked without a wait in between, because closing publishes directly. The timer must be
    // stopped as well, or the pause still running could publish a second time.
    EXPECT_EQ(published, 4);
    EXPECT_EQ(library->searchNotifier()->value(), "");
    EXPECT_FALSE(library->isSearching());
    EXPECT_EQ(library->currentTab(), 1) << "closing the search keeps the tab";
    EXPECT_FALSE(timer->isActive());
    // With the empty text each list returns to its own content: the 3 Fiction books on the shelf
    // and all 4 in the library.
    EXPECT_TRUE(spinUntil([&] { return shelf->model()->rowCount() == 3 && books->model()->rowCount() == 4; }));

    // A screen left during the pause publishes nothing.
    library->openSearch();
    QTest::keyClicks(library->searchField(), "x");
    // The notifier is destroyed with the screen. The QPointer reports that, where a plain pointer
    // would dangle.
    QPointer<SearchNotifier> notifier(library->searchNotifier());
    int afterLeaving = 0;
    QObject::connect(notifier, &SearchNotifier::changed, [&] { ++afterLeaving; });
    // Destroys the screen in the middle of the pause. The raw pointer is cleared next to it
    // because nothing else does so.
    shell.reset();
    library = nullptr;
    // Longer than the pause, so a timer that had survived the screen would have fired by now.
    QTest::qWait(350);
    EXPECT_TRUE(notifier.isNull());
    EXPECT_EQ(afterLeaving, 0);
}

TEST_F(LibraryScreenTest, TheCollectionsSwitchRebuildsTheTabs) {
    test_support::waitFor(collections.createCollection(QStringLiteral("Dune saga"), std::nullopt));
    _theme->setCollectionsEnabled(true);
    open("/collections");
    EXPECT_EQ(tabLabels(), (QStringList{"Books", "Shelves", "Collections"}));
    EXPECT_EQ(library->currentTab(), 2);
    // Watches the widget itself, so that its deletion after the switch can be told from its mere
    // removal from the screen.
    QPointer<QWidget> list(library->collectionsList());
    ASSERT_NE(list, nullptr);
    auto* real = qobject_cast<CollectionListScreen*>(list.data());
    ASSERT_TRUE(spinUntil([&] { return real->loadsFinished() > 0; }));
    EXPECT_EQ(real->collections().size(), 1);

    // Off on the collections tab: two tabs, the books selected, the list gone.
    _theme->setCollectionsEnabled(false);
    // Read straight after the switch, with no event processing in between: the tabs are rebuilt
    // within the settings change.
    EXPECT_EQ(tabLabels(), (QStringList{"Books", "Shelves"}));
    EXPECT_EQ(library->currentTab(), 0);
    EXPECT_EQ(library->collectionsList(), nullptr);
    // The old list is let go of through a deferred deletion, so each round of the wait has to send
    // those events too.
    EXPECT_TRUE(spinUntil([&] {
        settle();
        return list.isNull();
    }));
    settle();
    // The collections tab has no configurable slots, so three cards here prove that the view was
    // rebuilt for the books tab.
    EXPECT_EQ(library->quickActionsView()->findChildren<ConfigurableActionCard*>().size(), 3)
        << "the quick actions follow the tab now selected";

    // On again on the shelves tab: the tab stays, the collections come back with a fresh list.
    go("/shelves");
    _theme->setCollectionsEnabled(true);
    EXPECT_EQ(library->tabCount(), 3);
    EXPECT_EQ(library->currentTab(), 1);
    go("/collections");
    EXPECT_EQ(library->currentTab(), 2);
    ASSERT_NE(library->collectionsList(), nullptr);
    // One list for the opening and one after the module came back. A second visit to the tab does
    // not by itself build another.
    EXPECT_EQ(collectionListsBuilt, 2);
    // Off elsewhere keeps that tab.
    go("/shelves");
    _theme->setCollectionsEnabled(false);
    EXPECT_EQ(library->currentTab(), 1);
}

TEST_F(LibraryScreenTest, QuickActionSlotsAreKeptPerTab) {
    PreferencesStore& prefs = *_store;
    // Removes stored choices so that the sheet starts from the defaults; the last line of the test
    // does the same for the keys written here.
    for (const char* key : {"library_books_slot_1", "library_shelves_slot_1", "library_shelves_slot_2"}) prefs.remove(key);
    open();
    QuickActionsSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // Captures sheet by reference, so the same helper searches the second sheet once the variable
    // has been reassigned.
    auto slot = [&](const char* key) {
        return sheet->findChild<ConfigurableActionCard*>(QStringLiteral("libraryQuickSlot:") + QLatin1String(key));
    };
    for (const auto& [key, id] : {std::pair{"library_books_slot_1", "batch_scan"}, {"library_books_slot_2", "create_shelf"},
                                  {"library_books_slot_3", "manage_shelves"}}) {
        ASSERT_NE(slot(key), nullptr) << key;
        EXPECT_EQ(slot(key)->currentActionId(), id) << key;
    }
    QDialog* picker = slot("library_books_slot_1")->showPicker();
    ASSERT_NE(picker, nullptr);
    auto* row = picker->findChild<QPushButton*>(QStringLiteral("pickerRow:inventory"));
    ASSERT_NE(row, nullptr);
    row->click();
    EXPECT_EQ(prefs.getString("library_books_slot_1").value_or(QString()), "inventory");
    // The choice was made on the books tab and must not appear under the shelves' key, although
    // both tabs use the same slot table.
    EXPECT_FALSE(prefs.getString("library_shelves_slot_1").has_value());
    closeSheet();

    // The shelves tab's first slot is its own; a stored action the slot does not offer is ignored.
    prefs.setString("library_shelves_slot_2", "add_manual");
    go("/shelves");
    sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(slot("library_shelves_slot_1"), nullptr);
    EXPECT_EQ(slot("library_shelves_slot_1")->currentActionId(), "batch_scan");
    // "add_manual" is not in the second slot's allowed list, so the stored value is passed over
    // and the default shown.
    EXPECT_EQ(slot("library_shelves_slot_2")->currentActionId(), "create_shelf");
    EXPECT_EQ(slot("library_books_slot_1"), nullptr);

    // A card's action closes the sheet, runs, and then refreshes both lists.
    const int booksBefore = library->refreshTrigger()->value();
    // Both triggers are read beforehand because the refresh is checked as an increase of exactly
    // one; a missing refresh and a doubled one would both fail.
    const int shelvesBefore = library->shelvesRefreshTrigger()->value();
    shellNavigator.pushes.clear();
    slot("library_shelves_slot_1")->card()->click();
    // This push is looked for on shellNavigator, the navigator given to the sheet through
    // sheetServices().
    ASSERT_TRUE(spinUntil([&] { return !shellNavigator.pushes.isEmpty(); }));
    EXPECT_EQ(shellNavigator.pushes.first(), "/scan");
    EXPECT_TRUE(shellNavigator.pushExtras.first().toMap().value("batch").toBool());
    EXPECT_TRUE(spinUntil([&] { return !sheetOpen(); }));
    EXPECT_TRUE(spinUntil([&] { return library->refreshTrigger()->value() == booksBefore + 1; }));
    EXPECT_EQ(library->shelvesRefreshTrigger()->value(), shelvesBefore + 1);
    for (const char* key : {"library_books_slot_1", "library_shelves_slot_2"}) prefs.remove(key);
}

TEST_F(LibraryScreenTest, TheCollectionsImportsRebuildTheListOnlyAfterAnImport) {
    _theme->setCollectionsEnabled(true);
    open("/collections");
    struct Case {
        const char* card;
        const char* route;
        // What the opened page returns. An invalid QVariant stands for a page left without a
        // result and false for one that imported nothing; neither may rebuild the list.
        QVariant answer;
        bool imported;
    };
    const Case cases[] = {
        {"discover", "/curated-lists", QVariant(true), true},
        {"import_list", "/shared-lists/import", QVariant(true), true},
        {"discover", "/curated-lists", QVariant(), false},
        {"import_list", "/shared-lists/import", QVariant(false), false},
    };
    for (const Case& c : cases) {
        QPointer<QWidget> before(library->collectionsList());
        ASSERT_NE(before, nullptr);
        const int generation = library->collectionsGeneration();
        const int refresh = library->refreshTrigger()->value();
        _navigator.pushes.clear();
        _navigator.answers.clear();
        // An invalid answer is not registered at all, so the fake has no entry for the route
        // instead of an empty one.
        if (c.answer.isValid()) _navigator.answers.insert(QLatin1String(c.route), c.answer);
        QuickActionsSheet* sheet = openSheet();
        ASSERT_NE(sheet, nullptr);
        // The collections tab offers plain action cards, so a configurable slot here would mean
        // the sheet was built for another tab.
        EXPECT_TRUE(sheet->findChildren<ConfigurableActionCard*>(QRegularExpression("^libraryQuickSlot")).isEmpty());
        auto* card = sheet->findChild<QuickActionCard*>(QStringLiteral("libraryQuickAction:") + QLatin1String(c.card));
        ASSERT_NE(card, nullptr) << c.card;
        EXPECT_EQ(card->label(), QString(c.card) == "discover" ? "Discover lists" : "Import a list");
        // The click leads to the sheet closing, so neither sheet nor card may be used after it.
        card->click();
        ASSERT_TRUE(spinUntil([&] { return !_navigator.pushes.isEmpty(); }));
        EXPECT_EQ(_navigator.pushes.first().location, c.route);
        EXPECT_TRUE(spinUntil([&] { return !sheetOpen(); }));
        QApplication::processEvents();
        // The generation counts rebuilds of the list. It has to move together with the refresh
        // trigger: both go up by one after an import and both stay put otherwise.
        EXPECT_EQ(library->collectionsGeneration(), generation + (c.imported ? 1 : 0)) << c.card;
        EXPECT_EQ(library->refreshTrigger()->value(), refresh + (c.imported ? 1 : 0)) << c.card;
        if (c.imported) {
            // The replaced list is deleted later, hence the settling inside the wait. Without an
            // import the very same widget must still be shown.
            EXPECT_TRUE(spinUntil([&] {
                settle();
                return before.isNull();
            })) << "a fresh list";
            EXPECT_NE(library->collectionsList(), nullptr);
        } else {
            EXPECT_EQ(library->collectionsList(), before.data());
        }
    }
}

TEST_F(LibraryScreenTest, TheFloatingButtonsScanOrAddThenOpenTheBook) {
    // The tag contains spaces and an ampersand, so the extras checked below show that the shelf's
    // name reaches the add page unaltered.
    addBook("Dune", QStringLiteral("Frank Herbert"), {}, true, {"Sci-fi & more"});
    struct Case {
        const char* name;
        bool onShelf;
        bool scan;
        // The results the fake pages give back, by route. A text from the add page is the new
        // book's id and opens that book, a plain true just refreshes, and a route without an entry
        // counts as cancelled. The text from the scan page is an ISBN handed on to the add page.
        QMap<QString, QVariant> answers;
        QStringList pushes;
        bool refreshed;
    };
    const Case cases[] = {
        {"add opens the new book", false, false, {{"/books/add", QVariant(QStringLiteral("book-1"))}}, {"/books/add", "/books/book-1"}, true},
        {"add from a shelf files it there", true, false, {{"/books/add", QVariant(true)}}, {"/books/add"}, true},
        {"a cancelled add", false, false, {}, {"/books/add"}, false},
        {"scan then add", true, true,
         {{"/scan", QVariant(QStringLiteral("9780441013593"))}, {"/books/add", QVariant(QStringLiteral("book-2"))}},
         {"/scan", "/books/add", "/books/book-2"}, true},
        {"a cancelled scan opens no add page", false, true, {}, {"/scan"}, false},
    };
    for (const Case& c : cases) {
        if (c.onShelf) {
            open("/shelves", {{"tag", "Sci-fi & more"}});
        } else {
            open();
        }
        ASSERT_TRUE(library->addButton()->isVisible()) << c.name;
        EXPECT_EQ(library->addButton()->size(), QSize(48, 48));
        EXPECT_EQ(library->addButton()->objectName(), "addBookButton");
        EXPECT_EQ(library->scanButton()->accessibleName(), "Scan ISBN");
        _navigator.pushes.clear();
        _navigator.answers = c.answers;
        const int refresh = library->refreshTrigger()->value();
        QPushButton* button = c.scan ? library->scanButton() : library->addButton();
        // The button is pressed with the space bar while focused, so the test also covers its use
        // without a mouse.
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        ASSERT_TRUE(spinUntil([&] { return _navigator.pushes.size() == c.pushes.size(); })) << c.name;
        // Gives a push too many the chance to arrive before the lists are compared; the wait above
        // ends as soon as the expected number is reached.
        QApplication::processEvents();
        QStringList pushed;
        for (const auto& p : _navigator.pushes) pushed.append(p.location);
        EXPECT_EQ(pushed, c.pushes) << c.name;
        EXPECT_EQ(library->refreshTrigger()->value(), refresh + (c.refreshed ? 1 : 0)) << c.name;
        // The scan page and the add page both receive the shelf, its tag serving as id and as
        // name. The page of the new book is skipped, since it has no such extras to check.
        for (const auto& p : _navigator.pushes) {
            if (p.location != "/books/add" && p.location != "/scan") continue;
            const QVariantMap extra = p.extra.toMap();
            EXPECT_EQ(extra.value("shelfId").toString(), c.onShelf ? "Sci-fi & more" : QString()) << c.name;
            EXPECT_EQ(extra.value("shelfName").toString(), c.onShelf ? "Sci-fi & more" : QString()) << c.name;
            if (!c.onShelf && p.location == "/books/add" && !c.scan) EXPECT_FALSE(p.extra.isValid()) << "no empty map";
            if (c.scan && p.location == "/books/add") EXPECT_EQ(extra.value("isbn").toString(), "9780441013593");
        }
    }
}

TEST_F(LibraryScreenTest, TheHelpIsOfferedUntilTheLibraryHoldsFiveBooks) {
    for (int i = 0; i < 4; ++i) addBook(QStringLiteral("Book %1").arg(i), QStringLiteral("A"));
    open();
    // The count is not known yet at this point, and the help is offered meanwhile; it goes away
    // when a load reports five books.
    EXPECT_NE(library->helpButton(), nullptr) << "before the first count";
    ASSERT_TRUE(spinUntil([&] { return library->bookCount() == 4; }));
    ASSERT_NE(library->helpButton(), nullptr);
    EXPECT_TRUE(library->helpButton()->isVisible());
    EXPECT_EQ(library->helpButton()->toolTip(), "Help");
    // The button must also be listed among the app bar's focus controls, since being visible does
    // not yet put it in the keyboard order.
    EXPECT_TRUE(library->appBar()->focusControls().contains(library->helpButton()));
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*shell, "library_small_library_help")));
    addBook("Book 5", QStringLiteral("A"));
    // addBook() writes to the core without telling the screen, so the new count is not seen until
    // this call.
    library->notifyBooksChanged();
    ASSERT_TRUE(spinUntil([&] { return library->bookCount() == 5; }));
    EXPECT_EQ(library->helpButton(), nullptr);
    // A failed load keeps the count it had.
    _source.failBooks = true;
    library->notifyBooksChanged();
    // A fixed wait, because success here means that nothing changes and there is no condition to
    // wait for.
    test_support::spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(library->bookCount(), 5);
    _source.failBooks = false;
}

// Each tab with a search, in both looks at both widths, reached from the keyboard only.
TEST_F(LibraryScreenTest, Screenshots) {
    const char* titles[] = {"Dune", "Children of Dune", "Dune Messiah", "God Emperor of Dune", "Emma", "Persuasion"};
    const Collection saga = test_support::waitFor(collections.createCollection(QStringLiteral("Dune saga"), std::nullopt));
    for (const char* title : titles) {
        // Four of the six titles contain "Dune". That gives the 4 rows expected from the search,
        // the 4 on the "Sci-fi" shelf and the 4 members of the collection.
        const bool dune = QString(title).contains("Dune");
        const QString id = addBook(title, QString(dune ? "Frank Herbert" : "Jane Austen"), dune ? "reading" : "read", true,
                                   {dune ? "Sci-fi" : "Classics"});
        if (dune) test_support::waitFor(collections.addBookToCollection(saga.id(), id));
    }
    _theme->setCollectionsEnabled(true);
    struct Look {
        const char* theme;
        int width;
        const char* name;
    };
    // Two themes at two widths make four looks with six pictures each, 24 in all. They are checked
    // for not being blank and are not compared with stored ones; the look's name goes into the
    // file name and so has to be unique.
    for (const Look& look : {Look{"default", 1000, "light_wide"}, Look{"dark", 1000, "dark_wide"},
                             Look{"default", 420, "light_narrow"}, Look{"dark", 420, "dark_narrow"}}) {
        _theme->setThemeStyle(look.theme);
        // Set before open(), so that the widgets are built under the look's theme and need no
        // restyling afterwards.
        applyThemeData(*qApp, buildThemeData(look.theme, _theme->bannerColor()));
        open("/books", {}, look.width);
        ASSERT_TRUE(spinUntil([&] { return loaded(*library->booksTab()); }));
        QTest::keyClick(library, Qt::Key_F, Qt::ControlModifier);
        ASSERT_TRUE(spinUntil([&] { return library->isSearching(); })) << look.name;
        // Focus moves once the window is active again, which can lag under load.
        EXPECT_TRUE(spinUntil([&] { return QApplication::focusWidget() == library->searchField(); })) << look.name;
        QTest::keyClicks(library->searchField(), "dune");
        ASSERT_TRUE(spinUntil([&] { return library->booksTab()->model()->rowCount() == 4; }));
        // The rows are already right at this point; the extra time lets running animations end so
        // that the picture is not taken halfway.
        test_support::spinFor(std::chrono::milliseconds(300));
        const QString base = QStringLiteral("library_") + QLatin1String(look.name);
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*shell, base + "_books_search")));

        go("/shelves", {{"tag", "Sci-fi"}});
        // The shelf's list may not exist yet in the first rounds, so it is tested for null before
        // its model is read.
        ASSERT_TRUE(spinUntil([&] { return library->shelfTab() && loaded(*library->shelfTab()) &&
                                           library->shelfTab()->model()->rowCount() == 4; }));
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*shell, base + "_shelf_search")));

        // The tabs from the keyboard: back from the search to the tab row, then the arrows.
        go("/shelves");
        auto* header = library->findChild<StickyTabsHeader*>(QStringLiteral("libraryHeader"));
        library->searchField()->setFocus();
        // Going backwards from the field lands on the arrow that closes the search, and the space
        // bar then presses it. The focus must fall to the tab row, or the arrow keys below would
        // have no tab to move.
        QTest::keyClick(library->searchField(), Qt::Key_Backtab);
        ASSERT_EQ(QApplication::focusWidget(), header->closeSearchButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        EXPECT_FALSE(library->isSearching());
        ASSERT_TRUE(tabs()->hasFocus());
        // The rows cross-fade.
        test_support::spinFor(std::chrono::milliseconds(300));
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*shell, base + "_shelves")));
        QTest::keyClick(tabs(), Qt::Key_Right);
        // No go() was needed: the arrow key changes the tab within the screen, besides asking the
        // navigator for the new location.
        EXPECT_EQ(library->currentTab(), 2);
        ASSERT_TRUE(spinUntil([&] {
            auto* list = qobject_cast<CollectionListScreen*>(library->collectionsList());
            return list && list->loadsFinished() > 0;
        }));
        test_support::spinFor(std::chrono::milliseconds(300));
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*shell, base + "_collections")));
        QuickActionsSheet* sheet = openSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*shell, base + "_collections_quick_actions")));
        closeSheet();
        // Back to the shelves for their own sheet, whose cards differ from those just pictured on
        // the collections tab.
        QTest::keyClick(tabs(), Qt::Key_Left);
        EXPECT_EQ(library->currentTab(), 1);
        sheet = openSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*shell, base + "_shelves_quick_actions")));
        closeSheet();
    }
    // Theme and style apply to the whole application, so the last look, dark, would otherwise stay
    // on for the tests that follow.
    shell_fakes::restoreAppearance();
}

}  // namespace
