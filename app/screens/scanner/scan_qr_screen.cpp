/*
 * Puts a page bar above a ScanContactView and lets the user leave the route with the back button
 * or Escape, which share one method. Reading and handling codes is left to the view, which
 * receives the screen's dependencies.
 */
#include "screens/scanner/scan_qr_screen.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "theme/theme_data.h"
#include "utils/log_line.h"
#include "widgets/controls/material_icon.h"
#include "widgets/shell/page_bar.h"
#include "widgets/shell/shell_navigator.h"

ScanQrScreen::ScanQrScreen(Dependencies deps, QWidget* parent) : QWidget(parent), _navigator(deps.navigator) {
    setObjectName(QStringLiteral("scanQrScreen"));
    logLine(QStringLiteral("📷 [SCREEN] ScanQrScreen.build()"));
    const TranslateFn t = deps.translate ? deps.translate : TranslateFn([](const QString& key) { return key; });

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    auto* bar = new PageBar(this);
    // Without a navigator, or on the bottom route, there is nowhere to go back to, so no button is
    // made.
    if (_navigator && _navigator->canPop()) {
        QToolButton* back = bar->addLeaveButton(QStringLiteral("arrow_back"), ThemeData::current().colors.onSurface,
                                                t(QStringLiteral("back")), QStringLiteral("scanQrBack"));
        connect(back, &QToolButton::clicked, this, &ScanQrScreen::leave);
    }
    bar->addTitle(t(QStringLiteral("scan_qr_code")), QStringLiteral("scanQrTitle"));
    root->addWidget(bar);

    // The dependencies are moved away here, so whatever this constructor needs from them has to be
    // read earlier.
    _view = new ScanContactView(std::move(deps), this);
    root->addWidget(_view, 1);
}

ScanQrScreen::~ScanQrScreen() = default;

void ScanQrScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        leave();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ScanQrScreen::leave() {
    // The camera stops even when there is no route to pop.
    _view->stopCamera();
    if (_navigator && _navigator->canPop()) _navigator->pop();
}
