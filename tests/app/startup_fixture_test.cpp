/*
 * Gives start-up tests throwaway stores and, where wanted, a whole running application.
 * IsolatedStores replaces the process-wide preferences and secret storage. NativeAppTest adds the
 * loaded core, runs start-up on its own folder and moves the result into the root. TearDown waits
 * for the root to quit, destroys it and only then puts the saved port settings back.
 */
#include "startup_fixture_test.h"

#include "backends/backends.h"
#include "config/startup_sequence.h"
#include "core_bridge/core_lib.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "state/theme_provider.h"
#include "root/app_root.h"
#include "services/auth_service.h"
#include "services/wizard_service.h"
#include "support/async_test.h"

namespace startup_test {

IsolatedStores::IsolatedStores() {
    PreferencesStore::setInstance(std::make_shared<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini"))));
    AuthService::setStorage(std::make_shared<InMemorySecureStorage>());
}

IsolatedStores::~IsolatedStores() {
    // Static because the stores stay installed after this object: its own folder is deleted right
    // after this body, and later preference writes still need one that exists.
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

NativeAppTest::NativeAppTest() = default;
NativeAppTest::~NativeAppTest() = default;

void NativeAppTest::SetUp() {
    ensureCoreLoaded();
    _savedPorts = ApiService::portSettings();
    StartupOptions options;
    options.envPath = _dir.filePath(QStringLiteral("none.env"));
    options.platform.paths = {_dir.filePath(QStringLiteral("Documents")), _dir.filePath(QStringLiteral("support"))};
    // The core was loaded above, so start-up gets a loader with nothing to do.
    options.platform.loadCore = []() -> QCoro::Task<> { co_return; };
    ApiPortSettings ports = _savedPorts;
    // A free port: tests run side by side.
    ports.defaultPort = 0;
    ApiService::setPortSettings(ports);
    options.deviceName = [] { return std::optional<QString>(); };
    StartupResult startup = test_support::waitFor(startup::runStartup(options), std::chrono::seconds(30));
    ASSERT_TRUE(startup.backends->hostsLibrary());
    WizardService::markOnboardingTourSeen();
    // These screens' tests leave the directory alone: its start-up registration would still be
    // waiting on the core when the test quits.
    AppRootOptions rootOptions;
    rootOptions.subsystems.hubInitAndSyncCatalog = []() -> QCoro::Task<> { co_return; };
    _root = std::make_unique<AppRoot>(std::move(startup), std::move(rootOptions));
}

void NativeAppTest::TearDown() {
    // The root is still null when SetUp stopped at its assertion.
    if (_root) test_support::waitFor(_root->quit());
    _root.reset();
    ApiService::setPortSettings(_savedPorts);
}

}  // namespace startup_test
