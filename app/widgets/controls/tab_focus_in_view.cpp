/*
 * An event filter on the application sees focus arrive at a widget and, when Tab or Shift+Tab
 * brought it, asks the scroll areas around that widget to show it.
 */
#include "widgets/controls/tab_focus_in_view.h"

#include <QApplication>
#include <QFocusEvent>
#include <QScrollArea>

namespace {

class TabFocusInViewFilter final : public QObject {
public:
    // The object name is the mark by which install finds an earlier filter.
    explicit TabFocusInViewFilter(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("tabFocusInView")); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn) return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        // Window objects that are not widgets receive focus events too.
        if (!widget) return false;
        // Innermost area first: each outer one then scrolls to where the inner one put it.
        for (QWidget* at = widget->parentWidget(); at && !at->isWindow(); at = at->parentWidget()) {
            auto* area = qobject_cast<QScrollArea*>(at);
            // Only what the area scrolls counts; its own scroll bars lie outside the content
            // widget.
            if (area && area->widget() && area->widget()->isAncestorOf(widget)) area->ensureWidgetVisible(widget);
        }
        // False lets the event go on to the widget, which still has to take the focus.
        return false;
    }
};

}  // namespace

namespace tab_focus_in_view {

void install(QApplication& app) {
    if (app.findChild<QObject*>(QStringLiteral("tabFocusInView"), Qt::FindDirectChildrenOnly)) return;
    app.installEventFilter(new TabFocusInViewFilter(&app));
}

}  // namespace tab_focus_in_view
