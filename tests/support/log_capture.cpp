/*
 * Diverts Qt's messages into one static list, emptied when a capture starts; the earlier message
 * handler returns when the capture ends.
 */
#include "log_capture.h"

namespace test_support {

namespace {

void collect(QtMsgType, const QMessageLogContext&, const QString& msg) { LogCapture::lines().append(msg); }

}  // namespace

LogCapture::LogCapture() {
    lines().clear();
    _previous = qInstallMessageHandler(&collect);
}

LogCapture::~LogCapture() { qInstallMessageHandler(_previous); }

QStringList& LogCapture::lines() {
    static QStringList l;
    return l;
}

}  // namespace test_support
