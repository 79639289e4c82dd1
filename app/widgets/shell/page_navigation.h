#pragma once

// How a page moves: through the navigator it was given, else the one of the shell around it,
// else the application's router.

#include <QString>

class QWidget;
class ShellNavigator;

namespace page_nav {

// `preferred` when set, else the shell's navigator around `page`, else none.
ShellNavigator* navigatorFor(QWidget* page, ShellNavigator* preferred);

void go(QWidget* page, ShellNavigator* preferred, const QString& location);
// Opens a page on top; its result is not awaited.
void push(QWidget* page, ShellNavigator* preferred, const QString& location);
// Back to the page underneath, else to the library.
void back(QWidget* page, ShellNavigator* preferred);

}  // namespace page_nav
