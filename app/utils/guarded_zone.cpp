/*
 * Runs tasks that nobody awaits and sends what they throw, with a stack trace, to one process-wide
 * sink, or to the debug log while that sink is empty.
 */
#include "guarded_zone.h"

#include <execinfo.h>

#include <QDebug>

#include "errors.h"

namespace zone {

namespace {

Sink& sink() {
    static Sink s;
    return s;
}

}  // namespace

QString currentStackTrace() {
    void* frames[48];
    const int n = backtrace(frames, 48);
    char** symbols = backtrace_symbols(frames, n);
    QString out;
    if (!symbols) return out;
    for (int i = 1; i < n; ++i) {  // skip this function
        out += QString::fromLocal8Bit(symbols[i]);
        out += QLatin1Char('\n');
    }
    // backtrace_symbols allocates one block for all the strings, so only the array is freed.
    free(symbols);
    return out;
}

namespace {

QCoro::Task<> guarded(QCoro::Task<> task) {
    try {
        co_await task;
    } catch (...) {
        reportUncaught(std::current_exception());
    }
}

}  // namespace

void reportUncaught(const std::exception_ptr& error) {
    // The trace shows the path to this report, not the place of the throw.
    const QString line = QStringLiteral("Uncaught zone error: ") + errorText(error) +
                         QLatin1Char('\n') + currentStackTrace();
    if (sink()) {
        sink()(line);
    } else {
        qWarning().noquote() << line;
    }
}

void spawn(QCoro::Task<> task) {
    // The wrapper frame frees itself when the task ends; nobody has to keep it.
    guarded(std::move(task));
}

// Hands back the former sink so that a test can restore it; an empty one brings back the debug
// log.
Sink setSink(Sink s) {
    Sink previous = std::move(sink());
    sink() = std::move(s);
    return previous;
}

}  // namespace zone
