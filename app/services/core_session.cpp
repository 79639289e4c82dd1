#include "services/core_session.h"

#include "core_bridge/api/books_api.h"
#include "core_bridge/api/gamification_api.h"
#include "core_bridge/api/lifecycle_api.h"
#include "core_bridge/core_lib.h"

namespace core_session {

QCoro::Task<> loadCore() { co_await core_bridge::CoreLib::instance().init(); }

QCoro::Task<QString> initBackend(QString dbPath) { co_return co_await core_api::initBackend(dbPath); }

QCoro::Task<QString> shutdownBackendFfi() { co_return co_await core_api::shutdownBackendFfi(); }

QCoro::Task<> setHubUrlFfi(QString hubUrl) { co_await core_api::setHubUrlFfi(hubUrl); }

QCoro::Task<QString> initIdentityFfi(QString libraryUuid) { co_return co_await core_api::initIdentityFfi(libraryUuid); }

QCoro::Task<QString> confirmRegenerateIdentityFfi(QString libraryUuid) {
    co_return co_await core_api::confirmRegenerateIdentityFfi(libraryUuid);
}

QCoro::Task<QString> getPublicKeysFfi() { co_return co_await core_api::getPublicKeysFfi(); }

QCoro::Task<> refreshAllLeaderboards(bool metered) { co_await core_api::refreshAllLeaderboards(metered); }

QCoro::Task<corewire::CoreBook> getBookByUuid(QString uuid) { co_return co_await core_api::getBookByUuid(uuid); }

}  // namespace core_session
