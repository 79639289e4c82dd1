// The quick actions: the registry's search, what the sheet's search field suggests, the sheet
// opened from the app bar (typing, submitting to the book list's search, the cards, Escape and
// Tab), the configurable card and the create-shelf and inventory dialogs over the real core.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QUrlQuery>

#include "book_list_fixture.h"
#include "catalog_backends.h"
#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "models/tag.h"
#include "screens/library/library_screen.h"
#include "screens/quick_actions/quick_actions_sheet.h"
#include "shell_fakes.h"
#include "support/async_test.h"
#include "support/screenshot.h"
#include "widgets/shell/action_card.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/shell/quick_action_registry.h"
#include "widgets/shell/scaffold_with_nav.h"
#include "widgets/shell/tomekin_app_bar.h"

namespace {

// Keeps the list's order, so comparing the result with an expected list checks ranking and
// duplicates as well as membership.
QStringList idsOf(const QList<QuickActionDef>& actions) {
    QStringList ids;
    for (const QuickActionDef& a : actions) ids.append(a.id);
    return ids;
}

// Each query runs through both the registry search and the sheet's suggestions, so a row shows
// side by side what is found and what is offered.
TEST(QuickActionRegistry, SearchAndSuggestions) {
    struct Case {
        QString query;
        QStringList matches;
        QStringList suggested;
    };
    const QStringList all = idsOf(QuickActionRegistry::actions());
    // The expected list for the empty query comes from the registry itself, so this count is what
    // notices an action added or dropped. A new action may also have to join the match lists
    // below, in registry order.
    ASSERT_EQ(all.size(), 13);
    const Case cases[] = {
        {"", all, {}},
        {"ad", {"add_manual", "import_goodreads"}, {"add_manual", "import_goodreads"}},
        // Neither has a route: found, never suggested.
        {"shelf", {"inventory", "create_shelf"}, {}},
        // Longer than a keyword but holding it.
        {"scanner and more", {"scan_barcode", "batch_scan"}, {"scan_barcode", "batch_scan"}},
        {"re",
         {"scan_barcode", "search_online", "inventory", "create_shelf", "manage_shelves", "import_goodreads",
          "import_shared_list", "share_library", "my_contacts"},
         {"scan_barcode", "search_online", "manage_shelves", "import_goodreads"}},
        {"yaml", {"import_shared_list"}, {"import_shared_list"}},
        {"Invite", {"share_library"}, {"share_library"}},
        {"goodreads", {"import_goodreads"}, {"import_goodreads"}},
        {"zzz", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(idsOf(QuickActionRegistry::search(c.query)), c.matches) << c.query.toStdString();
        // For "re" nine actions match. Dropping inventory and create_shelf, which have no route,
        // leaves seven, and only the first four are expected. import_shared_list and share_library
        // fall off the end there, though "yaml" and "Invite" show that both can be suggested.
        EXPECT_EQ(idsOf(quick_actions::suggestionsFor(c.query)), c.suggested) << c.query.toStdString();
    }
    // One character suggests nothing, though it matches.
    EXPECT_FALSE(QuickActionRegistry::search("a").isEmpty());
    EXPECT_TRUE(quick_actions::suggestionsFor("a").isEmpty());
    EXPECT_FALSE(QuickActionRegistry::byId("nope").has_value());
    EXPECT_EQ(QuickActionRegistry::byId("batch_scan")->labelKey, "quick_batch_scan");
    // The result follows the order asked for, not the registry's, where scan_barcode comes before
    // my_contacts. The unknown id is skipped without leaving a gap.
    EXPECT_EQ(idsOf(QuickActionRegistry::byIds({"my_contacts", "nope", "scan_barcode"})),
              (QStringList{"my_contacts", "scan_barcode"}));
}

TEST(QuickActionCard, TintFollowsTheTheme) {
    const QColor orange(0xFF, 0x98, 0x00);
    // The flag picks the strength: true gives 15 percent opacity, false 5. Both sides go through
    // alphaF() of a QColor, which stores its channels as integers, so the same rounding applies to
    // each; a bare 0.15 might not compare equal.
    EXPECT_EQ(QuickActionCard::tintFor(orange, true).alphaF(), withAlpha(orange, 0.15).alphaF());
    EXPECT_EQ(QuickActionCard::tintFor(orange, false).alphaF(), withAlpha(orange, 0.05).alphaF());
    // rgb() leaves the alpha out, so this checks that tinting changes the opacity and not the hue.
    EXPECT_EQ(QuickActionCard::tintFor(orange, false).rgb(), orange.rgb());
}

// The library screen in the shell, its app bar opening the real sheet.
class QuickActionsSheetTest : public book_list_test::BookListTest {
protected:
    // Records where the shell and the sheet navigate. The library screen is built from deps() and
    // its tab moves are read from the fixture's _navigator instead, so an assertion has to look at
    // the right one. Declared before the shell, it is destroyed after it.
    shell_fakes::FakeNavigator shellNavigator;
    std::unique_ptr<ScaffoldWithNav> shell;
    // Set by open() and handed to the shell with setChild; each further open() replaces it, so a
    // pointer kept from an earlier call must not be used.
    LibraryScreen* library = nullptr;
    int booksAdded = 0;

    // Chains two text tables. A table answers an unknown key with the key itself, so a text equal
    // to its key counts as a miss and the shell's table is asked next. Both tables are captured by
    // value, because the returned function outlives this call.
    static TranslateFn lookup() {
        const TranslateFn list = book_list_test::englishTexts();
        const TranslateFn shellTexts = shell_fakes::englishLookup();
        return [list, shellTexts](const QString& key) {
            const QString text = list(key);
            return text != key ? text : shellTexts(key);
        };
    }

    // Sets neither a catalogue nor the shelf nesting callback, which the cards and the search
    // field tested here do without. The dialogs that read shelves have their own fixture,
    // ShelfDialogsTest.
    QuickActionsServices sheetServices() {
        QuickActionsServices s;
        s.navigator = &shellNavigator;
        s.translate = lookup();
        return s;
    }

    // Builds a new shell around a library screen at the given path. The navigator's location is
    // set first, so the shell already finds it when it is constructed and refreshed.
    void open(int width = 900, const QString& path = QStringLiteral("/books")) {
        shellNavigator.current = path;
        shell = std::make_unique<ScaffoldWithNav>(*_theme, shellNavigator, lookup());
        AppBarServices bar;
        bar.quickActionsSheet = QuickActionsSheet::factory(sheetServices());
        shell->setAppBarServices(bar);
        shell->resize(width, 760);
        shell->show();
        // Qt gives keyboard focus only within the active window. Without this the hasFocus() check
        // and the keys sent to QApplication::focusWidget() would have no focused widget to rely
        // on.
        QApplication::setActiveWindow(shell.get());
        shell->refresh();
        library = new LibraryScreen(LibraryScreen::Route{path, {}}, deps());
        shell->setChild(library);
        QApplication::processEvents();
    }

    // Opens the sheet the way a user does, through the app bar's button, then looks it up on the
    // shell. The result is null when no bottom sheet is open there. The first check is an EXPECT
    // because gtest's ASSERT macros need a function returning void.
    QuickActionsSheet* openSheet() {
        EXPECT_NE(library->appBar(), nullptr);
        shell_fakes::click(library->appBar()->quickActionsButton());
        QApplication::processEvents();
        ModalBottomSheet* open = ModalBottomSheet::openOn(shell.get());
        return open ? open->findChild<QuickActionsSheet*>() : nullptr;
    }

    bool sheetOpen() const { return ModalBottomSheet::openOn(shell.get()) != nullptr; }
};

TEST_F(QuickActionsSheetTest, TypingThenSubmittingLandsOnTheBookListWithTheQuery) {
    addBook("Dune & co", QStringLiteral("Frank Herbert"));
    addBook("Emma", QStringLiteral("Jane Austen"));
    open();
    // The list is waited for before the sheet covers it, so the filtering checked at the end
    // starts from a loaded list holding both books.
    ASSERT_TRUE(test_support::spinUntil([&] { return loaded(*library->booksTab()); }));
    QuickActionsSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheetOpen());
    QLineEdit* field = sheet->searchBar()->field();
    EXPECT_TRUE(field->hasFocus()) << "the field takes the keyboard when the sheet opens";
    QTest::keyClicks(field, "re");
    EXPECT_EQ(idsOf(sheet->searchBar()->suggestions()),
              (QStringList{"scan_barcode", "search_online", "manage_shelves", "import_goodreads"}));
    EXPECT_EQ(sheet->searchBar()->suggestionRows().size(), 4);
    // Without clearing, the title would be typed after "re" and the submitted query would be
    // "reDune & co".
    field->clear();
    QTest::keyClicks(field, "Dune & co");
    EXPECT_TRUE(sheet->searchBar()->suggestions().isEmpty());
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(shellNavigator.goes.size(), 1);
    // The ampersand has to travel as %26. Left bare it would end the q parameter, and the book
    // list would search for "Dune " alone.
    EXPECT_EQ(shellNavigator.goes.first(), "/books?q=Dune%20%26%20co");
    EXPECT_TRUE(test_support::spinUntil([&] { return !sheetOpen(); })) << "the sheet closes first";
    EXPECT_TRUE(shellNavigator.pushes.isEmpty()) << "the location is replaced, not pushed";

    // The router hands the screen the new location.
    const QUrl url(QStringLiteral("shelvio://x") + shellNavigator.goes.first());
    QMap<QString, QString> query;
    // The query is split at its separators before the values are decoded, so %26 becomes an
    // ampersand inside the value and q comes back whole as "Dune & co".
    for (const auto& [k, v] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) query.insert(k, v);
    library->setRoute({url.path(), query});
    EXPECT_TRUE(library->searchField()->isVisible());
    EXPECT_EQ(library->searchField()->text(), "Dune & co");
    // Emma is in the library too, so a single row proves that the query filtered the list and did
    // not merely fill the search field.
    EXPECT_TRUE(test_support::spinUntil([&] { return rowTitles(*library->booksTab()) == QStringList{"Dune & co"}; }))
        << rowTitles(*library->booksTab()).join(", ").toStdString();
}

TEST_F(QuickActionsSheetTest, EscapeClosesAndTabReachesEveryCard) {
    open();
    QuickActionsSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // Typing first puts four suggestion rows into the tab order, between the field and the add
    // button.
    QTest::keyClicks(sheet->searchBar()->field(), "re");
    QList<QWidget*> reached;
    QWidget* start = QApplication::focusWidget();
    // Walks the focus chain until it returns to the field. The limit of twelve steps ends the loop
    // if the focus never comes back; a longer chain needs a higher limit, or the last cards would
    // be reported as unreached.
    for (int i = 0; i < 12; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (now == start) break;
        reached.append(now);
    }
    // The suggestions come right after the field, then the add button and the cards.
    const QList<QPushButton*> rows = sheet->searchBar()->suggestionRows();
    ASSERT_EQ(rows.size(), 4);
    ASSERT_GE(reached.size(), 5);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(reached[i], rows[i]) << i;
    EXPECT_EQ(reached[4], sheet->addButton());
    for (QWidget* card : sheet->cardRow()) {
        // A card may pass its focus to a child through a focus proxy. focusWidget() then reports
        // the proxy, so that is the widget to look for.
        QWidget* target = card->focusProxy() ? card->focusProxy() : card;
        EXPECT_TRUE(reached.contains(target)) << card->objectName().toStdString();
    }
    for (QWidget* w : reached) EXPECT_TRUE(sheet->isAncestorOf(w)) << "Tab stays inside the sheet";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(test_support::spinUntil([&] { return !sheetOpen(); }));
}

TEST_F(QuickActionsSheetTest, TheTabsHeaderSwitchesTabsFromTheKeyboard) {
    open();
    auto* tabs = library->findChild<QTabBar*>("libraryTabs");
    ASSERT_NE(tabs, nullptr);
    tabs->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tabs, Qt::Key_Right);
    EXPECT_EQ(library->currentTab(), 1);
    EXPECT_EQ(_navigator.gone, QStringList{"/shelves"});
    // A move the route makes does not navigate again.
    library->setRoute({"/books", {}});
    EXPECT_EQ(library->currentTab(), 0);
    EXPECT_EQ(_navigator.gone, QStringList{"/shelves"});
}

TEST_F(QuickActionsSheetTest, TheCardsAndTheAddButtonNavigate) {
    open();
    // Scan: the ISBN goes to the add screen, the saved book's details follow.
    shellNavigator.answers = {QVariant(QStringLiteral("9780441013593")), QVariant(QStringLiteral("book-1")), QVariant()};
    QuickActionsSheet* sheet = openSheet();
    sheet->findChild<QuickActionCard*>("quickActionCard:scan_barcode")->click();
    // Each push takes the next prepared answer: /scan returns the ISBN, /books/add returns
    // "book-1", and that id forms the third location. The last answer is empty because nothing
    // follows the details page.
    EXPECT_TRUE(test_support::spinUntil([&] { return shellNavigator.pushes.size() == 3; }));
    EXPECT_EQ(shellNavigator.pushes, (QStringList{"/scan", "/books/add", "/books/book-1"}));
    // Extras are recorded alongside the pushes, so index 1 belongs to /books/add.
    EXPECT_EQ(shellNavigator.pushExtras[1].toMap().value("isbn").toString(), "9780441013593");
    EXPECT_FALSE(shellNavigator.pushExtras[1].toMap().contains("shelfId"));

    // The add button without shelf or collection: no extra map at all.
    shellNavigator.pushes.clear();
    // Cleared together with the pushes, so that first() below is the extra of the add button's
    // push and not one left from the scan.
    shellNavigator.pushExtras.clear();
    // The sheet closes with a delay. Opening again before it is gone could find the old one on the
    // shell.
    ASSERT_TRUE(test_support::spinUntil([&] { return !sheetOpen(); }));
    sheet = openSheet();
    sheet->addButton()->click();
    EXPECT_TRUE(test_support::spinUntil([&] { return !shellNavigator.pushes.isEmpty(); }));
    EXPECT_EQ(shellNavigator.pushes.first(), "/books/add");
    EXPECT_FALSE(shellNavigator.pushExtras.first().isValid());

    // A suggestion runs its route.
    shellNavigator.pushes.clear();
    ASSERT_TRUE(test_support::spinUntil([&] { return !sheetOpen(); }));
    sheet = openSheet();
    QTest::keyClicks(sheet->searchBar()->field(), "gerer");
    // The text has to narrow the suggestions to one row, so that first() below is certain to be
    // the shelf management action.
    ASSERT_EQ(sheet->searchBar()->suggestionRows().size(), 1);
    sheet->searchBar()->suggestionRows().first()->click();
    EXPECT_TRUE(test_support::spinUntil([&] { return !shellNavigator.pushes.isEmpty(); }));
    EXPECT_EQ(shellNavigator.pushes.first(), "/shelves-management");
}

TEST_F(QuickActionsSheetTest, TheThirdCardRemembersItsChoice) {
    PreferencesStore& prefs = PreferencesStore::instance();
    // The store is shared by the whole process, so a choice left by another test would hide the
    // default checked below.
    prefs.remove("quick_action_custom_slot");
    open();
    QuickActionsSheet* sheet = openSheet();
    auto* card = sheet->findChild<ConfigurableActionCard*>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->currentActionId(), "share_library");
    QDialog* picker = card->showPicker();
    ASSERT_NE(picker, nullptr);
    auto* row = picker->findChild<QPushButton*>("pickerRow:create_shelf");
    ASSERT_NE(row, nullptr);
    row->click();
    EXPECT_EQ(card->currentActionId(), "create_shelf");
    // The choice is stored as soon as the row is clicked, without waiting for the sheet to close.
    EXPECT_EQ(prefs.getString("quick_action_custom_slot").value_or(QString()), "create_shelf");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(test_support::spinUntil([&] { return !sheetOpen(); }));

    // A stored id the card does not offer is ignored and left in the store.
    prefs.setString("quick_action_custom_slot", "batch_scan");
    // A newly opened sheet brings a new card, which reads the stored id afresh. batch_scan is a
    // registered action, but not one this card offers, so the default shows.
    sheet = openSheet();
    card = sheet->findChild<ConfigurableActionCard*>();
    EXPECT_EQ(card->currentActionId(), "share_library");
    EXPECT_EQ(prefs.getString("quick_action_custom_slot").value_or(QString()), "batch_scan");
    prefs.remove("quick_action_custom_slot");
}

TEST_F(QuickActionsSheetTest, Screenshots) {
    struct Case {
        const char* theme;
        int width;
        const char* name;
    };
    for (const Case& c : {Case{"default", 900, "quick_actions_sheet_default"}, Case{"dark", 900, "quick_actions_sheet_dark"},
                          Case{"default", 380, "quick_actions_sheet_narrow"}}) {
        _theme->setThemeStyle(c.theme);
        // The colours are applied to the whole application, hence the restore after the loop:
        // later tests would otherwise run in the last theme used here.
        applyThemeData(*qApp, buildThemeData(c.theme, _theme->bannerColor()));
        open(c.width);
        QuickActionsSheet* sheet = openSheet();
        ASSERT_NE(sheet, nullptr);
        // Typed so that the pictures show suggestions as well as the cards.
        QTest::keyClicks(sheet->searchBar()->field(), "im");
        QApplication::processEvents();
        const QImage image = test_support::saveScreenshot(*shell, c.name);
        EXPECT_FALSE(test_support::isBlank(image));
        // The panel holds the field, its suggestions and the cards.
        EXPECT_GE(sheet->height(), sheet->sizeHint().height() - 2) << c.name;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        shell.reset();
    }
    shell_fakes::restoreAppearance();
}

// The dialogs over the real core's shelves.
class ShelfDialogsTest : public ::testing::Test {
protected:
    // Each test gets its own backend. _tags only borrows the catalogue from it, which is why
    // TearDown clears the pointer before the backend goes.
    void SetUp() override {
        _backend = std::make_unique<test_support::CatalogBackend>(test_support::CatalogMode::Native);
        _tags = &_backend->catalogue();
        _host.resize(600, 500);
        _host.show();
    }
    void TearDown() override {
        _tags = nullptr;
        _backend.reset();
    }

    // The translation returns the key itself, so the tests compare with keys such as "none". The
    // nesting flag is captured by value, since the dialog may ask for it after this function has
    // returned.
    QuickActionsServices services(bool hierarchical) {
        QuickActionsServices s;
        s.navigator = &_navigator;
        s.catalogue = _tags;
        s.translate = [](const QString& key) { return key; };
        s.hierarchicalShelves = [hierarchical] { return hierarchical; };
        return s;
    }

    std::unique_ptr<test_support::CatalogBackend> _backend;
    CatalogueBackend* _tags = nullptr;
    shell_fakes::FakeNavigator _navigator;
    QWidget _host;
};

TEST_F(ShelfDialogsTest, CreateShelfOffersAParentWhenShelvesNest) {
    const Tag fiction = test_support::waitFor(_tags->createTag(QStringLiteral("Fiction"), std::nullopt));
    for (bool hierarchical : {false, true}) {
        int created = 0;
        QDialog* dialog = QuickActionsSheet::showCreateShelfDialog(&_host, services(hierarchical), [&] { ++created; });
        auto* picker = dialog->findChild<QComboBox*>("parentShelfPicker");
        ASSERT_NE(picker, nullptr);
        // With nesting the parent list gets up to five seconds to load. Without it the result is
        // ignored: the short wait only gives a wrongly shown picker time to appear before the
        // visibility check.
        test_support::spinUntil([&] { return picker->count() > 0; }, std::chrono::milliseconds(hierarchical ? 5000 : 300));
        // isVisibleTo asks whether the picker would show if the dialog did, so the answer does not
        // depend on the dialog being on screen.
        EXPECT_EQ(picker->isVisibleTo(dialog), hierarchical);
        // A blank name is refused.
        dialog->findChild<QPushButton*>("createShelfConfirm")->click();
        EXPECT_TRUE(dialog->findChild<QLabel*>("shelfNameError")->isVisibleTo(dialog));
        const QString name = hierarchical ? QStringLiteral("  Space opera ") : QStringLiteral("Poetry");
        dialog->findChild<QLineEdit*>("shelfNameField")->setText(name);
        if (hierarchical) {
            EXPECT_EQ(picker->itemText(0), "none");
            // Items carry the shelf id as their data, so the parent is chosen by id. Index 0 is
            // the entry for no parent.
            picker->setCurrentIndex(picker->findData(fiction.id()));
        }
        dialog->findChild<QPushButton*>("createShelfConfirm")->click();
        ASSERT_TRUE(test_support::spinUntil([&] { return created == 1; }));
    }
    const QList<Tag> tags = test_support::waitFor(_tags->getTags());
    std::optional<Tag> opera = Tag::byName(tags, QStringLiteral("Space opera"));
    ASSERT_TRUE(opera.has_value()) << "the name is trimmed";
    // A missing parent becomes an empty string, which fails the comparison instead of reading an
    // empty optional.
    EXPECT_EQ(opera->parentId().value_or(QString()), fiction.id());
    ASSERT_TRUE(Tag::byName(tags, QStringLiteral("Poetry")).has_value());
    EXPECT_FALSE(Tag::byName(tags, QStringLiteral("Poetry"))->parentId().has_value());
}

TEST_F(ShelfDialogsTest, InventoryScansTheChosenShelfThenOpensIt) {
    // No shelves: the dialog says so.
    QDialog* empty = QuickActionsSheet::showShelfPickerForInventory(&_host, services(true));
    // The shelves are read asynchronously, so the label for an empty catalogue turns up only some
    // time after the dialog.
    ASSERT_TRUE(test_support::spinUntil([&] { return empty->findChild<QLabel*>("noShelvesText") != nullptr; }));
    empty->findChild<QPushButton*>("inventoryOk")->click();

    const Tag shelf = test_support::waitFor(_tags->createTag(QStringLiteral("Salon & bureau"), std::nullopt));
    int done = 0;
    // The answer the scan screen will give: true reports a finished scan, after which the dialog's
    // flow moves on to the shelf.
    _navigator.answers = {QVariant(true)};
    QDialog* dialog = QuickActionsSheet::showShelfPickerForInventory(&_host, services(true), [&] { ++done; });
    QPushButton* row = nullptr;
    ASSERT_TRUE(test_support::spinUntil([&] {
        row = dialog->findChild<QPushButton*>("inventoryShelf:" + shelf.id());
        return row != nullptr;
    }));
    row->click();
    // The callback ends the flow, so once it has run both the push to the scanner and the move to
    // the shelf can be checked.
    ASSERT_TRUE(test_support::spinUntil([&] { return done == 1; }));
    EXPECT_EQ(_navigator.pushes, QStringList{"/scan"});
    const QVariantMap extra = _navigator.pushExtras.first().toMap();
    // Despite its key, this extra carries the shelf's name and not its id, whereas the row above
    // is found by the id.
    EXPECT_EQ(extra.value("shelfId").toString(), "Salon & bureau");
    EXPECT_TRUE(extra.value("batch").toBool());
    // The name is percent-encoded, spaces as %20 and the ampersand as %26, so that it stays one
    // tag value in the location.
    EXPECT_EQ(_navigator.goes, QStringList{"/shelves?tag=Salon%20%26%20bureau"});
}

}  // namespace
