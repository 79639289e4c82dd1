#pragma once

// Gives a shell page the shared app bar once the page sits in the navigation shell (the bar
// takes its services from the shell), and rebuilds it when the shell changes its layout.

#include <functional>

#include <QObject>
#include <QPointer>

#include "widgets/shell/tomekin_app_bar.h"

class QVBoxLayout;
class ScaffoldWithNav;

class ShellAppBarSlot final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShellAppBarSlot)

public:
    using OptionsFn = std::function<TomekinAppBarOptions(const AppBarServices& services)>;

    // The bar goes first into `layout` of `page`.
    ShellAppBarSlot(QWidget* page, QVBoxLayout* layout, OptionsFn options);

    TomekinAppBar* bar() const { return _bar; }
    // A new bar with the options as they are now (nothing before the page is in a shell).
    void rebuild();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ensure();

    QWidget* _page;
    QVBoxLayout* _layout;
    OptionsFn _options;
    QPointer<ScaffoldWithNav> _shell;
    QPointer<TomekinAppBar> _bar;
    QMetaObject::Connection _languageChange;
};
