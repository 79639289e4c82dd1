#pragma once

// Opens links (web pages, mailto:) with the desktop's handler. Tests swap the opener so that
// nothing leaves the machine and the opened links can be read back.

#include <functional>

class QUrl;

namespace url_launcher {

// False when the platform cannot open the link.
using Opener = std::function<bool(const QUrl& url)>;

bool open(const QUrl& url);
// Replaces the opener; an empty one restores the desktop's. Returns the previous one.
Opener setOpener(Opener opener);

}  // namespace url_launcher
