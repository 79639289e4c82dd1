/*
 * Writes a line through Qt's info-level logging, without added quotes.
 */
#include "utils/log_line.h"

#include <QDebug>

void logLine(const QString& line) { qInfo().noquote() << line; }
