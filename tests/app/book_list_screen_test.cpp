// The book list screen inside the library screen, against the real stand-in core: loading,
// searching through the host's debounced field, sorting from the menu, the zero and empty
// states, route parameters, opening a book and changing a status from a row.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>

#include "book_list_fixture.h"
#include "models/book.h"
#include "widgets/book_views/book_list_model.h"
#include "screens/library/book_list_states.h"
#include "screens/library/book_row_delegate.h"
#include "screens/library/book_sort_control.h"
#include "screens/library/library_notifiers.h"
#include "screens/library/library_screen.h"
#include "screens/library/reading_status_picker.h"
#include "services/ffi_service.h"
#include "support/async_test.h"
#include "support/screenshot.h"
#include "support/test_core.h"

namespace {

using book_list_test::BookListTest;
using test_support::spinUntil;

// Adds to the shared fixture the steps these tests repeat: opening a library screen, finding the
// status sheet and looking up a sort menu entry. Books are seeded before the screen opens, and
// because loading is asynchronous each test spins until the list is loaded before it reads rows.
class BookListScreenTest : public BookListTest {
protected:
    // The caller owns the screen, and the tab references the tests take from it are valid only
    // while that pointer lives. The route's path and query decide which tab and which filters the
    // screen starts with.
    std::unique_ptr<LibraryScreen> open(const QString& path = QStringLiteral("/books"),
                                        const QMap<QString, QString>& query = {}) {
        auto screen = std::make_unique<LibraryScreen>(LibraryScreen::Route{path, query}, deps());
        // The fixed size gives rows a predictable geometry for clicks, and the screenshot test
        // expects exactly 900 by 700.
        screen->resize(900, 700);
        screen->show();
        return screen;
    }

    // Searches the application's top-level widgets, so no handle from the screen is needed. Hidden
    // sheets are skipped, because one that was just dismissed may still exist. Null means no sheet
    // is open, which lets callers poll this inside spinUntil.
    static ReadingStatusSheet* openSheet() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* sheet = qobject_cast<ReadingStatusSheet*>(w); sheet && sheet->isVisible()) return sheet;
        }
        return nullptr;
    }

    // Opens the menu anew (its entries are rebuilt, so earlier ones are gone).
    static QAction* menuEntry(BookSortControl* control, const QString& label) {
        // The menu is never popped up here, so the signal that makes it fill its entries is
        // emitted by hand. A QAction from an earlier call must not be used after this line.
        emit control->sortMenu()->aboutToShow();
        for (QAction* a : control->sortMenu()->actions()) {
            if (a->text() == label) return a;
        }
        // Null tells the caller that the entry is not offered, which the search and sort test
        // relies on for the manual order.
        return nullptr;
    }
};

TEST_F(BookListScreenTest, SearchesThroughTheHostAndSortsFromTheMenu) {
    addBook("Dune", "Frank Herbert");
    addBook("Children of Dune", "Frank Herbert");
    addBook("Emma", "Jane Austen");
    addBook("Persuasion", "Jane Austen");
    addBook("Anonymous Tales", std::nullopt);
    auto library = open();
    BookListScreen& list = *library->booksTab();
    ASSERT_TRUE(spinUntil([&] { return loaded(list) && list.model()->rowCount() == 5; }));
    // The default order goes by the author's last name, then by title: Austen comes before Herbert
    // although "Frank" sorts before "Jane". The book without an author goes last even though its
    // title would come first.
    EXPECT_EQ(rowTitles(list), (QStringList{"Emma", "Persuasion", "Children of Dune", "Dune", "Anonymous Tales"}));

    library->openSearch();
    typeText(library->searchField(), "dun");
    // Read before the wait below gives the debounce time to run out, so a field that published on
    // each keystroke would fail here.
    EXPECT_EQ(library->searchNotifier()->value(), "") << "published only after the pause";
    // The lower-case "dun" has to match both Dune titles regardless of case, leaving 2 of the 5
    // books.
    ASSERT_TRUE(spinUntil([&] { return list.model()->rowCount() == 2; }));
    EXPECT_EQ(library->searchNotifier()->value(), "dun");
    EXPECT_EQ(rowTitles(list), (QStringList{"Children of Dune", "Dune"}));

    library->closeSearch();
    EXPECT_EQ(library->searchNotifier()->value(), "") << "closing the search publishes at once";
    // There is no wait between closing the search and this count, so the full list must be back by
    // the time closeSearch returns.
    EXPECT_EQ(list.model()->rowCount(), 5);

    BookSortControl* sort = list.sortControl();
    EXPECT_EQ(sort->toolTip(), "Sort by: Author - ascending");
    EXPECT_EQ(sort->accessibleName(), "Sort by: Author, ascending");
    EXPECT_FALSE(menuEntry(sort, "Reorder manually")) << "manual reordering needs a shelf";
    EXPECT_TRUE(menuEntry(sort, "Author (A-Z)")->isChecked());
    QAction* titleDesc = menuEntry(sort, "Title (Z-A)");
    ASSERT_TRUE(titleDesc);
    EXPECT_FALSE(titleDesc->isChecked());
    // The entry is triggered before menuEntry is called again, since the next call rebuilds the
    // menu and would leave this pointer dangling.
    titleDesc->trigger();
    // Read straight after the trigger, so sorting must take effect without another wait. The book
    // without an author is last here only because its title is the lowest in descending order.
    EXPECT_EQ(rowTitles(list), (QStringList{"Persuasion", "Emma", "Dune", "Children of Dune", "Anonymous Tales"}));
    EXPECT_EQ(_store->getString("library_sort_by"), "title");
    EXPECT_EQ(_store->getString("library_sort_dir"), "desc");
    EXPECT_EQ(sort->toolTip(), "Sort by: Title - descending");
    // Looked up afresh because the check mark is set when the entries are rebuilt.
    EXPECT_TRUE(menuEntry(sort, "Title (Z-A)")->isChecked());
}

TEST_F(BookListScreenTest, ScreenshotOfTwentyBooks) {
    const char* statuses[] = {"reading", "to_read", "read", "", "wanting", "abandoned"};
    const char* authors[] = {"Ursula K. Le Guin", "Octavia E. Butler", "Italo Calvino",  "Toni Morrison",
                             "Jorge Luis Borges", "Virginia Woolf",    "Haruki Murakami"};
    const char* titles[] = {"The Left Hand of Darkness",
                            "Kindred",
                            "Invisible Cities",
                            "Beloved",
                            "Ficciones",
                            "Mrs Dalloway",
                            "Kafka on the Shore",
                            "The Dispossessed",
                            "Parable of the Sower",
                            "If on a Winter's Night a Traveler",
                            "Song of Solomon",
                            "The Aleph",
                            "To the Lighthouse",
                            "Norwegian Wood",
                            "A Wizard of Earthsea",
                            "Dawn",
                            "The Baron in the Trees",
                            "Jazz",
                            "Labyrinths",
                            "Orlando"};
    // Titles are listed in rounds of seven that follow the author order, so i % 7 pairs each book
    // with its writer: index 8, "Parable of the Sower", gets author 1, Octavia E. Butler. Statuses
    // cycle by six, so an author's books differ in status. All are added as owned, which keeps
    // even the "wanting" ones in the list and the count at 20.
    for (int i = 0; i < 20; ++i) addBook(titles[i], QString(authors[i % 7]), statuses[i % 6], true);
    auto library = open();
    ASSERT_TRUE(
        spinUntil([&] { return loaded(*library->booksTab()) && library->booksTab()->model()->rowCount() == 20; }));
    EXPECT_EQ(library->booksTab()->body(), BookListScreen::Body::list);
    const QImage image = test_support::saveScreenshot(*library, "book_list_20_books");
    EXPECT_EQ(image.size(), QSize(900, 700));
    EXPECT_FALSE(test_support::isBlank(image));
}

TEST_F(BookListScreenTest, ZeroStateLeadsToTheFirstBook) {
    // The navigator double replies by location, so both answers must be in place before the button
    // is clicked: the scan yields an ISBN and the add screen reports success. No book is seeded,
    // which is what brings up the zero state.
    _navigator.answers.insert("/scan", QString("9780306406157"));
    _navigator.answers.insert("/books/add", true);
    auto library = open();
    BookListScreen& list = *library->booksTab();
    ASSERT_TRUE(spinUntil([&] { return loaded(list); }));
    EXPECT_EQ(list.body(), BookListScreen::Body::zeroState);
    auto* scan = list.findChild<QPushButton*>("scanFirstBook");
    ASSERT_TRUE(scan);
    // Taken after the first load, so the wait below proves that returning from the add screen
    // causes one further load.
    const int loadsBefore = _source.loads;
    scan->click();
    ASSERT_TRUE(spinUntil([&] { return _source.loads == loadsBefore + 1 && loaded(list); }));
    ASSERT_EQ(_navigator.pushes.size(), 2);
    EXPECT_EQ(_navigator.pushes[0].location, "/scan");
    EXPECT_EQ(_navigator.pushes[1].location, "/books/add");
    // The scanned code has to travel from the first push's answer into the second push's
    // arguments.
    EXPECT_EQ(_navigator.pushes[1].extra.toMap().value("isbn"), "9780306406157");
}

TEST_F(BookListScreenTest, EmptyStates) {
    struct Case {
        QString path;
        QMap<QString, QString> query;
        QString title;
        // An empty string means that the state offers no action.
        QString action;
        const char* why;
    };
    // Neither book is owned, so the default scope hides both, yet the library is not empty. That
    // is what separates the empty state from the zero state.
    addBook("Wished", std::nullopt, "wanting", false, {"Fiction"});
    addBook("Also wished", std::nullopt, "", false, {"Fiction"}, true);
    // The two shelf cases differ in the cause: no book has the tag Poetry, so only a reset helps,
    // while Fiction has two books that the ownership scope hides, so the offer is to show them.
    const Case cases[] = {
        {"/books", {}, "No books found", "", "only wished books, no filter: no action"},
        {"/books", {{"status", "read"}}, "No books found", "Reset filters", "a status filter can be reset"},
        {"/shelves", {{"tag", "Poetry"}}, "No books found", "Reset filters", "an empty shelf: never the zero state"},
        {"/shelves", {{"tag", "Fiction"}}, "Some books of this shelf are hidden", "Show all books", "hidden count"},
    };
    for (const Case& c : cases) {
        auto library = open(c.path, c.query);
        // Each path has its own tab with its own list, and the checks must look at the one the
        // route opened.
        BookListScreen& list = c.path == "/shelves" ? *library->shelfTab() : *library->booksTab();
        ASSERT_TRUE(spinUntil([&] { return loaded(list); })) << c.why;
        ASSERT_EQ(list.body(), BookListScreen::Body::emptyState) << c.why;
        EXPECT_EQ(list.emptyState()->title(), c.title) << c.why;
        EXPECT_EQ(list.emptyState()->actionLabel(), c.action) << c.why;
    }
}

TEST_F(BookListScreenTest, EmptyStateActions) {
    addBook("Wished", std::nullopt, "wanting", false, {"Fiction"});
    addBook("Also wished", std::nullopt, "", false, {"Fiction"}, true);
    auto shelf = open("/shelves", {{"tag", "Fiction"}});
    BookListScreen& shelfList = *shelf->shelfTab();
    ASSERT_TRUE(spinUntil([&] { return loaded(shelfList) && shelfList.hiddenCount() == 2; }));
    EXPECT_EQ(shelfList.emptyState()->message(), "2 books are hidden because you do not own them.");
    shelfList.emptyState()->triggerAction();
    // Showing all books takes effect without a wait. With no authors to compare, the two rows fall
    // back to title order.
    EXPECT_EQ(rowTitles(shelfList), (QStringList{"Also wished", "Wished"}));
    EXPECT_EQ(_ownership->ownershipScope(), "all");
    // The wider scope is also written to the settings store, not just held by the notifier.
    EXPECT_EQ(_store->getString("library_ownership_scope"), "all");

    // The first half left the shared scope at "all"; clearing it lets the books tab start with no
    // chosen scope.
    _ownership->setScope(std::nullopt);
    auto books = open("/books", {{"status", "read"}});
    BookListScreen& list = *books->booksTab();
    ASSERT_TRUE(spinUntil([&] { return loaded(list) && list.body() == BookListScreen::Body::emptyState; }));
    list.emptyState()->triggerAction();
    EXPECT_EQ(list.filterState().statusFilter, std::nullopt) << "the books tab widens the list";

    auto emptyShelf = open("/shelves", {{"tag", "Poetry"}});
    ASSERT_TRUE(spinUntil([&] { return loaded(*emptyShelf->shelfTab()); }));
    emptyShelf->shelfTab()->emptyState()->triggerAction();
    EXPECT_EQ(_navigator.gone, QStringList{"/shelves"}) << "the shelf tab leaves for the shelves";
}

TEST_F(BookListScreenTest, RouteParameters) {
    addBook("Owned wish", std::nullopt, "wanting", true);
    addBook("Plain wish", std::nullopt, "wanting", false);
    addBook("Owned read", std::nullopt, "read", true);
    struct Case {
        std::optional<QString> storedScope;
        QMap<QString, QString> query;
        QStringList rows;
        // Expected number of wishlist requests while the screen opens: one when the route asks for
        // the status "wanting", otherwise none.
        int wishlistRequests;
    };
    // With no stored scope, "wanting" also lists books that are not owned, but a stored "library"
    // narrows it to the owned one. An "owned" parameter overrides the stored scope, so "not_owned"
    // leaves only "Plain wish". An unknown value such as "bogus" is ignored and the default, owned
    // books only, applies.
    const Case cases[] = {
        {std::nullopt, {{"status", "wanting"}}, {"Owned wish", "Plain wish"}, 1},
        {"library", {{"status", "wanting"}}, {"Owned wish"}, 1},
        {"library", {{"status", "wanting"}, {"owned", "not_owned"}}, {"Plain wish"}, 1},
        {std::nullopt, {{"owned", "all"}}, {"Owned read", "Owned wish", "Plain wish"}, 0},
        {std::nullopt, {{"owned", "bogus"}}, {"Owned read", "Owned wish"}, 0},
    };
    // Sorting by title makes the expected rows plain alphabetical order.
    _sort->setSortBy(SortBy::title);
    for (const Case& c : cases) {
        // The scope and the request list are shared by all rounds, so both are reset before the
        // screen opens and reads them.
        _ownership->setScope(c.storedScope);
        _wishlistRequests.clear();
        auto library = open("/books", c.query);
        BookListScreen& list = *library->booksTab();
        ASSERT_TRUE(spinUntil([&] { return loaded(list) && list.model()->rowCount() == c.rows.size(); }))
            << c.rows.join(",").toStdString() << " got " << rowTitles(list).join(",").toStdString();
        // The row count can be right before everything has settled. The extra time lets a late
        // change or an unwanted wishlist request show up, without which an expected count of 0
        // would prove little.
        test_support::spinFor(std::chrono::milliseconds(20));
        EXPECT_EQ(rowTitles(list), c.rows);
        EXPECT_EQ(_wishlistRequests.size(), c.wishlistRequests) << c.rows.join(",").toStdString();
    }

    // A later route change applies the parameters again; an absent tag clears the shelf.
    auto library = open("/books", {{"owned", "all"}});
    BookListScreen& list = *library->booksTab();
    ASSERT_TRUE(spinUntil([&] { return loaded(list) && list.model()->rowCount() == 3; }));
    list.setRouteQuery({{"status", "read"}});
    EXPECT_EQ(rowTitles(list), QStringList{"Owned read"});
    // The single row is owned and would appear under the default scope too, so the rows alone
    // cannot show that "all" was kept.
    EXPECT_EQ(list.filterState().ownershipScope, "all") << "the scope changes only when given";
}

TEST_F(BookListScreenTest, OpeningABookReloadsOnlyWhenItChanged) {
    const QString id = addBook("Dune", "Frank Herbert");
    auto library = open();
    BookListScreen& list = *library->booksTab();
    ASSERT_TRUE(spinUntil([&] { return loaded(list) && list.model()->rowCount() == 1; }));
    QListView* view = list.listView();
    // The offset must land outside the status pill, where a click opens the status sheet instead
    // of the book.
    const QPoint titleArea = view->visualRect(list.model()->index(0)).topLeft() + QPoint(120, 20);
    for (const bool changed : {false, true}) {
        // The answer stands for what the book page returns when it closes: whether the book was
        // changed. The second round replaces the first one's answer under the same key.
        _navigator.answers.insert("/books/" + id, changed);
        const int loadsBefore = _source.loads;
        click(view->viewport(), titleArea);
        ASSERT_TRUE(spinUntil([&] { return !_navigator.pushes.isEmpty(); }));
        // Removing the push empties the list again, so the wait in the next round cannot succeed
        // on an old entry.
        const book_list_test::RecordingNavigator::Push push = _navigator.pushes.takeLast();
        EXPECT_EQ(push.location, "/books/" + id);
        // This has to stop the test on a mismatch, because the cast below reads the variant's raw
        // data as a Book.
        ASSERT_EQ(push.extra.metaType(), QMetaType::fromType<Book>()) << "the book rides along";
        EXPECT_EQ(static_cast<const Book*>(push.extra.constData())->title(), "Dune");
        // A load that must not happen gives nothing to wait for, so a fixed pause is used for both
        // rounds.
        test_support::spinFor(std::chrono::milliseconds(50));
        EXPECT_EQ(_source.loads, loadsBefore + (changed ? 1 : 0));
        EXPECT_FALSE(list.isLoading()) << "the reload is silent";
    }
}

TEST_F(BookListScreenTest, StatusChangeFromARow) {
    const QString id = addBook("Dune", "Frank Herbert", "to_read", false);
    // The book is not owned, so it would be missing from the list under the default scope.
    _ownership->setScope("all");
    auto library = open();
    BookListScreen& list = *library->booksTab();
    ASSERT_TRUE(spinUntil([&] { return loaded(list) && list.model()->rowCount() == 1; }));
    QListView* view = list.listView();
    auto* delegate = static_cast<BookRowDelegate*>(view->itemDelegate());
    // The delegate works out the pill's position from a style option, so the test builds one with
    // the row's real rectangle and clicks the centre of the result.
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = view->visualRect(list.model()->index(0));
    const QPoint pill = delegate->statusPillRect(option, list.model()->index(0)).center();

    // Dismissed: nothing is stored.
    click(view->viewport(), pill);
    ASSERT_TRUE(spinUntil([&] { return openSheet() != nullptr; }));
    // The mark must sit on the option for the status the book has now.
    EXPECT_TRUE(openSheet()->findChild<QPushButton*>("statusOption_to_read")->findChild<QWidget*>("currentMark"));
    openSheet()->reject();
    test_support::spinFor(std::chrono::milliseconds(30));
    EXPECT_TRUE(_source.updates.isEmpty());
    EXPECT_TRUE(_navigator.pushes.isEmpty()) << "the pill does not open the book";

    // Chosen, with the ownership question answered yes.
    BookListScreen::Dependencies d = deps();
    int asked = 0;
    // Replaces the ownership question with one that counts its calls and says yes only for "read".
    // It holds a reference to the counter, which is declared before the screen so that it outlives
    // it.
    d.resolveOwnershipForStatusChange = [&asked](QWidget*, Book, QString status) -> QCoro::Task<bool> {
        ++asked;
        co_return status == QStringLiteral("read");
    };
    auto withQuestion = std::make_unique<LibraryScreen>(LibraryScreen::Route{}, d);
    withQuestion->resize(900, 700);
    withQuestion->show();
    // From here the first screen's list, view and delegate are gone, so the delegate and the row
    // rectangle are taken again from the second screen before the next click.
    library.reset();
    BookListScreen& list2 = *withQuestion->booksTab();
    ASSERT_TRUE(spinUntil([&] { return loaded(list2) && list2.model()->rowCount() == 1; }));
    delegate = static_cast<BookRowDelegate*>(list2.listView()->itemDelegate());
    option.rect = list2.listView()->visualRect(list2.model()->index(0));
    click(list2.listView()->viewport(), delegate->statusPillRect(option, list2.model()->index(0)).center());
    ASSERT_TRUE(spinUntil([&] { return openSheet() != nullptr; }));
    openSheet()->findChild<QPushButton*>("statusOption_read")->click();
    ASSERT_TRUE(spinUntil([&] { return list2.model()->index(0).data(BookListModel::StatusRole) == "read"; }));
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(_source.updates.size(), 1);
    // The status and the ownership must go out together in one update, not as two writes.
    EXPECT_EQ(_source.updates[0].second, (QJsonObject{{"reading_status", "read"}, {"owned", true}}));
    // Read back from the core, so the check covers what was stored and not only what the model
    // shows.
    const Book stored = test_support::waitFor(test_support::core().getBook(id));
    EXPECT_EQ(stored.readingStatus(), "read");
    EXPECT_TRUE(stored.owned());

    // Refused by the store: a message, and the list stays as it was.
    _source.failUpdate = true;
    const int loadsBefore = _source.loads;
    click(list2.listView()->viewport(), delegate->statusPillRect(option, list2.model()->index(0)).center());
    ASSERT_TRUE(spinUntil([&] { return openSheet() != nullptr; }));
    openSheet()->findChild<QPushButton*>("statusOption_reading")->click();
    ASSERT_TRUE(spinUntil([&] { return !_messages.isEmpty(); }));
    EXPECT_EQ(_messages, QStringList{"Could not save the changes"});
    EXPECT_EQ(_source.loads, loadsBefore);
}

TEST_F(BookListScreenTest, ScrollingFoldsTheCarousel) {
    // A scroll bar clamps its value to its range, so there must be enough rows for an offset of
    // 100 to be reachable.
    for (int i = 0; i < 30; ++i) addBook(QString("Book %1").arg(i), QString("Author %1").arg(i));
    auto library = open();
    BookListScreen& list = *library->booksTab();
    ASSERT_TRUE(spinUntil([&] { return loaded(list) && list.model()->rowCount() == 30; }));
    QScrollBar* bar = list.listView()->verticalScrollBar();
    struct Step {
        int offset;
        bool collapsed;
    };
    // The order matters, because offsets between the two thresholds keep the previous state: 61
    // folds, 40 stays folded, 12 unfolds, and 30 stays unfolded. A single threshold could pass
    // these four steps, but only if it lay between 30 and 40.
    for (const Step s : {Step{61, true}, Step{40, true}, Step{12, false}, Step{30, false}}) {
        bar->setValue(s.offset);
        EXPECT_EQ(_theme->carouselCollapsedOwnLib(), s.collapsed) << s.offset;
    }
    // The steps above end unfolded, and 61 was already enough to fold, so an offset of 100 would
    // fold the carousel if it were not hidden.
    _theme->setCarouselHiddenOwnLib(true);
    bar->setValue(100);
    EXPECT_FALSE(_theme->carouselCollapsedOwnLib()) << "nothing folds while the carousel is hidden";
}

}  // namespace
