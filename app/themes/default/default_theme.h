#pragma once

// The warm light theme that follows the user's banner colour.

#include "theme/app_theme.h"

class DefaultTheme final : public AppTheme {
public:
    QString id() const override { return QStringLiteral("default"); }
    ThemeData buildTheme(const QColor& bannerColor) const override;
};
