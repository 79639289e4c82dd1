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

}  // namespace test_support
