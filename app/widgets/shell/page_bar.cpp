/*
 * Builds a page's top bar as one horizontal row that fills in call order: each add method creates
 * a child of the bar, styles it, appends it and returns it. A leave button has to be added before
 * the title to stand in front of it, and its click is left for the caller to connect.
 */
#include "widgets/shell/page_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "widgets/controls/material_icon.h"

PageBar::PageBar(QWidget* parent) : QWidget(parent) {
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(8, 6, 12, 6);
}

QToolButton* PageBar::addLeaveButton(const QString& icon, const QColor& color, const QString& text, const QString& objectName) {
    auto* button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setIcon(material_icon::icon(icon, color, 22));
    button->setToolTip(text);
    button->setAccessibleName(text);
    button->setAutoRaise(true);
    _row->addWidget(button);
    return button;
}

QLabel* PageBar::addTitle(const QString& text, const QString& objectName) {
    auto* title = new QLabel(text, this);
    title->setObjectName(objectName);
    QFont font = title->font();
    font.setPixelSize(20);
    font.setBold(true);
    title->setFont(font);
    _row->addWidget(title, 1);
    return title;
}
