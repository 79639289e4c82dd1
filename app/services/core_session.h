#pragma once

// The few direct calls of the core that start-up, the lifecycle, the root and two views make,
// for the layers above the services: only the services see the core bridge.

#include <QString>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_book.h"

namespace core_session {

// Loads and checks the core library (CoreLib::init).
QCoro::Task<> loadCore();
QCoro::Task<QString> initBackend(QString dbPath);
QCoro::Task<QString> shutdownBackendFfi();
QCoro::Task<> setHubUrlFfi(QString hubUrl);
QCoro::Task<QString> initIdentityFfi(QString libraryUuid);
QCoro::Task<QString> confirmRegenerateIdentityFfi(QString libraryUuid);
QCoro::Task<QString> getPublicKeysFfi();
QCoro::Task<> refreshAllLeaderboards(bool metered);
QCoro::Task<corewire::CoreBook> getBookByUuid(QString uuid);

}  // namespace core_session
