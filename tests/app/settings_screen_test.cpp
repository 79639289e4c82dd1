// The settings page: the search over the registered sections with their synonyms (English and
// French), the focus parameter, the appearance controls reaching the shell, the search sources
// saved against the real core without losing the saved key, and a failed save shown as failed.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QSignalSpy>
#include <QCheckBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

#include "backends/backends.h"
#include "backends/settings_backend.h"
#include "catalog_backends.h"
#include "recording_url_opener.h"
#include "screens/settings/appearance_section.h"
#include "widgets/controls/toggle_switch.h"
#include "screens/settings/settings_rows.h"
#include "screens/settings/search_sources_section.h"
#include "screens/settings/settings_module.h"
#include "screens/settings/settings_screen.h"
#include "screens/settings/settings_section_card.h"
#include "screens/settings/system_reset_card.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "services/api_service.h"
#include "services/translation_service.h"
#include "shell_fakes.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/test_core.h"
#include "widgets/shell/scaffold_with_nav.h"

namespace {

using language_constants::LocaleTag;

class SettingsScreenTest : public ::testing::Test {
protected:
    void SetUp() override { TranslationService::loadTranslations(); }
    // The page goes first because it was given raw pointers to the provider, the navigator and the
    // registry; the appearance is restored once no page is left to react to it.
    void TearDown() override {
        _screen.reset();
        shell_fakes::restoreAppearance();
    }

    // Builds the page over the fixture's fakes, shows it and waits until it has loaded. The
    // reference it returns is good until the next open() or `_screen.reset()`, since either
    // destroys the page. Without `sources` the page gets no search settings backend.
    SettingsScreen& open(std::optional<QString> focus = std::nullopt, SettingsBackend* sources = nullptr,
                         QSize size = QSize(800, 700)) {
        ThemeProvider* theme = _settings.provider.get();
        SettingsScreenDeps deps;
        deps.services.settings = theme;
        deps.services.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
        deps.services.searchSettings = sources;
        deps.services.navigator = &_navigator;
        deps.sections = &_registry;
        deps.versionName = QStringLiteral("1.2.3+45");
        _screen = std::make_unique<SettingsScreen>(std::move(deps), std::move(focus));
        _screen->resize(size);
        _screen->show();
        _screen->activateWindow();
        // Key events and QApplication::focusWidget() depend on an active window. These are EXPECT
        // and not ASSERT because the ASSERT macros return without a value, which a function
        // returning a reference cannot do.
        EXPECT_TRUE(QTest::qWaitForWindowActive(_screen.get()));
        EXPECT_TRUE(test_support::spinUntil([&] { return !_screen->isLoading(); }));
        return *_screen;
    }
    template <typename T>
    T* body(const QString& prefix) {
        // The prefix is the section's id with its trailing underscore, as in "theme_". The result
        // is null when there is no such card or when its body is not a T, so callers assert on it
        // before use.
        SettingsSectionCard* card = _screen->card(prefix);
        if (!card) return nullptr;
        card->setExpanded(true);
        return qobject_cast<T*>(card->body());
    }

    shell_fakes::Settings _settings;
    shell_fakes::FakeNavigator _navigator;
    SettingsSectionRegistry _registry = settings_module::sections();
    // Declared last, so it is destroyed before the members the page points to, even where TearDown
    // has not reset it.
    std::unique_ptr<SettingsScreen> _screen;
};

// The registry's keys and synonyms find each section, in each language, whatever the case.
TEST_F(SettingsScreenTest, SearchFindsEachSectionByItsTextsAndSynonyms) {
    // `shown` lists the expected id prefixes in registry order; the comparison is between lists,
    // so a change of order fails as well as a missing section.
    struct Case {
        const char* language;
        const char* query;
        bool narrow;
        QStringList shown;
    };
    const QStringList all{"contact_details_", "content_", "backup_recovery_", "theme_", "languages_", "modules_", "network_", "search_sources_", "bookshops_"};
    const Case cases[] = {
        {"en", "", false, all},
        {"en", "appear", false, {"theme_"}},
        {"en", "APPEAR", false, {"theme_"}},
        {"fr", "apparence", false, {"theme_"}},
        {"fr", "sombre", false, {"theme_"}},  // synonyms only
        {"en", "font", false, {"theme_"}},    // synonyms only
        {"en", "navigation", true, {"theme_"}},
        {"en", "navigation", false, {}},      // offered on narrow windows only
        {"en", "isbn", false, {"search_sources_"}},
        {"fr", "sources de", false, {"search_sources_"}},
        {"fr", "babelio", false, {"search_sources_"}},
        {"en", "bookshop", false, {"bookshops_"}},
        {"fr", "librairie", false, {"bookshops_"}},
        {"en", "portal", false, {}},
        {"fr", "annuaire", false, {"network_"}},
        {"en", "country", false, {"languages_"}},
        {"en", "motion", false, {"theme_"}},
        {"en", " ", false, all},  // blanks are a query too: every synonyms row holds some
    };
    for (const Case& c : cases) {
        _settings->setLocale(LocaleTag(QString::fromLatin1(c.language)));
        // The lookup asks the provider for its locale through the lambda, so it follows the
        // language set on the line above.
        const TranslateFn translate = TranslationService::lookupFor([&] { return _settings->locale(); });
        QStringList shown;
        for (const SettingsSection& section : _registry.sections()) {
            // This calls the matching rule directly, with no page. `narrow` is handed to
            // searchKeys(), which is how "navigation" finds the theme section in one row of the
            // table and nothing in the next.
            if (settings_search::matches(QString::fromUtf8(c.query), section.searchKeys(c.narrow), translate))
                shown.append(section.idPrefix);
        }
        EXPECT_EQ(shown, c.shown) << c.language << " '" << c.query << "'";
    }
}

TEST_F(SettingsScreenTest, TypingOpensWhatMatchesAndClearingClosesEverything) {
    _settings->setLocale(LocaleTag(QStringLiteral("fr")));
    SettingsScreen& page = open();
    const QStringList all{"contact_details_", "content_", "backup_recovery_", "theme_", "languages_", "modules_", "network_", "search_sources_", "bookshops_"};
    EXPECT_EQ(page.visibleSections(), all);
    for (const QString& prefix : page.visibleSections()) EXPECT_FALSE(page.card(prefix)->isExpanded());
    // The version is given to the page as "1.2.3+45"; the footer splits it at the plus sign and
    // puts the build number in brackets.
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("settingsFooter"))->text(), QStringLiteral("Shelvio v1.2.3 (45)"));

    page.searchField()->setFocus();
    QTest::keyClicks(page.searchField(), QStringLiteral("Libr"));
    // Joining the prefixes checks two things at once: the bookshops section is found, and no other
    // is. An extra match would show by name in the failure message.
    EXPECT_EQ(page.visibleSections().join(u','), QStringLiteral("bookshops_"));
    EXPECT_TRUE(page.card(QStringLiteral("bookshops_"))->isExpanded());
    // Escape empties the search: every section is back, closed.
    QTest::keyClick(page.searchField(), Qt::Key_Escape);
    EXPECT_TRUE(page.searchField()->text().isEmpty());
    EXPECT_EQ(page.visibleSections(), all);
    for (const QString& prefix : page.visibleSections()) EXPECT_FALSE(page.card(prefix)->isExpanded());
    // The keyboard opens a section from its header.
    for (int i = 0; i < 4; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Four Tabs from the search field land on the fourth header in registry order: contact
    // details, content, backup, theme. So each closed section takes one Tab stop, and a section
    // added before the theme, or a new control above it, changes the count.
    EXPECT_EQ(QApplication::focusWidget(), page.card(QStringLiteral("theme_"))->header());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(page.card(QStringLiteral("theme_"))->isExpanded());
    // Space opened the section and Return closes it: both keys toggle the header, and the focus
    // stays on it in between.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(page.card(QStringLiteral("theme_"))->isExpanded());
}

// Each text the network section answers to, typed whole or in part, in both languages, finds it.
TEST_F(SettingsScreenTest, TheNetworkSectionIsFoundByEachOfItsTexts) {
    const char* const keys[] = {"settings_network_title", "settings_remote_reachable", "settings_remote_reachable_desc",
                                "hub_coming_soon_toggle", "directory_settings_title",  "directory_listed_title",
                                "peer_view_title"};
    for (const char* language : {"fr", "en"}) {
        _settings->setLocale(LocaleTag(QString::fromLatin1(language)));
        // Each language gets a page of its own, and open() destroys the one before, so `page` must
        // not be used outside this turn of the loop.
        SettingsScreen& page = open();
        const TranslateFn translate = TranslationService::lookupFor([&] { return _settings->locale(); });
        for (const char* key : keys) {
            const QString text = translate(QString::fromLatin1(key));
            // An untranslated text comes back as its own key. Without this check the search would
            // be run on the key's name and the test would say nothing about the visible text.
            ASSERT_NE(text, QString::fromLatin1(key)) << language << " " << key << ": not translated";
            // Typed in capitals, so each text also has to match whatever its case.
            page.searchField()->setText(text.toUpper());
            EXPECT_TRUE(page.visibleSections().contains(QStringLiteral("network_"))) << language << " " << key;
        }
    }
    // The loop ended on "en", so the page left in `_screen` is the English one and these fragments
    // are English too. They come from the start or the middle of a text, not from whole labels.
    for (const char* typed : {"list my library", "take part in", "reachable from", "through the relay"}) {
        _screen->searchField()->setText(QString::fromLatin1(typed));
        EXPECT_TRUE(_screen->visibleSections().contains(QStringLiteral("network_"))) << typed;
    }
}

// A search that finds nothing says so; one that finds something, or none at all, does not.
TEST_F(SettingsScreenTest, ASearchWithoutMatchSaysNoResults) {
    SettingsScreen& page = open();
    ASSERT_NE(page.noResults(), nullptr);
    EXPECT_EQ(page.noResults()->text(), QStringLiteral("No results"));
    // The empty query stands at both ends: at the start the message must not be there yet, and at
    // the end it must go away again after a search that found nothing.
    const struct {
        const char* query;
        bool nothing;
    } cases[] = {{"", false}, {"zzqx", true}, {"appear", false}, {"bookshop", false}, {"qqqq qqqq", true}, {"", false}};
    for (const auto& c : cases) {
        page.searchField()->setText(QString::fromLatin1(c.query));
        // isVisibleTo() asks whether the label is hidden within the page, so the answer does not
        // depend on the window's own state or on what is scrolled into view.
        EXPECT_EQ(page.noResults()->isVisibleTo(&page), c.nothing) << c.query;
        if (c.nothing) EXPECT_TRUE(page.visibleSections().isEmpty()) << c.query;
    }
}

TEST_F(SettingsScreenTest, TheFocusParameterOpensAndShowsItsSection) {
    // The parameter is the id without the underscore, "bookshops", while the card is looked up as
    // "bookshops_". The window is small and this is the last section, so its header can be seen
    // only if the page scrolls to it.
    SettingsScreen& page = open(QStringLiteral("bookshops"), nullptr, QSize(420, 360));
    SettingsSectionCard* card = page.card(QStringLiteral("bookshops_"));
    ASSERT_TRUE(test_support::spinUntil([&] { return card->isExpanded(); }));
    // Expanding the card changes the height of the page; pending layout and scroll events have to
    // run before the scroll bar is read.
    QApplication::processEvents();
    EXPECT_GT(page.scrollArea()->verticalScrollBar()->value(), 0);
    const QRect visible(QPoint(0, 0), page.scrollArea()->viewport()->size());
    // A point 4 pixels inside the header's top left corner, mapped to the viewport: it lies in the
    // visible rectangle only when the top of the section is on screen, not just some part of its
    // body.
    EXPECT_TRUE(visible.contains(card->header()->mapTo(page.scrollArea()->viewport(), QPoint(4, 4))));
    EXPECT_EQ(QApplication::focusWidget(), card->header());
    EXPECT_FALSE(page.card(QStringLiteral("theme_"))->isExpanded());
}

TEST_F(SettingsScreenTest, AppearanceChangesReachTheShell) {
    // This test builds the page by hand instead of through open(), because it has to stand inside
    // a shell that shares the same provider. A change made on the page can then be followed
    // through the settings to the shell's theme and layout.
    ScaffoldWithNav shell(*_settings, _navigator, shell_fakes::englishLookup());
    ThemeProvider* theme = _settings.provider.get();
    SettingsScreenDeps deps;
    deps.services.settings = theme;
    deps.services.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
    deps.sections = &_registry;
    auto* page = new SettingsScreen(std::move(deps), std::nullopt);
    shell.setChild(page);
    // At 380 wide the window is under the limit of 600, so the choice of navigation style is
    // offered; the assertion on navStyleBlock() below needs this.
    shell.resize(380, 700);
    shell.show();
    shell.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&shell));
    ASSERT_TRUE(test_support::spinUntil([&] { return !page->isLoading(); }));
    page->card(QStringLiteral("theme_"))->setExpanded(true);
    auto* appearance = qobject_cast<AppearanceSection*>(page->card(QStringLiteral("theme_"))->body());
    ASSERT_NE(appearance, nullptr);
    ASSERT_TRUE(appearance->navStyleBlock()->isVisible());

    // The default factor 1.05 shows the second stop; a move stores the stop's level.
    EXPECT_EQ(appearance->textScaleSlider()->value(), 1);
    appearance->textScaleSlider()->setFocus();
    QTest::keyClick(appearance->textScaleSlider(), Qt::Key_Right);
    // The slider holds a stop's index, not a factor: Right moves it from 1 to 2, and the factor
    // stored is that of stop 2, 1.15. The former 1.05 lies on no stop and is not kept.
    EXPECT_DOUBLE_EQ(_settings->textScaleFactor(), 1.15);

    appearance->themeSwatch(QStringLiteral("dark"))->setFocus();
    QTest::keyClick(appearance->themeSwatch(QStringLiteral("dark")), Qt::Key_Return);
    EXPECT_EQ(_settings->themeStyle(), QStringLiteral("dark"));
    EXPECT_TRUE(test_support::spinUntil([&] { return shell.theme().themeId == QStringLiteral("dark"); }));
    // The page is built again in the new colours, with the section open and the keyboard where it was.
    QPointer<AppearanceSection> before(appearance);
    // The QPointer turns null when the old section is destroyed, which is the sign that the page
    // was rebuilt. From then on `appearance` points to a deleted object and has to be fetched
    // again from the card.
    ASSERT_TRUE(test_support::spinUntil([&] { return before.isNull(); }));
    appearance = qobject_cast<AppearanceSection*>(page->card(QStringLiteral("theme_"))->body());
    ASSERT_NE(appearance, nullptr);
    EXPECT_TRUE(appearance->themeSwatch(QStringLiteral("dark"))->isChecked());
    EXPECT_FALSE(appearance->themeSwatch(QStringLiteral("default"))->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), appearance->themeSwatch(QStringLiteral("dark")));

    QTest::keyClick(appearance->sideMenuOption(), Qt::Key_Space);
    // The setting is read straight after the key press, while the shell's layout is waited for.
    // The same `appearance` pointer is used afterwards, so the test counts on a change of
    // navigation style leaving the section in place, unlike a change of theme.
    EXPECT_FALSE(_settings->bottomNavEnabled());
    EXPECT_TRUE(test_support::spinUntil([&] { return shell.layoutKind() == nav_shell::Layout::Drawer; }));
    EXPECT_TRUE(appearance->sideMenuOption()->isChecked());
    QTest::keyClick(appearance->bottomBarOption(), Qt::Key_Space);
    EXPECT_TRUE(_settings->bottomNavEnabled());
    EXPECT_TRUE(test_support::spinUntil([&] { return shell.layoutKind() == nav_shell::Layout::BottomBar; }));
    EXPECT_TRUE(appearance->bottomBarOption()->isChecked());

    // Reduced motion is one switch, reached by the keyboard like the rest.
    ToggleSwitch* motion = appearance->reducedMotionRow()->toggle();
    EXPECT_FALSE(motion->isChecked());
    motion->setFocus();
    QTest::keyClick(motion, Qt::Key_Space);
    EXPECT_TRUE(_settings->reducedMotion());
    EXPECT_TRUE(motion->isChecked());
    // Climbs from the switch to the window and scrolls every scroll area on the way, so that the
    // row is in the picture even if one area lies inside another. The 80 pixels of vertical margin
    // keep the row off the edge.
    for (QWidget* w = motion; w; w = w->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) scroll->ensureWidgetVisible(appearance->reducedMotionRow(), 0, 80);
    }
    test_support::saveScreenshot(shell, QStringLiteral("settings_appearance_reduced_motion"));
    // The second press shows that the switch also turns the setting off again.
    QTest::keyClick(motion, Qt::Key_Space);
    EXPECT_FALSE(_settings->reducedMotion());

    // Wider than 600: no navigation style.
    shell.resize(900, 700);
    EXPECT_TRUE(test_support::spinUntil([&] { return !appearance->navStyleBlock()->isVisible(); }));
}

// Only a user with a password has a logout button; it signs out, then goes to the login page.
TEST_F(SettingsScreenTest, LogoutIsOfferedToPasswordUsersOnly) {
    // The user without a password comes first and leaves the loop early, so nothing has been
    // recorded in `_navigator.goes` when the second pass waits for it to fill. In the other order
    // the check on an empty list would no longer hold.
    for (const bool hasPassword : {false, true}) {
        ThemeProvider* theme = _settings.provider.get();
        int signedOut = 0;
        SettingsScreenDeps deps;
        deps.services.settings = theme;
        deps.services.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
        deps.services.navigator = &_navigator;
        deps.sections = &_registry;
        // The flag is captured by value. Neither this task nor the one for the logout suspends, so
        // both have read their captures by the time the call returns.
        deps.loadUserInfo = [hasPassword]() -> QCoro::Task<std::optional<UserInfo>> {
            UserInfo me;
            me.username = QStringLiteral("ann");
            me.hasPassword = hasPassword;
            co_return me;
        };
        deps.logout = [&signedOut]() -> QCoro::Task<> {
            ++signedOut;
            co_return;
        };
        SettingsScreen page(std::move(deps), std::nullopt);
        page.show();
        ASSERT_TRUE(test_support::spinUntil([&] { return !page.isLoading(); }));
        EXPECT_EQ(page.logoutButton()->isVisible(), hasPassword);
        if (!hasPassword) continue;
        page.logoutButton()->click();
        // The click only starts the logout, so the test waits for the navigation. By then the
        // count must be 1: the sign-out ran, and it ran once.
        ASSERT_TRUE(test_support::spinUntil([&] { return !_navigator.goes.isEmpty(); }));
        EXPECT_EQ(signedOut, 1);
        EXPECT_EQ(_navigator.goes, QStringList{QStringLiteral("/login")});
    }
}

// The reset card stands after the sections, answers to the page search by its own two texts, and
// opens the reset levels from the keyboard as well as by a click.
TEST_F(SettingsScreenTest, TheResetCardFollowsTheSearchAndOpensTheLevelsFromTheKeyboard) {
    ThemeProvider* theme = _settings.provider.get();
    QList<QWidget*> opened;
    SettingsScreenDeps deps;
    deps.services.settings = theme;
    deps.services.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
    deps.services.navigator = &_navigator;
    deps.sections = &_registry;
    // Takes the place of the real dialog and records the widget it is called with, so the openings
    // can be counted without a dialog to close.
    deps.showResetDialog = [&opened](QWidget* page) { opened.append(page); };
    _screen = std::make_unique<SettingsScreen>(std::move(deps), std::nullopt);
    _screen->resize(800, 700);
    _screen->show();
    _screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(_screen.get()));
    ASSERT_TRUE(test_support::spinUntil([&] { return !_screen->isLoading(); }));
    SystemResetCard* card = _screen->resetCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->titleLabel()->text(), QStringLiteral("Reset"));
    EXPECT_EQ(card->subtitleLabel()->text(), QStringLiteral("Delete the books, the shelves or everything"));
    EXPECT_EQ(card->accessibleName(), QStringLiteral("Reset"));
    // "the shelves or" is cut from the middle of the subtitle, so a fragment is enough to match.
    // "appear" finds the theme section but is in neither of the card's texts, so the card must go.
    const struct {
        const char* query;
        bool shown;
    } cases[] = {{"", true}, {"reset", true}, {"RESET", true}, {"the shelves or", true}, {"appear", false}, {"zzz", false}};
    for (const auto& c : cases) {
        _screen->searchField()->setText(QString::fromLatin1(c.query));
        EXPECT_EQ(card->isVisibleTo(_screen.get()), c.shown) << c.query;
    }
    // The last query, "zzz", left the card hidden, and a hidden widget is not reached by Tab.
    _screen->searchField()->clear();

    // From the search field, Tab alone reaches the card; Enter and Space open the levels.
    _screen->searchField()->setFocus();
    // The number of stops before the card is left open; the limit of 200 makes an unreachable card
    // fail at the assertion below instead of looping for ever.
    for (int i = 0; i < 200 && QApplication::focusWidget() != card; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), card);
    QTest::keyClick(card, Qt::Key_Return);
    QTest::keyClick(card, Qt::Key_Space);
    card->click();
    // Return, Space and the click give one opening each. The widget handed over is the page
    // itself, not the card.
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened.first(), _screen.get());

    // The card in both themes, focused.
    for (const char* style : {"default", "dark"}) {
        // Has to be read before the style is set. When the style is already the current one the
        // page is not rebuilt, and waiting for a new card would run until the time limit and fail.
        const bool changes = theme->themeStyle() != QLatin1String(style);
        theme->setThemeStyle(QLatin1String(style));
        // There is no shell around the page here, so the test applies the theme to the application
        // itself.
        applyThemeData(*qApp, buildThemeData(QLatin1String(style), theme->bannerColor()));
        // A new theme builds the page again.
        if (changes) ASSERT_TRUE(test_support::spinUntil([&] { return _screen->resetCard() && _screen->resetCard() != card; }));
        // After a rebuild the old pointer is good for comparison only; the new card has to be
        // fetched, and focused again for the picture.
        card = _screen->resetCard();
        card->setFocus();
        _screen->scrollArea()->ensureWidgetVisible(card);
        for (const int width : {360, 800}) {
            _screen->resize(width, 700);
            // Lets the page lay itself out at the new width before the picture is taken.
            QCoreApplication::processEvents();
            const QString name = QStringLiteral("settings_reset_card_%1_%2").arg(QLatin1String(style)).arg(width);
            EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*_screen, name)));
        }
    }
}

TEST_F(SettingsScreenTest, TheNearestTextSizeStopWinsAndTiesGoLower) {
    // Stop 2 is 1.15, so 1.075 lies halfway between it and a stop 1 at 1.0, and the tie gives 1.
    // 1.2 is 0.05 away from 1.15 and gives 2. 2.0 is far above the rest of the table and is held
    // at the last stop, 4.
    const std::pair<double, int> cases[] = {{0.85, 0}, {1.05, 1}, {1.075, 1}, {1.0, 1}, {1.2, 2},
                                            {1.3, 3},  {1.34, 3}, {1.4, 4},   {2.0, 4}};
    for (const auto& [factor, level] : cases) EXPECT_EQ(appearance_rules::nearestTextScaleLevel(factor), level) << factor;
}

// The page over the real core in this process: a key saved, then a source switched off and on
// again, keeps the key; a new page shows what is stored.
TEST_F(SettingsScreenTest, SourceSwitchesKeepTheSavedKeyInTheCore) {
    test_support::CatalogBackend core(test_support::CatalogMode::Native);
    SettingsBackend& stored = core.backends().settings();
    SettingsScreen& page = open(std::nullopt, &stored);
    auto* sources = body<SearchSourcesSection>(QStringLiteral("search_sources_"));
    ASSERT_NE(sources, nullptr);
    // English interface, nothing stored: on, off, on, off.
    const QStringList ids = search_sources_section::sourceIds();
    QList<bool> shown;
    for (const QString& id : ids) shown.append(sources->sourceSwitch(id)->isChecked());
    // The list follows the order of sourceIds(), so a source added or moved there changes this
    // expectation.
    EXPECT_EQ(shown, (QList<bool>{true, false, true, false}));

    const auto toggle = [&](const char* id) {
        // The spy is made before the key press so that the signal cannot be missed, and anew on
        // each call so that earlier saves are not counted. The first argument of saveFinished says
        // whether the save succeeded, and that is what the lambda returns.
        QSignalSpy done(sources, &SearchSourcesSection::saveFinished);
        QTest::keyClick(sources->sourceSwitch(QLatin1String(id)), Qt::Key_Space);
        EXPECT_TRUE(test_support::spinUntil([&] { return done.count() == 1; }));
        return done.count() == 1 && done.first().first().toBool();
    };
    // The source starts switched off; turned on without a key, it brings up the warning. Over the
    // whole test it goes on, off, on, while "openlibrary" goes from on to off, which gives the
    // values read back below.
    ASSERT_TRUE(toggle("google_books"));
    EXPECT_TRUE(sources->noKeyWarning()->isVisible());
    QTest::keyClick(sources->advancedToggle(), Qt::Key_Space);
    ASSERT_TRUE(sources->keyField()->isVisible());
    EXPECT_EQ(sources->keyField()->echoMode(), QLineEdit::Password);
    {
        QSignalSpy done(sources, &SearchSourcesSection::saveFinished);
        // The key is typed with two blanks on each side; the value read back from the core has
        // none, so the save path trims it.
        QTest::keyClicks(sources->keyField(), QStringLiteral("  AIzaTestKey  "));
        QTest::keyClick(sources->keyField(), Qt::Key_Return);
        ASSERT_TRUE(test_support::spinUntil([&] { return done.count() == 1; }));
        EXPECT_TRUE(done.first().first().toBool());
    }
    EXPECT_FALSE(sources->noKeyWarning()->isVisible());
    ASSERT_TRUE(toggle("google_books"));
    ASSERT_TRUE(toggle("openlibrary"));
    ASSERT_TRUE(toggle("google_books"));

    // Asks the backend, not the widgets: the page could show the right values without having
    // stored them.
    const SearchSettings read = test_support::waitFor(stored.getSearchSettings());
    EXPECT_EQ(read.apiKey(QStringLiteral("google_books")), QStringLiteral("AIzaTestKey"));
    EXPECT_TRUE(read.enabled(QStringLiteral("google_books")));
    EXPECT_FALSE(read.enabled(QStringLiteral("openlibrary")));

    // The help link opens the provider's page on keys.
    RecordingUrlOpener opener;
    UrlOpener& before = UrlOpener::current();
    // The opener is a local object, so the previous one is put back right after the key press,
    // before any check can leave the test. This relies on the link being opened during the key
    // press itself.
    UrlOpener::setCurrent(&opener);
    QTest::keyClick(sources->keyHelpLink(), Qt::Key_Space);
    UrlOpener::setCurrent(&before);
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_TRUE(opener.opened.first().toString().endsWith(QStringLiteral("/googleapi/answer/6158862")));

    // Destroys the old page first; open() alone would build the new one while the old still
    // exists. `page` and `sources` are not valid after this line.
    _screen.reset();
    SettingsScreen& again = open(std::nullopt, &stored);
    (void)again;
    auto* reopened = body<SearchSourcesSection>(QStringLiteral("search_sources_"));
    ASSERT_NE(reopened, nullptr);
    EXPECT_TRUE(reopened->sourceSwitch(QStringLiteral("google_books"))->isChecked());
    EXPECT_FALSE(reopened->sourceSwitch(QStringLiteral("openlibrary"))->isChecked());
    // The advanced toggle is not pressed on this page: with a key stored, the field is already on
    // view.
    EXPECT_TRUE(reopened->keyField()->isVisible());
    EXPECT_EQ(reopened->keyField()->text(), QStringLiteral("AIzaTestKey"));
}

// A server that does not answer: the switch goes back and the failure is said, never "saved".
TEST_F(SettingsScreenTest, AFailedSaveIsReportedAndTheSwitchGoesBack) {
    // The token supplier gives no token and the address is on the local machine, where no server
    // is expected to answer, so both loading and saving go through the failure path.
    ApiService api([]() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
                   QStringLiteral("http://127.0.0.1:9"));
    std::unique_ptr<Backends> backends = Backends::forMode(Backends::Mode::Http, api, test_support::core());
    // Set up before the page opens, so the capture is already running when the save fails.
    test_support::LogCapture log;
    SettingsScreen& page = open(std::nullopt, &backends->settings());
    (void)page;
    auto* sources = body<SearchSourcesSection>(QStringLiteral("search_sources_"));
    ASSERT_NE(sources, nullptr);
    QCheckBox* inventaire = sources->sourceSwitch(QStringLiteral("inventaire"));
    // Nothing could be read from the server, so this is the page's own default. It has to be on
    // here, or the check after the failed save would not show a return to the former state.
    ASSERT_TRUE(inventaire->isChecked());
    QSignalSpy done(sources, &SearchSourcesSection::saveFinished);
    QTest::keyClick(inventaire, Qt::Key_Space);
    ASSERT_TRUE(test_support::spinUntil([&] { return done.count() == 1; }));
    EXPECT_FALSE(done.first().first().toBool());
    EXPECT_TRUE(inventaire->isChecked());
    // Only the start of the line is compared, because the rest carries the error text, which can
    // differ from one system to another.
    EXPECT_TRUE(std::any_of(log.lines().begin(), log.lines().end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("Error updating search preference: "));
    }));
}

}  // namespace
