// The curated lists on screen, over the real core with its lookups going to a catalogue source on
// loopback: the book preview (rows, the toggle, the height limit), the import dialog (a shipped list
// into an empty library and into one holding some of its books, the filing, genre shelves, a stop
// midway and one before the first book), and the catalogue (counts, network marks, fast category
// choices, columns, closing after an import), with screenshots.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProgressBar>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include "backends/book_changes.h"
#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "backends/lending_backend.h"
#include "catalog_backends.h"
#include "fake_http_server.h"
#include "forwarding_backends.h"
#include "models/book.h"
#include "models/collection.h"
#include "models/collection_book.h"
#include "models/tag.h"
#include "platform/preferences_store.h"
#include "screens/collections/recommendation_teaser_source.h"
#include "screens/curated_lists/curated_book_preview.h"
#include "screens/curated_lists/curated_import_dialog.h"
#include "screens/curated_lists/import_curated_list_screen.h"
#include "services/suggestion_dismissal_stores.h"
#include "shared_lists/curated_lists_service.h"
#include "state/book_refresh_notifier.h"
#include "state/theme_provider.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/recording_navigator.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "utils/guarded_zone.h"
#include "widgets/import/import_progress_dialog.h"

namespace {

using test_support::spinUntil;

// Builds a list with the id "p" and `books` entries. ISBNs count from zero and titles from one, so
// index 0 is "978-0-0" with "Book 1" and index 5 is "978-0-5" with "Book 6". Without titles the
// books have neither title nor note, which leaves the ISBN as the one thing to display.
CuratedList previewList(int books, bool withTitles = true) {
    CuratedList::Fields f;
    f.id = QStringLiteral("p");
    f.title = {{QStringLiteral("en"), QStringLiteral("Preview")}};
    for (int i = 0; i < books; ++i) {
        CuratedBook::Fields b;
        b.isbn = QStringLiteral("978-0-%1").arg(i);
        if (withTitles) b.title = QStringLiteral("Book %1").arg(i + 1);
        f.books << CuratedBook(b);
    }
    return CuratedList(f);
}

// Returns the first visible top-level window of type T, or null. A closed dialog can stay among
// the top-level widgets until it is deleted, so the visibility check keeps a finished dialog of an
// earlier run from being taken for the current one.
template <typename T>
T* openDialog() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) return d;
    }
    return nullptr;
}

// ---- The preview

struct PreviewCase {
    int books;
    // No value means the expanded list may grow freely and gets no scroll box.
    std::optional<int> maxHeight;
    // Rows expected before the toggle is used: the number of books, but at most the three the test
    // passes as the collapsed size.
    int rowsCollapsed;
    // Expected exactly when there are more books than collapsed rows.
    bool toggle;
};

class CuratedBookPreviewTest : public ::testing::TestWithParam<PreviewCase> {};

// Takes one preview through its states: collapsed, expanded by a click, collapsed again. Row
// counts and button text are read straight after each click without running events, so the preview
// has to rebuild its rows within the click.
TEST_P(CuratedBookPreviewTest, RowsAndToggle) {
    const PreviewCase c = GetParam();
    // The set {0, 5} gives the positions of the held books, and 3 is the number of rows shown
    // while collapsed. Position 5 does not exist in the shorter cases, so a held position beyond
    // the end must be harmless.
    CuratedBookPreview preview(previewList(c.books).books(), {0, 5}, 3, c.maxHeight, test_support::english());
    preview.resize(360, 400);
    preview.show();
    // An empty preview must take no height at all, even though it was just resized to 400.
    EXPECT_EQ(preview.height() > 0, c.books > 0);
    EXPECT_EQ(preview.shownRows(), c.rowsCollapsed);
    EXPECT_EQ(preview.rows().size(), c.rowsCollapsed);
    ASSERT_EQ(preview.toggleButton() != nullptr, c.toggle);
    // The cases with 0 and 3 books end here, as they have nothing to expand.
    if (!c.toggle) return;
    EXPECT_EQ(preview.toggleButton()->text(), QStringLiteral("See all %1 books").arg(c.books));
    // The first row is held, the sixth only once shown.
    EXPECT_TRUE(preview.rows()[0]->accessibleName().endsWith(QStringLiteral(", Already in your library")));
    preview.toggleButton()->click();
    EXPECT_EQ(preview.rows().size(), c.books);
    EXPECT_EQ(preview.toggleButton()->text(), QStringLiteral("See less"));
    // Position 5 needs at least six rows, so the case with 4 books is left out.
    if (c.books > 5) EXPECT_TRUE(preview.rows()[5]->findChild<QLabel*>(QStringLiteral("curatedPreviewOwnedMark")));
    // The scroll box is looked for while expanded, and it exists only where a height limit was
    // given.
    EXPECT_EQ(preview.scrollBox() != nullptr, c.maxHeight.has_value());
    // Forty rows need more than 220 pixels, so the box must stand exactly at the limit rather than
    // at the height of its content.
    if (c.maxHeight && c.books == 40) EXPECT_EQ(preview.scrollBox()->height(), *c.maxHeight);
    preview.toggleButton()->click();
    EXPECT_EQ(preview.rows().size(), 3);
}

// The cases sit around the collapsed size of 3: three books fit and need no toggle, four are the
// first to need one. Forty books run once with a limit of 220 and once without, so both ways of
// expanding are covered.
INSTANTIATE_TEST_SUITE_P(Cases, CuratedBookPreviewTest,
                         ::testing::Values(PreviewCase{0, std::nullopt, 0, false}, PreviewCase{3, std::nullopt, 3, false},
                                           PreviewCase{4, std::nullopt, 3, true}, PreviewCase{40, 220, 3, true},
                                           PreviewCase{40, std::nullopt, 3, true}));

// Checks two fallbacks for a book without a title: the ISBN when there is no note either, and
// otherwise the part of the note before " - ", so "Nadja - André Breton (1928)" gives "Nadja".
TEST(CuratedBookPreviewTitles, IsbnWhenNothingElse) {
    const CuratedList untitled = previewList(1, false);
    EXPECT_EQ(CuratedBookPreview::displayTitle(untitled.books()[0]), QStringLiteral("978-0-0"));
    CuratedBook::Fields noted;
    noted.isbn = QStringLiteral("1");
    noted.note = QStringLiteral("Nadja - André Breton (1928)");
    EXPECT_EQ(CuratedBookPreview::displayTitle(CuratedBook(noted)), QStringLiteral("Nadja"));
}

// ---- Import and catalogue over the real core

// Offers what the test says, after the gate of its call opens (each call has its own).
class HeldLending final : public test_support::ForwardingLending {
public:
    using ForwardingLending::ForwardingLending;
    // Records the call and its gate before it first waits, so a test can count the calls and open
    // gates[i] in whatever order it likes. `offered` is read only after the gate opens, so the
    // answer reflects the set at that moment, not at the time of the call. The ISBNs are taken by
    // value because the coroutine still needs them after it was suspended.
    QCoro::Task<QList<WishlistProvider>> getIsbnProviders(QStringList isbns) override {
        calls << isbns;
        auto gate = std::make_shared<test_support::Gate>();
        gates << gate;
        // `hold` is read once per call. Clearing it later does not release calls that already
        // wait; their own gates must be opened.
        if (!hold) gate->open();
        co_await gate->pass();
        QList<WishlistProvider> out;
        for (const QString& isbn : isbns) {
            if (offered.contains(isbn)) out.append(WishlistProvider{isbn, QStringLiteral("Peer"), {}, {}, 1});
        }
        co_return out;
    }
    // One entry per call with the ISBNs asked for; the entry at an index belongs to the gate at
    // the same index.
    QList<QStringList> calls;
    QList<std::shared_ptr<test_support::Gate>> gates;
    // ISBNs a peer offers. They are compared as plain text, so they must be written without
    // hyphens, in the form the screen asks for.
    QSet<QString> offered;
    bool hold = false;
};

// Gives each test a fresh native backend, preferences in a temporary folder and an English
// interface. Backend, lending wrapper and screen refer to one another by plain pointers, so the
// order in SetUp and the order in TearDown both matter.
class CuratedScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        _backend = std::make_unique<test_support::CatalogBackend>(test_support::CatalogMode::Native);
        // Each request gets status 200 with an empty JSON object, so lookups finish quickly and
        // bring no book data. What the tests find in the library therefore comes from the lists or
        // from hold().
        _source = std::make_unique<FakeHttpServer>([](const FakeRequest&) { return FakeReply{200, "{}"}; });
        // Needs the port, so the server has to be running before the backend is pointed at it.
        _backend->onlySourceAt(QStringLiteral("openlibrary"), QStringLiteral("http://127.0.0.1:%1").arg(_source->port()));
        _store = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
        _theme = std::make_unique<ThemeProvider>(*_store);
        // Fixed here because the tests compare English texts and titles; otherwise the outcome
        // could depend on the machine's language.
        _theme->setLocale(language_constants::LocaleTag(QStringLiteral("en")));
        // Forwards to the lending part of the backend, so the backend must exist first.
        _lending = std::make_unique<HeldLending>(_backend->lending());
    }
    void TearDown() override {
        // The screen goes first because it was given pointers to the lending wrapper, the backend
        // and the navigator. Destroying those before it would leave it with dangling pointers.
        _screen.reset();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog*>(w)) w->deleteLater();
        }
        // deleteLater() takes effect only when events are processed. This short spin lets leftover
        // dialogs go while the backend they were given still exists.
        test_support::spinFor(std::chrono::milliseconds(20));
        // The theme is set on the application and outlives a test. Without this reset the dark
        // theme of the screenshot test would carry over into whichever test runs next.
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
        // The wrapper goes before the backend it forwards to.
        _lending.reset();
        _source.reset();
        _backend.reset();
    }

    // Hands out plain pointers to the fixture's current objects. Call it again after `_backend` is
    // replaced; runDialog() does so on each run, which is why a test may swap the library between
    // two runs.
    CuratedImportDialog::Services services() {
        CuratedImportDialog::Services s;
        s.catalogue = &_backend->catalogue();
        s.collections = &_backend->collections();
        s.settings = _theme.get();
        s.bookRefresh = &_refresh;
        s.translate = test_support::english();
        // Only notes the id, so a test can tell whether and how often an import asked for its list
        // to be hidden.
        s.hideAfterImport = [this](const QString& id) { _hidden << id; };
        return s;
    }
    // Searches the lists compiled into the application and returns a copy. An unknown id throws,
    // which fails the test at once instead of letting it go on with an empty list.
    static CuratedList shipped(const QString& id) {
        for (const CuratedList& l : CuratedListsService::instance().loadAllLists()) {
            if (l.id() == id) return l;
        }
        throw std::runtime_error("no list");
    }
    // Puts one book into the library through the normal creation call. The ISBN is passed exactly
    // as written, hyphens included, which the counting test relies on.
    Book hold(const QString& isbn, const QString& title) {
        BookChanges b;
        b.title = title;
        b.isbn = std::optional<QString>(isbn);
        return test_support::waitFor(_backend->catalogue().createBook(b));
    }
    // Finds an imported collection by its source mark, "curated:" followed by the list id, and not
    // by its name, which depends on the language. No value means that no import has left a
    // collection.
    std::optional<Collection> curatedCollection(const QString& id) {
        for (const Collection& c : test_support::waitFor(_backend->collections().getCollections())) {
            if (c.source() == QStringLiteral("curated:") + id) return c;
        }
        return std::nullopt;
    }

    // Runs the dialog: `choose` sets the choice, then the import runs; `duringImport` sees the
    // progress dialog each time events were processed.
    std::optional<int> runDialog(const CuratedList& list, const std::function<void(CuratedImportChoiceDialog&)>& choose,
                                 const std::function<void(ImportProgressDialog&)>& duringImport = {}, bool cancel = false) {
        // The host of the previous run is destroyed here, so each run starts with its own parent
        // window.
        _host = std::make_unique<QWidget>();
        _host->resize(400, 800);
        _host->show();
        // Two levels of optional keep three outcomes apart: the outer one is empty while the
        // dialog still runs, an empty inner one means the user cancelled, and a number is the
        // count of imported books. It is shared with the coroutine, so the target stays valid even
        // if this function returns early.
        auto out = std::make_shared<std::optional<std::optional<int>>>();
        // The lambda captures nothing and takes all it needs as parameters. Parameters are copied
        // into the coroutine's own frame, while captures would live in the lambda object and
        // vanish when this function returns.
        auto task = [](QWidget* host, CuratedList l, CuratedImportDialog::Services s,
                       std::shared_ptr<std::optional<std::optional<int>>> o) -> QCoro::Task<> {
            *o = co_await CuratedImportDialog::show(host, l, s);
        };
        // Starts the dialog without waiting for it. The code below plays the user, and the result
        // arrives through `out`.
        zone::spawn(task(_host.get(), list, services(), out));
        EXPECT_TRUE(spinUntil([] { return openDialog<CuratedImportChoiceDialog>() != nullptr; }));
        CuratedImportChoiceDialog* d = openDialog<CuratedImportChoiceDialog>();
        // The ASSERT macros cannot be used in a function that returns a value, so this check keeps
        // the lines below from using a null dialog after the failed expectation.
        if (!d) return std::nullopt;
        // Runs before a button is pressed, so choices made here are the ones the import uses.
        if (choose) choose(*d);
        if (cancel) {
            d->cancelButton()->click();
        } else {
            d->importButton()->click();
        }
        // The condition is evaluated again and again until the result arrives, so `duringImport`
        // may run many times for one import. Callbacks that press a button must check for
        // themselves whether they already did.
        EXPECT_TRUE(spinUntil([&] {
            if (duringImport) {
                if (ImportProgressDialog* p = openDialog<ImportProgressDialog>()) duringImport(*p);
            }
            return out->has_value();
        }));
        // Flattens the two levels: a cancelled dialog and one that never finished both give no
        // value. The second has already failed the expectation above.
        return out->value_or(std::nullopt);
    }

    QTemporaryDir _dir;
    std::unique_ptr<test_support::CatalogBackend> _backend;
    // Stays up when a test replaces the backend; the new backend then has to be pointed at it
    // again.
    std::unique_ptr<FakeHttpServer> _source;
    // Declared before the theme provider, which was built on it, so it is destroyed after it.
    std::unique_ptr<PreferencesStore> _store;
    std::unique_ptr<ThemeProvider> _theme;
    std::unique_ptr<HeldLending> _lending;
    std::unique_ptr<QWidget> _host;
    std::unique_ptr<ImportCuratedListScreen> _screen;
    BookRefreshNotifier _refresh;
    // Ids of the lists the import asked to hide, in order.
    QStringList _hidden;
    // Records in `popped` what a screen returns when it closes itself, so no real navigation is
    // needed.
    test_support::RecordingNavigator _navigator{QStringLiteral("/curated-lists")};
};

// Runs three imports of one list: cancelled, into an empty library with the default choice, and
// into a second library that already holds two of the books. Together they show that the number
// reported, the size of the collection and the size of the library agree.
TEST_F(CuratedScreensTest, AShippedListIntoAnEmptyLibraryAndIntoOneHoldingSomeOfIt) {
    const CuratedList list = shipped(QStringLiteral("science_fiction_essentials"));
    const int total = int(list.books().size());
    int refreshes = 0;
    // Counts the notifications over the first two runs, the cancelled one included.
    QObject::connect(&_refresh, &BookRefreshNotifier::changed, [&refreshes] { ++refreshes; });

    // Cancelled at the question: nothing is made.
    EXPECT_EQ(runDialog(list, {}, {}, true), std::nullopt);
    EXPECT_FALSE(curatedCollection(list.id()));

    // The default: every book wished for, not owned.
    const std::optional<int> first = runDialog(list, [](CuratedImportChoiceDialog& d) {
        EXPECT_EQ(d.statusBox()->currentData().toString(), QStringLiteral("wanting"));
        EXPECT_EQ(d.hint()->text(), QStringLiteral("The books go on your wish list; no copy is created."));
        // An ASSERT inside a lambda leaves only the lambda. The import would still run, and the
        // test would be marked as failed.
        ASSERT_NE(d.shelveBox(), nullptr);
    });
    // Compares an optional with a number, so a cancelled import fails here just as a wrong count
    // does.
    ASSERT_EQ(first, total);
    std::optional<Collection> made = curatedCollection(list.id());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name(), QStringLiteral("Science fiction essentials"));
    EXPECT_EQ(int(test_support::waitFor(_backend->collections().getCollectionBooks(made->id())).size()), total);
    const std::optional<Book> dune = test_support::waitFor(_backend->catalogue().findBookByIsbn(QStringLiteral("9780441172719")));
    ASSERT_TRUE(dune);
    // The book is in the library but not owned, which is what the "wanting" choice promises.
    EXPECT_FALSE(dune->owned());
    // A finished import also dismisses the suggestion of the list, stored under "list:" and the
    // list id.
    EXPECT_TRUE(ExternalSuggestionDismissalService::loadDismissed().contains(QStringLiteral("list:science_fiction_essentials")));
    EXPECT_EQ(_hidden, QStringList{list.id()});
    // One notification for the whole import, not one per book, and none from the cancelled run.
    EXPECT_EQ(refreshes, 1);

    // A second library already holding two of the books, owned and on genre shelves.
    _backend.reset();
    // A new backend starts with an empty library. The source server is kept, so the backend is
    // directed to the same port.
    _backend = std::make_unique<test_support::CatalogBackend>(test_support::CatalogMode::Native);
    _backend->onlySourceAt(QStringLiteral("openlibrary"), QStringLiteral("http://127.0.0.1:%1").arg(_source->port()));
    hold(QStringLiteral("9780553293357"), QStringLiteral("Foundation"));
    hold(QStringLiteral("9780441172719"), QStringLiteral("Dune"));
    const std::optional<int> second = runDialog(list, [](CuratedImportChoiceDialog& d) {
        // The held books are marked in the preview.
        EXPECT_EQ(d.preview()->rows()[0]->accessibleName(), QStringLiteral("Foundation, Already in your library"));
        EXPECT_EQ(d.preview()->rows()[2]->accessibleName(), QStringLiteral("Do Androids Dream of Electric Sheep?"));
        // The hint follows the selection at once, so the index is set first and the hint read
        // afterwards.
        d.statusBox()->setCurrentIndex(d.statusBox()->findData(QString()));
        EXPECT_EQ(d.hint()->text(), QStringLiteral("A copy of each book is created in your library."));
        // Ticked so that the import files the books on genre shelves; the tags read at the end of
        // the test depend on it.
        d.shelveBox()->setChecked(true);
    });
    ASSERT_EQ(second, total);
    made = curatedCollection(list.id());
    ASSERT_TRUE(made);
    // The two books held before belong to the collection as well; they are linked, not skipped.
    EXPECT_EQ(int(test_support::waitFor(_backend->collections().getCollectionBooks(made->id())).size()), total);
    const QList<Book> books = test_support::waitFor(_backend->catalogue().getBooks());
    EXPECT_EQ(int(books.size()), total) << "no book of the list is doubled";
    const std::optional<Book> le = test_support::waitFor(_backend->catalogue().findBookByIsbn(QStringLiteral("9780441478125")));
    ASSERT_TRUE(le);
    // This book was not held before, so the import created it. It is owned because of the choice
    // made in this run, unlike Dune in the first library.
    EXPECT_TRUE(le->owned());
    QStringList shelves;
    // Shelves are stored as tags, so their names are read from the tag list.
    for (const Tag& t : test_support::waitFor(_backend->catalogue().getTags())) shelves << t.name();
    EXPECT_TRUE(shelves.contains(QStringLiteral("Science fiction"))) << shelves.join(QStringLiteral(", ")).toStdString();
}

TEST_F(CuratedScreensTest, AStopMidwayKeepsWhatCameInAndAStopBeforeTheFirstBookIsNoSuccess) {
    const CuratedList list = shipped(QStringLiteral("world_classics"));
    // Stopped before the first book: no collection left, the list still suggested.
    const std::optional<int> none = runDialog(list, {}, [](ImportProgressDialog& p) {
        // Presses cancel the first time the progress dialog is seen. The guard is needed because
        // the callback runs on each poll.
        if (!p.isCancelled()) p.cancelButton()->click();
    });
    // The result is 0 and not empty: the import was started and brought nothing in, which differs
    // from cancelling at the question.
    EXPECT_EQ(none, 0);
    // An import that brought in no book must also take back the collection it may have begun.
    EXPECT_FALSE(curatedCollection(list.id()));
    EXPECT_FALSE(ExternalSuggestionDismissalService::loadDismissed().contains(QStringLiteral("list:world_classics")));
    EXPECT_TRUE(_hidden.isEmpty());

    const std::optional<int> some = runDialog(list, {}, [](ImportProgressDialog& p) {
        // Waits for three finished books before it cancels. Further books may finish before the
        // stop takes effect, so the checks below accept a range and not exactly 3.
        if (p.doneCount() >= 3 && !p.isCancelled()) p.cancelButton()->click();
    });
    ASSERT_TRUE(some);
    EXPECT_GE(*some, 3);
    // Shows that the stop really cut the import short; it needs a list clearly longer than three
    // books.
    EXPECT_LT(*some, int(list.books().size()));
    const std::optional<Collection> made = curatedCollection(list.id());
    ASSERT_TRUE(made);
    // The reported number must match what the collection holds, even after a stop.
    EXPECT_EQ(int(test_support::waitFor(_backend->collections().getCollectionBooks(made->id())).size()), *some);
    // A partial import with at least one book counts as done for the suggestions, unlike the stop
    // at 0 above.
    EXPECT_TRUE(ExternalSuggestionDismissalService::loadDismissed().contains(QStringLiteral("list:world_classics")));
}

// Opens the catalogue with a scripted import in place of the dialog, so a test sets the outcome in
// `_answer` and reads from `_asked` which lists were handed over.
class CuratedCatalogueTest : public CuratedScreensTest {
protected:
    // Replaces the screen of an earlier call, so a reference returned before is no longer valid.
    // The same holds once a test resets `_screen`.
    ImportCuratedListScreen& open(QSize size = QSize(400, 900)) {
        ImportCuratedListScreen::Dependencies d;
        d.import = services();
        d.lending = _lending.get();
        d.navigator = &_navigator;
        // Captures the fixture, so `_answer` is read at the time of the import and can be changed
        // between two imports on the same screen. There is no waiting inside; the answer is ready
        // on the first run.
        d.importList = [this](QWidget*, CuratedList list) -> QCoro::Task<std::optional<int>> {
            _asked << list.id();
            const std::optional<int> answer = _answer;
            co_return answer;
        };
        _screen = std::make_unique<ImportCuratedListScreen>(std::move(d));
        _screen->resize(size);
        _screen->show();
        return *_screen;
    }
    // Keeps a missing card apart from a missing label: "<no card>" for the first, an empty text
    // for the second. A check for an empty text therefore also proves that the card is there.
    QString cardText(const QString& listId, const char* name) {
        QWidget* card = _screen->cardOf(listId);
        if (!card) return QStringLiteral("<no card>");
        auto* l = card->findChild<QLabel*>(QLatin1String(name));
        return l ? l->text() : QString();
    }
    QStringList _asked;
    // Outcome of the next scripted import: no value for cancelled, 0 for nothing imported, a
    // positive number for success.
    std::optional<int> _answer;
};

// Walks one screen through counts, peer marks, a category change, the column switch, two imports
// and a language change. The steps build on each other, so their order matters.
TEST_F(CuratedCatalogueTest, CountsAndNetworkMarks) {
    // Held with hyphens; an ISBN-10 of another book does not count.
    hold(QStringLiteral("978-0-14-143951-8"), QStringLiteral("Pride and Prejudice"));
    hold(QStringLiteral("0140268863"), QStringLiteral("Other edition"));
    // The first ISBN is the book held above with hyphens, the second is "1984", which belongs to a
    // list of another category.
    _lending->offered = {QStringLiteral("9780141439518"), QStringLiteral("9780451524935")};
    const CuratedList classics = shipped(QStringLiteral("world_classics"));
    ImportCuratedListScreen& screen = open();
    // The library and the peers are asked separately. The counts need the first answer and the
    // network lines the second, so both must be in before anything is compared.
    ASSERT_TRUE(spinUntil([&] { return screen.libraryLoaded() && screen.networkLookupsDone() >= 1; }));
    ASSERT_FALSE(screen.chips().isEmpty());
    // With nothing chosen yet, the first category is selected.
    EXPECT_EQ(screen.selectedCategoryId(), QStringLiteral("classics"));
    EXPECT_TRUE(screen.chips()[0]->isChecked());
    // One, because "978-0-14-143951-8" and the list's "9780141439518" are matched as the same
    // ISBN, while the ISBN-10 matches nothing in the list.
    EXPECT_EQ(screen.countOwnedBooks(classics, QStringLiteral("en")), 1);
    EXPECT_EQ(cardText(classics.id(), "curatedProgressCount"), QStringLiteral("1 / %1").arg(classics.books().size()));
    // Held and offered counts as held only; the other offered ISBN is not in this category.
    EXPECT_EQ(cardText(classics.id(), "curatedNetworkLine"), QString());
    EXPECT_EQ(screen.columns(), 1);
    // One request covers the whole category, rather than one request per list or book.
    EXPECT_EQ(_lending->calls.size(), 1);

    // Themes: "1984" is offered by a peer.
    _lending->offered << QStringLiteral("9780451524935");
    // The chip is found by its category id and clicked, so the check does not depend on the
    // translated text and goes the way a user would.
    for (QPushButton* chip : screen.chips()) {
        if (chip->property("categoryId") == QStringLiteral("themes")) chip->click();
    }
    ASSERT_TRUE(spinUntil([&] { return screen.networkLookupsDone() >= 2; }));
    // The peer's offer is not held here, so it counts as one more; in the first category the
    // offered book was already held and gave no line.
    EXPECT_EQ(cardText(QStringLiteral("dystopias"), "curatedNetworkLine"), QStringLiteral("1 more available in your network"));

    // Two columns from 600 on; the card's button hands the list to the import.
    _screen->resize(599, 900);
    // 599 is the last width with one column. The value is read right after the resize, so the
    // layout has to follow without further events.
    EXPECT_EQ(screen.columns(), 1);
    _screen->resize(600, 900);
    EXPECT_EQ(screen.columns(), 2);
    // An import that ends with 0 books must leave the page open, as the checks below confirm.
    _answer = 0;
    screen.cardOf(QStringLiteral("dystopias"))->findChild<QPushButton*>(QStringLiteral("curatedImportButton"))->click();
    ASSERT_TRUE(spinUntil([&] { return !screen.isImporting(); }));
    EXPECT_EQ(_asked, QStringList{QStringLiteral("dystopias")});
    EXPECT_TRUE(_navigator.popped.isEmpty());
    EXPECT_EQ(screen.shownView(), QStringLiteral("lists"));
    _answer = 4;
    // Calls the import directly, since the button was covered above. With 4 as the answer the
    // screen closes itself and returns true, which tells its caller that something changed.
    zone::spawn(screen.importList(shipped(QStringLiteral("dystopias"))));
    ASSERT_TRUE(spinUntil([&] { return !_navigator.popped.isEmpty(); }));
    EXPECT_EQ(_navigator.popped.first(), QVariant(true));

    // The page follows the interface language.
    _theme->setLocale(language_constants::LocaleTag(QStringLiteral("fr")));
    // Read without waiting, so the chips have to be rebuilt within the language change itself.
    ASSERT_FALSE(screen.chips().isEmpty());
    EXPECT_EQ(screen.chips()[0]->text(), QStringLiteral("Classiques"));
}

// Holds the answers of all lookups and releases them out of order, to show that an answer
// belonging to an earlier choice cannot alter what the page shows for the current one.
TEST_F(CuratedCatalogueTest, FastCategoryTapsShowOnlyTheLastChoice) {
    // Set before the screen opens, because opening already starts the first lookup.
    _lending->hold = true;
    _lending->offered = {QStringLiteral("9780141439518"), QStringLiteral("9780451524935")};
    ImportCuratedListScreen& screen = open();
    ASSERT_TRUE(spinUntil([&] { return _lending->calls.size() == 1; }));
    // Each choice starts its own lookup without waiting for the one before. Gate 0 belongs to the
    // first category, gate 1 to the themes and gate 2 to the awards.
    screen.selectCategory(QStringLiteral("themes"));
    screen.selectCategory(QStringLiteral("awards"));
    // The gates are used by index below, so the test must stop here if a call is missing.
    ASSERT_EQ(_lending->gates.size(), 3);
    EXPECT_EQ(screen.selectedCategoryId(), QStringLiteral("awards"));
    QStringList shown;
    for (QWidget* c : screen.cards()) shown << c->property("listId").toString();
    EXPECT_EQ(shown, QStringList{QStringLiteral("booker_prize_winners")}) << "cards of the last category only";
    ASSERT_NE(screen.otherLanguagesToggle(), nullptr);
    EXPECT_TRUE(screen.otherLanguagesToggle()->findChild<QLabel*>(QStringLiteral("curatedOtherLanguagesHint")));
    screen.otherLanguagesToggle()->click();
    EXPECT_TRUE(screen.showsOtherLanguages());
    // One list in the reader's language plus one in another language, once the toggle is open.
    EXPECT_EQ(screen.cards().size(), 2);
    EXPECT_FALSE(screen.otherLanguagesToggle()->findChild<QLabel*>(QStringLiteral("curatedOtherLanguagesHint")));
    // The answers of the earlier choices come last and change nothing.
    _lending->gates[2]->open();
    ASSERT_TRUE(spinUntil([&] { return screen.networkLookupsDone() == 1; }));
    // The late answers do contain offered books, one from the first category and one from the
    // themes, so marks would appear if they were not dropped.
    _lending->gates[0]->open();
    _lending->gates[1]->open();
    // The counter includes the dropped answers. Waiting for 3 proves that both late ones were
    // handled before the checks below, which would otherwise pass too early.
    ASSERT_TRUE(spinUntil([&] { return screen.networkLookupsDone() == 3; }));
    EXPECT_FALSE(screen.networkIsbns().contains(QStringLiteral("9780141439518")));
    EXPECT_FALSE(screen.networkIsbns().contains(QStringLiteral("9780451524935")));
    // A new choice starts without the marks of the one before.
    screen.selectCategory(QStringLiteral("themes"));
    // Read while gate 3 is still closed, so the empty set cannot come from the new answer.
    EXPECT_TRUE(screen.networkIsbns().isEmpty());
    // Opening the other languages applies to one category and does not carry over to the next
    // choice.
    EXPECT_FALSE(screen.showsOtherLanguages());
    _lending->gates[3]->open();
    ASSERT_TRUE(spinUntil([&] { return screen.networkLookupsDone() == 4; }));
    EXPECT_TRUE(screen.networkIsbns().contains(QStringLiteral("9780451524935")));
}

// The folder has no index file at all. The screen must show its empty view instead of letting the
// failure out of its constructor.
TEST_F(CuratedCatalogueTest, AnUnreadableIndexShowsNoChipsAndNoLists) {
    QTemporaryDir empty;
    CuratedListsService none(empty.path());
    ImportCuratedListScreen::Dependencies d;
    d.import = services();
    // Puts a given service in place of the lists that ship. Lending, navigator and import are left
    // unset here, so the screen has to cope without them.
    d.lists = &none;
    _screen = std::make_unique<ImportCuratedListScreen>(std::move(d));
    // Nothing was shown and no events ran, so the index must have been read while the screen was
    // built.
    EXPECT_TRUE(_screen->chips().isEmpty());
    EXPECT_EQ(_screen->shownView(), QStringLiteral("empty"));
}

// Creates the folders above the file as needed and replaces an existing file. It returns void
// because ASSERT requires it; a failure ends only this helper, while the test that called it runs
// on.
void writeFile(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

// Uses lists written for this test, because it needs extremes: no books, more tags than a card
// shows, and a cover image served on loopback.
TEST_F(CuratedCatalogueTest, CardsOfAFixtureCategory) {
    QImage png(40, 20, QImage::Format_RGB32);
    png.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    png.save(&buffer, "PNG");
    // Answers each path with the same picture, so the name in the cover URL does not matter.
    FakeHttpServer covers([bytes](const FakeRequest&) { return FakeReply{200, bytes, "image/png"}; });
    QTemporaryDir root;
    writeFile(root.filePath(QStringLiteral("index.yml")),
              QStringLiteral("categories:\n  - id: picks\n    title: {en: \"Picks\"}\n    icon: school\n    lists: [empty, tagged, covered]\n"));
    writeFile(root.filePath(QStringLiteral("picks/empty.yml")), QStringLiteral("id: empty\ntitle: \"Nothing yet\"\ndescription: \"-\"\nbooks: []\n"));
    writeFile(root.filePath(QStringLiteral("picks/tagged.yml")),
              QStringLiteral("id: tagged\ntitle: \"Tagged\"\ndescription: \"Six tags\"\ntags: [a, b, c, d, e, f]\nbooks:\n  - isbn: \"9780141439518\"\n"));
    writeFile(root.filePath(QStringLiteral("picks/covered.yml")),
              QStringLiteral("id: covered\ntitle: \"Covered\"\ndescription: \"With a cover\"\ncover_url: \"http://127.0.0.1:%1/c.png\"\nbooks:\n  - isbn: \"1\"\n")
                  .arg(covers.port()));
    // The only book of "tagged", so that card reaches 1 of 1.
    hold(QStringLiteral("9780141439518"), QStringLiteral("Pride and Prejudice"));
    CuratedListsService fixtures(root.path());

    ImportCuratedListScreen::Dependencies d;
    d.import = services();
    d.lists = &fixtures;
    _screen = std::make_unique<ImportCuratedListScreen>(std::move(d));
    _screen->resize(700, 900);
    _screen->show();
    // No lending was given to this screen, so only the library has to be waited for.
    ASSERT_TRUE(spinUntil([&] { return _screen->libraryLoaded(); }));
    ASSERT_EQ(_screen->cards().size(), 3);
    // 0 books: an empty bar that counts as complete; all held: a full one.
    auto* emptyBar = _screen->cardOf(QStringLiteral("empty"))->findChild<QProgressBar*>(QStringLiteral("curatedProgressBar"));
    // With 0 of 0 the value stays at 0 while the "complete" property is set, so completeness must
    // be read from the property and not worked out from the bar.
    EXPECT_EQ(emptyBar->value(), 0);
    EXPECT_TRUE(emptyBar->property("complete").toBool());
    EXPECT_EQ(cardText(QStringLiteral("empty"), "curatedProgressCount"), QStringLiteral("0 / 0"));
    auto* fullBar = _screen->cardOf(QStringLiteral("tagged"))->findChild<QProgressBar*>(QStringLiteral("curatedProgressBar"));
    EXPECT_EQ(fullBar->value(), fullBar->maximum());
    // The file lists six tags; a card shows at most four.
    EXPECT_EQ(_screen->cardOf(QStringLiteral("tagged"))->findChildren<QLabel*>(QStringLiteral("curatedTagChip")).size(), 4);
    // Three lists in two columns: the second row holds one card and an empty cell.
    EXPECT_EQ(_screen->columns(), 2);
    // Three cards in rows of two take two rows, which is four cells, so one cell is left to fill.
    EXPECT_EQ(_screen->findChildren<QWidget*>(QStringLiteral("curatedEmptyCell")).size(), 1);
    // The cover list's title stands on its banner.
    QWidget* covered = _screen->cardOf(QStringLiteral("covered"));
    ASSERT_NE(covered->findChild<QWidget*>(QStringLiteral("curatedListBanner")), nullptr);
    // The plain title label must be absent, or the title would appear twice on a card with a
    // banner.
    EXPECT_EQ(covered->findChild<QLabel*>(QStringLiteral("curatedListTitle")), nullptr);
    ASSERT_TRUE(spinUntil([&] { return !covers.requests().isEmpty(); }));
    // The request was seen, but the picture still has to travel back, be decoded and be painted.
    // This pause gives it time before the screenshot.
    test_support::spinFor(std::chrono::milliseconds(50));
    test_support::saveScreenshot(*_screen, QStringLiteral("curated_catalogue_fixture"));
}

// Takes the catalogue narrow and wide and the import dialog, each in light and dark. The dialog is
// cancelled in each round, so the second round starts from the same library as the first.
TEST_F(CuratedCatalogueTest, Screenshots) {
    hold(QStringLiteral("9780141439518"), QStringLiteral("Pride and Prejudice"));
    _lending->offered = {QStringLiteral("9780451524935"), QStringLiteral("9780060934347")};
    for (const bool dark : {false, true}) {
        // Applied before the screen is built, so the widgets are created under the theme being
        // pictured.
        applyThemeData(*qApp, buildThemeData(dark ? QStringLiteral("dark") : QStringLiteral("default"), QColor(0x2196F3)));
        ImportCuratedListScreen& screen = open(QSize(380, 900));
        ASSERT_TRUE(spinUntil([&] { return screen.libraryLoaded() && screen.networkLookupsDone() >= 1; }));
        const QString mode = dark ? QStringLiteral("dark") : QStringLiteral("light");
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(screen, QStringLiteral("curated_catalogue_narrow_") + mode)));
        _screen->resize(900, 900);
        test_support::saveScreenshot(screen, QStringLiteral("curated_catalogue_wide_") + mode);
        // Closes the catalogue before the dialog opens and before the next theme is applied.
        _screen.reset();
        const CuratedList list = shipped(QStringLiteral("world_classics"));
        runDialog(list, [&mode](CuratedImportChoiceDialog& d) {
            // The whole list is expanded, so the screenshot shows the preview at its full length
            // inside a small dialog.
            d.preview()->setShowAll(true);
            d.resize(380, 640);
            // Gives the button the focus, so its focused look is in the picture.
            d.importButton()->setFocus();
            test_support::saveScreenshot(d, QStringLiteral("curated_import_dialog_") + mode);
        }, {}, true);
    }
}

}  // namespace

namespace {

TEST(CuratedTeaserImport, TheCardHandsItsListToTheImport) {
    RecommendationTeaserSource source({});
    QStringList asked;
    const CuratedAffinity affinity(previewList(2), 1, 0, 0.5, {});
    // Unwired: nothing happens.
    source.importCuratedList(nullptr, affinity);
    // From here on each list handed over leaves its id in `asked`.
    source.setImportList([&asked](QWidget*, const CuratedList& list) { asked << list.id(); });
    source.importCuratedList(nullptr, affinity);
    // Exactly one entry: the call made before the handler was set was dropped, not kept for later.
    EXPECT_EQ(asked, QStringList{QStringLiteral("p")});
}

}  // namespace
