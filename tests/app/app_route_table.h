#pragma once

// The application's route table as the feature modules register it, over a context in HTTP mode
// whose server answers nowhere. The screens that load over the context's services show their
// routes' plain pages here, so that a test sees the table's routes, titles and redirects alone;
// those screens are tried on the whole application elsewhere.

#include <memory>

class AppContext;
class Router;
class RouterLibraryNavigator;
class RouterShellNavigator;
class ThemeProvider;

namespace test_support {

class AppRouteTable final {
public:
    // Settings loaded from the (isolated) preferences of the test.
    AppRouteTable();
    ~AppRouteTable();
    AppRouteTable(const AppRouteTable&) = delete;
    AppRouteTable& operator=(const AppRouteTable&) = delete;

    ThemeProvider& settings();
    Router& router() { return *_router; }
    AppContext& context() { return *_context; }

private:
    std::unique_ptr<AppContext> _context;
    std::unique_ptr<Router> _router;
    std::unique_ptr<RouterShellNavigator> _shell;
    std::unique_ptr<RouterLibraryNavigator> _library;
};

}  // namespace test_support
