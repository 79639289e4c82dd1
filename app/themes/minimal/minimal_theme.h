#pragma once

// The minimal light theme: white surfaces, blue accents, square corners. Ignores the banner colour.

#include "theme/app_theme.h"

class MinimalTheme final : public AppTheme {
public:
    QString id() const override { return QStringLiteral("minimal"); }
    ThemeData buildTheme(const QColor& bannerColor) const override;
};
