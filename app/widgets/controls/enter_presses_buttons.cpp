/*
 * Turns an unmodified Enter or Return press on a focused button into a click, through one event
 * filter on the application object. The filter is a named child of that object, and a second
 * install finds it by that name and stops.
 */
#include "widgets/controls/enter_presses_buttons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

namespace {

class EnterPressesButtonsFilter final : public QObject {
public:
    explicit EnterPressesButtonsFilter(QObject* parent) : QObject(parent) {
        setObjectName(QStringLiteral("enterPressesButtons"));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // The keypad's Enter carries KeypadModifier, so that bit is masked out; Ctrl+Enter still
        // passes through.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !button->hasFocus() || !button->isEnabled() || !button->isVisible()) return false;
        // A held key sends repeats; they are swallowed without a click, so one long press clicks
        // once.
        if (!key->isAutoRepeat()) button->click();
        return true;
    }
};

}  // namespace

namespace enter_presses_buttons {

void install(QApplication& app) {
    if (app.findChild<QObject*>(QStringLiteral("enterPressesButtons"), Qt::FindDirectChildrenOnly)) return;
    app.installEventFilter(new EnterPressesButtonsFilter(&app));
}

}  // namespace enter_presses_buttons
