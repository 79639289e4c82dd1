#pragma once

// The application's window: it hosts the router's view and turns a close into the application's
// quit, which first shuts the core down.

#include <QWidget>

class MainWindow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    explicit MainWindow(QWidget* content, QWidget* parent = nullptr);

    // A close asked by the user or the session; the window stays until the quit has run.
    void allowClose() { _closeAllowed = true; }

signals:
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool _closeAllowed = false;
};
