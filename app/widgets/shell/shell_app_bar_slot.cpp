#include "widgets/shell/shell_app_bar_slot.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "state/theme_provider.h"
#include "widgets/shell/scaffold_with_nav.h"

ShellAppBarSlot::ShellAppBarSlot(QWidget* page, QVBoxLayout* layout, OptionsFn options)
    : QObject(page), _page(page), _layout(layout), _options(std::move(options)) {
    page->installEventFilter(this);
}

bool ShellAppBarSlot::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _page && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) ensure();
    return QObject::eventFilter(watched, event);
}

void ShellAppBarSlot::ensure() {
    ScaffoldWithNav* shell = ScaffoldWithNav::of(_page);
    if (!shell || shell == _shell) return;
    if (_shell) disconnect(_shell, nullptr, this, nullptr);
    disconnect(_languageChange);
    _shell = shell;
    // The menu button follows the shell's navigation: there with the drawer only.
    connect(shell, &ScaffoldWithNav::layoutChanged, this, &ShellAppBarSlot::rebuild);
    // The page's title and actions are texts of the UI language: a new language builds the bar
    // again, once the control that changed it has returned.
    if (ThemeProvider* settings = shell->appBarServices().settings) {
        _languageChange = settings->onChange({ThemeProvider::Setting::Language}, this, [this] {
            QTimer::singleShot(0, this, &ShellAppBarSlot::rebuild);
        });
    }
    rebuild();
}

void ShellAppBarSlot::rebuild() {
    if (!_shell) return;
    if (_bar) {
        _bar->hide();
        _bar->deleteLater();
    }
    const AppBarServices services = _shell->appBarServices();
    _bar = new TomekinAppBar(services, _options(services), _page);
    _layout->insertWidget(0, _bar);
    _bar->placeFocusFirstIn(_page);
}
