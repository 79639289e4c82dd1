#pragma once

// The themes by id, in registration order. Starts empty; initialize() fills in the three
// built-in themes once.

#include <memory>

#include <QList>
#include <QString>

class AppTheme;

class ThemeRegistry final {
public:
    ThemeRegistry() = delete;

    static void initialize();
    // Stores the theme under its id; a theme of the same id is replaced in place.
    static void registerTheme(std::shared_ptr<AppTheme> theme);
    // Does not initialise.
    static std::shared_ptr<AppTheme> get(const QString& id);
    // Does not initialise.
    static QList<std::shared_ptr<AppTheme>> all();
    // Initialises when needed; "default", else the first registered theme.
    static std::shared_ptr<AppTheme> defaultTheme();

    // Empties the registry (tests start from a clean process state).
    static void resetForTesting();
};

struct ThemeData;
class QColor;

// The theme data of a theme style: the registry's theme of that id (initialising the registry),
// else the default theme, built with the banner colour.
ThemeData buildThemeData(const QString& themeStyle, const QColor& bannerColor);
