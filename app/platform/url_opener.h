#pragma once

// The one way the application hands an address to the system browser, so that tests can put a
// recorder in its place.

#include <chrono>

#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

class UrlOpener {
public:
    UrlOpener() = default;
    virtual ~UrlOpener() = default;
    UrlOpener(const UrlOpener&) = delete;
    UrlOpener& operator=(const UrlOpener&) = delete;

    // False when the platform could not open it.
    virtual bool open(const QUrl& url) = 0;
    // The same where a fallback depends on it: true only once the program that takes the
    // address has said it did. Unless overridden, what open() answers.
    virtual QCoro::Task<bool> launch(QUrl url);

    // The opener in use: the system browser unless another was installed.
    static UrlOpener& current();
    // Installs `opener` (not owned) until it is reset with nullptr.
    static void setCurrent(UrlOpener* opener);
};

class SystemUrlOpener final : public UrlOpener {
public:
    // `launcher`: the program launch() hands each address to.
    explicit SystemUrlOpener(QString launcher = QStringLiteral("xdg-open")) : _launcher(std::move(launcher)) {}

    bool open(const QUrl& url) override;
    // Runs the launcher and answers its exit status (QDesktopServices answers true once xdg-open
    // has started, even when no program takes the address). A launcher still running after
    // kLaunchWait started a program that holds it, so the address counts as taken.
    QCoro::Task<bool> launch(QUrl url) override;

    static constexpr std::chrono::seconds kLaunchWait{10};

private:
    QString _launcher;
};
