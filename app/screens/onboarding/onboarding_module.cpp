/*
 * Registers the tour's full-window route; the factory given to the route table builds an
 * OnboardingTourScreen on each call, with the theme provider and a translation lookup.
 */
#include "screens/onboarding/onboarding_module.h"

#include "navigation/router.h"
#include "state/app_context.h"
#include "state/theme_provider.h"
#include "screens/module_routes.h"
#include "screens/onboarding/onboarding_tour_screen.h"
#include "services/translation_service.h"

namespace onboarding_module {

void install(Router& router, AppContext& context) {
    // Held as a pointer so the factory can copy it; a reference to this local would dangle once
    // install returns.
    const ThemeProvider* settings = &context.settings();
    module_routes::fullWindow(router.table(), "/onboarding", QStringLiteral("Onboarding tour"),
                              [settings](const RouteMatch&) -> QWidget* {
                                  return new OnboardingTourScreen(
                                      {.settings = settings,
                                       .translate = TranslationService::lookupFor([settings] { return settings->locale(); }),
                                       .navigator = nullptr});
                              });
}

}  // namespace onboarding_module
