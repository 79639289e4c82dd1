#pragma once

// The content of the bottom bar's "More" sheet: a drag handle, then the games, settings and help
// tiles; the tile of the current section is highlighted.

#include <QList>
#include <QWidget>

#include "theme/theme_data.h"
#include "utils/translation_lookup.h"
#include "widgets/shell/nav_shell_items.h"

class DrawerTile;

class NavMoreSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NavMoreSheet)

public:
    NavMoreSheet(const QList<nav_shell::MoreTile>& tiles, const QString& path, const ThemeData& theme,
                 const TranslateFn& translate, QWidget* parent = nullptr);
    QList<DrawerTile*> tiles() const;

signals:
    void tileTapped(const QString& route);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeData _theme;
};
