#pragma once

// The screens of the help centre, the tour, feedback and the developer page, as route builders.

#include "navigation/route_table.h"

class ThemeProvider;

namespace help_routes {

// `settings` may be none (a table built without a store): the screens then use the defaults.
RouteBuilder helpCentre(const ThemeProvider* settings);
RouteBuilder onboardingTour(const ThemeProvider* settings);
RouteBuilder feedback(const ThemeProvider* settings);
RouteBuilder animationsTest(const ThemeProvider* settings);

}  // namespace help_routes
