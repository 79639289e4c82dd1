/*
 * Keeps one process-wide list of themes and turns a theme style and a banner colour into finished
 * theme data. buildThemeData() fills the registry, looks the style up and has the theme it finds
 * build the result. The functions share the list through state(), and nothing here locks it, so
 * calls belong on one thread.
 */
#include "theme/theme_registry.h"

#include <QDebug>

#include "theme/app_theme.h"
#include "theme/theme_data.h"
#include "themes/dark/dark_theme.h"
#include "themes/default/default_theme.h"
#include "themes/minimal/minimal_theme.h"

namespace {

struct State {
    QList<std::shared_ptr<AppTheme>> themes;  // insertion order; ids are unique
    bool initialized = false;
};

State& state() {
    static State s;
    return s;
}

}  // namespace

void ThemeRegistry::initialize() {
    // The flag decides, not the list: themes registered earlier do not stop the built-ins from
    // being added, and a built-in replaces an earlier theme of its id.
    if (state().initialized) return;
    registerTheme(std::make_shared<DefaultTheme>());
    registerTheme(std::make_shared<MinimalTheme>());
    registerTheme(std::make_shared<DarkTheme>());
    state().initialized = true;
    qDebug().noquote() << QStringLiteral("ThemeRegistry: Initialized with %1 themes").arg(state().themes.size());
}

void ThemeRegistry::registerTheme(std::shared_ptr<AppTheme> theme) {
    if (!theme) return;
    // Copied now, because theme may be moved from before the log line needs the id.
    const QString id = theme->id();
    QList<std::shared_ptr<AppTheme>>& themes = state().themes;
    bool replaced = false;
    for (auto& existing : themes) {
        if (existing->id() == id) {
            existing = theme;
            replaced = true;
            break;
        }
    }
    if (!replaced) themes.append(std::move(theme));
    qDebug().noquote() << QStringLiteral("ThemeRegistry: Registered theme \"%1\"").arg(id);
}

std::shared_ptr<AppTheme> ThemeRegistry::get(const QString& id) {
    for (const auto& theme : state().themes) {
        if (theme->id() == id) return theme;
    }
    return nullptr;
}

QList<std::shared_ptr<AppTheme>> ThemeRegistry::all() { return state().themes; }

std::shared_ptr<AppTheme> ThemeRegistry::defaultTheme() {
    initialize();
    if (auto theme = get(QStringLiteral("default"))) return theme;
    return state().themes.isEmpty() ? nullptr : state().themes.first();
}

// Clears the flag too, so the next initialize() registers the built-ins again.
void ThemeRegistry::resetForTesting() { state() = State{}; }

ThemeData buildThemeData(const QString& themeStyle, const QColor& bannerColor) {
    ThemeRegistry::initialize();
    std::shared_ptr<AppTheme> theme = ThemeRegistry::get(themeStyle);
    // An unknown style gives the default theme, which exists because initialize() has run.
    if (!theme) theme = ThemeRegistry::defaultTheme();
    return theme->buildTheme(bannerColor);
}
