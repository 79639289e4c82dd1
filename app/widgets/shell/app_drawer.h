#pragma once

// The side drawer of the shell: a gradient header with the product name, then the main sections,
// with the games group folded under one tile. Tapping an item closes the drawer, then reports it.

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "theme/theme_data.h"
#include "utils/translation_lookup.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/shell/nav_shell_items.h"

// A row of the drawer and of the More sheet: painted, but a real button (Tab, Space, Enter,
// accessible name; the games group reports its expanded state).
class DrawerTile final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DrawerTile)

public:
    DrawerTile(const QString& icon, const QString& label, bool selected, const ThemeData& theme,
               QWidget* parent = nullptr);
    bool isSelected() const { return _selected; }
    QString label() const { return _label; }
    // A trailing expand arrow (the games group).
    void setExpandable(bool expandable, bool expanded);
    void setIndent(int indent);
    QSize sizeHint() const override { return {280, 48}; }

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString _icon;
    QString _label;
    bool _selected;
    bool _expandable = false;
    bool _expanded = false;
    int _indent = 0;
    ThemeData _theme;
};

class AppDrawer final : public ModalOverlay {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppDrawer)

public:
    AppDrawer(QWidget* host, const QList<nav_shell::DrawerEntry>& entries, const QString& path,
              const QString& themeStyle, const ThemeData& theme, const TranslateFn& translate);

    QList<DrawerTile*> tiles() const;
    bool gamesExpanded() const { return _gamesExpanded; }
    // Takes the keyboard focus (the selected item, else the first); the widget that had it
    // gets it back when the drawer closes.
    void takeFocus();

signals:
    // After the drawer closed.
    void itemTapped(const QString& route);

protected:
    void placePanel() override;
    // Tab stays among the drawer's items while it is open.
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QList<DrawerTile*> focusableTiles() const;
    void addEntry(QWidget* list, const nav_shell::DrawerEntry& entry, int indent);

    QString _path;
    ThemeData _theme;
    TranslateFn _translate;
    bool _gamesExpanded = false;
    QList<QWidget*> _gameChildren;
    QPointer<QWidget> _focusBefore;
};

// The drawer header: the header gradient, the product name and the subtitle.
class DrawerHeader final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DrawerHeader)

public:
    DrawerHeader(const QString& themeStyle, const QString& subtitle, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {304, 160}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _themeStyle;
    QString _subtitle;
};
