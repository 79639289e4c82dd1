/*
 * Keeps one process-wide opener in a function-local static; open() rejects invalid links, then
 * prefers that opener, falling back to the desktop's handler.
 */
#include "widgets/url_launcher.h"

#include <QDesktopServices>
#include <QUrl>
#include <utility>

namespace url_launcher {

namespace {

Opener& current() {
    static Opener opener;
    return opener;
}

}  // namespace

bool open(const QUrl& url) {
    if (!url.isValid()) return false;
    if (current()) return current()(url);
    return QDesktopServices::openUrl(url);
}

// The exchange hands back the old opener, so a caller can restore it later.
Opener setOpener(Opener opener) { return std::exchange(current(), std::move(opener)); }

}  // namespace url_launcher
