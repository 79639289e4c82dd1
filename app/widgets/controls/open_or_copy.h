#pragma once

// Opening a link where the machine may have no program for it: the link goes to the system, and
// when nothing here can open it the user is told so and offered the address to copy, instead of
// a click that does nothing.

#include <QString>
#include <QUrl>

#include "utils/translation_lookup.h"

class QWidget;

namespace open_or_copy {

// The address a person would take elsewhere: a mail link's recipient, else the link itself.
QString addressOf(const QUrl& url);

// Hands `url` to the system; when that fails, opens (without blocking) the dialog that says so
// and offers the address to copy. True when the system took the link.
bool open(QWidget* context, const QUrl& url, const TranslateFn& translate);

}  // namespace open_or_copy
