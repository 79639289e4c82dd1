/*
 * Makes the route builders for the help centre, the tour, the feedback form and the animations
 * page. Each builder captures the settings pointer and creates a new screen when its route is
 * opened, with a translator chosen at that moment by translatorFor().
 */
#include "screens/help/help_routes.h"

#include "providers/ui_text.h"
#include "providers/theme_provider.h"
#include "screens/dev_screens/animations_test_screen.h"
#include "screens/feedback/feedback_screen.h"
#include "screens/help/help_screen.h"
#include "screens/onboarding/onboarding_tour_screen.h"
#include "services/translation_service.h"

namespace help_routes {

namespace {

// With settings, the locale is passed as a function reading the store. Without them, the interface
// language is read again at each lookup, so the translator doesn't hold on to an old language.
TranslateFn translatorFor(const ThemeProvider* settings) {
    if (settings) return TranslationService::lookupFor([settings] { return settings->locale(); });
    return [](const QString& key) { return TranslationService::translateByLocale(ui_text::language(), key); };
}

}  // namespace

RouteBuilder helpCentre(const ThemeProvider* settings) {
    // The pointer is captured by value but not owned: settings that are given must outlive the
    // route table and the screens it builds. A "topic" in the address selects the card to open.
    return [settings](const RouteMatch& match) -> QWidget* {
        return new HelpScreen(match.queryValue(QStringLiteral("topic")),
                              {.settings = settings, .translate = translatorFor(settings), .navigator = nullptr});
    };
}

RouteBuilder onboardingTour(const ThemeProvider* settings) {
    return [settings](const RouteMatch&) -> QWidget* {
        return new OnboardingTourScreen({.settings = settings, .translate = translatorFor(settings), .navigator = nullptr});
    };
}

RouteBuilder feedback(const ThemeProvider* settings) {
    return [settings](const RouteMatch&) -> QWidget* {
        FeedbackScreen::Dependencies deps;
        deps.settings = settings;
        deps.translate = translatorFor(settings);
        return new FeedbackScreen(std::move(deps));
    };
}

RouteBuilder animationsTest(const ThemeProvider* settings) {
    return [settings](const RouteMatch&) -> QWidget* {
        return new AnimationsTestScreen({.settings = settings, .translate = translatorFor(settings)});
    };
}

}  // namespace help_routes
