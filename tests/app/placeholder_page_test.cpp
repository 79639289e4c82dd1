// The plain pages of routes not built yet: a translated title and no route text, a way back (the
// previous page, else the library), every shell route titled by a key the shipped languages
// translate, the Shelves tab showing its plain page, and one label for the dashboard everywhere.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "state/ui_text.h"
#include "app_route_table.h"
#include "navigation/router.h"
#include "screens/placeholder_page.h"
#include "services/translation_service.h"
#include "shell_fakes.h"
#include "startup_fixture_test.h"
#include "support/async_test.h"
#include "widgets/shell/nav_destinations.h"
#include "widgets/shell/scaffold_with_nav.h"

using shell_fakes::FakeNavigator;

namespace {

// Builds placeholder pages in several languages and reads back their labels, window title and back
// button, then checks the translation keys used by routes and navigation. The fixture loads the
// translations before each test and returns the UI language to English afterwards, so a language
// set by one case does not carry over. The back action is tried inside a ScaffoldWithNav whose
// FakeNavigator records pops and go targets. The route check walks the app's own route table
// instead.
class PlaceholderPageTest : public ::testing::Test {
protected:
    void SetUp() override { TranslationService::loadTranslations(); }
    void TearDown() override { ui_text::setLanguage(QStringLiteral("en")); }

    // The search covers nested labels and hidden ones too, so text counts as present even if it is
    // not visible. Button captions are not included.
    static QStringList labelTexts(const QWidget& page) {
        QStringList out;
        for (const QLabel* label : page.findChildren<QLabel*>()) out.append(label->text());
        return out;
    }

    shell_fakes::Settings settings;
    FakeNavigator navigator;
};

TEST_F(PlaceholderPageTest, ShowsTheTranslatedTitleAndNoRouteText) {
    struct Case {
        const char* language;
        const char* key;
        const char* location;
        const char* title;
    };
    const Case cases[] = {
        {"en", "dashboard", "/dashboard", "Dashboard"},
        {"fr", "dashboard", "/dashboard", "Tableau de bord"},
        {"fr", "book_details_title", "/books/42", "Détails du livre"},
        {"de", "nav_settings", "/settings?focus=wifi", "Einstellungen"},
        {"en", "A text without key", "/x", "A text without key"},
    };
    for (const Case& c : cases) {
        ui_text::setLanguage(c.language);
        // The language is set before the page is built, so this checks the title as constructed,
        // not a later retranslation.
        PlaceholderPage page(c.key, c.location);
        EXPECT_EQ(page.title(), c.title) << c.language << " " << c.key;
        const QStringList texts = labelTexts(page);
        EXPECT_TRUE(texts.contains(c.title)) << c.key;
        for (const QString& text : texts) {
            EXPECT_FALSE(text.contains(QLatin1String(c.location))) << "route shown: " << text.toStdString();
            // The comparison is case-sensitive: the English title "Dashboard" does not count as
            // showing the key "dashboard". Where key and title are the same text, as in the last
            // case, the check is waived because that text has to appear.
            EXPECT_FALSE(text.contains(QLatin1String(c.key)) && QLatin1String(c.key) != QLatin1String(c.title))
                << "key shown: " << text.toStdString();
        }
        EXPECT_EQ(page.windowTitle(), c.title) << "the window is titled after the page";
    }
}

TEST_F(PlaceholderPageTest, TheBackActionLeavesForThePreviousPageElseTheLibrary) {
    struct Case {
        bool poppable;
        bool byShortcut;  // Alt+Left, else Space on the focused button
        const char* label;
        int pops;
        QStringList goes;
    };
    const Case cases[] = {
        {true, false, "Back", 1, {}},
        {false, false, "Go to library", 0, {"/books"}},
        {true, true, "Back", 1, {}},
    };
    for (const Case& c : cases) {
        FakeNavigator nav;
        nav.poppable = c.poppable;
        nav.current = "/statistics";
        ScaffoldWithNav shell(*settings, nav, shell_fakes::englishLookup());
        auto* page = new PlaceholderPage("library_insights", "/statistics");
        shell.setChild(page);
        shell.resize(900, 600);
        shell.show();
        QApplication::processEvents();
        QPushButton* back = page->backButton();
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->isVisible());
        EXPECT_EQ(back->text(), c.label);
        EXPECT_EQ(back->accessibleName(), c.label);
        if (c.byShortcut) {
            QApplication::setActiveWindow(&shell);
            // Focus sits on the rail, outside the page, so the shortcut has to work without the
            // back button being focused.
            shell.rail()->button(0)->setFocus(Qt::TabFocusReason);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::AltModifier);
            // Waits for the pop in case it lands after the key event has returned; the
            // expectations below report a miss.
            test_support::spinUntil([&] { return nav.pops == c.pops; });
        } else {
            QTest::keyClick(back, Qt::Key_Space);
        }
        EXPECT_EQ(nav.pops, c.pops) << c.label;
        // Together the two counts prove that just one way out was taken: a pop leaves goes empty,
        // and going to /books leaves pops at 0.
        EXPECT_EQ(nav.goes, c.goes) << c.label;
    }
}

// These pages are never shown, so isVisible() would be false for every button; isHidden() tells an
// explicitly hidden button from one that merely waits for its window. The tour hides its button
// with no further call, while the tab is told to through setBackActionShown.
TEST_F(PlaceholderPageTest, TheTourLeadsOnByItselfAndATabHasNoWayBack) {
    PlaceholderPage tour("Onboarding tour", "/onboarding");
    EXPECT_TRUE(tour.backButton()->isHidden());
    PlaceholderPage tab("shelves", "/shelves");
    tab.setBackActionShown(false);
    EXPECT_TRUE(tab.backButton()->isHidden());
    PlaceholderPage other("help_title", "/help");
    EXPECT_FALSE(other.backButton()->isHidden());
}

TEST_F(PlaceholderPageTest, EveryShellRouteIsTitledByAKeyEachShippedLanguageTranslates) {
    // Declared before the route table, so the isolated stores exist when it is built and are
    // destroyed after it.
    startup_test::IsolatedStores stores;
    test_support::AppRouteTable app;
    const RouteTable& table = app.router().table();
    int checked = 0;
    for (const RouteDef& route : table.routes()) {
        if (!route.inShell || route.title.isEmpty()) continue;
        ++checked;
        for (const char* language : {"en", "fr", "de", "es", "it", "pt-BR"}) {
            // An answer equal to the key counts as a missing translation.
            EXPECT_NE(TranslationService::translateByLocale(language, route.title), route.title)
                << language << " lacks " << route.title.toStdString() << " of " << route.pattern.toStdString();
        }
    }
    // Keeps the test from passing with nothing checked, should the table or the filter above let
    // too few routes through.
    EXPECT_GE(checked, 40);
}

// The two keys are compared with each other, not with fixed words, so a rewording passes as long
// as both change together.
TEST_F(PlaceholderPageTest, TheRailAndTheBottomBarNameTheDashboardAlike) {
    for (const QString& language : TranslationService::supportedLanguages()) {
        EXPECT_EQ(TranslationService::translateByLocale(language, "btm_stats"),
                  TranslationService::translateByLocale(language, "dashboard"))
            << language.toStdString();
    }
}

}  // namespace
