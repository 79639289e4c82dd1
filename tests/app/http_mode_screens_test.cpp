// The catalogue's screens in HTTP mode: the whole application against the standalone core
// server on loopback, each screen opened through its real route.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "backends/backends.h"
#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "catalog_backends.h"
#include "config/startup_subsystems.h"
#include "config/startup_sequence.h"
#include "corewire/records/core_tag.h"
#include "models/book.h"
#include "models/collection.h"
#include "models/collection_book.h"
#include "models/copy.h"
#include "navigation/router.h"
#include "platform/preferences_store.h"
#include "state/theme_provider.h"
#include "root/app_root.h"
#include "screens/add_book/add_book_screen.h"
#include "screens/author/author_screen.h"
#include "screens/book_details/book_details_screen.h"
#include "screens/collections/collection_book_row.h"
#include "screens/collections/collection_detail_screen.h"
#include "screens/collections/collection_dialogs.h"
#include "widgets/shell/tomekin_app_bar.h"
#include "screens/copies/book_copies_screen.h"
#include "screens/edit_book/edit_book_screen.h"
#include "widgets/book_views/book_list_model.h"
#include "screens/library/book_list_screen.h"
#include "screens/library/library_screen.h"
#include "screens/notes/book_notes_screen.h"
#include "screens/notes/note_entry_row.h"
#include "screens/shelves/shelf_card.h"
#include "shelf_card_probe.h"
#include "screens/shelves/shelves_screen.h"
#include "models/tag.h"
#include "services/ffi_service.h"
#include "services/auth_service.h"
#include "services/wizard_service.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/screenshot.h"
#include "utils/guarded_zone.h"
#include "widgets/shell/shell_navigator.h"

namespace {

using test_support::CatalogBackend;
using test_support::CatalogMode;
using test_support::spinUntil;

// Runs the application against a server of its own for each test. Tests put books in through
// catalogue() or through a screen and check the other side, so a pass means that the data crossed
// the connection. open() pushes a route over the library and tracks that push in _pushed and
// _closed, which TearDown() needs to end it before the application and then the server are
// destroyed.
class HttpModeScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first: the token and the address used below are the server's.
        _server = std::make_unique<CatalogBackend>(CatalogMode::Http);
        WizardService::markOnboardingTourSeen();
        // The session the server handed out: HTTP mode then starts in the library.
        test_support::waitFor(AuthService().saveToken(CatalogBackend::serverToken()));
        // Put together by hand instead of by the startup sequence, so that the environment can
        // name this test's server. The order matters: the backends read the environment, and the
        // backup scheduler takes the backends.
        StartupResult startup;
        startup.settings = std::make_unique<ThemeProvider>(PreferencesStore::instance());
        startup.settings->loadSettings();
        startup.environment = {{QStringLiteral("API_BASE_URL"), _server->baseUrl()}};
        startup.backends = Backends::create({.environment = startup.environment});
        startup.backupScheduler = StartupSubsystems::standard().makeBackupScheduler(PreferencesStore::instance(), startup.backends);
        // startup is moved from here on; nothing may read its settings or backends through it
        // afterwards.
        _root = std::make_unique<AppRoot>(std::move(startup));
        _root->window()->resize(1000, 800);
    }

    void TearDown() override {
        // The pages a test opened are closed, so that the pushes awaiting them end.
        while (_root && _root->router().canPop()) _root->router().pop();
        // The pushing coroutine resumes some time after the pop and then writes to _closed through
        // a pointer into this fixture, so it must be done before the fixture goes. Without a push
        // the condition holds at once.
        spinUntil([&] { return !_root || !_pushed || _closed; });
        if (_root) test_support::waitFor(_root->quit());
        // The application goes before the server, so what it still sends while quitting has a
        // server to answer it.
        _root.reset();
        _server.reset();
    }

    CatalogueBackend& catalogue() { return _server->catalogue(); }

    // Creates the book straight on the server and returns the id it was given. Without an author
    // the field stays unset, which is not the same as sending an empty name.
    QString addBook(const char* title, bool owned, const char* author = nullptr) {
        BookChanges book;
        book.title = QString::fromUtf8(title);
        book.owned = owned;
        if (author) book.author = std::optional<QString>(QString::fromUtf8(author));
        return *test_support::waitFor(catalogue().createBook(book)).id();
    }

    // Opens `path` over the library; the push ends when the screen closes.
    template <typename Screen>
    Screen* open(const QString& path) {
        // The library is opened first so that the pushed page has something beneath it to return
        // to. If it is not reached, the result is null and the caller's assertion stops the test.
        _root->start(QStringLiteral("/books"));
        if (!spinUntil([&] { return _root->router().location() == QStringLiteral("/books"); })) return nullptr;
        // No captures: the frame outlives this function, and with it the lambda.
        auto push = [](ShellNavigator* navigator, QString location, bool* closed) -> QCoro::Task<> {
            const QVariant noExtra;
            co_await navigator->push(location, noExtra);
            *closed = true;
        };
        // Set before the push starts, so that TearDown() waits for its end even when the expected
        // screen never appears. Neither flag is reset, so open() serves for one page per test.
        _pushed = true;
        zone::spawn(push(&_root->shellNavigator(), path, &_closed));
        Screen* screen = nullptr;
        // Until the route has changed, the current screen is of another type and the cast gives
        // null. After a timeout null is also what the caller receives.
        spinUntil([&] { return (screen = qobject_cast<Screen*>(_root->router().currentScreen())) != nullptr; });
        return screen;
    }

    // Several widgets can carry the same name, among them hidden ones on pages beneath, so only a
    // visible one counts. Null means not shown yet, which lets tests poll this until a button
    // appears.
    QPushButton* shownButton(const QString& name) {
        for (QPushButton* b : _root->window()->findChildren<QPushButton*>(name)) {
            if (b->isVisible()) return b;
        }
        return nullptr;
    }

    // Gives null while the screen on top is of another type, so it can be polled during a change
    // of page.
    template <typename Screen>
    Screen* current() {
        return qobject_cast<Screen*>(_root->router().currentScreen());
    }

    // Finds a button by its actionKey property, so the result depends neither on its label nor on
    // the language.
    QPushButton* actionButton(const char* key) {
        for (QPushButton* b : _root->window()->findChildren<QPushButton*>()) {
            if (b->isVisible() && b->property("actionKey").toString() == QLatin1String(key)) return b;
        }
        return nullptr;
    }

    // A dialog of the application opened over the window.
    static QDialog* shownDialog(const QString& name) {
        // Dialogs are windows of their own, so the search goes through all top-level widgets
        // instead of the pages in the main window.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(w);
            if (dialog && dialog->isVisible() && dialog->objectName() == name) return dialog;
        }
        return nullptr;
    }

    // The text may exist hidden in a page; it counts only when the user would see it.
    bool notFoundShown() {
        for (QLabel* l : _root->window()->findChildren<QLabel*>(QStringLiteral("bookNotFoundText"))) {
            if (l->isVisible()) return true;
        }
        return false;
    }

    // Declared before _root and so destroyed after it, the same order that TearDown() keeps.
    std::unique_ptr<CatalogBackend> _server;
    std::unique_ptr<AppRoot> _root;
    bool _pushed = false;
    // Written by the coroutine in open() when its push ends, that is when the page has been
    // closed.
    bool _closed = false;
};

TEST_F(HttpModeScreensTest, TheBookListShowsTheServersBooks) {
    addBook("Dune", true);
    addBook("Emma", true);
    _root->start(QStringLiteral("/books"));
    LibraryScreen* library = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        library = qobject_cast<LibraryScreen*>(_root->router().currentScreen());
        // A list that has not begun to load is also not loading and has no rows, so both
        // conditions are needed. A count of -1 in the failure message means that the library
        // itself never opened.
        return library && !library->booksTab()->isLoading() && library->booksTab()->model()->rowCount() > 0;
    })) << (library ? library->booksTab()->model()->rowCount() : -1);
    QStringList titles;
    const BookListScreen& list = *library->booksTab();
    for (int r = 0; r < list.model()->rowCount(); ++r) titles << list.model()->index(r).data().toString();
    // Sorted here, so the test does not depend on the order in which the list shows its books.
    titles.sort();
    EXPECT_EQ(titles, QStringList({QStringLiteral("Dune"), QStringLiteral("Emma")}));
}

TEST_F(HttpModeScreensTest, TheBookPageShowsAStatusChangeAndItsCollections) {
    // Not owned on purpose: only then does the page ask about ownership after the change of
    // status, which this test answers below.
    const QString id = addBook("Wished", false);
    const Collection club = test_support::waitFor(_server->collections().createCollection(QStringLiteral("Club"), std::nullopt));
    test_support::waitFor(_server->collections().addBookToCollection(club.id(), id));

    BookDetailsScreen* screen = open<BookDetailsScreen>(QStringLiteral("/books/") + id);
    ASSERT_NE(screen, nullptr);
    // isLoading() being false does not show that a load has taken place; the counter does.
    ASSERT_TRUE(spinUntil([&] { return screen->book() && !screen->isLoading() && screen->loadsApplied() > 0; }));
    EXPECT_FALSE(notFoundShown());
    ASSERT_EQ(screen->bookCollections().size(), 1);
    EXPECT_EQ(screen->bookCollections().first().name(), QStringLiteral("Club"));

    // Started without waiting for it, because it goes on only after the choices clicked below.
    // Waiting here would block the test before it could make them.
    zone::spawn(screen->startReading());
    QPushButton* today = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (today = shownButton(QStringLiteral("statusOption_today"))) != nullptr; }));
    today->click();
    QPushButton* own = nullptr;
    // This question follows the choice of date, so the button is polled for again instead of being
    // looked up once.
    ASSERT_TRUE(spinUntil([&] { return (own = shownButton(QStringLiteral("ownershipAfterStatusYes"))) != nullptr; }));
    own->click();
    // Saved, reloaded and shown: the page never falls back to "not found".
    ASSERT_TRUE(spinUntil([&] {
        // The status, the ownership and the end of the reload are checked together, since a reload
        // can leave the page for a moment with only some of them.
        return screen->book() && screen->book()->readingStatus() == QStringLiteral("reading") && screen->book()->owned() &&
               !screen->isLoading();
    }));
    EXPECT_FALSE(notFoundShown());
    // Asked of the server itself: the page could show the new status without its having been
    // stored.
    const Book stored = test_support::waitFor(catalogue().getBook(id));
    EXPECT_EQ(stored.readingStatus(), QStringLiteral("reading"));
    EXPECT_TRUE(stored.owned());
    screen->navigateBack();
    EXPECT_TRUE(spinUntil([&] { return _closed; }));
}

TEST_F(HttpModeScreensTest, StartingToReadOnTheBookPageShowsInTheListOnReturn) {
    addBook("Dune", true);
    _root->start(QStringLiteral("/books"));
    LibraryScreen* library = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        library = qobject_cast<LibraryScreen*>(_root->router().currentScreen());
        return library && !library->booksTab()->isLoading() && library->booksTab()->model()->rowCount() == 1;
    }));
    BookListScreen& list = *library->booksTab();
    // Reads row 0 of the model afresh on each call, so it can be polled for a change.
    const auto listedStatus = [&] { return list.model()->index(0).data(BookListModel::StatusRole).toString(); };
    // If the book were already marked as being read, the last check of this test would prove
    // nothing.
    ASSERT_NE(listedStatus(), QStringLiteral("reading"));
    QAbstractItemView* rows = list.currentView();
    ASSERT_NE(rows, nullptr);
    // Opens the book as a keyboard user does: the view takes the focus, a row is made current and
    // Return activates it. The key would do nothing without a current row.
    rows->setFocus();
    rows->setCurrentIndex(list.model()->index(0));
    QTest::keyClick(rows, Qt::Key_Return);
    // The list pushes this page itself, not open(), so _pushed and _closed stay false and cannot
    // be used to see it close.
    BookDetailsScreen* page = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        page = current<BookDetailsScreen>();
        return page && page->book() && !page->isLoading() && page->loadsApplied() > 0;
    }));

    QPushButton* start = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (start = actionButton("start_reading")) != nullptr; }));
    start->click();
    QPushButton* today = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (today = shownButton(QStringLiteral("statusOption_today"))) != nullptr; }));
    today->click();
    // The book is owned already, so the date is the only choice; no question about ownership
    // follows as in the test above.
    ASSERT_TRUE(spinUntil([&] { return page->book() && page->book()->readingStatus() == QStringLiteral("reading") && !page->isLoading(); }));

    page->navigateBack();
    // The pointers are compared because the same library must come back. A new one would load the
    // right status anyway and hide a list that fails to refresh.
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<LibraryScreen*>(_root->router().currentScreen()) == library; }));
    // The row may be refreshed only after the page has closed, so the status is polled.
    EXPECT_TRUE(spinUntil([&] { return listedStatus() == QStringLiteral("reading"); })) << listedStatus().toStdString();
}

TEST_F(HttpModeScreensTest, ANoteIsAddedOnTheNotesPage) {
    const QString id = addBook("Noted", true);
    BookNotesScreen* screen = open<BookNotesScreen>(QStringLiteral("/books/") + id + QStringLiteral("/notes"));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen->showsLoading(); }));
    screen->entryRow()->noteField()->setText(QStringLiteral("A thought"));
    // Waits for the whole of the adding, so the server can be asked straight afterwards.
    EXPECT_TRUE(test_support::waitFor(screen->addNote()));
    const std::vector<corewire::CoreBookNote> notes = test_support::waitFor(catalogue().getBookNotes(id));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes.front().content, "A thought");
    // The page must show the note as well as store it; its list may follow a little later.
    EXPECT_TRUE(spinUntil([&] { return screen->shownNoteIds().size() == 1; }));
}

TEST_F(HttpModeScreensTest, ABookAddedOnTheAddPageIsStoredByTheServer) {
    AddBookScreen* screen = open<AddBookScreen>(QStringLiteral("/books/add"));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return screen->firstLoadsDone(); }));
    auto* title = screen->findChild<QLineEdit*>(QStringLiteral("titleField"));
    ASSERT_NE(title, nullptr);
    title->setText(QStringLiteral("Ivanhoe"));
    // The title's suggestions are searched first; saving waits for them.
    ASSERT_TRUE(spinUntil([&] { return screen->saveEnabled(); }));
    auto* save = screen->findChild<QPushButton*>(QStringLiteral("saveBookButton"));
    ASSERT_NE(save, nullptr);
    save->click();
    // A successful save closes the page, and with it ends the push that open() is tracking.
    ASSERT_TRUE(spinUntil([&] { return _closed; }));
    const QList<Book> books = test_support::waitFor(catalogue().getBooks());
    // The server starts without books, so the one it now holds is the one from the form.
    ASSERT_EQ(books.size(), 1);
    EXPECT_EQ(books.first().title(), QStringLiteral("Ivanhoe"));
}

TEST_F(HttpModeScreensTest, TheCollectionPageLoadsAndStoresASeriesOrder) {
    test_support::english();
    const QString dune = addBook("Dune", true);
    const QString messiah = addBook("Dune Messiah", false);
    CollectionsBackend& server = _server->collections();
    const Collection saga = test_support::waitFor(server.createCollection(QStringLiteral("Saga"), std::nullopt));
    test_support::waitFor(server.addBookToCollection(saga.id(), dune));
    test_support::waitFor(server.addBookToCollection(saga.id(), messiah));

    // A typed address: the page finds the collection by its id.
    CollectionDetailScreen* screen = open<CollectionDetailScreen>(QStringLiteral("/collections/") + saga.id());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return screen->loadsApplied() > 0 && !screen->isLoading() && screen->rows().size() == 2; }));
    EXPECT_EQ(screen->title(), QStringLiteral("Saga"));
    // Dune is owned and Dune Messiah is not, so one of the two volumes counts as owned.
    EXPECT_EQ(screen->counts().owned, 1);
    test_support::saveScreenshot(*_root->window(), QStringLiteral("collection_page_http_mode"));

    // Series on, then the second volume first: the server holds the series and the numbers.
    screen->seriesSwitch()->click();
    // Each round asks the server again, since the click returns before the change has been stored.
    ASSERT_TRUE(spinUntil([&] {
        for (const Collection& c : test_support::waitFor(server.getCollections())) {
            if (c.id() == saga.id()) return c.isSeries();
        }
        return false;
    }));
    // The row of Dune Messiah, whichever order the page started with. With Dune in row 0 it is 1
    // and the book moves to the front; otherwise it is already in row 0.
    const int second = screen->rows().at(0)->book().bookId() == dune ? 1 : 0;
    screen->reorderVolumes(second, 0);
    // The new numbers are sent in the background; reading them earlier could return the old ones.
    ASSERT_TRUE(spinUntil([&] { return screen->writesIdle(); }));
    QStringList stored;
    for (const CollectionBook& b : test_support::waitFor(server.getCollectionBooks(saga.id()))) {
        // One text for each volume, such as "<id>=1". A volume without a number appears as -1, so
        // a number that was not stored shows in the failure message.
        stored << b.bookId() + QLatin1Char('=') + QString::number(b.volumeNumber().value_or(-1));
    }
    // The expected list follows the order on the page: the first book shown must hold number 1 and
    // the other number 2, in the order the server returns them.
    const QString first = screen->shownBooks().at(0).bookId();
    const QString other = first == dune ? messiah : dune;
    EXPECT_EQ(stored, QStringList({first + QStringLiteral("=1"), other + QStringLiteral("=2")}));

    // The collection's own actions sit in the app bar's quick actions; renaming goes to the server.
    TomekinAppBar* bar = nullptr;
    // The page can hold more than one app bar; the visible one is the one to use.
    for (TomekinAppBar* b : screen->findChildren<TomekinAppBar*>()) {
        if (b->isVisible()) bar = b;
    }
    ASSERT_NE(bar, nullptr);
    bar->openQuickActions();
    QWidget* rename = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (QWidget* w : _root->window()->findChildren<QWidget*>(QStringLiteral("collectionAction:rename"))) {
            if (w->isVisible()) rename = w;
        }
        return rename != nullptr;
    }));
    test_support::saveScreenshot(*_root->window(), QStringLiteral("collection_quick_actions"));
    // The entry is found as a plain QWidget, which has no click(), so a real mouse click is sent
    // to it.
    QTest::mouseClick(rename, Qt::LeftButton);
    RenameCollectionDialog* dialog = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<RenameCollectionDialog*>(w); d && d->isVisible()) dialog = d;
        }
        return dialog != nullptr;
    }));
    // The spaces are deliberate: "  Dune Saga " must arrive as "Dune Saga", both in the title of
    // the page and on the server.
    dialog->field()->setText(QStringLiteral("  Dune Saga "));
    dialog->renameButton()->click();
    ASSERT_TRUE(spinUntil([&] { return screen->title() == QStringLiteral("Dune Saga"); }));
    QString storedName;
    for (const Collection& c : test_support::waitFor(server.getCollections())) {
        if (c.id() == saga.id()) storedName = c.name();
    }
    EXPECT_EQ(storedName, QStringLiteral("Dune Saga"));
}

// The library's shelves tab: the browser over the server's shelves, and a shelf's books from it.
TEST_F(HttpModeScreensTest, TheShelvesTabBrowsesTheServersShelvesAndOpensAShelfsBooks) {
    test_support::english();
    const Tag travel = test_support::waitFor(catalogue().createTag(QStringLiteral("Travel Guides"), std::nullopt));
    BookChanges book;
    book.title = QStringLiteral("Lonely Roads");
    book.owned = true;
    // A book is put on a shelf by naming the tag among its subjects.
    book.subjects = std::optional<QStringList>(QStringList{travel.name()});
    test_support::waitFor(catalogue().createBook(book));
    // A book without the tag: it must neither raise the shelf's count nor appear among its books.
    addBook("Elsewhere", true);
    _root->start(QStringLiteral("/shelves"));
    LibraryScreen* library = nullptr;
    ShelvesScreen* browser = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        library = qobject_cast<LibraryScreen*>(_root->router().currentScreen());
        browser = library ? qobject_cast<ShelvesScreen*>(library->shelvesBrowser()) : nullptr;
        // A finished load is required along with the single card, so that the count is the result
        // of the server's answer.
        return browser && browser->loadsFinished() > 0 && test_support::cardCount(browser) == 1;
    }));
    test_support::saveScreenshot(*_root->window(), QStringLiteral("library_shelves_tab"));
    // The text a screen reader is given, with the singular "book" for a count of one.
    EXPECT_EQ(test_support::cardText(browser, 0, Qt::AccessibleTextRole), "Travel Guides, 1 book");
    ShelfCardListView* grid = browser->cardList();
    grid->setFocus();
    // Opens the card with the keyboard, which works only once the list has the focus.
    QTest::keyClick(grid, Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return library->shelfTab() && !library->shelfTab()->isLoading() &&
                                       library->shelfTab()->model()->rowCount() == 1; }));
    // The tag's name travels in the route, where its space is written as %20.
    EXPECT_EQ(_root->router().location(), QStringLiteral("/shelves?tag=Travel%20Guides"));
    EXPECT_EQ(library->shelfTab()->model()->index(0).data().toString(), QStringLiteral("Lonely Roads"));
}

TEST_F(HttpModeScreensTest, SavingTheEditFormClosesItAndTheBookPageShowsTheSavedBook) {
    const QString id = addBook("Dune", true);
    BookDetailsScreen* page = open<BookDetailsScreen>(QStringLiteral("/books/") + id);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(spinUntil([&] { return page->book() && !page->isLoading() && page->loadsApplied() > 0; }));
    QPushButton* edit = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (edit = actionButton("menu_edit")) != nullptr; }));
    edit->click();
    EditBookScreen* form = nullptr;
    // The form has to finish loading before the title is typed, so that the stored values do not
    // arrive on top of it.
    ASSERT_TRUE(spinUntil([&] { return (form = current<EditBookScreen>()) != nullptr && form->loadsDone(); }));
    auto* title = form->findChild<QLineEdit*>(QStringLiteral("titleField"));
    ASSERT_NE(title, nullptr);
    title->setText(QStringLiteral("Dune Messiah"));
    auto* save = form->findChild<QPushButton*>(QStringLiteral("saveChangesButton"));
    ASSERT_NE(save, nullptr);
    save->click();
    // The form closes and the page beneath it shows the stored book, never "not found".
    ASSERT_TRUE(spinUntil([&] {
        // The same page object has to return, now with the new title. It was loaded with "Dune",
        // so this shows that it loads again after the form closes.
        return current<BookDetailsScreen>() == page && page->book() && !page->isLoading() &&
               page->book()->title() == QStringLiteral("Dune Messiah");
    }));
    EXPECT_FALSE(notFoundShown());
    EXPECT_EQ(test_support::waitFor(catalogue().getBook(id)).title(), QStringLiteral("Dune Messiah"));
}

TEST_F(HttpModeScreensTest, ACopyAddedOnTheCopiesPageIsStoredAndShown) {
    const QString id = addBook("Copied", true);
    // The server may have given the new book a copy already, so the test counts from what is there
    // instead of from zero.
    const int before = int(test_support::waitFor(catalogue().getBookCopies(id)).size());
    BookCopiesScreen* screen = open<BookCopiesScreen>(QStringLiteral("/books/") + id + QStringLiteral("/copies"));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return screen->loadsDone() > 0 && !screen->isLoading(); }));
    EXPECT_EQ(screen->copies().size(), before);
    auto* add = screen->findChild<QPushButton*>(QStringLiteral("addCopyFab"));
    ASSERT_NE(add, nullptr);
    add->click();
    QDialog* sheet = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (sheet = shownDialog(QStringLiteral("copySheet"))) != nullptr; }));
    auto* save = sheet->findChild<QPushButton*>(QStringLiteral("copySheetSave"));
    ASSERT_NE(save, nullptr);
    // Saved without filling anything in: the values the sheet opens with are enough for a copy.
    save->click();
    // The page must show the new copy by itself; the next line asks the server for the same count.
    ASSERT_TRUE(spinUntil([&] { return screen->copies().size() == before + 1 && !screen->isLoading(); }));
    EXPECT_EQ(int(test_support::waitFor(catalogue().getBookCopies(id)).size()), before + 1);
}

TEST_F(HttpModeScreensTest, TheAuthorPageListsTheServersBooksByThatAuthor) {
    addBook("Dune", true, "Frank Herbert");
    // A book by someone else, so that a page listing all books would fail the count below.
    addBook("Emma", true, "Jane Austen");
    // The name is part of the path and its space is encoded; the page has to decode it to find the
    // books.
    AuthorScreen* screen = open<AuthorScreen>(QStringLiteral("/authors/Frank%20Herbert"));
    ASSERT_NE(screen, nullptr);
    // The optional stays without a value until the search is over, so an empty result is not
    // mistaken for one still on its way.
    ASSERT_TRUE(spinUntil([&] { return screen->localBooks().has_value(); }));
    ASSERT_EQ(screen->localBooks()->size(), 1);
    EXPECT_EQ(screen->localBooks()->first().title(), QStringLiteral("Dune"));
}

}  // namespace
