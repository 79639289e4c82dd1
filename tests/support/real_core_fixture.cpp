#include "real_core_fixture.h"

#include "async_test.h"
#include "core_bridge/api/lifecycle_api.h"
#include "core_bridge/core_lib.h"
#include "core_bridge/port_registry.h"

namespace test_support {

void RealCoreDatabaseTest::SetUpTestSuite() {
    qunsetenv("CORE_LIB_DIR");
    auto& lib = core_bridge::CoreLib::instance();
    if (!lib.initialized()) test_support::waitFor(lib.init());
}

void RealCoreDatabaseTest::SetUp() {
    ASSERT_TRUE(_dir.isValid());
    test_support::waitFor(core_api::initBackend(_dir.filePath(QStringLiteral("shelvio.db"))));
}

void RealCoreDatabaseTest::TearDown() {
    // A test that shut the backend down itself (as the application's quit does) left nothing to
    // shut down, and calls are refused until the next start.
    if (core_bridge::PortRegistry::instance().closing()) return;
    test_support::waitFor(core_api::shutdownBackendFfi());
}

}  // namespace test_support
