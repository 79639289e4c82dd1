#pragma once

// The modal spinner shown while a long action works (an import, an export, a reset): neither a
// click outside nor Escape closes it, and at most one is up for the whole application, so nested
// steps of one action do not stack spinners.

#include <QString>

class QWidget;

namespace busy_overlay {

// Opens the spinner over `context`'s window unless one is up already; `objectName` lets tests
// and the accessibility tree tell whose it is.
void show(QWidget* context, const QString& objectName);
void hide();

// Shows the spinner for the life of a scope and hides it on every way out.
class Scope {
public:
    Scope(QWidget* context, const QString& objectName) { show(context, objectName); }
    ~Scope() { hide(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

}  // namespace busy_overlay
