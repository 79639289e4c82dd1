/*
 * Adds routes to a RouteTable, giving those without a builder the plain page; shell and fullWindow
 * differ in the inShell flag and in the redirect, which only shell takes.
 */
#include "screens/module_routes.h"

#include "screens/placeholder_page.h"

namespace module_routes {

RouteBuilder placeholder(const QString& title) {
    return [title](const RouteMatch& match) -> QWidget* { return new PlaceholderPage(title, match.location); };
}

RouteBuilder placeholderChecked(const QString& title, std::function<void(const RouteMatch&)> check) {
    return [title, check = std::move(check)](const RouteMatch& match) -> QWidget* {
        // Runs before the page is allocated, so a throwing check leaves no widget behind. The
        // check must be set, as calling an empty std::function throws.
        check(match);
        return new PlaceholderPage(title, match.location);
    };
}

void shell(RouteTable& table, const char* pattern, const QString& title, RouteRedirect redirect, RouteBuilder builder) {
    table.add({.pattern = QLatin1String(pattern), .inShell = true, .title = title, .redirect = std::move(redirect),
               .builder = builder ? std::move(builder) : placeholder(title)});
}

void fullWindow(RouteTable& table, const char* pattern, const QString& title, RouteBuilder builder) {
    table.add({.pattern = QLatin1String(pattern), .inShell = false, .title = title,
               .builder = builder ? std::move(builder) : placeholder(title)});
}

}  // namespace module_routes
