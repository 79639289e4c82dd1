#include "platform/url_opener.h"

#include <QDesktopServices>

namespace {

UrlOpener*& installed() {
    static UrlOpener* opener = nullptr;
    return opener;
}

}  // namespace

UrlOpener& UrlOpener::current() {
    static SystemUrlOpener system;
    return installed() ? *installed() : system;
}

void UrlOpener::setCurrent(UrlOpener* opener) { installed() = opener; }

bool SystemUrlOpener::open(const QUrl& url) { return url.isValid() && QDesktopServices::openUrl(url); }
