// Loading the core library: where it is looked for, what is refused, and what an
// uninitialised bridge does.
//
// CoreLib's state lives for the whole process and can never be cleared. ctest runs each test in
// a process of its own; when the whole binary runs in one process, the tests that need an
// uninitialised CoreLib come first (this file is linked first) and skip when it is too late.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "bridge_fixture.h"
#include "core_bridge/api/lifecycle_api.h"
#include "core_bridge/core_lib.h"
#include "core_bridge/port_registry.h"
#include "utils/errors.h"

using namespace bridge_test;
using core_bridge::CoreLib;

namespace {

// The uninitialised calls compare this with EXPECT_STREQ, so the two literals, which the compiler
// joins into one string, must match the thrown text to the last character, including the space
// between the sentences.
const char* kNotInitialised =
    "Bad state: CoreLib has not been initialized. Did you forget to co_await CoreLib::instance().init()? "
    "(Start-up loads the core library; without it Shelvio runs in HTTP mode only.)";

// This is a macro because GTEST_SKIP returns from the function it stands in. Inside a helper
// function it would leave the helper and let the test run on. It comes first in a test, before the
// environment or the fault core is touched.
#define SKIP_UNLESS_UNINITIALISED()                                                               \
    if (CoreLib::instance().initialized()) {                                                      \
        GTEST_SKIP() << "CoreLib was initialised earlier in this process; run this test alone"; \
    }

// Reports a missing part without stopping the test, since ASSERT macros cannot be used in a
// function that returns a value. It then returns npos, the largest size_t, so an order check on it
// may still pass, but the test has already failed by then.
size_t positionOf(const std::string& text, const std::string& part) {
    const size_t at = text.find(part);
    EXPECT_NE(at, std::string::npos) << "'" << part << "' missing from: " << text;
    return at;
}

TEST(CoreLibInit, MissingContentHashEntryPointNamesTheOpenedLibrary) {
    SKIP_UNLESS_UNINITIALISED();
    // The variable has to be set before init() runs, because the lookup takes its folder from it.
    EnvGuard env(core_bridge::kLibraryDirEnv, noHashCoreDir());
    const auto error = failureOf(CoreLib::instance().init());
    // Rethrowing a null exception_ptr is undefined, so the test must stop here if init()
    // succeeded.
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const ArgumentError& e) {
        const std::string text = e.what();
        const std::string opened = QDir(noHashCoreDir()).filePath(CORE_LIB_FILE).toStdString();
        const size_t lookup = positionOf(text, "Failed to lookup symbol 'core_lib_app_content_hash'");
        const size_t hint = positionOf(text, "\nThis is often because the core library was not loaded correctly");
        const size_t where = positionOf(text, "by open(" + opened + ")");
        // The message is checked as a sequence: the failed symbol first, then the hint on a line
        // of its own, then the path that was opened.
        EXPECT_LT(lookup, hint);
        EXPECT_LT(hint, where);
        EXPECT_EQ(text.find("after trying"), std::string::npos);  // the file was there
    } catch (const std::exception& e) {
        FAIL() << "not an ArgumentError: " << e.what();
    }
    // The failed attempt must leave the flag false. If it were set, the later tests that need an
    // uninitialised CoreLib would skip themselves when the binary runs in one process.
    EXPECT_FALSE(CoreLib::instance().initialized());
}

TEST(CoreLibInit, FolderWithoutTheLibraryFailsWithTheLoadersError) {
    SKIP_UNLESS_UNINITIALISED();
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    EnvGuard env(core_bridge::kLibraryDirEnv, empty.path());
    // The bare name goes to the loader's search path, where no core library is installed.
    failsWith<ArgumentError>("libcore_lib_app.so: cannot open shared object file", false)(
        failureOf(CoreLib::instance().init()));
    EXPECT_FALSE(CoreLib::instance().initialized());
}

TEST(CoreLibInit, WrongContentHashIsRefusedAndEveryCallThenFailsAtOnce) {
    SKIP_UNLESS_UNINITIALISED();
    auto& fault = FaultCore::instance();
    // Flipping one bit with XOR gives a different value whatever the real hash is. A hash of 0,
    // for example, would be reported as 64.
    const int32_t reported = CORE_CONTENT_HASH ^ 0x40;  // one bit off
    fault.setHash(reported);
    EnvGuard env(core_bridge::kLibraryDirEnv, okCoreDir());
    const auto error = failureOf(CoreLib::instance().init());
    // The true hash goes back before the first assertion that can leave the test, so a failure
    // here does not spoil later tests. The second init() at the end of this test needs it too.
    fault.setHash(CORE_CONTENT_HASH);
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const StateError& e) {
        const std::string text = e.what();
        const size_t expected = positionOf(text, "(" + std::to_string(CORE_CONTENT_HASH) + ")");
        const size_t library = positionOf(text, "(" + std::to_string(reported) + ")");
        // Both numbers appear in brackets, and the order tells them apart: the hash this program
        // expects comes first, the one the library reported second.
        EXPECT_LT(expected, library);
        positionOf(text, "out of sync");
        positionOf(text, "only a sanity check");
    } catch (const std::exception& e) {
        FAIL() << "not a StateError: " << e.what();
    }
    // The table below means nothing once the library is in use, so this check is fatal.
    ASSERT_FALSE(CoreLib::instance().initialized());

    struct Call {
        const char* name;
        std::function<void()> run;
    };
    // The calls that return a result are waited for inside the lambda, so that an error carried by
    // the result surfaces in the same try block as one thrown by the call itself.
    const Call calls[] = {
        {"startServer", [] { test_support::waitFor(core_api::startServer(8000)); }},
        {"initBackend", [] { test_support::waitFor(core_api::initBackend(QStringLiteral("/tmp/db"))); }},
        {"sealBlob", [] { test_support::waitFor(core_api::sealBlob(QStringLiteral("k"), QStringLiteral("t"))); }},
        {"tryPeerAvatarPull", [] { test_support::waitFor(core_api::tryPeerAvatarPull(1)); }},
        {"setHubUrlFfi", [] { test_support::waitFor(core_api::setHubUrlFfi(QStringLiteral("https://hub"))); }},
        // A subscription must throw before it hands out a stream.
        {"subscribeCatalogChanges", [] { core_api::subscribeCatalogChanges(); }},
        {"subscribeLeaderboardChanges", [] { core_api::subscribeLeaderboardChanges(); }},
        {"subscribeProfileChanges", [] { core_api::subscribeProfileChanges(); }},
        {"subscribeRelayNudges", [] { core_api::subscribeRelayNudges(); }},
        {"CoreLib.api", [] { CoreLib::instance().api(); }},
    };
    auto& ports = core_bridge::PortRegistry::instance();
    for (const auto& call : calls) {
        SCOPED_TRACE(call.name);
        // A refused call must not leave a reply port or an event port registered, so the count is
        // taken before the call and compared after the error.
        const size_t portsBefore = ports.openCount();
        try {
            call.run();
            ADD_FAILURE() << "did not fail";
        } catch (const StateError& e) {
            EXPECT_STREQ(e.what(), kNotInitialised);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "failed with another error: " << e.what();
        }
        EXPECT_EQ(ports.openCount(), portsBefore);
    }
    // The calls failed on the bridge side: none of them got as far as the core.
    EXPECT_EQ(fault.dispatchCount(), 0);

    // The refused attempt left nothing behind: a later init may succeed.
    test_support::waitFor(CoreLib::instance().init());
    EXPECT_TRUE(CoreLib::instance().initialized());
}

TEST(CoreLibInit, SecondInitFailsAndTheFirstStaysInUse) {
    // When the test runs in a process of its own, nothing has loaded the core yet, and the init()
    // below would then be the first.
    ensureCoreLoaded();
    auto& fault = FaultCore::instance();
    fault.clear();
    EXPECT_EQ(fault.runtimeVersion(), 1);  // the run-time table was handed over

    failsWith<StateError>("Bad state: Should not initialize CoreLib multiple times")(
        failureOf(CoreLib::instance().init()));
    EXPECT_TRUE(CoreLib::instance().initialized());

    // A full round trip shows that the first library still works. The reply is a 00 for success
    // followed by 41 1F, which is 0x1F41 or 8001 in little-endian order. It differs from the
    // requested 8000, so the result must come from the reply and not from the argument.
    auto call = core_api::startServer(8000);
    const auto d = fault.take();
    ASSERT_TRUE(d);
    ASSERT_TRUE(fault.post(d->port, hexMessage("00 41 1F")));
    EXPECT_EQ(test_support::waitFor(std::move(call)), 8001);
}

// Where the library is looked for, before anything is opened.
struct LocateCase {
    const char* name;
    // A function rather than a path, because the temporary folder does not exist until the test
    // runs.
    std::function<QString(const QString& emptyDir)> dir;
    bool found;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const LocateCase& c, std::ostream* os) { *os << c.name; }

const LocateCase kLocateCases[] = {
    {"FolderHoldingTheLibrary", [](const QString&) { return okCoreDir(); }, true},
    {"FolderWithoutIt", [](const QString& emptyDir) { return emptyDir; }, false},
    {"RelativeFolderWithoutIt", [](const QString&) { return QStringLiteral("no-such-core-folder"); }, false},
};

class CoreLibLocate : public testing::TestWithParam<LocateCase> {};

TEST_P(CoreLibLocate, PathAndDebugDescription) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const QString dir = GetParam().dir(empty.path());
    EnvGuard env(core_bridge::kLibraryDirEnv, dir);
    const auto where = CoreLib::locate();
    // QDir::filePath leaves a relative folder relative, which matters for the last case.
    const QString candidate = QDir(dir).filePath(QStringLiteral(CORE_LIB_FILE));
    if (GetParam().found) {
        EXPECT_EQ(where.pathOrName, candidate);
        EXPECT_EQ(where.description, QStringLiteral("by open(%1)").arg(candidate));
    } else {
        // An absolute candidate passes through unchanged, and a relative one is resolved against
        // the current directory. From /w, the relative case becomes /w/no-such-core-folder/
        // followed by the library's file name.
        const QString full = QDir::current().absoluteFilePath(candidate);
        EXPECT_EQ(where.pathOrName, QStringLiteral("libcore_lib_app.so"));
        EXPECT_EQ(where.description,
                  QStringLiteral("by open(libcore_lib_app.so)(after trying %1 but it does not exist)").arg(full));
    }
}

// The case names become part of the test names, so they must be unique and hold nothing but
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Bridge, CoreLibLocate, testing::ValuesIn(kLocateCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
