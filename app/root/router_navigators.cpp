/*
 * Forwards each navigation call to the router and keeps no state of its own, so both navigators
 * see the same current location and history.
 */
#include "root/router_navigators.h"

#include "navigation/router.h"

QString RouterShellNavigator::location() const { return _router.location(); }

void RouterShellNavigator::go(const QString& location) { _router.go(location); }

// Not a coroutine: the router's push takes its own copies before the references go.
QCoro::Task<QVariant> RouterShellNavigator::push(const QString& location, const QVariant& extra) {
    return _router.push(location, extra);
}

bool RouterShellNavigator::canPop() const { return _router.canPop(); }

bool RouterShellNavigator::canPopFrom(const QWidget* view) const { return _router.canPopFrom(view); }

void RouterShellNavigator::pop(const QVariant& result) { _router.pop(result); }

// This call owns both arguments and needs neither afterwards, so they are moved on. The router's
// task is returned as it is, and its result reaches the awaiting caller unchanged.
QCoro::Task<QVariant> RouterLibraryNavigator::push(QString location, QVariant extra) {
    return _router.push(std::move(location), std::move(extra));
}

void RouterLibraryNavigator::go(QString location) { _router.go(location); }
