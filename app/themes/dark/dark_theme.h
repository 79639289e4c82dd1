#pragma once

// The dark slate theme with cyan accents. Ignores the banner colour.

#include "theme/app_theme.h"

class DarkTheme final : public AppTheme {
public:
    QString id() const override { return QStringLiteral("dark"); }
    ThemeData buildTheme(const QColor& bannerColor) const override;
};
