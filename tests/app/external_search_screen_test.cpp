// The external search screen against the real core (in this process, and the standalone server)
// whose public sources point at a loopback fixture: a search grouped by work, adding a result as
// a book, adding a copy for a catalogued ISBN, attach mode handing the chosen edition back, the
// empty query, the edition picker returning its choice, and the screenshots.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrlQuery>
#include <QtTest/QTest>

#include "backends/catalogue_backend.h"
#include "catalog_backends.h"
#include "fake_http_server.h"
#include "models/book.h"
#include "models/copy.h"
#include "navigation/router.h"
#include "root/app_root.h"
#include "screens/external_search/external_search_screen.h"
#include "startup_fixture_test.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/recording_navigator.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "widgets/book_views/edition_picker_sheet.h"
#include "widgets/book_views/edition_views.h"
#include "widgets/book_views/search_result_card.h"
#include "widgets/book_views/work_edition_card.h"
#include "utils/guarded_zone.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/shell_navigator.h"

namespace {

using test_support::CatalogMode;
using test_support::spinFor;
using test_support::spinUntil;

// Open Library's search: two editions of one work (one of them twice), another work, and
// nothing for anything else.
FakeReply externalSearchFixture(const FakeRequest& r) {
    // Other paths get a 404, and a search that does not mention "harbour" gets a valid but empty
    // list, so "no results" can be told apart from a failing source.
    if (!r.target.startsWith(QLatin1String("/search.json"))) return FakeReply{404, "{}"};
    if (!r.target.contains(QLatin1String("harbour"), Qt::CaseInsensitive)) return FakeReply{200, R"({"docs": []})"};
    // The second entry differs from the first in case, punctuation and the order of the author's
    // name, so it joins the same work only if these are normalised. The third repeats the first.
    // The fourth has no publisher or ISBN and carries markup in its title.
    return FakeReply{200, R"({"docs": [
        {"title": "The Silent Harbour", "author_name": ["Jane Doe"], "publisher": ["Harbour Press"],
         "first_publish_year": 2001, "isbn": ["9780000000019"], "language": ["eng"]},
        {"title": "The silent harbour!", "author_name": ["Doe, Jane"], "publisher": ["Maison Bleue"],
         "first_publish_year": 2004, "isbn": ["9780000000026"], "language": ["fre"]},
        {"title": "The Silent Harbour", "author_name": ["Jane Doe"], "publisher": ["Harbour Press"],
         "first_publish_year": 2001, "isbn": ["9780000000019"], "language": ["eng"]},
        {"title": "Harbour Lights <b>bold</b>", "author_name": ["Ann Lee"], "first_publish_year": 1999,
         "language": ["eng"]}
    ]})"};
}

class ExternalSearchScreenTest : public ::testing::TestWithParam<CatalogMode> {
protected:
    // The server has to be running before the backend is pointed at it, as its port is known only
    // then. With this as the one source, no search leaves the machine.
    void SetUp() override {
        test_support::english();
        _backend = std::make_unique<test_support::CatalogBackend>(GetParam());
        _source = std::make_unique<FakeHttpServer>(externalSearchFixture);
        _backend->onlySourceAt(QStringLiteral("openlibrary"), QStringLiteral("http://127.0.0.1:%1").arg(_source->port()));
    }
    // The screen goes first, because it holds plain pointers to the catalogue and the navigator.
    // The short spin lets events still queued run while the backend exists. The theme is
    // application-wide and the screenshots change it, so the default is put back.
    void TearDown() override {
        _screen.reset();
        spinFor(std::chrono::milliseconds(10));
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
        _backend.reset();
    }

    // Builds the screen as the route would, from an encoded query string, and replaces the user's
    // surroundings with recorders. The dependencies point into the fixture, so the screen must not
    // outlive it.
    ExternalSearchScreen& open(const char* query, QSize size = QSize(720, 900)) {
        ExternalSearchScreen::Dependencies deps;
        deps.catalogue = &_backend->catalogue();
        deps.navigator = &_navigator;
        deps.translate = test_support::english();
        // French for reading but English for display: this is what moves the French edition to the
        // front of its work while the texts stay English.
        deps.readingLanguages = [] { return QStringList{QStringLiteral("fr")}; };
        deps.displayLanguage = [] { return QStringLiteral("en"); };
        // Counts the notifications, which the tests use as the sign that a book or a copy has been
        // added.
        deps.booksChanged = [this] { ++_booksChanged; };
        deps.isOnline = []() -> QCoro::Task<bool> { co_return true; };
        deps.openPage = [this](const QString& url) { _opened << url; };
        // Stands in for the question about a book already owned: it notes which title was asked
        // about and answers at once with the choice held in the fixture.
        deps.askDuplicate = [this](QWidget*, Book existing) -> QCoro::Task<ExternalSearchScreen::DuplicateChoice> {
            _asked << existing.title();
            co_return _duplicateAnswer;
        };
        _screen = std::make_unique<ExternalSearchScreen>(
            external_search_rules::routeInputs(QUrlQuery(QString::fromUtf8(query))), std::move(deps));
        _screen->resize(size);
        _screen->show();
        return *_screen;
    }

    // The route's query searches after the first frame.
    void waitForResults() {
        // The results must be there too, because isSearching() is also false before the search has
        // begun. A search without hits would therefore never satisfy this. A failure here ends the
        // helper, not the calling test.
        ASSERT_TRUE(spinUntil([&] { return _screen->sourcesLoaded() && !_screen->isSearching() && !_screen->results().isEmpty(); }));
    }

    template <typename Card>
    QList<Card*> cards() const {
        // Direct children only, so that widgets nested inside a card are not counted. Tests rely
        // on the order of the list when they take the first or last card.
        return _screen->resultsBody()->findChildren<Card*>(Qt::FindDirectChildrenOnly);
    }

    // Empty when no bar is showing, so a comparison fails plainly instead of reading through a
    // null pointer.
    QString snack() {
        SnackBarMessenger* m = SnackBarMessenger::of(_screen.get());
        return m && m->current() ? m->current()->message() : QString();
    }

    std::unique_ptr<test_support::CatalogBackend> _backend;
    std::unique_ptr<FakeHttpServer> _source;
    // Records what the screen pops instead of navigating, which lets a test inspect the returned
    // value.
    test_support::RecordingNavigator _navigator{QStringLiteral("/search/external")};
    // Declared after the backend, the source and the navigator it uses, and so destroyed before
    // them.
    std::unique_ptr<ExternalSearchScreen> _screen;
    int _booksChanged = 0;
    QStringList _asked, _opened;
    ExternalSearchScreen::DuplicateChoice _duplicateAnswer = ExternalSearchScreen::DuplicateChoice::Copy;
};

// Each test of the suite runs once per mode and must give the same results in both; the mode's
// printed name ends the test's name.
INSTANTIATE_TEST_SUITE_P(Modes, ExternalSearchScreenTest, ::testing::Values(CatalogMode::Native, CatalogMode::Http),
                         ::testing::PrintToStringParamName());

TEST_P(ExternalSearchScreenTest, ARouteQuerySearchesOnceAndGroupsTheEditionsByWork) {
    open("q=silent%20harbour");
    waitForResults();
    EXPECT_EQ(_source->count(QStringLiteral("/search.json")), 1);
    const QString target = _source->requests().first().target;
    // A blank in a query may be written as %20 or as +, and both are accepted.
    EXPECT_TRUE(target.contains(QLatin1String("title=silent%20harbour")) || target.contains(QLatin1String("title=silent+harbour")))
        << target.toStdString();
    // Four entries make two works: three share a title and an author once normalised, and "Harbour
    // Lights" stands alone.
    ASSERT_EQ(_screen->works().size(), 2);
    // The French edition first (a reading language), the duplicate dropped.
    const SearchWork& harbour = _screen->works().first();
    // The id joins the title, lowercased and without punctuation, to the author's surname, which
    // is how "Jane Doe" and "Doe, Jane" meet.
    EXPECT_EQ(harbour.workId, QStringLiteral("the silent harbour|doe"));
    ASSERT_EQ(harbour.editions.size(), 2);
    EXPECT_EQ(harbour.editions.first().publisher, QStringLiteral("Maison Bleue"));
    const QList<WorkEditionCard*> works = cards<WorkEditionCard>();
    ASSERT_EQ(works.size(), 2);
    ASSERT_NE(works.first()->dots(), nullptr);
    EXPECT_EQ(works.first()->dots()->dotCount(), 2);
    EXPECT_EQ(works.first()->countLabel()->text(), QStringLiteral("2 editions"));
    // A work with a single edition has nothing to page through and gets no dots.
    EXPECT_EQ(works.last()->dots(), nullptr);

    // The flat view: one card per result, outside markup shown as text.
    _screen->setGroupedView(false);
    const QList<SearchResultCard*> flat = cards<SearchResultCard>();
    // Four, not three: the repeated entry is dropped when editions are grouped but keeps its card
    // in the flat view.
    ASSERT_EQ(flat.size(), 4);
    EXPECT_EQ(flat.last()->titleText(), QStringLiteral("Harbour Lights <b>bold</b>"));
    EXPECT_EQ(flat.last()->authorText(), QStringLiteral("ANN LEE"));
    // Just the year, as this entry came without a publisher.
    EXPECT_EQ(flat.last()->detailsText(), QStringLiteral("1999"));
    EXPECT_EQ(flat.first()->sourceBadgeText(), QStringLiteral("OL"));

    // Coming back to the screen does not search again.
    _screen->hide();
    _screen->show();
    // Gives a repeated search, if there were one, time to reach the server before the requests are
    // counted.
    spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(_source->count(QStringLiteral("/search.json")), 1);
}

TEST_P(ExternalSearchScreenTest, AddingAResultCreatesABookAndTheScreenReturnsTrue) {
    open("q=silent%20harbour");
    waitForResults();
    WorkEditionCard* card = cards<WorkEditionCard>().first();
    // Index 0 is the French edition, so index 1 is the one from Harbour Press. What gets added
    // must be the edition on view, not the first of the work.
    card->showEdition(1);
    EXPECT_EQ(card->currentIndex(), 1);
    QTest::mouseClick(card->actionButton(), Qt::LeftButton);
    // The add runs asynchronously after the click, so the test waits for the notification before
    // it looks at the message or the stored books.
    ASSERT_TRUE(spinUntil([&] { return _booksChanged == 1; }));
    EXPECT_EQ(snack(), QStringLiteral("\"The Silent Harbour\" ") + test_support::english()(QStringLiteral("added_to_library")));
    // Read back from the catalogue rather than the screen, to prove that the book was stored.
    const QList<Book> books = test_support::waitFor(_backend->catalogue().getBooks());
    ASSERT_EQ(books.size(), 1);
    EXPECT_EQ(books.first().title(), QStringLiteral("The Silent Harbour"));
    EXPECT_EQ(books.first().isbn(), QStringLiteral("9780000000019"));
    EXPECT_EQ(books.first().publisher(), QStringLiteral("Harbour Press"));
    EXPECT_EQ(books.first().readingStatus(), QStringLiteral("to_read"));
    // Nobody is asked the first time, because the ISBN is not yet in the catalogue.
    EXPECT_TRUE(_asked.isEmpty());

    // The same edition again: the ISBN is catalogued, the answer adds one available copy.
    const int copiesBefore = static_cast<int>(test_support::waitFor(_backend->catalogue().getBookCopies(*books.first().id())).size());
    QTest::mouseClick(card->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return _booksChanged == 2; }));
    EXPECT_EQ(_asked, QStringList{QStringLiteral("The Silent Harbour")});
    const QList<Copy> copies = test_support::waitFor(_backend->catalogue().getBookCopies(*books.first().id()));
    // Compared with the count taken before the click, since adding the book may already have
    // created a copy.
    EXPECT_EQ(copies.size(), copiesBefore + 1);
    EXPECT_EQ(copies.last().status(), QStringLiteral("available"));
    // The second press added a copy to the existing book and no second book.
    EXPECT_EQ(test_support::waitFor(_backend->catalogue().getBooks()).size(), 1);

    QTest::keyClick(_screen.get(), Qt::Key_Escape);
    ASSERT_EQ(_navigator.popped.size(), 1);
    // The value tells the caller that something was added while the screen was open.
    EXPECT_EQ(_navigator.popped.first(), QVariant(true));
}

TEST_P(ExternalSearchScreenTest, AttachModeHandsTheChosenEditionBack) {
    open("attach=1&title=The%20Silent%20Harbour&author=Jane%20Doe");
    // Title and author from the route fill their fields, and the filters stay closed even though
    // an author is set.
    EXPECT_EQ(_screen->queryField()->text(), QStringLiteral("The Silent Harbour"));
    EXPECT_EQ(_screen->authorField()->text(), QStringLiteral("Jane Doe"));
    EXPECT_FALSE(_screen->filtersOpen());
    waitForResults();
    // Just the first name is compared, which avoids the two ways of encoding the blank after it.
    EXPECT_TRUE(_source->requests().first().target.contains(QLatin1String("author=Jane")));
    WorkEditionCard* card = cards<WorkEditionCard>().first();
    EXPECT_EQ(card->actionButton()->text(), test_support::english()(QStringLiteral("use_this_edition")));
    // Keyboard only: the carousel takes Right, the button Space.
    card->carousel()->setFocus();
    // One step right from the French edition, which comes first, to the one from Harbour Press.
    QTest::keyClick(card->carousel(), Qt::Key_Right);
    QTest::keyClick(card->actionButton(), Qt::Key_Space);
    ASSERT_EQ(_navigator.popped.size(), 1);
    // If the popped value were of another type, value() would give an empty BookMetadata and the
    // publisher check would fail.
    const BookMetadata chosen = _navigator.popped.first().value<BookMetadata>();
    EXPECT_EQ(chosen.publisher, QStringLiteral("Harbour Press"));
    // In this mode choosing must leave the library as it was: no notification and no stored book.
    EXPECT_EQ(_booksChanged, 0);
    EXPECT_TRUE(test_support::waitFor(_backend->catalogue().getBooks()).isEmpty());
}

TEST_P(ExternalSearchScreenTest, AnEmptyQuerySendsNothingAndAnUnknownOneShowsTheEmptyState) {
    open("");
    // waitForResults() would not do here, as an empty query brings no results to wait for.
    ASSERT_TRUE(spinUntil([&] { return _screen->sourcesLoaded(); }));
    QTest::mouseClick(_screen->searchButton(), Qt::LeftButton);
    EXPECT_EQ(snack(), test_support::english()(QStringLiteral("enter_search_term")));
    EXPECT_EQ(_source->count(QStringLiteral("/search.json")), 0);
    // Two sources besides "all": the chips are shown.
    EXPECT_TRUE(_screen->sourceChips()->isVisible());

    QTest::keyClicks(_screen->queryField(), QStringLiteral("nothing here"));
    QTest::keyClick(_screen->queryField(), Qt::Key_Return);
    // Both parts are needed: isSearching() is false before the search starts, and the request
    // count shows that it has reached the source.
    ASSERT_TRUE(spinUntil([&] { return !_screen->isSearching() && _source->count(QStringLiteral("/search.json")) == 1; }));
    spinFor(std::chrono::milliseconds(10));
    EXPECT_TRUE(_screen->results().isEmpty());
    // Finding nothing is not an error: the screen shows its empty page and no error is set.
    EXPECT_FALSE(_screen->error().has_value());
    EXPECT_NE(_screen->body()->currentWidget()->findChild<QWidget*>(QStringLiteral("externalSearchEmpty")), nullptr);
}

// Screenshots: results grouped and flat, the empty state, light and dark, wide and narrow.
TEST_P(ExternalSearchScreenTest, Screenshots) {
    // The skip sits in the body, so the fixture is still set up and torn down for the other mode.
    if (GetParam() != CatalogMode::Native) GTEST_SKIP() << "one mode is enough to look at";
    const QString mode = QStringLiteral("native");
    for (const bool dark : {false, true}) {
        // Applied before the screen is opened, so that its widgets are built under the theme to be
        // pictured.
        applyThemeData(*qApp, buildThemeData(dark ? QStringLiteral("dark") : QStringLiteral("default"), QColor(0x2196F3)));
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const int width : {720, 380}) {
            open("q=silent%20harbour", QSize(width, 900));
            waitForResults();
            spinFor(std::chrono::milliseconds(50));
            // The grouped picture is also checked for being blank; the other pictures are just
            // saved.
            EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(
                *_screen, QStringLiteral("external_search_grouped_%1_%2").arg(theme).arg(width))));
            _screen->setGroupedView(false);
            test_support::saveScreenshot(*_screen, QStringLiteral("external_search_flat_%1_%2").arg(theme).arg(width));
            // Destroyed before the next one is opened, so two screens never share the fixture's
            // navigator at once.
            _screen.reset();
        }
        open("", QSize(720, 700));
        _screen->toggleFilters();
        ASSERT_TRUE(spinUntil([&] { return _screen->sourcesLoaded(); }));
        // Longer than the wait above, to let the filters just toggled settle before the picture is
        // taken.
        spinFor(std::chrono::milliseconds(250));
        test_support::saveScreenshot(*_screen, QStringLiteral("external_search_empty_%1").arg(theme));
        _screen.reset();
    }
}

// The edition picker: a sorted copy, opened on the picked edition, its choice returned.
TEST(EditionPickerSheetTest, OpensOnThePickedEditionAndReturnsTheChoice) {
    test_support::english();
    QWidget host;
    host.resize(720, 800);
    host.show();
    QList<BookMetadata> editions;
    // Publishers go to 0, 3, 6, 9 and 12, five of the fifteen, which leaves ten without one. The
    // index is padded to two digits, so number 7 gets the ISBN 9780000000007.
    for (int i = 0; i < 15; ++i) {
        BookMetadata e{.publicationYear = QString::number(2000 + i),
                       .isbn = QStringLiteral("97800000000%1").arg(i, 2, 10, QLatin1Char('0')),
                       .language = QStringLiteral("fre"),
                       .source = QStringLiteral("bnf")};
        if (i % 3 == 0) e.publisher = QStringLiteral("Maison %1").arg(i);
        editions.append(e);
    }
    // Kept to prove that the sheet sorts a copy of its own and leaves the caller's list as it was.
    const QList<BookMetadata> callerOrder = editions;
    const BookMetadata picked = editions.at(10);  // no publisher: after the five with one, twelfth
    // Held rather than awaited, since the task ends only when the sheet is answered, which the
    // test does further down.
    QCoro::Task<std::optional<BookMetadata>> running = EditionPickerSheet::show(
        &host, QStringLiteral("The Silent Harbour"), QStringLiteral("Jane Doe"), editions, picked, test_support::english());
    EditionPickerSheet* sheet = nullptr;
    // Searched for anew on each pass, because the sheet may not exist yet or may not be visible
    // yet.
    ASSERT_TRUE(spinUntil([&] { return (sheet = host.findChild<EditionPickerSheet*>()) != nullptr && sheet->isVisible(); }));
    EXPECT_EQ(editions, callerOrder);
    EXPECT_EQ(sheet->editions().at(sheet->currentPage()), picked);
    // Fifteen editions, but the dots stop at ten.
    EXPECT_EQ(sheet->dots()->dotCount(), 10);
    // Five editions with a publisher come first. Among the rest, 1, 2, 4, 5, 7 and 8 precede
    // number 10, so it stands at 5 + 6 = 11, counted from zero.
    EXPECT_EQ(sheet->currentPage(), 11);
    // Page 11 lies beyond the ten dots, numbered 0 to 9, so none is highlighted and the counter
    // alone tells the position.
    EXPECT_EQ(sheet->dots()->highlighted(), -1);
    EXPECT_EQ(sheet->counter()->text(), QStringLiteral("12 / 15 editions"));
    test_support::saveScreenshot(*sheet, QStringLiteral("edition_picker_sheet"));
    QTest::keyClick(sheet->carousel(), Qt::Key_Left);
    EXPECT_EQ(sheet->counter()->text(), QStringLiteral("11 / 15 editions"));
    // Read before the click, because the sheet may be gone once the choice is made. Index 10 is
    // what the counter calls 11.
    const BookMetadata expected = sheet->editions().at(10);
    sheet->selectButton()->click();
    const std::optional<BookMetadata> chosen = test_support::waitFor(std::move(running));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, expected);

    // Dismissed: nothing.
    QCoro::Task<std::optional<BookMetadata>> dismissed =
        EditionPickerSheet::show(&host, QStringLiteral("One"), std::nullopt, {editions.first()}, BookMetadata(), test_support::english());
    ASSERT_TRUE(spinUntil([&] { return (sheet = host.findChild<EditionPickerSheet*>()) != nullptr && sheet->isVisible(); }));
    // With a single edition there is nothing to page through, so neither dots nor a counter are
    // built, and these accessors return null.
    EXPECT_EQ(sheet->dots(), nullptr);
    EXPECT_EQ(sheet->counter(), nullptr);
    QTest::keyClick(sheet, Qt::Key_Escape);
    // Escape ends the task with no value, which the caller can tell apart from a chosen edition.
    EXPECT_EQ(test_support::waitFor(std::move(dismissed)), std::nullopt);
}

// The whole application: the screen opens with the keyboard in its query field, whichever way
// the user came (pushed by a screen, the quick actions' card, the add form's button, an action
// found by its name).
class ExternalSearchInAppTest : public startup_test::NativeAppTest {};

TEST_F(ExternalSearchInAppTest, TheQueryFieldHasTheKeyboardOnOpening) {
    _root->window()->resize(1100, 800);
    _root->start(QStringLiteral("/books"));
    ASSERT_TRUE(spinUntil([&] { return _root->router().location() == QLatin1String("/books"); }));
    // Keyboard focus is reported for the active window, so the window is made active before any
    // focus is checked.
    QApplication::setActiveWindow(_root->window());
    QWidget* window = _root->window();
    // Returns null when no button is visible or no sheet appears in time. The result of the wait
    // is not checked here, so callers have to test the pointer.
    const auto openSheet = [&]() -> QWidget* {
        QAbstractButton* button = nullptr;
        // Several buttons may carry this name; one that is hidden must not be pressed.
        for (auto* b : window->findChildren<QAbstractButton*>(QStringLiteral("quickActionsButton"))) {
            if (b->isVisible()) button = b;
        }
        if (!button) return nullptr;
        button->click();
        // A sheet closed before may still be on its way out.
        QWidget* sheet = nullptr;
        spinUntil([&] {
            for (QWidget* s : window->findChildren<QWidget*>(QStringLiteral("modalBottomSheet"))) {
                if (s->isVisible()) sheet = s;
            }
            return sheet != nullptr;
        });
        return sheet;
    };
    const struct {
        const char* way;
        // The return type has to be void, since the ASSERT macros return without a value. A
        // failure inside leaves just that function, and the wait for the screen below then fails
        // as well.
        std::function<void()> open;
    } ways[] = {
        {"pushed", [&] { zone::spawn([](ShellNavigator* nav) -> QCoro::Task<> { co_await nav->push(QStringLiteral("/search/external")); }(
                             &_root->shellNavigator())); }},
        {"the quick actions card",
         [&] {
             QWidget* sheet = openSheet();
             ASSERT_NE(sheet, nullptr);
             auto* card = sheet->findChild<QWidget*>(QStringLiteral("quickActionCard:search_online"));
             ASSERT_NE(card, nullptr);
             QTest::mouseClick(card, Qt::LeftButton);
         }},
        {"the add form's search online",
         [&] {
             // Spawned rather than awaited, so the test can go on while the push is pending. The
             // navigator is a parameter and not a capture, because the lambda is gone before the
             // coroutine ends.
             zone::spawn([](ShellNavigator* nav) -> QCoro::Task<> { co_await nav->push(QStringLiteral("/books/add")); }(&_root->shellNavigator()));
             QAbstractButton* online = nullptr;
             spinUntil([&] {
                 QWidget* screen = _root->router().currentScreen();
                 online = screen ? screen->findChild<QAbstractButton*>(QStringLiteral("searchOnlineButton")) : nullptr;
                 return online && online->isVisible();
             });
             ASSERT_NE(online, nullptr);
             // The keyboard is placed on the button first, so here the query field has to take it
             // over from another widget.
             online->setFocus();
             QTest::keyClick(online, Qt::Key_Space);
         }},
        {"an action found by its name",
         [&] {
             QWidget* sheet = openSheet();
             ASSERT_NE(sheet, nullptr);
             auto* field = sheet->findChild<QLineEdit*>(QStringLiteral("quickActionSearchField"));
             ASSERT_NE(field, nullptr);
             // Typing part of the action's name brings up its suggestion, which is then pressed.
             QTest::keyClicks(field, QStringLiteral("online"));
             auto* row = sheet->findChild<QPushButton*>(QStringLiteral("suggestion:search_online"));
             ASSERT_NE(row, nullptr);
             row->click();
         }},
    };
    for (const auto& w : ways) {
        w.open();
        ExternalSearchScreen* screen = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            // The cast gives null while another screen is current, so the wait goes on until the
            // search screen itself is visible with its sources loaded.
            screen = qobject_cast<ExternalSearchScreen*>(_root->router().currentScreen());
            return screen && screen->isVisible() && screen->sourcesLoaded();
        })) << w.way;
        // Still there once the sources are in and their chips are built.
        QApplication::processEvents();
        // Waited for, as focus may arrive a little after the screen; if it does not, the message
        // names the widget that has it.
        EXPECT_TRUE(spinUntil([&] { return QApplication::focusWidget() == screen->queryField(); }))
            << w.way << ": the keyboard is on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : std::string("nothing"));
        // Leaving may uncover another page, such as the add form in the third way, so pages are
        // popped down to the last one. The next way has to start from the book list.
        screen->leave();
        while (_root->router().depth() > 1) _root->router().pop();
        ASSERT_TRUE(spinUntil([&] { return _root->router().location() == QLatin1String("/books"); })) << w.way;
    }
}

}  // namespace
