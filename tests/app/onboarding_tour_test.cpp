// The tour of the first start on the application's real route table and redirect: skip and
// finish both land on the library with the tour marked seen, and the slides' controls.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVariantAnimation>

#include "root/app_redirect.h"
#include "app_route_table.h"
#include "screens/module_routes.h"
#include "navigation/router.h"
#include "platform/preferences_store.h"
#include "state/theme_provider.h"
#include "screens/error_screen.h"
#include "screens/onboarding/onboarding_tour_screen.h"
#include "services/translation_service.h"
#include "services/wizard_service.h"
#include "shell_fakes.h"
#include "startup_fixture_test.h"
#include "support/async_test.h"
#include "support/screenshot.h"

namespace {

// Drives the tour through the application's router. SetUp gives the router the redirect and the
// fixture's own settings, so a test asks for a path and sees which screen it ends on.
class TourOnTheRouter : public ::testing::Test {
protected:
    void SetUp() override {
        TranslationService::loadTranslations();
        _app = std::make_unique<test_support::AppRouteTable>();
        _settings = &_app->settings();
        _router = &_app->router();
        ThemeProvider* store = _settings;
        // The redirect holds a copy of the settings pointer, not the fixture. Its inner callback
        // answers with a fixed text, so that input is the same in each test.
        _router->setGlobalRedirect([store](QUrl uri) {
            return app_redirect::redirect(std::move(uri), store, [] { return std::optional<QString>(QStringLiteral("Desk")); });
        });
        _router->setFailurePageFactory([]() -> QWidget* { return new ReleaseErrorScreen; });
        _router->view()->resize(900, 700);
        _router->view()->show();
    }
    void TearDown() override { shell_fakes::restoreAppearance(); }

    // Null when the current screen is of another type, so the tests assert on it before they
    // dereference it.
    OnboardingTourScreen* tour() { return qobject_cast<OnboardingTourScreen*>(_router->currentScreen()); }

    // Declared ahead of _app, so the stores are in place before the route table is built and
    // outlive it.
    startup_test::IsolatedStores _stores;
    std::unique_ptr<test_support::AppRouteTable> _app;
    ThemeProvider* _settings = nullptr;
    Router* _router = nullptr;
};

// One way to leave the tour. The name becomes part of the test's name, so it must be unique in the
// table and hold letters, digits or underscores alone.
struct EndCase {
    const char* name;
    std::function<void(OnboardingTourScreen&)> end;
};

class TourEnds : public TourOnTheRouter, public ::testing::WithParamInterface<EndCase> {};

// Asks for the library, which the redirect turns into the tour while that is unseen. Each case
// ends the tour in its own way; the checks that follow are shared.
TEST_P(TourEnds, OnTheLibraryWithTheTourStoredAsSeen) {
    test_support::waitFor(_router->navigate(QStringLiteral("/books")));
    ASSERT_EQ(_router->location(), QStringLiteral("/onboarding"));
    ASSERT_NE(tour(), nullptr);
    GetParam().end(*tour());
    ASSERT_TRUE(test_support::spinUntil([&] { return _router->location() == QLatin1String("/books"); }));
    // The redirect did not bounce back to the tour, and it stays the library.
    test_support::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(_router->location(), QStringLiteral("/books"));
    // One entry means the library took the tour's place. Had it been pushed on top, the depth
    // would be 2 and going back would reopen the tour.
    EXPECT_EQ(_router->depth(), 1);
    EXPECT_TRUE(WizardService::hasSeenOnboardingTour());
    // Reads the stored key itself, so a renamed key fails here even if the service still agrees
    // with itself.
    EXPECT_EQ(PreferencesStore::instance().getBool(QStringLiteral("has_seen_onboarding_tour_v1")), true);
    // Later starts go straight to the library.
    test_support::waitFor(_router->navigate(QStringLiteral("/books")));
    EXPECT_EQ(_router->location(), QStringLiteral("/books"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, TourEnds,
    ::testing::Values(EndCase{"skipOnTheFirstSlide", [](OnboardingTourScreen& t) { shell_fakes::click(t.skipButton()); }},
                      EndCase{"finishAfterTheLastSlide",
                              [](OnboardingTourScreen& t) {
                                  // Two clicks lead from slide 0 to 1 and then to 2, each waiting
                                  // until its slide is current. A failed ASSERT leaves this lambda
                                  // alone; the test body goes on to its own checks.
                                  for (int page = 1; page < 3; ++page) {
                                      shell_fakes::click(t.nextButton());
                                      ASSERT_TRUE(test_support::spinUntil([&] { return t.currentPage() == page; }));
                                  }
                                  EXPECT_EQ(t.nextButton()->text(), "Get started");
                                  shell_fakes::click(t.nextButton());
                              }},
                      EndCase{"skipFromTheKeyboard",
                              [](OnboardingTourScreen& t) {
                                  t.setFocus();
                                  shell_fakes::pressKey(&t, Qt::Key_Right);
                                  ASSERT_TRUE(test_support::spinUntil([&] { return t.currentPage() == 1; }));
                                  shell_fakes::pressKey(&t, Qt::Key_Escape);
                              }}),
    [](const auto& info) { return std::string(info.param.name); });

// Marks the tour as seen first, the state in which the redirect leaves /books alone. Push then
// puts the tour above the help page, depth 2; the final depth of 1 shows that finishing drops the
// help page too.
TEST_F(TourOnTheRouter, OpenedFromTheHelpCentreItReplacesTheStack) {
    WizardService::markOnboardingTourSeen();
    test_support::waitFor(_router->navigate(QStringLiteral("/help")));
    test_support::waitFor(_router->navigate(QStringLiteral("/onboarding"), {}, Router::Mode::Push));
    ASSERT_NE(tour(), nullptr);
    EXPECT_EQ(_router->depth(), 2);
    tour()->finishTour();
    ASSERT_TRUE(test_support::spinUntil([&] { return _router->location() == QLatin1String("/books"); }));
    EXPECT_EQ(_router->depth(), 1);
}

// Tests the screen without a router: the fake navigator records where the tour wants to go, and
// the English texts are fixed so that labels can be compared.
class TourSlides : public ::testing::Test {
protected:
    void SetUp() override { TranslationService::loadTranslations(); }
    void TearDown() override { shell_fakes::restoreAppearance(); }

    // The screen points into the fixture's settings and navigator. The test holds it as a local,
    // so it is gone before they are.
    std::unique_ptr<OnboardingTourScreen> screen() {
        auto s = std::make_unique<OnboardingTourScreen>(OnboardingTourScreen::Dependencies{
            .settings = settings.provider.get(),
            .translate = [](const QString& key) { return TranslationService::translateByLocale("en", key); },
            .navigator = &navigator});
        s->resize(420, 760);
        s->show();
        return s;
    }

    shell_fakes::Settings settings;
    shell_fakes::FakeNavigator navigator;
};

TEST_F(TourSlides, ButtonsDotsAndCounter) {
    auto tour = screen();
    EXPECT_EQ(tour->totalPages(), 3);
    EXPECT_EQ(tour->counter()->text(), "1 / 3");
    EXPECT_FALSE(tour->backButton()->isEnabled());
    EXPECT_EQ(tour->nextButton()->text(), "Next");
    EXPECT_EQ(tour->skipButton()->objectName(), "onboardingSkipButton");
    EXPECT_EQ(tour->nextButton()->objectName(), "onboardingNextButton");
    EXPECT_EQ(tour->nextButton()->height(), 56);
    // Back does nothing on the first slide.
    tour->previousPage();
    // A move that must not happen gives no condition to wait for, so time is left for a wrong one
    // to show.
    test_support::spinFor(std::chrono::milliseconds(450));
    EXPECT_EQ(tour->currentPage(), 0);

    // The third dot from the first slide.
    shell_fakes::click(tour->dots(), tour->dots()->dotRect(2).center());
    // Dots count from 0, so dot 2 is the third, and the tour jumps there without a click for slide
    // 1.
    ASSERT_TRUE(test_support::spinUntil([&] { return tour->currentPage() == 2; }));
    EXPECT_EQ(tour->counter()->text(), "3 / 3");
    EXPECT_EQ(tour->nextButton()->text(), "Get started");
    EXPECT_TRUE(tour->backButton()->isEnabled());
    // Moving between slides must not navigate. This also makes the single entry checked at the end
    // the work of the last click.
    EXPECT_TRUE(navigator.goes.isEmpty());
    tour->previousPage();
    ASSERT_TRUE(test_support::spinUntil([&] { return tour->currentPage() == 1; }));
    EXPECT_EQ(tour->nextButton()->text(), "Next");
    // Each new slide pops its icon in again.
    EXPECT_EQ(tour->iconAnimation()->state(), QAbstractAnimation::Running);
    shell_fakes::click(tour->nextButton());
    ASSERT_TRUE(test_support::spinUntil([&] { return tour->currentPage() == 2; }));
    shell_fakes::click(tour->nextButton());
    EXPECT_EQ(navigator.goes, QStringList({"/books"}));
    EXPECT_TRUE(WizardService::hasSeenOnboardingTour());
}

// Compares the start colour of all three slides for each style. The default and minimal rows are
// equal on purpose: of these styles, dark alone has its own colours.
TEST_F(TourSlides, TheDarkThemeTakesTheCyanGradients) {
    struct Case {
        const char* style;
        QColor first[3];
    };
    for (const Case& c : {Case{"dark", {QColor(0x06B6D4), QColor(0x0891B2), QColor(0x22D3EE)}},
                          Case{"default", {QColor(0x6366F1), QColor(0x10B981), QColor(0xF59E0B)}},
                          Case{"minimal", {QColor(0x6366F1), QColor(0x10B981), QColor(0xF59E0B)}}}) {
        const QList<TourSlide> slides = tourSlidesFor(c.style);
        ASSERT_EQ(slides.size(), 3);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(slides[i].from, c.first[i]) << c.style << i;
    }
    EXPECT_EQ(tourSlidesFor("dark")[1].to, QColor(0x0E7490));
    EXPECT_EQ(tourSlidesFor("default")[2].to, QColor(0xD97706));
}

TEST_F(TourSlides, EverySlideInLightAndDark) {
    for (const char* theme : {"default", "dark"}) {
        settings->setThemeStyle(theme);
        applyThemeData(*qApp, buildThemeData(theme, settings->bannerColor()));
        // Built after the theme is applied, with a new screen for each theme, so both themes start
        // from slide 0.
        auto tour = screen();
        for (int page = 0; page < 3; ++page) {
            tour->goToPage(page);
            ASSERT_TRUE(test_support::spinUntil([&] { return tour->currentPage() == page; }));
            // The icon has popped in and the background has faded.
            test_support::spinFor(std::chrono::milliseconds(850));
            // File names count slides from 1: the default theme's slide 0 is saved as
            // onboarding_default_slide_1.
            const QImage image =
                test_support::saveScreenshot(*tour, QStringLiteral("onboarding_%1_slide_%2").arg(theme).arg(page + 1));
            EXPECT_FALSE(test_support::isBlank(image));
        }
    }
}

}  // namespace
