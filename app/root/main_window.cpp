#include "main_window.h"

#include <optional>

#include <QApplication>
#include <QCloseEvent>
#include <QDataStream>
#include <QScreen>
#include <QGuiApplication>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "state/ui_text.h"
#include "platform/preferences_store.h"
#include "services/translation_service.h"
#include "widgets/shell/app_images.h"
#include "widgets/controls/enter_presses_buttons.h"
#include "widgets/controls/tab_focus_in_view.h"

namespace {

// The client rectangle saveGeometry() keeps after its frame and normal rectangles (format 3),
// unless the window was maximised or full screen. restoreGeometry() keeps a window's top at least
// an assumed 20-pixel title bar below the screen's top, which moves a window left at the top edge;
// the rectangle itself puts it back exactly where it was.
std::optional<QRect> storedClientGeometry(const QByteArray& stored) {
    QDataStream stream(stored);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0, minor = 0;
    stream >> magic >> major >> minor;
    if (magic != 0x1D9D0CB || major < 3) return std::nullopt;
    QRect frame, normal, client;
    qint32 screenNumber = 0, screenWidth = 0;
    quint8 maximized = 0, fullScreen = 0;
    stream >> frame >> normal >> screenNumber >> maximized >> fullScreen >> screenWidth >> client;
    if (stream.status() != QDataStream::Ok || maximized || fullScreen || !client.isValid()) return std::nullopt;
    return client;
}

}  // namespace

QString MainWindow::geometryKey() { return QStringLiteral("window_geometry"); }

MainWindow::MainWindow(QWidget* content, QWidget* parent, PreferencesStore* store)
    : QWidget(parent), _store(store ? *store : PreferencesStore::instance()) {
    setObjectName(QStringLiteral("mainWindow"));
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        enter_presses_buttons::install(*app);
        tab_focus_in_view::install(*app);
    }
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
    if (!stored.isEmpty() && restoreGeometry(stored)) {
        const std::optional<QRect> client = storedClientGeometry(stored);
        const QScreen* shown = client ? QGuiApplication::screenAt(client->center()) : nullptr;
        if (client && shown && shown->availableGeometry().contains(client->topLeft())) setGeometry(*client);
    }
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
