/*
 * Moves a page by choosing a target on each call: the shell navigator if navigatorFor finds one,
 * otherwise the active app router. When neither exists, go, push and back do nothing. Pushes run
 * as coroutines handed to zone::spawn, so the caller carries on at once.
 */
#include "widgets/shell/page_navigation.h"

#include "navigation/router.h"
#include "utils/guarded_zone.h"
#include "widgets/shell/scaffold_with_nav.h"
#include "widgets/shell/shell_navigator.h"

namespace page_nav {

namespace {

// The extra is a named local: GCC 12 mishandles default arguments inside an awaited call.
QCoro::Task<> pushAndForget(ShellNavigator* navigator, QString location) {
    const QVariant none;
    co_await navigator->push(location, none);
}

// The location is taken by value so that the coroutine keeps its own copy; a reference could
// dangle once the push suspends.
QCoro::Task<> pushOnRouter(Router* router, QString location) {
    const QVariant none;
    co_await router->push(location, none);
}

}  // namespace

ShellNavigator* navigatorFor(QWidget* page, ShellNavigator* preferred) {
    if (preferred) return preferred;
    ScaffoldWithNav* shell = page ? ScaffoldWithNav::of(page) : nullptr;
    // A shell may have no navigator set; the null then sends the caller on to the router.
    return shell ? shell->appBarServices().navigator : nullptr;
}

void go(QWidget* page, ShellNavigator* preferred, const QString& location) {
    if (ShellNavigator* nav = navigatorFor(page, preferred)) {
        nav->go(location);
    } else if (Router* router = activeAppRouter()) {
        router->go(location);
    }
}

void push(QWidget* page, ShellNavigator* preferred, const QString& location) {
    if (ShellNavigator* nav = navigatorFor(page, preferred)) {
        zone::spawn(pushAndForget(nav, location));
    } else if (Router* router = activeAppRouter()) {
        zone::spawn(pushOnRouter(router, location));
    }
}

void back(QWidget* page, ShellNavigator* preferred) {
    const QString library = QStringLiteral("/books");
    if (ShellNavigator* nav = navigatorFor(page, preferred)) {
        nav->canPop() ? nav->pop() : nav->go(library);
    } else if (Router* router = activeAppRouter()) {
        router->canPop() ? router->pop() : router->go(library);
    }
}

}  // namespace page_nav
