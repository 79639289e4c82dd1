#pragma once

// What the shell's views need of the router: the current location and the three ways to move.
// The router (or a test) implements it; the views never know which.

#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

class QWidget;

class ShellNavigator {
public:
    virtual ~ShellNavigator() = default;

    // The full current location, query included ("/requests?tab=lent").
    virtual QString location() const = 0;
    // Replaces the current location.
    virtual void go(const QString& location) = 0;
    // Opens a page on top and completes with what it reports when it closes (a text id, true,
    // or an invalid QVariant when the user left it).
    virtual QCoro::Task<QVariant> push(const QString& location, const QVariant& extra = QVariant()) = 0;
    virtual bool canPop() const = 0;
    // Whether the page that holds `view` has a page under it, whichever page is on top.
    virtual bool canPopFrom(const QWidget* view) const {
        Q_UNUSED(view);
        return canPop();
    }
    virtual void pop(const QVariant& result = QVariant()) = 0;
};

// The path of a location: the text before "?" or "#".
QString locationPath(const QString& location);
