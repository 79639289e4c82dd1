#pragma once

#include <QString>

// One line of the application log, written as it is (not quoted).
void logLine(const QString& line);
