#include "main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "config/ui_text.h"
#include "services/translation_service.h"
#include "widgets/app_images.h"

namespace {

QString geometryKey() { return QStringLiteral("window/geometry"); }

}  // namespace

MainWindow::MainWindow(QWidget* content, QWidget* parent, const QString& geometryFile)
    : QWidget(parent), _geometryFile(geometryFile) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowIcon(app_images::applicationIcon());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    resize(1100, 760);
    const QByteArray stored = QSettings(_geometryFile, QSettings::IniFormat).value(geometryKey()).toByteArray();
    // Qt moves a window whose screen is gone back onto a present one.
    if (!stored.isEmpty()) restoreGeometry(stored);
    _pages = qobject_cast<QStackedWidget*>(content);
    if (_pages) connect(_pages, &QStackedWidget::currentChanged, this, &MainWindow::followPageTitle);
    followPageTitle();
}

QString MainWindow::defaultGeometryFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
           QCoreApplication::applicationName() + QStringLiteral("/window.ini");
}

void MainWindow::saveGeometryNow() const {
    QSettings store(_geometryFile, QSettings::IniFormat);
    store.setValue(geometryKey(), saveGeometry());
    store.sync();
}

void MainWindow::followPageTitle() {
    if (_titledPage) disconnect(_titledPage, &QWidget::windowTitleChanged, this, nullptr);
    _titledPage = _pages ? _pages->currentWidget() : nullptr;
    if (_titledPage) connect(_titledPage, &QWidget::windowTitleChanged, this, &MainWindow::updateTitle);
    updateTitle();
}

void MainWindow::updateTitle() {
    const QString page = _titledPage ? _titledPage->windowTitle() : QString();
    if (page.isEmpty()) {
        setWindowTitle(QStringLiteral("Shelvio"));
        return;
    }
    QString title = TranslationService::translateByLocale(ui_text::language(), QStringLiteral("window_title_page"));
    if (!title.contains(QLatin1String("{page}"))) title = QStringLiteral("{page} — Shelvio");
    setWindowTitle(title.replace(QLatin1String("{page}"), page));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The place is kept when the user or the session closes the window (a close from the window
    // system); the quit that follows may take a moment.
    if (!_closeAllowed && event->spontaneous()) saveGeometryNow();
    if (_closeAllowed) {
        event->accept();
        return;
    }
    event->ignore();
    emit closeRequested();
}
