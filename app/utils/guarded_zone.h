#pragma once

// The one place where failures that no caller observes end up: tasks started and not awaited,
// timer callbacks, the core's refusal of a stream subscription. They are logged and the
// application runs on.

#include <exception>
#include <functional>

#include <QString>
#include <qcoro/qcorotask.h>

namespace zone {

// Logs "Uncaught zone error: " + the error, a line break and a stack trace.
void reportUncaught(const std::exception_ptr& error);

// The calling thread's stack, one frame a line, for error reports.
QString currentStackTrace();

// Runs `task` to its end without anyone awaiting it; a failure goes to reportUncaught.
void spawn(QCoro::Task<> task);

// Where reportUncaught writes its line; the default is the debug log. Tests swap it.
using Sink = std::function<void(const QString& line)>;
Sink setSink(Sink sink);

}  // namespace zone
