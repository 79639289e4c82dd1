#pragma once

// The application object: an exception that escapes an event handler reaches the platform
// dispatcher here and is logged as handled instead of ending the process.

#include <QApplication>

class GuardedApplication final : public QApplication {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GuardedApplication)

public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Logs "Uncaught platform error: " with the error and the stack trace.
    static void reportPlatformError(const std::exception_ptr& error);
};
