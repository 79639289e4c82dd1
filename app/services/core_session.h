#pragma once

// The few direct calls of the core that start-up, the lifecycle, the root and two views make,
// for the layers above the services: only the services see the core bridge.

#include <cstdint>
#include <optional>

#include <QList>
#include <QPair>
#include <QString>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_book.h"

namespace core_session {

// Loads and checks the core library (CoreLib::init).
QCoro::Task<> loadCore();
QCoro::Task<QString> initBackend(QString dbPath);
QCoro::Task<QString> shutdownBackendFfi();
QCoro::Task<> setHubUrlFfi(QString hubUrl);
// The port the core's local server listens on, or nothing when it could not start. Also takes
// the server's owner secret for every request to it (adoptLocalServerSecret).
QCoro::Task<std::optional<uint16_t>> startServer(uint16_t port);
// Asks the core for its local server's owner secret and has every HTTP request to the local
// server carry it (HttpClient::setLocalServerCredential). Never fails: a failure is logged, and
// the owner routes then refuse the application's requests.
QCoro::Task<> adoptLocalServerSecret();
QCoro::Task<QString> initIdentityFfi(QString libraryUuid);
QCoro::Task<QString> confirmRegenerateIdentityFfi(QString libraryUuid);
QCoro::Task<QString> getPublicKeysFfi();
// The search sources' API keys and on/off flags; the keys are the user's secrets: never logged.
QCoro::Task<> setSearchSettings(QList<QPair<QString, QString>> apiKeys, QList<QPair<QString, bool>> fallbackPreferences);
QCoro::Task<corewire::CoreBook> getBookByUuid(QString uuid);

}  // namespace core_session
