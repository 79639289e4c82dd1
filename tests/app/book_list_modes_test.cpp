// The book list's view modes, filter bar, selection and manual order, over the real stand-in
// core: switching views without a reload, the selection counting only visible books, the drop
// index maths and the order the core keeps, and the labels of the filter bar.

#include <gtest/gtest.h>

#include <QTabBar>

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "book_list_fixture.h"
#include "models/book.h"
#include "screens/library/book_list_filter_bar.h"
#include "screens/library/book_list_mode_bars.h"
#include "widgets/book_views/book_list_model.h"
#include "screens/library/book_list_views.h"
#include "screens/library/book_selection.h"
#include "screens/library/library_screen.h"
#include "screens/library/reading_status_picker.h"
#include "services/ffi_service.h"
#include "support/async_test.h"
#include "support/screenshot.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/book_views/book_cover_card.h"
#include "widgets/book_views/book_cover_grid.h"
#include "widgets/book_views/collection_stack_widget.h"
#include "widgets/book_views/premium_book_card.h"
#include "support/test_core.h"

namespace {

using book_list_test::BookListTest;
using test_support::spinUntil;

// Returns each key unchanged, so the label tests check which keys are chosen and do not depend on
// the wording of a table.
TranslateFn keys() {
    return [](const QString& key) { return key; };
}

// ---- Filter bar labels ----------------------------------------------------------------------

TEST(FilterBarLabels, StatusAndScopeCompose) {
    struct Case {
        std::optional<QString> status;
        std::optional<QString> scope;
        const char* label;
        bool highlighted;
    };
    // A status and a scope are joined by a middle dot, and a scope alone stands without the status
    // part. "abandoned" is the odd one: the label stays at "filter_all", yet the button is
    // highlighted because a filter is active. "uncategorized" takes its text from a key with
    // another prefix than the reading statuses.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "filter_all", false},
        {QStringLiteral("read"), QStringLiteral("all"), "reading_status_read · ownership_all", true},
        {QStringLiteral("abandoned"), std::nullopt, "filter_all", true},
        {std::nullopt, QStringLiteral("not_owned"), "ownership_not_owned", true},
        {std::nullopt, QStringLiteral("library"), "ownership_library", true},
        {QStringLiteral("borrowed"), std::nullopt, "reading_status_borrowed", true},
        {QStringLiteral("uncategorized"), std::nullopt, "status_uncategorized", true},
    };
    for (const Case& c : cases) {
        book_filters::FilterState filter;
        filter.statusFilter = c.status;
        filter.ownershipScope = c.scope;
        EXPECT_EQ(filter_bar::statusButtonLabel(keys(), filter), QString::fromUtf8(c.label));
        EXPECT_EQ(filter_bar::statusButtonHighlighted(filter), c.highlighted) << c.label;
    }
}

TEST(FilterBarLabels, CountResetAndMenu) {
    // With no books there is no text at all, rather than a count of zero.
    EXPECT_EQ(filter_bar::countText(keys(), 0), std::nullopt);
    // The translator gives the singular form for one key only, so "1 book" proves that a count of
    // 1 picks `displayed_books_count`. The number then replaces the %d.
    EXPECT_EQ(filter_bar::countText([](const QString& k) { return k == "displayed_books_count" ? QString("%d book") : QString("%d books"); }, 1),
              QString("1 book"));
    EXPECT_EQ(filter_bar::countText([](const QString&) { return QString("%d books"); }, 7), QString("7 books"));

    book_filters::FilterState none;
    EXPECT_FALSE(filter_bar::showsResetChip(none));
    book_filters::FilterState scopeOnly;
    // Even the scope "all" is a choice that can be reset; only an unset scope leaves the chip
    // away.
    scopeOnly.ownershipScope = QStringLiteral("all");
    EXPECT_TRUE(filter_bar::showsResetChip(scopeOnly));

    QStringList values;
    // Headers are written with a leading # and their label key, entries with their value, so one
    // list checks both order and grouping. Ownership values carry the prefix "own:", which keeps
    // them apart from the statuses.
    for (const auto& e : filter_bar::menuEntries(none, false, true)) values << (e.header ? "#" + e.labelKey : e.value);
    EXPECT_EQ(values, (QStringList{"#status", "clear", "reading", "to_read", "read", "uncategorized", "wanting", "lent",
                                   "#ownership_filter", "own:library", "own:not_owned", "own:all"}));
    book_filters::FilterState abandoned;
    abandoned.statusFilter = QStringLiteral("abandoned");
    for (const auto& e : filter_bar::menuEntries(abandoned, true, true)) {
        // `checked` and `current` are separate: the effective scope is marked as current although
        // no entry has a check mark.
        EXPECT_FALSE(e.checked) << "no check mark for a status the menu does not offer";
        if (e.value == "own:all") EXPECT_TRUE(e.current) << "with a status the effective scope is all";
    }
}

// ---- Selection and order rules --------------------------------------------------------------

TEST(ReorderMaths, DropPositionsLand) {
    struct Case {
        int from, to;
        QList<int> order;
    };
    const QList<int> start{1, 2, 3, 4};
    // `to` is a gap in the list before the item is taken out. Moving 0 to 3 removes the 1, the gap
    // shifts down to 2, and the result is 2, 3, 1, 4. Moving up, as in 3 to 0, needs no shift. The
    // gaps on either side of an item, 1 and 2 for the item at 1, leave the order alone.
    for (const Case& c : {Case{0, 3, {2, 3, 1, 4}}, Case{0, 4, {2, 3, 4, 1}}, Case{3, 0, {4, 1, 2, 3}},
                          Case{2, 1, {1, 3, 2, 4}}, Case{1, 1, {1, 2, 3, 4}}, Case{1, 2, {1, 2, 3, 4}}}) {
        EXPECT_EQ(book_selection::moved(start, c.from, c.to), c.order) << c.from << " -> " << c.to;
    }
}

TEST(SelectionRules, HiddenBooksNeverCount) {
    auto book = [](const char* id) { return Book({.id = QString::fromLatin1(id), .title = QString::fromLatin1(id)}); };
    const QList<Book> visible{book("a"), book("c"), Book({.title = "no id"})};
    // "b" is selected but not among the visible books, as after a filter has hidden it.
    const QSet<QString> selection{"a", "b", "c"};
    EXPECT_EQ(book_selection::visibleSelectedIds(selection, visible), (QStringList{"a", "c"}));
    EXPECT_TRUE(book_selection::allVisibleSelected(selection, visible)) << "books without id do not count";
    // With all visible books selected the toggle empties the whole set, so the hidden "b" goes as
    // well.
    EXPECT_TRUE(book_selection::toggledAll(selection, visible).isEmpty());
    EXPECT_EQ(book_selection::toggledAll({"b"}, visible), (QSet<QString>{"a", "c"})) << "hidden ids are dropped";
    // An empty list never counts as fully selected, even though no book in it is unselected.
    EXPECT_FALSE(book_selection::allVisibleSelected({}, {}));
}

TEST(CollectionGrouping, FirstCollectionWinsAndLooseBooksFollow) {
    auto book = [](const char* id) { return Book({.id = QString::fromLatin1(id), .title = QString::fromLatin1(id)}); };
    const QList<Collection> collections{Collection({.id = "A", .name = "A"}), Collection({.id = "B", .name = "B"}),
                                        Collection({.id = "C", .name = "C"})};
    // Each list holds the member ids of the collection at the same position. "x" is in both A and
    // B and goes to A, which leaves B with "z". C has only a book that is not passed in, so it
    // gets no group. "loose" ends up in a last group without a collection.
    const QList<QStringList> members{{"x", "y"}, {"x", "z"}, {"hidden"}};
    const QList<CollectionGroup> groups =
        groupBooksByCollection(collections, members, {book("z"), book("loose"), book("x"), book("y")});
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].collection->id(), "A");
    EXPECT_EQ(groups[0].books.size(), 2);
    EXPECT_EQ(groups[1].collection->id(), "B");
    EXPECT_EQ(*groups[1].books.first().id(), "z");
    EXPECT_FALSE(groups[2].collection.has_value());
    EXPECT_EQ(*groups[2].books.first().id(), "loose");
}

// ---- The screen -----------------------------------------------------------------------------

class BookListModesTest : public BookListTest {
protected:
    // Opens the whole library screen at a route; the query sets the list's starting filters, such
    // as a tag or a status. The list itself is reached through `booksTab()` and lives only as long
    // as the returned screen.
    std::unique_ptr<LibraryScreen> open(BookListScreen::Dependencies d, const QString& path = QStringLiteral("/books"),
                                        const QMap<QString, QString>& query = {}) {
        auto screen = std::make_unique<LibraryScreen>(LibraryScreen::Route{path, query}, std::move(d));
        screen->resize(900, 700);
        screen->show();
        return screen;
    }
};

TEST_F(BookListModesTest, ViewModesSwitchWithoutReloadingAndEveryListStartsAsAGrid) {
    for (int i = 0; i < 5; ++i) addBook(QStringLiteral("Book %1").arg(i), QStringLiteral("Author %1").arg(i));
    BookListScreen::Dependencies d = deps();
    d.preferences = _store.get();
    // The shelf of spines has a view of its own; the others fall back to the rows.
    d.viewFactory = [](ViewMode mode) -> BookViewFactory {
        if (mode != ViewMode::spineShelf) return {};
        return [](QAbstractItemModel* model, QWidget* parent) {
            // The parent owns the view. The object name is how the test recognises it later as the
            // factory's product.
            auto* view = new QListView(parent);
            view->setObjectName(QStringLiteral("testSpineView"));
            view->setViewMode(QListView::IconMode);
            view->setModel(model);
            return view;
        };
    };
    auto library = open(d);
    BookListScreen& list = *library->booksTab();
    ASSERT_TRUE(spinUntil([&] { return loaded(list) && list.model()->rowCount() == 5; }));
    // Taken once the first load is done, so any later rise would come from switching views.
    const int loads = _source.loads;
    EXPECT_EQ(list.viewMode(), ViewMode::coverGrid);
    test_support::saveScreenshot(*library, QStringLiteral("book_list_cover_grid"));

    QMenu* menu = list.filterBar()->viewModeMenu();
    // The menu is never popped up here, so the test emits the signal a popup would emit before it
    // reads the actions.
    emit menu->aboutToShow();
    ASSERT_EQ(menu->actions().size(), 3);
    menu->actions().at(1)->trigger();
    EXPECT_EQ(list.viewMode(), ViewMode::spineShelf);
    ASSERT_NE(list.currentView(), nullptr);
    EXPECT_EQ(list.currentView()->objectName(), "testSpineView");
    EXPECT_EQ(list.currentView()->model(), list.model()) << "one model for every view";
    test_support::saveScreenshot(*library, QStringLiteral("book_list_spine_shelf"));

    list.setViewMode(ViewMode::list);
    EXPECT_EQ(list.currentView(), list.listView());
    test_support::saveScreenshot(*library, QStringLiteral("book_list_list"));
    EXPECT_EQ(_source.loads, loads) << "switching views never reloads";

    // Selecting from the spine shelf goes through the cover grid and comes back.
    list.setViewMode(ViewMode::spineShelf);
    list.enterSelection();
    EXPECT_EQ(list.viewMode(), ViewMode::coverGrid);
    EXPECT_TRUE(list.selectionBar()->isVisible());
    EXPECT_FALSE(list.filterBar()->isVisible());
    list.exitSelection();
    EXPECT_EQ(list.viewMode(), ViewMode::spineShelf);

    // The mode is not stored: the next list starts as a grid of covers again.
    emit menu->aboutToShow();
    menu->actions().at(2)->trigger();
    // Opened with the same preferences store while the first list stands in another mode, so a
    // stored mode would show up here.
    auto again = open(d);
    EXPECT_EQ(again->booksTab()->viewMode(), ViewMode::coverGrid);
}

// With collections on, the grouped view is one of the menu's modes: left for another mode, it can
// be chosen again; without collections the menu has no such entry.
TEST_F(BookListModesTest, TheGroupedViewCanBeChosenAgainFromTheMenu) {
    addBook(QStringLiteral("Dune"), QStringLiteral("Frank Herbert"));
    _theme->setCollectionsEnabled(true);
    _theme->setGroupByCollections(true);
    auto library = open(deps());
    BookListScreen& list = *library->booksTab();
    ASSERT_TRUE(spinUntil([&] { return loaded(list) && list.viewMode() == ViewMode::groupedCollections; }));
    QMenu* menu = list.filterBar()->viewModeMenu();
    // Announces the menu anew at each lookup, so the action and its check mark reflect the present
    // mode. Yields null when the menu has no entry for the key.
    auto entry = [menu](const char* key) {
        emit menu->aboutToShow();
        return menu->findChild<QAction*>(QStringLiteral("viewMode_") + QLatin1String(key));
    };
    ASSERT_NE(entry("coverGrid"), nullptr);
    entry("coverGrid")->trigger();
    EXPECT_EQ(list.viewMode(), ViewMode::coverGrid);
    QAction* grouped = entry("groupedCollections");
    ASSERT_NE(grouped, nullptr);
    EXPECT_EQ(grouped->text(), book_list_test::englishTexts()("group_by_collections_title"));
    EXPECT_FALSE(grouped->isChecked());
    grouped->trigger();
    EXPECT_EQ(list.viewMode(), ViewMode::groupedCollections);
    EXPECT_TRUE(entry("groupedCollections")->isChecked());

    _theme->setCollectionsEnabled(false);
    // The grouped view cannot remain without collections, so switching them off moves the list to
    // the cover grid. The change is awaited, as it need not happen within the setter.
    ASSERT_TRUE(spinUntil([&] { return list.viewMode() == ViewMode::coverGrid; }));
    EXPECT_EQ(entry("groupedCollections"), nullptr);
    EXPECT_EQ(menu->actions().size(), 3);
}

TEST_F(BookListModesTest, SelectionCountsOnlyVisibleBooksAndFilesThem) {
    addBook("Alpha", "A", "read");
    addBook("Beta", "B", "read");
    addBook("Gamma", "C", "to_read");
    addBook("Delta", "D", "read");
    BookListScreen::Dependencies d = deps();
    QList<QStringList> filed;
    bool answer = false;
    // Stands in for the shelving dialog: it notes the ids it was given and replies with the
    // present value of `answer`, where false means cancelled.
    d.bulkShelve = [&](QWidget*, QStringList ids, std::optional<BulkShelvingSource>) -> QCoro::Task<bool> {
        filed.append(ids);
        co_return answer;
    };
    auto library = open(d);
    BookListScreen& list = *library->booksTab();
    ASSERT_TRUE(spinUntil([&] { return loaded(list) && list.model()->rowCount() == 4; }));
    const QList<Book> books = list.visibleBooks();
    // Starts the selection with this book already in it; the two toggles then add to it.
    list.enterSelection(books[0]);
    list.toggleSelected(books[1]);
    list.toggleSelected(books[2]);
    EXPECT_EQ(list.visibleSelectedIds().size(), 3);
    test_support::saveScreenshot(*library, QStringLiteral("book_list_selection_bar"));

    // A status filter hides one of the three.
    QString gamma;
    for (const Book& b : books)
        if (b.title() == "Gamma") gamma = *b.id();
    // Which three books were picked depends on the sort order, so the test looks up whether Gamma
    // is one of them and derives the counts: 2 left if it was selected, 3 if not.
    const bool gammaSelected = list.selection()->contains(gamma);
    // Emitted in place of a choice in the status menu. Gamma is the one book not marked as read,
    // so three rows remain.
    emit list.filterBar()->statusEntryChosen(QStringLiteral("read"));
    EXPECT_EQ(list.model()->rowCount(), 3);
    EXPECT_EQ(list.visibleSelectedIds().size(), gammaSelected ? 2 : 3);
    EXPECT_EQ(list.selectionBar()->countLabel()->text(),
              QStringLiteral("%1 selected").arg(gammaSelected ? 2 : 3));

    // A cancelled filing keeps the selection; a successful one leaves it.
    zone::spawn(list.fileSelection());
    ASSERT_TRUE(spinUntil([&] { return filed.size() == 1; }));
    // The ids handed over are the visible ones; Gamma may still be in the selection set while the
    // filter hides it.
    EXPECT_FALSE(filed[0].contains(gamma));
    EXPECT_TRUE(list.selection().has_value());
    answer = true;
    zone::spawn(list.fileSelection());
    ASSERT_TRUE(spinUntil([&] { return !list.selection().has_value(); }));

    // Select-all clears when everything is selected, and stays in selection mode.
    list.enterSelection();
    list.toggleSelectAll();
    EXPECT_TRUE(list.allVisibleSelected());
    // The selection has two kinds of empty: no value means the mode is off, an empty set means it
    // is on with nothing chosen. Toggling everything off must end in the second, where filing is
    // disabled.
    list.toggleSelectAll();
    EXPECT_TRUE(list.selection().has_value());
    EXPECT_TRUE(list.selection()->isEmpty());
    EXPECT_FALSE(list.selectionBar()->fileButton()->isEnabled());
}

TEST_F(BookListModesTest, PaintedViewsShowTheSelectionAndTapsToggleIt) {
    for (const char* title : {"Alpha", "Beta", "Gamma", "Delta"}) addBook(title, "Author");
    BookListScreen::Dependencies d = deps();
    // The same dependencies feed both factories, so the views for the single modes and for shelves
    // translate and theme alike.
    const BookViewDeps viewDeps{.translate = d.translate, .theme = _theme.get()};
    d.viewFactory = book_list_views::viewFactory(viewDeps);
    d.shelfFactory = book_list_views::shelfFactory(viewDeps);
    auto library = open(d);
    BookListScreen& list = *library->booksTab();
    ASSERT_TRUE(spinUntil([&] { return loaded(list) && list.model()->rowCount() == 4; }));
    auto* grid = qobject_cast<BookCoverGrid*>(list.currentView());
    ASSERT_NE(grid, nullptr);
    // No value means the grid is not in selection mode, which differs from an empty set.
    EXPECT_EQ(grid->cardDelegate()->selectedIds(), std::nullopt);
    const QList<Book> books = list.visibleBooks();
    // Turns rows into the ids found there at the start, wrapped in an optional so that it compares
    // directly with `selection()` and with what a delegate holds.
    auto ids = [&books](std::initializer_list<int> rows) {
        QSet<QString> out;
        for (int row : rows) out.insert(*books[row].id());
        return std::optional(out);
    };
    auto count = [&list] { return list.selectionBar()->countLabel()->text(); };
    // A tap toggles after the click has been handled.
    auto tap = [&](QAbstractItemView* view, const QPoint& at, const std::optional<QSet<QString>>& expected) {
        click(view->viewport(), at);
        return spinUntil([&] { return list.selection() == expected; });
    };

    // Selecting through the screen marks the grid; taps on cells toggle the books.
    list.enterSelection(books[0]);
    EXPECT_EQ(grid->cardDelegate()->selectedIds(), ids({0}));
    // Adds row 2 to the book chosen through the screen; the tap on row 0 further down takes that
    // first book out again.
    ASSERT_TRUE(tap(grid, grid->tileRect(list.model()->index(2)).center().toPoint(), ids({0, 2})));
    EXPECT_EQ(grid->cardDelegate()->selectedIds(), ids({0, 2}));
    test_support::saveScreenshot(*library, QStringLiteral("select_screen_grid"));
    ASSERT_TRUE(tap(grid, grid->tileRect(list.model()->index(0)).center().toPoint(), ids({2})));
    EXPECT_EQ(grid->cardDelegate()->selectedIds(), ids({2}));
    EXPECT_EQ(count(), QStringLiteral("1 selected"));
    EXPECT_TRUE(_navigator.pushes.isEmpty()) << "no tap opened a book";

    // The card list shows the same selection; its taps toggle too, the counts follow.
    list.setViewMode(ViewMode::list);
    auto* cards = qobject_cast<BookCardListView*>(list.currentView());
    ASSERT_NE(cards, nullptr);
    EXPECT_EQ(cards->cardDelegate()->selectedIds(), ids({2}));
    EXPECT_EQ(count(), QStringLiteral("1 selected"));
    // This is the card of row 1, so its tap joins the book of row 2 that was chosen in the grid.
    const QRect firstCard = cards->visualRect(list.model()->index(1));
    ASSERT_TRUE(tap(cards, firstCard.topLeft() + QPoint(200, 60), ids({1, 2})));
    EXPECT_EQ(cards->cardDelegate()->selectedIds(), ids({1, 2}));
    EXPECT_EQ(count(), QStringLiteral("2 selected"));
    test_support::saveScreenshot(*library, QStringLiteral("select_screen_cards"));
    // With two of four selected, the toggle selects the rest instead of clearing.
    list.toggleSelectAll();
    EXPECT_EQ(cards->cardDelegate()->selectedIds(), ids({0, 1, 2, 3}));
    list.setViewMode(ViewMode::coverGrid);
    // The selection grew while the card list was showing, so the grid has to be brought up to date
    // by the time it is shown again.
    EXPECT_EQ(grid->cardDelegate()->selectedIds(), ids({0, 1, 2, 3}));
    EXPECT_EQ(count(), QStringLiteral("4 selected"));
    EXPECT_TRUE(list.allVisibleSelected());

    // Leaving the selection takes the look off every view, and taps open books again.
    list.exitSelection();
    EXPECT_EQ(grid->cardDelegate()->selectedIds(), std::nullopt);
    EXPECT_EQ(cards->cardDelegate()->selectedIds(), std::nullopt);
    click(grid->viewport(), grid->tileRect(list.model()->index(3)).center().toPoint());
    ASSERT_TRUE(spinUntil([&] { return _navigator.pushes.size() == 1; }));
    EXPECT_FALSE(list.selection().has_value());

    // The menu key on a card enters the selection with that book; from the shelf the selection
    // goes through the grid, which shows it from the start.
    list.setViewMode(ViewMode::list);
    // The key press carries no position, so the current index decides which book it selects.
    cards->setCurrentIndex(list.model()->index(3));
    QTest::keyClick(cards, Qt::Key_Menu);
    EXPECT_EQ(list.selection(), ids({3}));
    EXPECT_EQ(cards->cardDelegate()->selectedIds(), ids({3}));
    list.exitSelection();
    list.setViewMode(ViewMode::spineShelf);
    list.enterSelection();
    EXPECT_EQ(list.viewMode(), ViewMode::coverGrid);
    // An empty set: the grid is in selection mode before any book is chosen.
    EXPECT_EQ(grid->cardDelegate()->selectedIds(), std::optional(QSet<QString>()));
    EXPECT_EQ(count(), QStringLiteral("0 selected"));
    list.exitSelection();
    EXPECT_EQ(list.viewMode(), ViewMode::spineShelf);
    EXPECT_EQ(grid->cardDelegate()->selectedIds(), std::nullopt);
}

TEST_F(BookListModesTest, PaintedViewsOpenTheStatusPickerFromTheirIndicators) {
    addBook("Alpha", "Author", "reading");
    BookListScreen::Dependencies d = deps();
    d.viewFactory = book_list_views::viewFactory({.translate = d.translate, .theme = _theme.get()});
    auto library = open(d);
    BookListScreen& list = *library->booksTab();
    ASSERT_TRUE(spinUntil([&] { return loaded(list) && list.model()->rowCount() == 1; }));
    // The picker is a window of its own, so it is searched among the top-level widgets. A hidden
    // one does not count, which lets the same helper wait for both opening and closing.
    auto sheet = [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<ReadingStatusSheet*>(w); found && found->isVisible()) return found;
        }
        // The cast gives both returns the same pointer type, which the deduced return type of the
        // lambda requires.
        return static_cast<ReadingStatusSheet*>(nullptr);
    };
    const QModelIndex index = list.model()->index(0);
    const Book& book = *list.model()->bookAt(0);
    for (ViewMode mode : {ViewMode::coverGrid, ViewMode::list}) {
        SCOPED_TRACE(book_view_mode::keyOf(mode).toStdString());
        list.setViewMode(mode);
        QAbstractItemView* view = list.currentView();
        // Asks the painting code of each view where its indicator lies, so the click follows the
        // layout rather than fixed coordinates.
        QRectF status;
        if (auto* grid = qobject_cast<BookCoverGrid*>(view)) {
            status = BookCoverCard::statusRect(grid->tileRect(index), book, grid->cardDelegate()->optionsFor(book),
                                               grid->cardDelegate()->deps());
        } else if (auto* cards = qobject_cast<BookCardListView*>(view)) {
            status = cards->cardDelegate()->statusRect(cards->visualRect(index), index);
        }
        // Still empty if the view is neither of the two or draws no indicator; clicking the centre
        // of an empty rectangle would prove nothing.
        ASSERT_FALSE(status.isEmpty());
        click(view->viewport(), status.center().toPoint());
        ASSERT_TRUE(spinUntil([&] { return sheet() != nullptr; }));
        // Closes the sheet without choosing a status, so the second mode starts with the same book
        // state.
        sheet()->reject();
        ASSERT_TRUE(spinUntil([&] { return sheet() == nullptr; }));
        EXPECT_TRUE(_navigator.pushes.isEmpty()) << "the tap opened no book";
        // In selection mode the indicator is part of the tile: the tap toggles the book.
        list.enterSelection();
        // The very same point as before; only the selection mode changes what the tap does.
        click(view->viewport(), status.center().toPoint());
        ASSERT_TRUE(spinUntil([&] { return list.visibleSelectedIds().size() == 1; }));
        EXPECT_EQ(sheet(), nullptr);
        list.exitSelection();
    }
}

TEST_F(BookListModesTest, ManualOrderIsSavedInTheCore) {
    // One shared author and one shared subject: the tag query below then shows all four books as a
    // shelf that can be ordered by hand.
    for (const char* title : {"One", "Two", "Three", "Four"}) addBook(title, "Same Author", "", true, {"Crime"});
    BookListScreen::Dependencies d = deps();
    bool fail = false;
    // `fail` is read at each call, so the same screen can see one save refused and the next one
    // reach the core.
    d.reorderBooks = [&fail](QStringList ids) -> QCoro::Task<> {
        if (fail) throw StateError("disk full");
        co_await test_support::core().reorderBooks(ids);
    };
    auto library = open(d, "/books", {{"tag", "Crime"}});
    BookListScreen& list = *library->booksTab();
    ASSERT_TRUE(spinUntil([&] { return loaded(list) && list.model()->rowCount() == 4; }));
    list.enterReordering();
    EXPECT_TRUE(list.reorderBar()->isVisible());
    EXPECT_EQ(list.viewMode(), ViewMode::list);
    EXPECT_FALSE(list.filterBar()->selectButton()->isVisible());
    // Read from the screen instead of being assumed, so the expected order below holds whatever
    // the sort made of the titles.
    const QStringList before = rowTitles(list);
    // Here too the target is a gap counted before the row is taken out, so the first row lands at
    // index 2, behind the former second and third.
    ASSERT_TRUE(list.moveVisibleRow(0, 3));
    const QStringList after{before[1], before[2], before[0], before[3]};
    EXPECT_EQ(rowTitles(list), after);
    QStringList visible;
    for (const Book& b : list.visibleBooks()) visible << b.title();
    EXPECT_EQ(visible, after) << "the visible list follows the model";
    test_support::saveScreenshot(*library, QStringLiteral("book_list_reordering"));

    fail = true;
    test_support::waitFor(list.saveOrder());
    // A refused save must not lose the user's work: the mode stays on, so the order can be saved
    // again. The message ends with the text of the error.
    EXPECT_TRUE(list.isReordering());
    ASSERT_FALSE(_messages.isEmpty());
    EXPECT_TRUE(_messages.last().endsWith(": disk full")) << _messages.last().toStdString();

    fail = false;
    test_support::waitFor(list.saveOrder());
    EXPECT_FALSE(list.isReordering());
    QStringList stored;
    // Read past the screen, straight from the core, so this shows what was stored and not what the
    // list displays.
    for (const Book& b : test_support::waitFor(test_support::core().getBooks())) stored << b.title();
    EXPECT_EQ(stored, after) << "the core keeps the saved order";
}

TEST_F(BookListModesTest, WishedBooksGetTheirLibrariesAsLabels) {
    addBook("Wished", "W", "wanting", false, {}, true);
    BookListScreen::Dependencies d = deps();
    int asked = 0;
    d.wishlistProviders = [&asked]() -> QCoro::Task<QList<std::pair<QString, QString>>> {
        ++asked;
        // One pair for each library holding a book, so an ISBN may repeat. The first two pairs
        // merge into "Available at L1, L2" and the third makes a second label, hence the two
        // entries expected on the view.
        co_return QList<std::pair<QString, QString>>{{"9780000000001", "L1"}, {"9780000000001", "L2"}, {"9780000000002", "L3"}};
    };
    // The query opens the list already filtered to wished books, the state in which libraries are
    // asked for.
    auto library = open(d, "/books", {{"status", "wanting"}});
    BookListScreen& list = *library->booksTab();
    ASSERT_TRUE(spinUntil([&] { return loaded(list) && !list.availabilityLabels().isEmpty(); }));
    EXPECT_EQ(list.availabilityLabels().value("9780000000001"), "Available at L1, L2");
    EXPECT_EQ(asked, 1);
    // The labels reach a view as a dynamic property holding a map by ISBN, so a view class needs
    // no special interface for them.
    const QVariantMap onView = list.currentView()->property(book_view_mode::kAvailabilityProperty).toMap();
    EXPECT_EQ(onView.size(), 2) << "the views are handed the labels";
    // Leaving the wished books must clear both the screen's labels and the copy on the view.
    emit list.filterBar()->statusEntryChosen(QStringLiteral("read"));
    EXPECT_TRUE(list.availabilityLabels().isEmpty()) << "only while wished books are shown";
    EXPECT_TRUE(list.currentView()->property(book_view_mode::kAvailabilityProperty).toMap().isEmpty());
}

TEST_F(BookListModesTest, PaintedViewsAreHandedTheAvailabilityLabels) {
    addBook("Wished", "W", "wanting", false, {}, true);
    BookListScreen::Dependencies d = deps();
    const BookViewDeps viewDeps{.translate = d.translate, .theme = _theme.get()};
    d.viewFactory = book_list_views::viewFactory(viewDeps);
    d.wishlistProviders = []() -> QCoro::Task<QList<std::pair<QString, QString>>> {
        co_return QList<std::pair<QString, QString>>{{"9780000000001", "L1"}, {"9780000000001", "L2"}};
    };
    auto library = open(d, "/books", {{"status", "wanting"}});
    BookListScreen& list = *library->booksTab();
    ASSERT_TRUE(spinUntil([&] { return loaded(list) && !list.availabilityLabels().isEmpty(); }));
    // Made by hand, because `addBook()` sets no ISBN and the delegates find a label by it. The
    // book need not be in the list to be looked up.
    const Book wished({.id = "w", .title = "W", .isbn = "9780000000001"});
    auto* grid = qobject_cast<BookCoverGrid*>(list.currentView());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->cardDelegate()->optionsFor(wished).availabilityLabel, "Available at L1, L2");
    // The card list must receive the labels on the switch, although they arrived while the grid
    // was showing.
    list.setViewMode(ViewMode::list);
    auto* cards = qobject_cast<BookCardListView*>(list.currentView());
    ASSERT_NE(cards, nullptr);
    EXPECT_EQ(cards->cardDelegate()->availabilityLabel(wished), "Available at L1, L2");
    emit list.filterBar()->statusEntryChosen(QStringLiteral("read"));
    EXPECT_TRUE(cards->cardDelegate()->availabilityLabel(wished).isEmpty()) << "only while wished books are shown";
    // The grid is not the view on show at this point, so labels have to be cleared there as well.
    EXPECT_TRUE(grid->cardDelegate()->optionsFor(wished).availabilityLabel.isEmpty());
}

// The collections tab: shown for "/collections" while collections are enabled, its list built
// once on its first showing, gone with the module switch.
TEST_F(BookListModesTest, TheCollectionsTabFollowsItsRouteAndTheModuleSwitch) {
    BookListScreen::Dependencies d = deps();
    ASSERT_NE(d.theme, nullptr);
    ThemeProvider* theme = d.theme;
    theme->setCollectionsEnabled(true);
    auto screen = open(d, QStringLiteral("/collections"));
    int built = 0;
    // Set after the screen was opened on the collections route; since that tab is already showing,
    // the list has to be built now and not at the next visit.
    screen->setCollectionsTabFactory([&built](QWidget* parent) -> QWidget* {
        ++built;
        auto* list = new QWidget(parent);
        list->setObjectName(QStringLiteral("testCollectionList"));
        return list;
    });
    auto* tabs = screen->findChild<QTabBar*>(QStringLiteral("libraryTabs"));
    ASSERT_NE(tabs, nullptr);
    // Index 2 is the collections tab and index 0 the books.
    EXPECT_TRUE(tabs->isTabVisible(2));
    EXPECT_EQ(screen->currentTab(), 2);
    ASSERT_NE(screen->collectionsList(), nullptr);
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*screen, QStringLiteral("library_collections_tab"))));
    // Leaves the tab and returns, which must bring back the existing list instead of calling the
    // factory again.
    screen->setRoute({QStringLiteral("/books"), {}});
    EXPECT_EQ(screen->currentTab(), 0);
    screen->setRoute({QStringLiteral("/collections"), {}});
    EXPECT_EQ(screen->currentTab(), 2);
    EXPECT_EQ(built, 1) << "built once";
    // Checked without spinning: hiding the tab and falling back to the books have to happen within
    // the setter.
    theme->setCollectionsEnabled(false);
    EXPECT_FALSE(tabs->isTabVisible(2));
    EXPECT_EQ(screen->currentTab(), 0);
    screen->setRoute({QStringLiteral("/collections"), {}});
    EXPECT_EQ(screen->currentTab(), 0) << "without collections the route shows the books";
}

}  // namespace
