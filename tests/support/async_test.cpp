/*
 * Waiting here means turning the Qt event loop by hand: spinUntil alternates event processing with
 * short sleeps until its condition holds, and runDriving calls `drive` before each check.
 * Gate::open sets its flag before starting a zero timer, so waiting tasks resume from the loop and
 * later ones pass at once.
 */
#include "async_test.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <qcoro/qcorosignal.h>

namespace test_support {

Gate::Gate() { _timer.setSingleShot(true); }

QCoro::Task<> Gate::pass() {
    if (_open) co_return;
    co_await qCoro(&_timer, &QTimer::timeout);
}

void Gate::open() {
    _open = true;
    _timer.start(0);
}

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
        if (!done()) QThread::usleep(200);
    }
    return true;
}

void spinFor(std::chrono::milliseconds duration) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < duration.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(200);
    }
}

bool runDriving(QCoro::Task<> task, const std::function<void()>& drive, const std::function<bool()>& also) {
    bool finished = false;
    // The task and the flag are parameters, not captures: the lambda object is gone after this
    // statement, while the coroutine's own copies live on.
    auto wrapped = [](QCoro::Task<> t, bool* done) -> QCoro::Task<> {
        co_await t;
        *done = true;
    }(std::move(task), &finished);
    if (!spinUntil([&] {
            if (drive) drive();
            return finished && (!also || also());
        })) {
        return false;
    }
    test_support::waitFor<void>(std::move(wrapped));
    return true;
}

}  // namespace test_support
