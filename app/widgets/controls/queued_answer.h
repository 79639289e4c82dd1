#pragma once

// Carries a sheet's or dialog's answer to the coroutine awaiting it through a queued call, so the
// coroutine never resumes inside the sheet's (or its window's) destruction. The first answer
// counts; later ones (the sheet finishing, then being destroyed) are dropped.

#include <utility>

#include <QObject>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

class QueuedAnswerSignal : public QObject {
    Q_OBJECT

public:
    bool answered() const { return _answered; }

signals:
    void ready();

protected:
    // Marks the answer given and emits ready() from the event loop.
    void announce();

private:
    bool _answered = false;
};

template <class T>
class QueuedAnswer final : public QueuedAnswerSignal {
public:
    void finish(T value) {
        if (answered()) return;
        _value = std::move(value);
        announce();
    }
    const T& value() const { return _value; }

private:
    T _value{};
};

template <class T>
QCoro::Task<T> awaitAnswer(QueuedAnswer<T>* answer) {
    QueuedAnswerSignal* signal = answer;
    co_await qCoro(signal, &QueuedAnswerSignal::ready);
    co_return answer->value();
}
