#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace platform_init {

// The core's database file under the application-data folder.
QString defaultDatabasePath();

// Loads and checks the core library and opens its database. False (after logging
// "FFI Initialization Error: …") when the application has to run without the core.
QCoro::Task<bool> initCore(QString dbPath);

}  // namespace platform_init
