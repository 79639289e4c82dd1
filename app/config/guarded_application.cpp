/*
 * Wraps Qt's event delivery in a catch-all, so that an exception thrown by a handler is logged
 * with its stack trace and the event loop goes on.
 */
#include "guarded_application.h"

#include <QDebug>

#include "utils/errors.h"
#include "utils/guarded_zone.h"

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportPlatformError(std::current_exception());
    }
    // Reached only after an exception: the event counts as not handled.
    return false;
}

void GuardedApplication::reportPlatformError(const std::exception_ptr& error) {
    qWarning().noquote() << QStringLiteral("Uncaught platform error: ") + errorText(error) + QLatin1Char('\n') +
                                zone::currentStackTrace();
}
