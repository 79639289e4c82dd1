/*
 * Sends real Tab key presses to a window and records where the focus lands. Each stop inside the
 * wanted part is clipped against its ancestors and then pictured with and without the focus; an
 * empty area or two equal pictures becomes the stop's problem text. The assertion runs the same
 * walk and fails on an empty chain or on a stop with a problem. The walk moves the application's
 * focus and runs its event loop, so handlers of the window fire along the way.
 */
#include "focus_chain.h"

#include <algorithm>

#include <QApplication>
#include <QImage>
#include <QTest>

namespace test_support {

namespace {

// Builds names such as QPushButton#save "Save"; an empty object name or accessible name is left
// out.
QString nameOf(const QWidget* w) {
    QString out = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty()) out += QLatin1Char('#') + w->objectName();
    if (!w->accessibleName().isEmpty()) out += QStringLiteral(" \"") + w->accessibleName() + QLatin1Char('"');
    return out;
}

// The part of `w` its ancestors leave on screen, in the window's coordinates.
QRect shownRect(const QWidget* w, const QWidget* window) {
    QRect r = w->rect();
    const QWidget* at = w;
    while (at != window && at->parentWidget()) {
        // Each step moves the rectangle into the parent's coordinates and cuts it to the parent. A
        // 50x20 widget at (0, 90) in a 100x100 parent keeps 50x10; one scrolled fully out of view
        // ends up empty.
        r = r.translated(at->pos()).intersected(at->parentWidget()->rect());
        if (at->isWindow()) return {};
        at = at->parentWidget();
    }
    return r;
}

// Whether a widget other than `w` could take the focus by Tab.
bool anotherStop(QWidget* window, const QWidget* w) {
    const QList<QWidget*> all = window->findChildren<QWidget*>();
    return std::any_of(all.begin(), all.end(), [&](const QWidget* o) {
        // A widget with a focus proxy is not counted, since the proxy receives the focus in its
        // place.
        return o != w && (o->focusPolicy() & Qt::TabFocus) && o->isVisibleTo(window) && o->isEnabled() && !o->focusProxy();
    });
}

QImage grabAround(QWidget* window, const QRect& area) {
    // Lets pending focus and layout changes take effect before the picture is taken.
    QApplication::processEvents();
    return window->grab(area).toImage();
}

}  // namespace

QList<FocusStop> walkTabChain(QWidget* window, QWidget* within, int limit) {
    QList<FocusStop> stops;
    if (!window) return stops;
    if (!within) within = window;
    // Without an active window there is no focus widget, and the walk would end at its first step.
    if (QApplication::activeWindow() != window) {
        window->activateWindow();
        QApplication::setActiveWindow(window);
    }
    QApplication::processEvents();
    QList<QWidget*> seen;
    QWidget* first = nullptr;
    // Starting from the widget focused before the walk lets even the first Tab be recognised as
    // one that moved nothing.
    QWidget* previous = QApplication::focusWidget();
    for (int i = 0; i < limit; ++i) {
        QWidget* from = QApplication::focusWidget();
        // The key goes to the focused widget itself, so that one which handles Tab on its own gets
        // the chance to do so.
        QTest::keyClick(from && from->window() == window ? from : window, Qt::Key_Tab);
        QApplication::processEvents();
        QWidget* w = QApplication::focusWidget();
        if (!w) break;
        if (w->window() != window) {
            stops.append({w, nameOf(w), QStringLiteral("Tab leaves the window")});
            break;
        }
        if (w == first) break;
        if (w == previous) {
            // Alone in the chain, or holding the Tab key while others wait.
            if (anotherStop(window, w)) stops.append({w, nameOf(w), QStringLiteral("keeps the Tab key")});
            else if (!first && (w == within || within->isAncestorOf(w))) stops.append({w, nameOf(w), {}});
            break;
        }
        previous = w;
        // Ends a loop that never returns to the first stop, such as A, B, C, B.
        if (seen.contains(w)) break;
        // Set before the `within` filter, so the walk also ends when it began at a stop outside
        // that part.
        if (!first) first = w;
        seen.append(w);
        if (w != within && !within->isAncestorOf(w)) continue;

        FocusStop stop{w, nameOf(w), {}};
        const QRect shown = shownRect(w, window);
        if (shown.isEmpty()) {
            stop.problem = QStringLiteral("has no area on screen");
        } else {
            // The ring may lie just outside the widget.
            const QRect area = shown.adjusted(-6, -6, 6, 6).intersected(window->rect());
            const QImage focused = grabAround(window, area);
            w->clearFocus();
            const QImage unfocused = grabAround(window, area);
            // The focus is put back so that the next Tab continues from this stop, and with the
            // Tab reason, as a style may draw its ring only for keyboard focus.
            w->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            if (focused == unfocused) stop.problem = QStringLiteral("looks the same with the focus");
        }
        stops.append(stop);
    }
    return stops;
}

QString describe(const QList<FocusStop>& stops) {
    QString out;
    for (const FocusStop& s : stops) {
        out += QStringLiteral("  ") + s.name;
        if (!s.problem.isEmpty()) out += QStringLiteral(": ") + s.problem;
        out += QLatin1Char('\n');
    }
    return out;
}

::testing::AssertionResult everyTabStopShows(QWidget* window, QWidget* within) {
    const QList<FocusStop> stops = walkTabChain(window, within);
    // An empty chain fails, as otherwise a window that never takes the focus would pass.
    if (stops.isEmpty()) return ::testing::AssertionFailure() << "Tab reaches nothing";
    QList<FocusStop> bad;
    for (const FocusStop& s : stops) {
        if (!s.problem.isEmpty()) bad.append(s);
    }
    if (bad.isEmpty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad.size() << " invisible stop(s) in a chain of " << stops.size() << ":\n"
                                         << describe(stops).toStdString();
}

}  // namespace test_support
