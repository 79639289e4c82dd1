/*
 * Builds a modal side panel of navigation tiles from a list of entries and keeps the keyboard
 * inside it while it is open. The constructor adds the header and then each entry through
 * addEntry, which calls itself for the children of the games group. Activating an item closes the
 * drawer and then emits itemTapped with its route; activating the group only shows or hides its
 * children. Focus handling works on the tiles that are not hidden, so a collapsed group drops out
 * of the keyboard order as well.
 */
#include "widgets/shell/app_drawer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "theme/app_design.h"
#include "widgets/controls/material_icon.h"
#include "widgets/shell/painted_button_accessible.h"
#include "widgets/shell/shell_text_keys.h"

namespace {

constexpr int kDrawerWidth = 304;

}  // namespace

// TabFocus lets the keyboard reach the tile while a mouse click leaves the focus where it was. The
// accessible name holds the full label, even when the painted one is cut.
DrawerTile::DrawerTile(const QString& icon, const QString& label, bool selected, const ThemeData& theme, QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _label(label), _selected(selected), _theme(theme) {
    painted_button_accessible::install();
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(48);
    setText(label);
    setAccessibleName(label);
    connect(this, &QAbstractButton::clicked, this, &DrawerTile::tapped);
}

void DrawerTile::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// The dynamic properties make the state readable from outside the class. "expanded" stays false
// for a tile that cannot expand, whatever was passed.
void DrawerTile::setExpandable(bool expandable, bool expanded) {
    _expandable = expandable;
    _expanded = expanded;
    setProperty("expandable", expandable);
    setProperty("expanded", expandable && expanded);
    update();
}

void DrawerTile::setIndent(int indent) {
    _indent = indent;
    update();
}

void DrawerTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor primary = _theme.colors.primary;
    const QRectF box = QRectF(rect()).adjusted(8 + _indent, 2, -8, -2);
    if (_selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(primary, 0.08));
        p.drawRoundedRect(box, 8, 8);
    }
    if (hasFocus()) {
        p.setPen(QPen(primary, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 8, 8);
    }
    const QColor fg = _selected ? primary : _theme.colors.onSurface;
    const QColor iconColor = _selected ? primary : _theme.colors.onSurfaceVariant;
    material_icon::paint(p, QRectF(box.left() + 12, box.center().y() - 12, 24, 24), _icon, iconColor, 24);
    QFont f(resolvedFontFamily(_theme.fontFamily));
    f.setPixelSize(15);
    f.setWeight(_selected ? QFont::DemiBold : QFont::Normal);
    p.setFont(f);
    p.setPen(fg);
    // The 52 pixels cover the icon and its margins, and the right side keeps 36 for the arrow or 8
    // without one. In a tile 304 wide, an indent of 16 gives a box from 24 to 296, so the text
    // starts at 76 and is 272 - 52 - 8 = 212 wide.
    const QRectF textBox(box.left() + 52, box.top(), box.width() - 52 - (_expandable ? 36 : 8), box.height());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(_label, Qt::ElideRight, int(textBox.width())));
    if (_expandable) {
        material_icon::paint(p, QRectF(box.right() - 32, box.center().y() - 12, 24, 24),
                             _expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), fg, 24);
    }
}


DrawerHeader::DrawerHeader(const QString& themeStyle, const QString& subtitle, QWidget* parent)
    : QWidget(parent), _themeStyle(themeStyle), _subtitle(subtitle) {
    setFixedHeight(160);
    setAccessibleName(QStringLiteral("Shelvio ") + subtitle);
}

// The two lines are placed from the bottom up, so larger fonts grow towards the top. With heights
// of 17 and 29 the subtitle starts at 160 - 16 - 17 = 127 and the title at 127 - 8 - 29 = 90.
void DrawerHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(rect(), AppDesign::appBarGradientForTheme(_themeStyle).toGradient(rect()));
    QFont title = font();
    title.setPixelSize(24);
    title.setWeight(QFont::Bold);
    QFont sub = font();
    sub.setPixelSize(14);
    const int subHeight = QFontMetrics(sub).height();
    const int titleHeight = QFontMetrics(title).height();
    const QRect subBox(16, height() - 16 - subHeight, width() - 32, subHeight);
    const QRect titleBox(16, subBox.top() - 8 - titleHeight, width() - 32, titleHeight);
    p.setPen(Qt::white);
    p.setFont(title);
    p.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Shelvio"));
    p.setPen(AppDesign::headerInk().muted);
    p.setFont(sub);
    p.drawText(subBox, Qt::AlignLeft | Qt::AlignVCenter, p.fontMetrics().elidedText(_subtitle, Qt::ElideRight, subBox.width()));
}

AppDrawer::AppDrawer(QWidget* host, const QList<nav_shell::DrawerEntry>& entries, const QString& path,
                     const QString& themeStyle, const ThemeData& theme, const TranslateFn& translate)
    : ModalOverlay(host), _path(path), _theme(theme), _translate(translate), _focusBefore(QApplication::focusWidget()) {
    setObjectName(QStringLiteral("appDrawer"));
    // The widget that had the focus was noted in the initializer list, before the drawer could
    // take it. It gets the focus back only if it still exists and is visible.
    connect(this, &ModalOverlay::closed, this, [this] {
        if (_focusBefore && _focusBefore->isVisible()) _focusBefore->setFocus(Qt::OtherFocusReason);
    });
    const QString navLabel = translate(shell_keys::navigation);
    setAccessibleName(navLabel);
    auto* bg = static_cast<RoundedPanel*>(panel());
    bg->setBackground(theme.colors.surface);
    auto* scroll = new QScrollArea(panel());
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    list->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(0);
    layout->addWidget(new DrawerHeader(themeStyle, translate(shell_keys::appSubtitle), list));
    layout->addSpacing(8);
    for (const nav_shell::DrawerEntry& entry : entries) addEntry(list, entry, 0);
    layout->addStretch(1);
    scroll->setWidget(list);
    scroll->viewport()->setAutoFillBackground(false);
    panelLayout()->addWidget(scroll);
    placePanel();
}

void AppDrawer::addEntry(QWidget* list, const nav_shell::DrawerEntry& entry, int indent) {
    using Kind = nav_shell::DrawerEntry::Kind;
    auto* layout = static_cast<QVBoxLayout*>(list->layout());
    switch (entry.kind) {
    case Kind::Divider: {
        auto* line = new QWidget(list);
        line->setFixedHeight(1);
        line->setAutoFillBackground(true);
        QPalette pal = line->palette();
        pal.setColor(QPalette::Window, _theme.dividerColor);
        line->setPalette(pal);
        layout->addSpacing(8);
        layout->addWidget(line);
        layout->addSpacing(8);
        return;
    }
    case Kind::GamesGroup: {
        // The group starts open when the current path belongs to it. Its highlight is fixed by
        // that first state: a later toggle changes the arrow and the children, not the selection.
        _gamesExpanded = nav_shell::gamesGroupActive(_path);
        auto* tile = new DrawerTile(entry.icon, _translate(entry.labelKey), _gamesExpanded, _theme, list);
        tile->setObjectName(QStringLiteral("drawerGamesGroup"));
        tile->setExpandable(true, _gamesExpanded);
        layout->addWidget(tile);
        for (const nav_shell::DrawerEntry& child : entry.children) {
            // One child may add several layout items, so everything added since the count is
            // walked. A divider adds a space, a line and a space; widget() is null for the spaces,
            // and only the line joins _gameChildren.
            const int before = layout->count();
            addEntry(list, child, 16);
            for (int i = before; i < layout->count(); ++i) {
                if (QWidget* w = layout->itemAt(i)->widget()) {
                    _gameChildren.append(w);
                    w->setVisible(_gamesExpanded);
                }
            }
        }
        connect(tile, &DrawerTile::tapped, this, [this, tile] {
            _gamesExpanded = !_gamesExpanded;
            tile->setExpandable(true, _gamesExpanded);
            for (QWidget* w : std::as_const(_gameChildren)) w->setVisible(_gamesExpanded);
        });
        return;
    }
    case Kind::Item: {
        auto* tile = new DrawerTile(entry.icon, _translate(entry.labelKey),
                                    nav_shell::drawerItemSelected(entry.route, _path), _theme, list);
        tile->setObjectName(QStringLiteral("drawerItem:") + entry.route);
        tile->setIndent(indent);
        layout->addWidget(tile);
        const QString route = entry.route;
        // close() may destroy the drawer, so the QPointer decides whether there is still an object
        // to emit from. The route is captured by value because the entry does not outlive the
        // constructor's loop for certain.
        connect(tile, &DrawerTile::tapped, this, [this, route] {
            QPointer<AppDrawer> self(this);
            close();
            if (self) emit itemTapped(route);
        });
        return;
    }
    }
}

QList<DrawerTile*> AppDrawer::tiles() const { return findChildren<DrawerTile*>(); }

// isHidden() looks at the tile's own state, not at its ancestors, so a tile that is merely
// scrolled out of view still counts.
QList<DrawerTile*> AppDrawer::focusableTiles() const {
    QList<DrawerTile*> out;
    for (DrawerTile* tile : tiles()) {
        if (!tile->isHidden()) out.append(tile);
    }
    return out;
}

// The first selected tile wins. An active games group is itself selected and stands before its
// children, so it gets the focus rather than the selected game below it. With no tile to show, the
// overlay takes the focus and still receives keys.
void AppDrawer::takeFocus() {
    const QList<DrawerTile*> shown = focusableTiles();
    if (shown.isEmpty()) {
        setFocus(Qt::PopupFocusReason);
        return;
    }
    DrawerTile* target = shown.first();
    for (DrawerTile* tile : shown) {
        if (tile->isSelected()) {
            target = tile;
            break;
        }
    }
    target->setFocus(Qt::PopupFocusReason);
}

bool AppDrawer::focusNextPrevChild(bool next) {
    const QList<DrawerTile*> shown = focusableTiles();
    if (shown.isEmpty()) return false;
    const qsizetype at = shown.indexOf(qobject_cast<DrawerTile*>(QApplication::focusWidget()));
    const qsizetype n = shown.size();
    // Adding n before the second remainder keeps the index from going negative. With 5 tiles,
    // going back from 0 gives -1, then 4; going on from 4 gives 0. When the focus is not on a
    // listed tile, indexOf returns -1 and the first tile is taken.
    const qsizetype target = at < 0 ? 0 : ((at + (next ? 1 : -1)) % n + n) % n;
    shown[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// The arrows walk the same ring as Tab, wrapping at both ends.
void AppDrawer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) {
        focusNextPrevChild(event->key() == Qt::Key_Down);
        return;
    }
    ModalOverlay::keyPressEvent(event);
}

// A host narrower than the drawer limits it: at 280 the panel is 280 wide, at 800 it is 304.
void AppDrawer::placePanel() { panel()->setGeometry(0, 0, std::min(kDrawerWidth, width()), height()); }
