#pragma once

// Reading and pressing the cards of a loans tab as the user sees them: the rows of its model,
// and the return button where the view paints it.

#include <gtest/gtest.h>

#include <QListView>
#include <QTest>

#include "screens/loans/loan_cards.h"
#include "screens/loans/loan_list_tab.h"
#include "support/async_test.h"

namespace test_support {

inline int cardCount(const LoanListTab* tab) { return tab->model()->rowCount(); }

inline LoanCardContent cardAt(const LoanListTab* tab, int row) { return tab->model()->card(row).content; }

inline QList<LoanCardContent> cardsOf(const LoanListTab* tab) {
    QList<LoanCardContent> out;
    for (const LoanCard& card : tab->model()->cards()) out << card.content;
    return out;
}

// The card's return button rectangle on screen, the card scrolled into view; empty without one.
inline QRect returnButtonOf(LoanListTab* tab, int row) {
    LoanCardListView* view = tab->listView();
    view->scrollTo(tab->model()->index(row));
    // The batched layout reaches the row.
    spinUntil([&] { return view->visualRect(tab->model()->index(row)).isValid(); });
    return view->returnButtonRect(row);
}

// A left click on the card's return button.
inline void clickReturn(LoanListTab* tab, int row) {
    const QRect button = returnButtonOf(tab, row);
    ASSERT_FALSE(button.isEmpty()) << "no return button on card " << row;
    QTest::mouseClick(tab->listView()->viewport(), Qt::LeftButton, {}, button.center());
}

}  // namespace test_support
