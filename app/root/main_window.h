#pragma once

// The application's window: it hosts the router's view and turns a close into the application's
// quit, which first shuts the core down. It wears the application icon, titles itself after the
// page shown, and comes back where and as large as the user left it.

#include <QPointer>
#include <QWidget>

class QStackedWidget;

class MainWindow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    // `geometryFile`: the INI file that keeps the window's place between runs.
    explicit MainWindow(QWidget* content, QWidget* parent = nullptr,
                        const QString& geometryFile = defaultGeometryFile());

    // "window.ini" in the application's folder under the XDG config folder.
    static QString defaultGeometryFile();

    // A close asked by the user or the session; the window stays until the quit has run.
    void allowClose() { _closeAllowed = true; }
    // Stores the window's place and size now.
    void saveGeometryNow() const;

signals:
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void followPageTitle();
    void updateTitle();

    QString _geometryFile;
    QPointer<QStackedWidget> _pages;
    QPointer<QWidget> _titledPage;
    bool _closeAllowed = false;
};
