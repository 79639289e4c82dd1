#include "main_window.h"

#include <QCloseEvent>
#include <QVBoxLayout>

MainWindow::MainWindow(QWidget* content, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Shelvio"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    resize(1100, 760);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (_closeAllowed) {
        event->accept();
        return;
    }
    event->ignore();
    emit closeRequested();
}
