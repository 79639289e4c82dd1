#pragma once

// The application's window: it hosts the router's view and turns a close into a request that the
// root answers (asking the screens with unsaved work, then quitting, which first shuts the core
// down). It wears the application icon, titles itself after the page shown, comes back where and
// as large as the user left it, lets Enter press the focused button as Space does, and scrolls
// what Tab reaches into view.

#include <QPointer>
#include <QWidget>

class PreferencesStore;
class QStackedWidget;

class MainWindow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    // `store` keeps the window's place between runs; the application's preferences by default.
    explicit MainWindow(QWidget* content, QWidget* parent = nullptr, PreferencesStore* store = nullptr);

    // The preference that holds the window's place (the base64 of QWidget::saveGeometry).
    static QString geometryKey();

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

    PreferencesStore& _store;
    QPointer<QStackedWidget> _pages;
    QPointer<QWidget> _titledPage;
    bool _closeAllowed = false;
};
