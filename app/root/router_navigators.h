/*
 * Declares two thin adapters over one router, so that callers depend on a navigation interface
 * instead of the router itself.
 */
#pragma once

// The router behind the navigation interfaces of the shell and the library screens.

#include "screens/library/library_navigator.h"
#include "widgets/shell/shell_navigator.h"

class Router;

class RouterShellNavigator final : public ShellNavigator {
public:
    explicit RouterShellNavigator(Router& router) : _router(router) {}

    QString location() const override;
    void go(const QString& location) override;
    QCoro::Task<QVariant> push(const QString& location, const QVariant& extra = QVariant()) override;
    bool canPop() const override;
    bool canPopFrom(const QWidget* view) const override;
    void pop(const QVariant& result = QVariant()) override;

private:
    // Not owned: the router must outlive this object. The application root declares its router
    // before both navigators, so they are destroyed first.
    Router& _router;
};

// Takes its arguments by value, unlike the shell's navigator, so a caller's strings need not
// outlive the call.
class RouterLibraryNavigator final : public LibraryNavigator {
public:
    explicit RouterLibraryNavigator(Router& router) : _router(router) {}

    QCoro::Task<QVariant> push(QString location, QVariant extra = {}) override;
    void go(QString location) override;

private:
    Router& _router;
};
