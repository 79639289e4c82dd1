/*
 * Builds one drawer tile per entry in list order and turns a tap into tileTapped with that entry's
 * route. The highlight is worked out from the path at construction only, so a path change needs a
 * new sheet.
 */
#include "widgets/shell/nav_more_sheet.h"

#include <QPainter>
#include <QVBoxLayout>

#include "widgets/shell/app_drawer.h"

NavMoreSheet::NavMoreSheet(const QList<nav_shell::MoreTile>& tiles, const QString& path, const ThemeData& theme,
                           const TranslateFn& translate, QWidget* parent)
    : QWidget(parent), _theme(theme) {
    setObjectName(QStringLiteral("navMoreSheet"));
    auto* layout = new QVBoxLayout(this);
    // 16 of vertical padding, then the drag handle (painted) and a gap of 16.
    layout->setContentsMargins(0, 16 + 4 + 16, 0, 16);
    layout->setSpacing(0);
    for (const nav_shell::MoreTile& tile : tiles) {
        auto* row = new DrawerTile(tile.icon, translate(tile.labelKey), nav_shell::moreTileSelected(tile, path), theme, this);
        row->setObjectName(QStringLiteral("moreTile:") + tile.route);
        // The handler keeps its own copy, since tile refers into the caller's list.
        const QString route = tile.route;
        connect(row, &DrawerTile::tapped, this, [this, route] { emit tileTapped(route); });
        layout->addWidget(row);
    }
}

QList<DrawerTile*> NavMoreSheet::tiles() const { return findChildren<DrawerTile*>(); }

void NavMoreSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(_theme.dividerColor);
    // At a width of 360 the handle spans x 160 to 200, y 16 to 20.
    p.drawRoundedRect(QRectF(width() / 2.0 - 20, 16, 40, 4), 2, 2);
}
