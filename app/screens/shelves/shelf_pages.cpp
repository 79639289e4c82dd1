/*
 * Holds the parts of the page stack that do not depend on a screen's own content: choosing and
 * naming a page, clearing the stack, and making the scroll area. A caller restarts the stack, adds
 * its other pages in enum order, and then selects the one pageFor returns.
 */
#include "screens/shelves/shelf_pages.h"

#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "widgets/messages/app_snack_bar.h"

namespace shelf_pages {

// The order of the checks matters: a running load hides an earlier error, and a failure with no
// shelves shows the error, not the empty state.
Page pageFor(bool loading, bool failed, bool empty) {
    if (loading) return kLoading;
    if (failed) return kError;
    if (empty) return kEmpty;
    return kShelves;
}

QString pageName(int page, const QString& shelvesName) {
    switch (page) {
    case kLoading: return QStringLiteral("loading");
    case kError: return QStringLiteral("error");
    case kEmpty: return QStringLiteral("empty");
    default: return shelvesName;
    }
}

void restartWithSpinner(QStackedWidget* stack, const QColor& spinner) {
    while (stack->count() > 0) {
        // Removing a page shifts the rest down, so index 0 is the next one until none is left.
        QWidget* page = stack->widget(0);
        stack->removeWidget(page);
        page->deleteLater();
    }
    auto* loading = new QWidget(stack);
    auto* column = new QVBoxLayout(loading);
    column->addWidget(new ProgressSpinner(spinner, 40, 4, loading), 0, Qt::AlignCenter);
    stack->addWidget(loading);
}

QScrollArea* transparentScroll(const QString& name, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(name);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

}  // namespace shelf_pages
