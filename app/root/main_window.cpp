#include "main_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "providers/ui_text.h"
#include "platform/preferences_store.h"
#include "services/translation_service.h"
#include "widgets/app_images.h"

QString MainWindow::geometryKey() { return QStringLiteral("window_geometry"); }

MainWindow::MainWindow(QWidget* content, QWidget* parent, PreferencesStore* store)
    : QWidget(parent), _store(store ? *store : PreferencesStore::instance()) {
    setObjectName(QStringLiteral("mainWindow"));
    const QIcon icon = app_images::applicationIcon();
    setWindowIcon(icon);
    // Dialogs and other windows without an icon of their own take the application's.
    if (QGuiApplication::windowIcon().isNull()) QGuiApplication::setWindowIcon(icon);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    resize(1100, 760);
    const QByteArray stored = QByteArray::fromBase64(_store.getString(geometryKey()).value_or(QString()).toLatin1());
    // Qt moves a window whose screen is gone back onto a present one.
    if (!stored.isEmpty()) restoreGeometry(stored);
    _pages = qobject_cast<QStackedWidget*>(content);
    if (_pages) connect(_pages, &QStackedWidget::currentChanged, this, &MainWindow::followPageTitle);
    followPageTitle();
}

void MainWindow::saveGeometryNow() const {
    _store.setString(geometryKey(), QString::fromLatin1(saveGeometry().toBase64()));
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
    // The place is kept when the close is asked, before the quit (which may take a moment).
    if (!_closeAllowed) saveGeometryNow();
    if (_closeAllowed) {
        event->accept();
        return;
    }
    event->ignore();
    emit closeRequested();
}
