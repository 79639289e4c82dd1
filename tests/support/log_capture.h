#pragma once

// Collects the application's log lines while it lives; tests read what was written.

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace test_support {

class LogCapture final {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    static QStringList& lines();
    static bool has(const QString& line) { return lines().contains(line); }

private:
    QtMessageHandler _previous;
};

}  // namespace test_support
