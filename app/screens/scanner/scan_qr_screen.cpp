#include "screens/scanner/scan_qr_screen.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "theme/theme_data.h"
#include "utils/log_line.h"
#include "widgets/controls/material_icon.h"
#include "widgets/shell/shell_navigator.h"

ScanQrScreen::ScanQrScreen(Dependencies deps, QWidget* parent) : QWidget(parent), _navigator(deps.navigator) {
    setObjectName(QStringLiteral("scanQrScreen"));
    logLine(QStringLiteral("📷 [SCREEN] ScanQrScreen.build()"));
    const TranslateFn t = deps.translate ? deps.translate : TranslateFn([](const QString& key) { return key; });

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QWidget(this);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 6, 12, 6);
    if (_navigator && _navigator->canPop()) {
        auto* back = new QToolButton(bar);
        back->setObjectName(QStringLiteral("scanQrBack"));
        back->setIcon(material_icon::icon(QStringLiteral("arrow_back"), ThemeData::current().colors.onSurface, 22));
        back->setToolTip(t(QStringLiteral("back")));
        back->setAccessibleName(t(QStringLiteral("back")));
        back->setAutoRaise(true);
        connect(back, &QToolButton::clicked, this, &ScanQrScreen::leave);
        barRow->addWidget(back);
    }
    auto* title = new QLabel(t(QStringLiteral("scan_qr_code")), bar);
    title->setObjectName(QStringLiteral("scanQrTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    title->setFont(titleFont);
    barRow->addWidget(title, 1);
    root->addWidget(bar);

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
    _view->stopCamera();
    if (_navigator && _navigator->canPop()) _navigator->pop();
}
