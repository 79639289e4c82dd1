/*
 * Gives Qt's accessibility layer a push-button interface for two custom button classes. install
 * registers factory, which Qt calls with a class name and an object; the interface it returns
 * reads name and state from the button at each query, so it holds no copy that could go stale.
 */
#include "widgets/shell/painted_button_accessible.h"

#include <QAbstractButton>
#include <QAccessibleWidget>

namespace painted_button_accessible {

namespace {

class PaintedButtonAccessible final : public QAccessibleWidget {
public:
    explicit PaintedButtonAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && !button()->accessibleName().isEmpty()) return button()->accessibleName();
        if (t == QAccessible::Name) return button()->text();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (button()->isCheckable()) {
            s.checkable = true;
            s.checked = button()->isChecked();
        }
        if (button()->property("expandable").toBool()) {
            // A missing "expanded" property reads as false, so such a button is reported as
            // collapsed.
            s.expandable = true;
            s.expanded = button()->property("expanded").toBool();
            s.collapsed = !s.expanded;
        }
        return s;
    }

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (name == pressAction()) {
            // click() takes the button's normal path: it emits clicked, toggles a checkable button
            // and does nothing on a disabled one.
            button()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    // These strings must equal the meta-object class names, so renaming either class needs a
    // change here too. Null lets Qt try its other factories.
    if (className != QLatin1String("NavDestinationButton") && className != QLatin1String("DrawerTile")) return nullptr;
    auto* button = qobject_cast<QAbstractButton*>(object);
    return button ? new PaintedButtonAccessible(button) : nullptr;
}

}  // namespace

void install() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

}  // namespace painted_button_accessible
