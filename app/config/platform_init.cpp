#include "platform_init.h"

#include <QDebug>
#include <QDir>
#include <QStandardPaths>

#include "core_bridge/api/lifecycle_api.h"
#include "core_bridge/core_lib.h"
#include "utils/errors.h"

namespace platform_init {

QString defaultDatabasePath() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return QDir(dir).filePath(QStringLiteral("shelvio.db"));
}

QCoro::Task<bool> initCore(QString dbPath) {
    try {
        co_await core_bridge::CoreLib::instance().init();
        const QString status = co_await core_api::initBackend(dbPath);
        qInfo().noquote() << "FFI Backend initialized: " + status;
        co_return true;
    } catch (...) {
        qWarning().noquote() << "FFI Initialization Error: " + errorText(std::current_exception());
        co_return false;
    }
}

}  // namespace platform_init
