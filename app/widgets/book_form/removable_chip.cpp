/*
 * Builds a tinted chip whose close button only reports the click, and empties a flow layout of its
 * chips. A chip never removes itself: that is left to whoever listens to removeRequested. The name
 * dropChips returns lets its caller look for the same chip in the refilled flow and give it the
 * focus back.
 */
#include "widgets/book_form/removable_chip.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "widgets/book_form/chip_flow_layout.h"
#include "widgets/controls/material_icon.h"

RemovableChip::RemovableChip(const QString& icon, const QString& label, const QString& removeTooltip, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("removableChip"));
    const QColor primary = palette().color(QPalette::Highlight);
    // The background needs an alpha (40 of 255, about 16 percent), so it takes the colour's
    // channels instead of its name.
    setStyleSheet(QStringLiteral("RemovableChip { border: 1.5px solid %1; border-radius: 14px;"
                                 " background: rgba(%2, %3, %4, 40); }"
                                 "RemovableChip QLabel { color: %1; font-weight: 600; background: transparent;"
                                 " border: none; }"
                                 "RemovableChip QToolButton { border: none; background: transparent; padding: 0; }")
                      .arg(primary.name())
                      .arg(primary.red())
                      .arg(primary.green())
                      .arg(primary.blue()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 6, 5);
    row->setSpacing(6);
    auto* mark = new QLabel(this);
    mark->setObjectName(QStringLiteral("chipIcon"));
    mark->setProperty("iconName", icon);
    mark->setPixmap(material_icon::pixmap(icon, primary, 16, devicePixelRatioF()));
    row->addWidget(mark);
    _label = new QLabel(label, this);
    _label->setObjectName(QStringLiteral("chipLabel"));
    // By default a label detects rich text by itself, so a value with markup in it would be
    // rendered instead of shown as typed.
    _label->setTextFormat(Qt::PlainText);
    row->addWidget(_label);
    _remove = new QToolButton(this);
    _remove->setObjectName(QStringLiteral("chipRemove"));
    _remove->setIcon(material_icon::icon(QStringLiteral("close"), primary, 16));
    _remove->setIconSize(QSize(16, 16));
    _remove->setToolTip(removeTooltip);
    // Tells the close buttons of several chips apart: tooltip "Remove" and label "Poetry" give
    // "Remove Poetry".
    _remove->setAccessibleName(removeTooltip.isEmpty() ? label : removeTooltip + QStringLiteral(" ") + label);
    _remove->setCursor(Qt::PointingHandCursor);
    row->addWidget(_remove);
    connect(_remove, &QToolButton::clicked, this, &RemovableChip::removeRequested);
}

QString RemovableChip::text() const { return _label->text(); }

namespace book_form {

QString dropChips(ChipFlowLayout* flow, QWidget* focusHome) {
    QString focused;
    if (QWidget* f = QApplication::focusWidget()) {
        for (int i = 0; i < flow->count(); ++i) {
            QWidget* w = flow->itemAt(i)->widget();
            // The focus may sit on the close button inside a chip, so a chip's descendants count
            // as well.
            if (!w || (w != f && !w->isAncestorOf(f))) continue;
            focused = w->objectName();
            if (QWidget* home = focusHome ? focusHome : flow->parentWidget()) home->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
    // takeAt hands over the layout item, not the widget, so each is disposed of separately. The
    // widget waits for the event loop because a click on its own close button may still be on the
    // call stack.
    while (QLayoutItem* item = flow->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    flow->invalidate();
    return focused;
}

}  // namespace book_form
