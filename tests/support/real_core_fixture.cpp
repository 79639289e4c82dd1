#include "real_core_fixture.h"

#include "async_test.h"
#include "core_bridge/api/lifecycle_api.h"
#include "core_bridge/core_lib.h"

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

void RealCoreDatabaseTest::TearDown() { test_support::waitFor(core_api::shutdownBackendFfi()); }

}  // namespace test_support
