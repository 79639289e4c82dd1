// The application bridge against the real stand-in core: found beside the executable, checked,
// and answering on the UI thread.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include "support/async_test.h"
#include "config/platform_init.h"
#include "core_bridge/api/lifecycle_api.h"
#include "core_bridge/core_lib.h"


namespace {

class RealCoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The built application must use the core built beside it, whatever the environment.
        qunsetenv("CORE_LIB_DIR");
        auto& lib = core_bridge::CoreLib::instance();
        if (!lib.initialized()) test_support::waitFor(lib.init());
    }
};

QCoro::Task<bool> initBackendRepliesOnUiThread(QString path) {
    const QString status = co_await core_api::initBackend(path);
    co_return !status.isEmpty() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// First in the file: it needs a process in which the core is not loaded yet (ctest gives every
// test its own process).
TEST(StartUp, InitCoreLoadsTheCoreAndOpensTheDatabase) {
    if (core_bridge::CoreLib::instance().initialized()) GTEST_SKIP() << "core already loaded in this process";
    qunsetenv("CORE_LIB_DIR");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString db = dir.filePath(QStringLiteral("shelvio.db"));
    EXPECT_TRUE(test_support::waitFor(platform_init::initCore(db)));
    EXPECT_TRUE(QFileInfo::exists(db));
    // A second start-up in the same process is refused and reported, not crashed.
    EXPECT_FALSE(test_support::waitFor(platform_init::initCore(db)));
    test_support::waitFor(core_api::shutdownBackendFfi());
}

TEST_F(RealCoreTest, LoadsTheCoreBesideTheExecutable) {
    const auto where = core_bridge::CoreLib::locate();
    EXPECT_TRUE(where.pathOrName.endsWith(QStringLiteral("/lib/libcore_lib_app.so"))) << where.pathOrName.toStdString();
    EXPECT_TRUE(QFileInfo::exists(where.pathOrName));
    EXPECT_TRUE(core_bridge::CoreLib::instance().initialized());
}

TEST_F(RealCoreTest, InitBackendCreatesTheDatabaseAndRepliesOnTheUiThread) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString db = dir.filePath(QStringLiteral("nested/shelvio.db"));
    EXPECT_TRUE(test_support::waitFor(initBackendRepliesOnUiThread(db)));
    EXPECT_TRUE(QFileInfo::exists(db));
    test_support::waitFor(core_api::shutdownBackendFfi());
    // Shutting down twice is harmless.
    test_support::waitFor(core_api::shutdownBackendFfi());
}

}  // namespace
