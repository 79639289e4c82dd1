/*
 * Centres an indeterminate bar between two equal stretches on a new page, which belongs to the
 * given parent or, without one, to the caller.
 */
#include "widgets/controls/busy_page.h"

#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>

QWidget* makeBusyPage(const QString& spinnerName, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* centre = new QVBoxLayout(page);
    auto* busy = new QProgressBar(page);
    busy->setObjectName(spinnerName);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setMaximumWidth(160);
    centre->addStretch(1);
    centre->addWidget(busy, 0, Qt::AlignCenter);
    centre->addStretch(1);
    return page;
}
