/*
 * Moves the keyboard focus to a chosen field the first time a form is shown, by an event filter
 * that the form owns. The filter tries during the show event and again from a zero timer, then
 * removes itself, so later shows leave the focus alone.
 */
#include "widgets/controls/first_field_focus.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

namespace {

bool takesText(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w);
}

void focusUnlessTyping(QWidget* form, QWidget* field) {
    if (!form->isVisible() || !field->isVisible() || !field->isEnabled()) return;
    const QWidget* now = QApplication::focusWidget();
    // The second try must not pull the cursor out of another text field that the user has already
    // entered.
    if (now && form->isAncestorOf(now) && takesText(now)) return;
    field->setFocus(Qt::OtherFocusReason);
}

class FirstShowFilter final : public QObject {
public:
    FirstShowFilter(QWidget* form, QWidget* field) : QObject(form), _form(form), _field(field) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != _form || event->type() != QEvent::Show) return false;
        if (_field) focusUnlessTyping(_form, _field);
        // Both pointers are copied because the filter may be deleted before this runs, and the
        // field may be gone too.
        QTimer::singleShot(0, _form, [form = _form, field = _field] {
            if (form && field) focusUnlessTyping(form, field);
        });
        _form->removeEventFilter(this);
        deleteLater();
        return false;
    }

private:
    QPointer<QWidget> _form;
    QPointer<QWidget> _field;
};

}  // namespace

namespace first_field_focus {

void install(QWidget* form, QWidget* field) {
    if (!form || !field) return;
    form->installEventFilter(new FirstShowFilter(form, field));
}

}  // namespace first_field_focus
