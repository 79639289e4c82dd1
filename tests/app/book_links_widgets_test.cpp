// The book link views on the offscreen platform: the chips a book gets and what pressing one
// opens, the bookshop picker and library portals of the configuration sheet, and where a share
// sheet anchors. Screenshots of the chips and the sheet go to the screenshots folder per theme.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "models/book.h"
#include "platform/preferences_store.h"
#include "recording_url_opener.h"
#include "state/theme_provider.h"
#include "screens/book_details/acquisition_link_sections.h"
#include "screens/book_details/acquisition_sheet.h"
#include "services/book_url_helper.h"
#include "services/translation_service.h"
#include "shell_fakes.h"
#include "support/async_test.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "widgets/book_views/book_link_chips.h"
#include "widgets/book_views/book_links_config_sheet.h"
#include "widgets/book_views/library_portal_wizard.h"
#include "widgets/book_views/my_bookshops_picker.h"
#include "widgets/book_views/my_libraries_section.h"
#include "widgets/book_views/portal_chip.h"
#include "widgets/controls/share_origin.h"

namespace {

// Stands in for translation by returning the key itself, so expectations can name keys such as
// opens_external_site and do not depend on a language.
QString keyOnly(const QString& key) { return key; }

// Keeps the order of the chips, so comparing with a list of labels checks their sequence as well
// as their presence.
QStringList labelsOf(const QList<PortalChip*>& chips) {
    QStringList labels;
    for (const PortalChip* chip : chips) labels.append(chip->label());
    return labels;
}

// The rows of a rebuilt list (discarded ones wait for their deletion without a name).
QStringList rowNames(const QWidget& parent, const QString& prefix) {
    QStringList names;
    // The search goes through all descendants, not just direct children, so rows are found however
    // deeply the view nests its list.
    for (const QWidget* row : parent.findChildren<QWidget*>()) {
        if (row->objectName().startsWith(prefix)) {
            // A widget whose name starts with the prefix must contain a label named rowName,
            // because the lookup result is used without a check.
            names.append(row->findChild<QLabel*>(QStringLiteral("rowName"))->text());
        }
    }
    return names;
}

// Looks for the exact object name, unlike the prefix match in rowNames. The loop returns in its
// first pass, so when several rows share a name the button of the first one found is used. The
// result is null when no row matches or that row has no such button.
QToolButton* removeButtonOf(const QWidget& parent, const QString& rowName) {
    for (QWidget* row : parent.findChildren<QWidget*>(rowName)) {
        return row->findChild<QToolButton*>(QStringLiteral("removeButton"));
    }
    return nullptr;
}

// Gives each test its own settings, kept in a preferences file inside a temporary directory, and
// an opener that records addresses. The members are destroyed in reverse order, so the settings go
// before the store they were built on, and the directory goes after both.
class BookLinksWidgets : public ::testing::Test {
protected:
    void SetUp() override {
        _store = std::make_unique<IniPreferencesStore>(_dir.filePath("prefs.ini"));
        _settings = std::make_unique<ThemeProvider>(*_store);
        // The locale is set before the settings load. Its country, France, is what makes Place des
        // libraires the default shop in the tests that choose none.
        _settings->setPlatformLocale(ThemeProvider::LocaleTag("fr", "FR"));
        _settings->loadSettings();
        UrlOpener::setCurrent(&_opener);
    }
    void TearDown() override {
        // The opener is installed through a static call but belongs to this fixture. It must be
        // taken out here, before the member is destroyed, or the pointer left behind would outlive
        // it.
        UrlOpener::setCurrent(nullptr);
        shell_fakes::restoreAppearance();
    }

    // Fills in only the title and the ISBN. An absent ISBN (nullopt) stays distinct from one that
    // is present but invalid, and the tests use both.
    static Book book(const QString& title, std::optional<QString> isbn) {
        Book::Fields f;
        f.title = title;
        f.isbn = std::move(isbn);
        return Book(f);
    }

    QTemporaryDir _dir;
    std::unique_ptr<IniPreferencesStore> _store;
    std::unique_ptr<ThemeProvider> _settings;
    RecordingUrlOpener _opener;
};

TEST_F(BookLinksWidgets, ChipsFollowTheChoiceAndOpenTheirAddress) {
    BookLinkChips chips(*_settings, keyOnly);
    // A ten-digit ISBN with hyphens. For the {ean13} placeholder it has to become thirteen digits:
    // drop the old check digit, put 978 in front of 030640615, and compute the new check digit 7,
    // which gives 9780306406157.
    chips.setBook(book(QStringLiteral("Dune"), QStringLiteral("0-306-40615-2")));
    // No choice: the country's defaults.
    EXPECT_EQ(labelsOf(chips.chips()), QStringList{"Place des libraires"});
    ASSERT_TRUE(chips.configureButton());

    // The chips are not told about these changes and setBook is not called again, so the new
    // labels show that they follow the settings on their own. A first chosen shop also replaces
    // the default one.
    _settings->addMyBookshop(QStringLiteral("todostuslibros"));
    _settings->addMyCustomBookshop({QStringLiteral("Corner"), QStringLiteral("https://corner.example/{title}")});
    _settings->addMyLibraryPortal({QStringLiteral("City"), QStringLiteral("https://city.example/s?i={ean13}")});
    // The order is by group: the chosen known shop, then the user's own shop, then the library
    // portal.
    EXPECT_EQ(labelsOf(chips.chips()), (QStringList{"Todos tus libros", "Corner", "City"}));
    for (PortalChip* chip : chips.chips()) EXPECT_EQ(chip->toolTip(), QStringLiteral("opens_external_site"));

    // Pressed from last to first, so the recorded order proves which chip opened which address.
    // Index 2 is City, filled with the ISBN, and index 1 is Corner, filled with the title.
    chips.chips().at(2)->click();
    chips.chips().at(1)->click();
    ASSERT_EQ(_opener.opened.size(), 2);
    EXPECT_EQ(_opener.opened.at(0), QUrl(QStringLiteral("https://city.example/s?i=9780306406157")));
    EXPECT_EQ(_opener.opened.at(1), QUrl(QStringLiteral("https://corner.example/Dune")));

    // The switches hide their group.
    _settings->setShowBookshopFinder(false);
    // The finder switch takes away both kinds of bookshop, the known one and the user's own, while
    // the library portal stays until its own switch goes off.
    EXPECT_EQ(labelsOf(chips.chips()), QStringList{"City"});
    _settings->setShowLibraryLinks(false);
    EXPECT_TRUE(chips.chips().isEmpty());
}

TEST_F(BookLinksWidgets, ChipsOnlyForPortalsThatYieldAnAddress) {
    // Only library portals are added, so the default bookshop still applies and appears among the
    // expected labels.
    _settings->addMyLibraryPortal({QStringLiteral("By title"), QStringLiteral("https://t.example/{title}")});
    _settings->addMyLibraryPortal({QStringLiteral("By isbn"), QStringLiteral("https://i.example/{ean13}")});
    BookLinkChips chips(*_settings, keyOnly);
    // With a title alone, only the {title} portal can be filled. With an ISBN alone, the default
    // shop and the {ean13} portal can. A title of blanks counts as no title and an unreadable ISBN
    // as none, so the last case leaves no chip.
    struct Case {
        QString title;
        std::optional<QString> isbn;
        QStringList expected;
    } cases[] = {
        {"Dune", std::nullopt, {"By title"}},
        {"", QStringLiteral("9780306406157"), {"Place des libraires", "By isbn"}},
        {"  ", QStringLiteral("not an isbn"), {}},
    };
    for (const Case& c : cases) {
        // One widget serves all the cases, so each setBook must also remove the chips of the book
        // before it.
        chips.setBook(book(c.title, c.isbn));
        EXPECT_EQ(labelsOf(chips.chips()), c.expected) << c.title.toStdString();
    }
    // A book without a title still opens what its ISBN yields.
    chips.setBook(book(QString(), QStringLiteral("9780306406157")));
    // The first chip is the default bookshop, since shops come before portals. Its address is
    // checked only for its scheme and for a path that ends in the ISBN.
    chips.chips().first()->click();
    ASSERT_EQ(_opener.opened.size(), 1);
    EXPECT_EQ(_opener.opened.first().scheme(), QStringLiteral("https"));
    EXPECT_TRUE(_opener.opened.first().path().endsWith(QLatin1String("9780306406157")));
}

TEST_F(BookLinksWidgets, PickerChoosesAndRemovesBookshops) {
    MyBookshopsPicker picker(*_settings, keyOnly);
    picker.resize(420, 300);
    picker.show();
    // The note about defaults is there only while no shop is chosen; it has to be gone after the
    // first choice.
    EXPECT_TRUE(picker.findChild<QLabel*>(QStringLiteral("defaultNote")));
    EXPECT_EQ(picker.optionIds().size(), 5);

    // Filtering narrows the five options to the three that match, listed in the picker's own
    // order.
    picker.searchField()->setText(QStringLiteral("libraire"));
    EXPECT_EQ(picker.optionIds(), (QStringList{"placedeslibraires", "leslibraires-fr", "chez-mon-libraire"}));
    // Chosen in the opposite order to the option list, so the stored ids show that the user's
    // order is kept.
    picker.choose(QStringLiteral("leslibraires-fr"));
    picker.choose(QStringLiteral("placedeslibraires"));
    // Choosing clears the search, which lifts the filter. The options left are therefore the five
    // shops less the two chosen, which gives the three expected below.
    EXPECT_TRUE(picker.searchField()->text().isEmpty());
    EXPECT_EQ(_settings->myBookshopIds(), (QStringList{"leslibraires-fr", "placedeslibraires"}));
    EXPECT_EQ(rowNames(picker, "chosenBookshop_"), (QStringList{"Les Libraires", "Place des libraires"}));
    EXPECT_FALSE(picker.findChild<QLabel*>(QStringLiteral("defaultNote")));
    EXPECT_FALSE(picker.optionIds().contains(QStringLiteral("leslibraires-fr")));
    EXPECT_EQ(picker.optionIds().size(), 3);

    QToolButton* remove = removeButtonOf(picker, QStringLiteral("chosenBookshop_leslibraires-fr"));
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->toolTip(), QStringLiteral("settings_bookshops_remove"));
    remove->click();
    // Deletions requested with deleteLater wait for an event loop, and none runs in this test, so
    // they are carried out by hand before the picker is looked at again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(_settings->myBookshopIds(), QStringList{"placedeslibraires"});
    // A removed shop can be chosen again, so it has to return to the options.
    EXPECT_TRUE(picker.optionIds().contains(QStringLiteral("leslibraires-fr")));
    EXPECT_EQ(rowNames(picker, "chosenBookshop_"), QStringList{"Place des libraires"});
}

TEST_F(BookLinksWidgets, PickerCompleterOffersTheFoldedMatches) {
    MyBookshopsPicker picker(*_settings, keyOnly);
    picker.show();
    // Sends real key events, which a completer reacts to, whereas setText does not count as
    // editing by the user. The capitals without an accent must still find indépendantes, so both
    // case and accents are ignored.
    QTest::keyClicks(picker.searchField(), QStringLiteral("INDEPEND"));
    QAbstractItemModel* model = picker.completer()->model();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("Librairies indépendantes"));
}

TEST_F(BookLinksWidgets, OwnBookshopsAndLibraryPortalsRemoveByTemplate) {
    // This template goes into the stored JSON twice, because arg replaces each occurrence of %1.
    // That gives One and Two the same template.
    const QString shared = QStringLiteral("https://same.example/{ean13}");
    // Stored lists may hold two entries with one template (the setter refuses the second).
    _store->setString(QStringLiteral("my_custom_bookshops"),
                      QStringLiteral(R"([{"name":"One","url_template":"%1"},{"name":"Two","url_template":"%1"},)"
                                     R"({"name":"Other","url_template":"https://other.example/{title}"}])")
                          .arg(shared));
    // The list was written straight into the store, past the setter, so the settings must read it
    // again before the picker is built.
    _settings->loadSettings();
    MyBookshopsPicker picker(*_settings, keyOnly);
    EXPECT_EQ(rowNames(picker, "ownBookshop"), (QStringList{"One", "Two", "Other"}));
    // The picker itself is never shown, so isVisible would be false for all its children.
    // isVisibleTo asks whether the button would appear if the picker did.
    EXPECT_TRUE(picker.findChild<QPushButton*>(QStringLiteral("addCustomBookshop"))->isVisibleTo(&picker));
    // Removal goes by template, not by row: one press on a row with the shared template takes out
    // both One and Two and leaves Other.
    removeButtonOf(picker, QStringLiteral("ownBookshop"))->click();
    EXPECT_EQ(rowNames(picker, "ownBookshop"), QStringList{"Other"});
    EXPECT_EQ(_settings->myCustomBookshops().size(), 1);

    MyLibrariesSection section(*_settings, keyOnly);
    EXPECT_TRUE(section.findChild<QLabel*>(QStringLiteral("libraryIntro")));
    _settings->addMyLibraryPortal({QStringLiteral("City"), QStringLiteral("https://city.example/{ean13}")});
    // The introduction belongs to the empty list. Pending deletions are carried out first, so that
    // the lookup below cannot meet a label that is only waiting to go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(section.findChild<QLabel*>(QStringLiteral("libraryIntro")));
    EXPECT_EQ(rowNames(section, "libraryPortal"), QStringList{"City"});
    // The switch starts on, so one click turns the library links off in the settings. The portal's
    // row stays and can still be removed afterwards.
    section.showLinksSwitch()->click();
    EXPECT_FALSE(_settings->showLibraryLinks());
    removeButtonOf(section, QStringLiteral("libraryPortal"))->click();
    EXPECT_TRUE(_settings->myLibraryPortals().isEmpty());
}

TEST_F(BookLinksWidgets, AddButtonsOpenThePortalWizard) {
    QWidget window;
    window.resize(600, 800);
    auto* layout = new QVBoxLayout(&window);
    auto* picker = new MyBookshopsPicker(*_settings, keyOnly, &window);
    auto* section = new MyLibrariesSection(*_settings, keyOnly, &window);
    layout->addWidget(picker);
    layout->addWidget(section);
    window.show();
    // Presses the button and then searches the application's top-level windows, because the wizard
    // opens as a window of its own. The visibility test passes over a wizard that is closed but
    // not yet deleted, and null means that none opened.
    const auto openWizard = [](QPushButton* add) -> LibraryPortalWizard* {
        add->click();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* wizard = qobject_cast<LibraryPortalWizard*>(w); wizard && wizard->isVisible()) return wizard;
        }
        return nullptr;
    };
    LibraryPortalWizard* shop = openWizard(picker->findChild<QPushButton*>(QStringLiteral("addCustomBookshop")));
    ASSERT_TRUE(shop);
    // Both buttons open the same wizard class, so the kind is what tells a bookshop being added
    // from a library.
    EXPECT_EQ(shop->kind(), PortalWizardKind::bookshop);
    shop->close();
    // Finishes any deletion left from closing the first wizard before the second is opened and
    // searched for.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    LibraryPortalWizard* library = openWizard(section->findChild<QPushButton*>(QStringLiteral("addLibraryPortal")));
    ASSERT_TRUE(library);
    EXPECT_EQ(library->kind(), PortalWizardKind::library);
    library->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(BookLinksWidgets, SheetSwitchFollowsTheFinderSetting) {
    QWidget window;
    window.resize(600, 800);
    window.show();
    BookLinksConfigSheet* sheet = openBookLinksConfigSheet(&window, *_settings, keyOnly);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->finderSwitch()->isChecked());
    // The link works both ways: the click writes the setting, and setting the value from outside
    // then moves the switch back.
    sheet->finderSwitch()->click();
    EXPECT_FALSE(_settings->showBookshopFinder());
    _settings->setShowBookshopFinder(true);
    EXPECT_TRUE(sheet->finderSwitch()->isChecked());
    EXPECT_TRUE(sheet->picker());
    EXPECT_TRUE(sheet->libraries());
    sheet->close();
}

TEST(ShareOrigin, Geometry) {
    // The box is clipped to the window, and when nothing is left a 1 x 1 rectangle at the centre
    // takes its place. In a 600 x 900 window, a 40 x 40 box at (580, 880) keeps 20 x 20, and the
    // centre fallback starts at 300 - 0.5 and 450 - 0.5. Without a window, 400 x 800 is assumed,
    // so the fallback starts at (199.5, 399.5).
    struct Case {
        const char* name;
        std::optional<QSizeF> window;
        std::optional<QRectF> box;
        QRectF expected;
    } cases[] = {
        {"inside", QSizeF(600, 900), QRectF(10, 20, 40, 30), QRectF(10, 20, 40, 30)},
        {"half outside", QSizeF(600, 900), QRectF(580, 880, 40, 40), QRectF(580, 880, 20, 20)},
        {"all outside", QSizeF(600, 900), QRectF(700, 10, 40, 40), QRectF(299.5, 449.5, 1, 1)},
        {"zero size", QSizeF(600, 900), QRectF(10, 10, 0, 30), QRectF(299.5, 449.5, 1, 1)},
        {"not laid out", QSizeF(600, 900), std::nullopt, QRectF(299.5, 449.5, 1, 1)},
        {"no window", std::nullopt, std::nullopt, QRectF(199.5, 399.5, 1, 1)},
        {"no window, box clipped to 400 x 800", std::nullopt, QRectF(390, 790, 20, 20), QRectF(390, 790, 10, 10)},
    };
    for (const Case& c : cases) EXPECT_EQ(shareOriginFor(c.window, c.box), c.expected) << c.name;
}

TEST(ShareOrigin, FromWidgets) {
    // With no widget there is neither a window nor a box, so the result is the centre of the
    // assumed 400 x 800 area.
    EXPECT_EQ(shareOrigin(nullptr), QRectF(199.5, 399.5, 1, 1));
    QWidget window;
    window.resize(300, 200);
    auto* button = new QPushButton(QStringLiteral("Share"), &window);
    // The button runs from 260 to 340 in a window 300 wide, so once it is shown only 40 of its 80
    // pixels of width count.
    button->setGeometry(260, 10, 80, 30);
    // Not shown yet: no laid-out box.
    EXPECT_EQ(shareOrigin(button), QRectF(149.5, 99.5, 1, 1));
    window.show();
    EXPECT_EQ(shareOrigin(button), QRectF(260, 10, 40, 30));
    auto* inner = new QWidget(&window);
    // Positions are relative to the parent, so the nested widget's offset (10, 20) adds to this
    // one's (100, 100) and is expected at (110, 120) in window coordinates.
    inner->setGeometry(100, 100, 100, 100);
    auto* nested = new QWidget(inner);
    nested->setGeometry(10, 20, 30, 40);
    // Children created after their window is shown stay hidden until they are shown themselves,
    // and a hidden widget gives no box.
    inner->show();
    nested->show();
    EXPECT_EQ(shareOrigin(nested), QRectF(110, 120, 30, 40));
    // A width of zero leaves no area to point at, so the centre of the 300 x 200 window is used
    // although the widget is visible.
    nested->resize(0, 40);
    EXPECT_EQ(shareOrigin(nested), QRectF(149.5, 99.5, 1, 1));
}

TEST_F(BookLinksWidgets, Screenshots) {
    _settings->addMyBookshop(QStringLiteral("placedeslibraires"));
    _settings->addMyBookshop(QStringLiteral("chez-mon-libraire"));
    _settings->addMyCustomBookshop({QStringLiteral("Corner bookshop"), QStringLiteral("https://corner.example/{ean13}")});
    _settings->addMyLibraryPortal({QStringLiteral("City library"), QStringLiteral("https://city.example/{ean13}")});
    TranslationService::loadTranslations();
    // Uses real English texts, whatever locale the settings hold, so the pictures show wording
    // instead of keys.
    const TranslateFn translate = TranslationService::lookupFor([] { return ThemeProvider::LocaleTag("en", "US"); });
    for (const char* theme : {"default", "dark"}) {
        // The theme must be in place before the window is built, because its background colour is
        // read from the current theme.
        applyThemeData(*qApp, buildThemeData(theme, QColor(0x2196F3)));
        QWidget window;
        window.setStyleSheet(QStringLiteral("background: %1;").arg(ThemeData::current().scaffoldBackground.name()));
        auto* layout = new QVBoxLayout(&window);
        auto* chips = new BookLinkChips(*_settings, translate, &window);
        chips->setBook(book(QStringLiteral("Dune"), QStringLiteral("9780306406157")));
        layout->addWidget(chips);
        layout->addStretch(1);
        window.resize(360, 180);
        window.show();
        const QImage chipsShot = test_support::saveScreenshot(window, QStringLiteral("book_link_chips_%1").arg(theme));
        EXPECT_FALSE(test_support::isBlank(chipsShot));
        // Two known shops, one shop of the user's own and one library portal make four chips.
        EXPECT_EQ(chips->chips().size(), 4);
        // Narrow: the chips wrap instead of running off the edge.
        window.resize(200, 260);
        // The resize alone does not guarantee a new layout; the pending events are processed first
        // so that the chip positions measured below belong to the narrow width.
        QCoreApplication::processEvents();
        for (PortalChip* chip : chips->chips()) EXPECT_LE(chip->geometry().right(), chips->width()) << theme;
        test_support::saveScreenshot(window, QStringLiteral("book_link_chips_narrow_%1").arg(theme));

        QWidget host;
        host.resize(560, 900);
        host.show();
        BookLinksConfigSheet* sheet = openBookLinksConfigSheet(&host, *_settings, translate);
        const QImage sheetShot = test_support::saveScreenshot(*sheet, QStringLiteral("book_links_config_%1").arg(theme));
        EXPECT_FALSE(test_support::isBlank(sheetShot));
        sheet->close();
    }
}

TEST_F(BookLinksWidgets, ShowingTheSheetCompletesWhenItCloses) {
    // Held by pointer so that the last part of the test can destroy the window while the coroutine
    // is still waiting.
    auto window = std::make_unique<QWidget>();
    window->resize(600, 800);
    window->show();
    bool done = false;
    // Captures nothing and takes everything as parameters, which live in the coroutine's own frame
    // across the wait. The flag is a reference, so it must outlive the task.
    auto run = [](QWidget* context, ThemeProvider& settings, bool& flag) -> QCoro::Task<> {
        co_await showBookLinksConfigSheet(context, settings, keyOnly);
        flag = true;
    };
    // The task starts running at the call and returns at its first wait, so the sheet already
    // exists when it is looked up on the next line.
    QCoro::Task<> task = run(window.get(), *_settings, done);
    auto* sheet = window->findChild<BookLinksConfigSheet*>();
    ASSERT_TRUE(sheet);
    // Gives the coroutine a chance to finish too early; the flag must still be false while the
    // sheet is open.
    test_support::spinFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(done);
    sheet->close();
    EXPECT_TRUE(test_support::spinUntil([&] { return done; }));

    // The window going away ends the wait too.
    done = false;
    QCoro::Task<> second = run(window.get(), *_settings, done);
    // Destroys the window together with the sheet inside it, without a close by the user. The
    // coroutine must still resume, or a caller would wait forever.
    window.reset();
    EXPECT_TRUE(test_support::spinUntil([&] { return done; }));
}

TEST(BookUrlHelperOnline, FollowsTheConnectivityCheck) {
    for (const bool online : {true, false}) {
        BookUrlHelper::setConnectivityCheck([online] { return online; });
        EXPECT_EQ(test_support::waitFor(BookUrlHelper::isOnline()), online);
    }
    // The check is held statically, so it is cleared to keep this test's lambda from answering in
    // later ones.
    BookUrlHelper::setConnectivityCheck(nullptr);
}

}  // namespace

namespace {

// The acquisition sheet's sections follow the switches and the user's links; its outcome
// buttons sit side by side from 420 pixels of width and stack below.
TEST_F(BookLinksWidgets, AcquisitionSheetSectionsAndOutcomes) {
    // Counts calls of the configure hook, which shows that the button goes through the hook
    // exactly once per press.
    int configured = 0;
    BookActionPrompts::AcquisitionHooks hooks;
    // The sheet gets its link sections from this hook and passes the parent that will own them, so
    // the raw pointer needs no other owner.
    hooks.links = [this](const Book& shown, QWidget* parent) -> QWidget* {
        return new AcquisitionLinkSections(shown, *_settings, keyOnly, parent);
    };
    hooks.configureLinks = [&configured](QWidget*) { ++configured; };
    // The three switches are set explicitly, so that later each section can be seen to vanish
    // through a switch and not through a default.
    _settings->setCanBorrowBooks(true);
    _settings->setShowLibraryLinks(true);
    _settings->setShowBookshopFinder(true);

    AcquisitionSheet sheet(book(QStringLiteral("Dune"), QStringLiteral("0-306-40615-2")), true, keyOnly, nullptr, hooks);
    auto* links = sheet.findChild<AcquisitionLinkSections*>();
    ASSERT_NE(links, nullptr);
    // No portal yet: the add button; the country's default bookshop.
    EXPECT_TRUE(links->showsLibrarySection());
    EXPECT_NE(links->addPortalButton(), nullptr);
    EXPECT_EQ(labelsOf(links->bookshopChips()), QStringList{"Place des libraires"});
    EXPECT_NE(sheet.findChild<QWidget*>(QStringLiteral("acquireAddToWishlistButton")), nullptr);
    EXPECT_NE(sheet.findChild<QLabel*>(QStringLiteral("acquireNobodyHasIt")), nullptr);
    sheet.findChild<QToolButton*>(QStringLiteral("acquireConfigureButton"))->click();
    EXPECT_EQ(configured, 1);
    sheet.resize(380, 640);
    sheet.show();
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(sheet, QStringLiteral("acquisition_sheet_narrow"))));

    _settings->addMyLibraryPortal({QStringLiteral("City"), QStringLiteral("https://city.example/s?i={ean13}")});
    // The sections may be rebuilt after the setter has returned, so the test waits for the new
    // chip instead of reading it at once. With a portal present, the add button has to be gone.
    ASSERT_TRUE(test_support::spinUntil([&] { return labelsOf(links->libraryChips()) == QStringList{"City"}; }));
    EXPECT_EQ(links->addPortalButton(), nullptr);
    // Turning off borrowing hides the library section even though library links are still switched
    // on and a portal exists.
    _settings->setCanBorrowBooks(false);
    _settings->setShowBookshopFinder(false);
    EXPECT_FALSE(links->showsLibrarySection());
    EXPECT_FALSE(links->showsBookshopSection());

    // Without an ISBN the built-in shops give nothing, so no bookshop section at all.
    _settings->setShowBookshopFinder(true);
    AcquisitionLinkSections noIsbn(book(QStringLiteral("Dune"), std::nullopt), *_settings, keyOnly);
    EXPECT_FALSE(noIsbn.showsBookshopSection());

    // Built with false and without hooks: the sheet then has neither the wishlist button nor the
    // configure button.
    AcquisitionSheet wished(book(QStringLiteral("Dune"), std::nullopt), false, keyOnly);
    EXPECT_EQ(wished.findChild<QWidget*>(QStringLiteral("acquireAddToWishlistButton")), nullptr);
    EXPECT_EQ(wished.findChild<QToolButton*>(QStringLiteral("acquireConfigureButton")), nullptr);
    auto* borrowed = wished.findChild<QPushButton*>(QStringLiteral("acquireBorrowedButton"));
    auto* bought = wished.findChild<QPushButton*>(QStringLiteral("acquireBoughtButton"));
    QWidget* box = borrowed->parentWidget();
    wished.resize(600, 500);
    wished.show();
    QApplication::processEvents();
    // The threshold applies to the box around the buttons, not to the sheet. This difference turns
    // a wanted box width into a sheet width, so the loop can hit 420 and 419 exactly, and the
    // assertion on the box confirms it.
    const int margins = wished.width() - box->width();
    for (const auto& [width, sideBySide] : {std::pair{420, true}, std::pair{419, false}}) {
        wished.resize(width + margins, 500);
        QApplication::processEvents();
        ASSERT_EQ(box->width(), width);
        EXPECT_EQ(qobject_cast<QBoxLayout*>(box->layout())->direction() == QBoxLayout::LeftToRight, sideBySide) << width;
    }
    EXPECT_GE(bought->minimumHeight(), 48);
    // Pressing an outcome button sets the dialog's result, which outcomeOf turns back into the
    // outcome.
    bought->click();
    EXPECT_EQ(AcquisitionSheet::outcomeOf(wished.result()), AcquireOutcome::bought);
}

}  // namespace
