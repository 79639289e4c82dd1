// The built library loaded with dlopen by a host that is not a Qt program.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core_test_support.h"
#include "corewire/core_abi.h"
#include "corewire/function_ids.h"
#include "corewire/wire_writer.h"

namespace {

using namespace core_test;

// Holds the library's entry points as the host finds them by name at run time. Each pointer takes
// its type from the declaration in the ABI header, so a changed signature there reaches the calls
// below at compile time. The pointers stay null until resolve() fills them.
struct CoreSymbols {
    decltype(&core_lib_app_dispatch) dispatch = nullptr;
    decltype(&core_lib_app_content_hash) contentHash = nullptr;
    decltype(&core_lib_app_alloc_buffer) allocBuffer = nullptr;
    decltype(&core_lib_app_grow_buffer) growBuffer = nullptr;
    decltype(&core_lib_app_store_post_fn) storePostFn = nullptr;
    decltype(&core_lib_app_init_runtime_api) initRuntimeApi = nullptr;
    decltype(&core_lib_app_get_shutdown_callback) getShutdownCallback = nullptr;
};

// Uses EXPECT so that one run names each symbol that cannot be found; the HasFailure check after
// the last call stops the test before a null pointer is called.
template <typename Fn>
void resolve(void* lib, const char* name, Fn& out) {
    out = reinterpret_cast<Fn>(dlsym(lib, name));
    EXPECT_NE(out, nullptr) << name;
}

TEST(LoadedLibrary, AnswersAHostThatIsNotAQtProgram) {
    // Left loaded: the library's runtime lives until the process ends, by design.
    void* lib = dlopen(CORE_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();

    CoreSymbols core;
    resolve(lib, "core_lib_app_dispatch", core.dispatch);
    resolve(lib, "core_lib_app_content_hash", core.contentHash);
    resolve(lib, "core_lib_app_alloc_buffer", core.allocBuffer);
    resolve(lib, "core_lib_app_grow_buffer", core.growBuffer);
    resolve(lib, "core_lib_app_store_post_fn", core.storePostFn);
    resolve(lib, "core_lib_app_init_runtime_api", core.initRuntimeApi);
    resolve(lib, "core_lib_app_get_shutdown_callback", core.getShutdownCallback);
    ASSERT_FALSE(::testing::Test::HasFailure());

    // Internals stay inside: the runtime and the codec the library was built with.
    for (const char* internal : {"_ZN4core7Runtime6globalEv", "_ZN8corewire2fn4nameEi"}) {
        // dlsym sees only the names a library exports, so null here means the symbol is hidden.
        EXPECT_EQ(dlsym(lib, internal), nullptr) << internal;
    }

    EXPECT_EQ(core.contentHash(), CORE_CONTENT_HASH);
    core.storePostFn(&MessageLog::post);
    CoreRuntimeApi api{sizeof(CoreRuntimeApi), 1, &MessageLog::post};
    EXPECT_EQ(core.initRuntimeApi(&api), 0);

    TempDir dir;
    const std::filesystem::path dbPath = dir.path() / "shelvio.db";
    // The request is built in memory from the library's own allocator, since release() gives the
    // buffer up and dispatch receives it as pointer, capacity and length.
    corewire::WireWriter w(core.allocBuffer, core.growBuffer);
    w.writeString(dbPath.string());
    const auto request = w.release();
    const int64_t port = newPort();
    core.dispatch(corewire::fn::initBackend, port, request.ptr, request.capacity, request.len);

    // The reply arrives through the post function under this port, not as a return value of
    // dispatch.
    const auto replies = MessageLog::instance().waitFor(port);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies.front().action, CORE_ACTION_SUCCESS) << payloadString(replies.front());
    // rfind with position 0 tests for a prefix: it gives 0 only if the text starts with "ok: ".
    EXPECT_EQ(payloadString(replies.front()).rfind("ok: ", 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(dbPath));

    const CoreShutdownFn shutdown = core.getShutdownCallback();
    ASSERT_NE(shutdown, nullptr);
    shutdown(nullptr);
    // Still a single message: shutting down posted nothing more to the finished call's port.
    EXPECT_EQ(MessageLog::instance().messages(port).size(), 1u);
}

}  // namespace
