#pragma once

// The one way the application hands an address to the system browser, so that tests can put a
// recorder in its place.

#include <QUrl>

class UrlOpener {
public:
    UrlOpener() = default;
    virtual ~UrlOpener() = default;
    UrlOpener(const UrlOpener&) = delete;
    UrlOpener& operator=(const UrlOpener&) = delete;

    // False when the platform could not open it.
    virtual bool open(const QUrl& url) = 0;

    // The opener in use: the system browser unless another was installed.
    static UrlOpener& current();
    // Installs `opener` (not owned) until it is reset with nullptr.
    static void setCurrent(UrlOpener* opener);
};

class SystemUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override;
};
