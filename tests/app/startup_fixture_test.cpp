#include "startup_fixture_test.h"

#include "core_bridge/core_lib.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "services/auth_service.h"
#include "support/async_test.h"

namespace startup_test {

IsolatedStores::IsolatedStores() {
    PreferencesStore::setInstance(std::make_shared<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini"))));
    AuthService::setStorage(std::make_shared<InMemorySecureStorage>());
}

IsolatedStores::~IsolatedStores() {
    static QTemporaryDir after;
    PreferencesStore::setInstance(std::make_shared<IniPreferencesStore>(after.filePath(QStringLiteral("prefs.ini"))));
    AuthService::setStorage(std::make_shared<InMemorySecureStorage>());
}

AuthService& auth() {
    static AuthService service;
    return service;
}

void ensureCoreLoaded() {
    qunsetenv("CORE_LIB_DIR");
    auto& lib = core_bridge::CoreLib::instance();
    if (!lib.initialized()) test_support::waitFor(lib.init());
}

}  // namespace startup_test
