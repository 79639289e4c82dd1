#pragma once

// One shelf of the shelf browser's grid: its icon and total, its name, and under it the
// sub-shelves chip or the book count; an actions menu. The card takes the keyboard focus: Enter
// or Space opens the shelf, the menu key (or the menu button) opens the actions.

#include <functional>

#include <QColor>
#include <QFrame>
#include <QString>

#include "models/tag.h"

class QMenu;
class QToolButton;

class ShelfCard final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShelfCard)

public:
    struct Look {
        QColor background;
        QColor foreground;
        QColor pill;
    };
    struct Texts {
        QString subShelves;  // empty for a shelf without children
        QString books;
        QString actionsTooltip;
    };

    ShelfCard(const Tag& tag, int total, Texts texts, Look look, QMenu* actions, QWidget* parent = nullptr);

    const Tag& tag() const { return _tag; }
    QToolButton* menuButton() const { return _menuButton; }
    QMenu* actions() const { return _actions; }

signals:
    void tapped();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Tag _tag;
    Look _look;
    QMenu* _actions;
    QToolButton* _menuButton = nullptr;
};

// The card colours by position (modulo 8); the dark theme has a palette of its own.
ShelfCard::Look shelfCardLook(int position, bool dark);
