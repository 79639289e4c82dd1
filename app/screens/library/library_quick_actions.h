#pragma once

// The library screen's row in the quick-actions sheet: on the books and shelves tabs three cards
// whose actions the user picks (each remembered under its own key, per tab), on the collections
// tab the curated lists and the shared-list import.

#include <functional>

#include <QList>
#include <QString>
#include <QStringList>

#include "screens/quick_actions/quick_actions_sheet.h"

class QWidget;

namespace library_quick_actions {

struct Slot {
    QString suffix;
    QString defaultAction;
    // In the order the picker lists them.
    QStringList allowed;
};

// The three configurable slots, left to right.
const QList<Slot>& slotTable();
// "library_books" on the books tab, "library_shelves" on the shelves tab, else empty.
QString prefixForTab(int tab);
// Where the choice of a slot on a tab is kept.
inline QString slotKey(const QString& prefix, const Slot& slot) { return prefix + slot.suffix; }

struct Hooks {
    QuickActionsServices services;
    // After an action of the configurable cards has run its course.
    std::function<void()> onDone;
    // The collections tab's two cards; each is handed the card it was tapped on.
    std::function<void(QWidget* card)> discover;
    std::function<void(QWidget* card)> importList;
};

// Replaces what `host` shows with the row of the tab (0 books, 1 shelves, 2 collections); other
// tabs leave it empty.
void buildInto(QWidget* host, int tab, const Hooks& hooks);

}  // namespace library_quick_actions
