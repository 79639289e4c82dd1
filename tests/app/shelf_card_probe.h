#pragma once

// Reading and pressing the shelf browser's cards as the user sees them: the rows of its model,
// and the card and its actions button where the grid paints them.

#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>

#include "screens/shelves/shelf_card.h"
#include "screens/shelves/shelves_screen.h"

namespace test_support {

inline int cardCount(const ShelvesScreen* screen) { return screen->cardModel()->rowCount(); }

// The row of the card of the shelf named `name`, or -1.
inline int cardRow(const ShelvesScreen* screen, const QString& name) { return screen->cardModel()->rowNamed(name); }

inline QString cardText(const ShelvesScreen* screen, int row, int role) {
    return screen->cardModel()->index(row).data(role).toString();
}

// A left click in the middle of a card.
inline void clickCard(ShelvesScreen* screen, int row) {
    ShelfCardListView* grid = screen->cardList();
    const QRect card = grid->cardRect(row);
    ASSERT_FALSE(card.isEmpty()) << "no card " << row;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(card.center().x(), card.bottom() - 20));
}

// A left click on the card's actions button; the menu it drops.
inline QMenu* clickActions(ShelvesScreen* screen, int row) {
    ShelfCardListView* grid = screen->cardList();
    const QRect button = grid->menuButtonRect(row);
    EXPECT_FALSE(button.isEmpty()) << "no actions button on card " << row;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, button.center());
    return screen->shownActions();
}

}  // namespace test_support
