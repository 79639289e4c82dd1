#pragma once

// One visual theme: an id and the theme data it builds from the user's banner colour.

#include <QColor>
#include <QString>

struct ThemeData;

class AppTheme {
public:
    virtual ~AppTheme() = default;
    virtual QString id() const = 0;
    virtual ThemeData buildTheme(const QColor& bannerColor) const = 0;
};
