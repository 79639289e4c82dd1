#pragma once

// Walks the Tab chain of a window as the keyboard does and checks each stop: a stop the user
// cannot see (no area left on screen) or that looks the same with and without the focus (no
// ring, no change at all) is an invisible stop.

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace test_support {

struct FocusStop {
    QPointer<QWidget> widget;
    QString name;     // class, object name and accessible name, for messages
    QString problem;  // empty for a stop the user sees
};

// Presses Tab in `window` (active, shown) until the focus comes back to the first stop, at most
// `limit` times, and returns the stops in order. Only stops inside `within` (the window when
// null) are checked and returned; the others are passed through.
QList<FocusStop> walkTabChain(QWidget* window, QWidget* within = nullptr, int limit = 200);

// Passes when every stop of the walk is one the user sees; the message lists the others.
::testing::AssertionResult everyTabStopShows(QWidget* window, QWidget* within = nullptr);

// The stops of a walk as one line each (for messages).
QString describe(const QList<FocusStop>& stops);

}  // namespace test_support
