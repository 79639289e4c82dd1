#pragma once

// A page that only says "working": an indeterminate bar centred in it, for the first read of a
// screen's content.

#include <QString>

class QWidget;

// `spinnerName` names the bar, so tests and the accessibility tree can find it.
QWidget* makeBusyPage(const QString& spinnerName, QWidget* parent = nullptr);
