#pragma once

// How the library screens leave for other routes, so they do not depend on the router itself.

#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

class LibraryNavigator {
public:
    virtual ~LibraryNavigator() = default;

    // Opens `location` above the current screen; completes with what it closed with.
    virtual QCoro::Task<QVariant> push(QString location, QVariant extra = {}) = 0;
    // Replaces the current location.
    virtual void go(QString location) = 0;
};
