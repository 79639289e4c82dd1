/*
 * Routes addresses through one replaceable opener, falling back to a system opener created on
 * first use. open() hands the address to the desktop services and answers at once, while the
 * system launch() runs a separate program and suspends until that program ends, fails to start or
 * outlasts the wait.
 */
#include "platform/url_opener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QTimer>
#include <qcoro/qcorosignal.h>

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

QCoro::Task<bool> UrlOpener::launch(QUrl url) { co_return open(url); }

bool SystemUrlOpener::open(const QUrl& url) { return url.isValid() && QDesktopServices::openUrl(url); }

QCoro::Task<bool> SystemUrlOpener::launch(QUrl url) {
    if (!url.isValid() || _launcher.isEmpty()) co_return false;
    // Not owned by this call: a launcher that keeps running is left to end on its own.
    auto* process = new QProcess;
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Fires once the launcher has ended, or could not be started at all.
    QTimer settled;
    // The zero-length timer defers the wake-up to the event loop, so a failure reported while
    // start() is still running is not lost before the co_await below listens. As context object of
    // both connections, it also cuts them when this call ends.
    settled.setSingleShot(true);
    QObject::connect(process, &QProcess::finished, &settled, [&settled] { settled.start(0); });
    // A program that cannot start never emits finished, so this error has to end the wait too.
    QObject::connect(process, &QProcess::errorOccurred, &settled, [&settled](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) settled.start(0);
    });
    process->start(_launcher, {url.toString(QUrl::FullyEncoded)});
    const bool ended = (co_await qCoro(&settled, &QTimer::timeout, std::chrono::milliseconds(kLaunchWait))).has_value();
    if (!ended && process->state() != QProcess::NotRunning) {
        // The process object outlives this call and deletes itself once the launcher ends.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        co_return true;
    }
    const bool taken = process->error() != QProcess::FailedToStart && process->exitStatus() == QProcess::NormalExit &&
                       process->exitCode() == 0;
    process->deleteLater();
    co_return taken;
}
