/*
 * Loads the core library, checks that it matches this build and connects the two sides: requests
 * go out through dispatch(), replies come back through the PortRegistry functions handed over
 * during start-up. Entry points are resolved by name through a caching binding that the call
 * handler shares. Start-up runs in a fixed order of locate, open, compare hashes, hand over the
 * post functions and register the shutdown hook, and the call handler is published only at the
 * end. Calls made before that fail with a StateError.
 */
#include "core_lib.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

#include "corewire/wire_writer.h"
#include "port_registry.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"

namespace core_bridge {

namespace {

using ContentHashFn = int32_t (*)();
using AllocFn = uint8_t* (*)(int32_t);
using GrowFn = uint8_t* (*)(uint8_t*, int32_t, int32_t);
using DispatchFn = void (*)(int32_t, int64_t, uint8_t*, int32_t, int32_t);
using StorePostFn = void (*)(CorePostFn);
using InitRuntimeApiFn = intptr_t (*)(void*);
using GetShutdownFn = CoreShutdownFn (*)();

// Set by initSync() and taken by runCoreShutdown(), which has no parameters and so needs it at
// file scope.
CoreShutdownFn g_shutdownCallback = nullptr;
bool g_shutdownRegistered = false;

// Runs at application or process exit. The registry is shut first, so that whatever the core posts
// while it stops is refused instead of queued for an event loop that is ending. The callback is
// cleared before it is called, so a second run would not call it again.
void runCoreShutdown() {
    PortRegistry::instance().shutDown();
    if (g_shutdownCallback) {
        CoreShutdownFn fn = g_shutdownCallback;
        g_shutdownCallback = nullptr;
        fn(nullptr);
    }
}

// The core's allocator entry points, resolved for the writer of the request being built.
thread_local AllocFn t_alloc = nullptr;
thread_local GrowFn t_grow = nullptr;
// The writer is given plain functions that have no context argument, so these two reach the
// resolved entry points through the thread-local pointers. dispatch() must set both before it
// creates a writer on the same thread.
uint8_t* coreAlloc(int32_t capacity) { return t_alloc(capacity); }
uint8_t* coreGrow(uint8_t* p, int32_t oldCap, int32_t newCap) { return t_grow(p, oldCap, newCap); }

// A missing content-hash or post-function symbol usually means the wrong file was opened:
// say which one.
[[noreturn]] void rethrowLookupFailure(const ArgumentError& e, const CoreBinding& binding) {
    const std::string text = e.message();
    // Only a failed symbol lookup gets the longer explanation; any other ArgumentError goes on
    // with its own text.
    if (text.find("Failed to lookup symbol") == std::string::npos) throw e;
    const QString trace = zone::currentStackTrace();
    throw ArgumentError(text + "\nThis is often because the core library was not loaded correctly. " +
                        "The library was opened " + binding.debugDescription().toStdString() + "\n" +
                        trace.toStdString());
}

}  // namespace

CoreBinding::CoreBinding(void* handle, QString debugDescription)
    : _handle(handle), _description(std::move(debugDescription)) {}

void* CoreBinding::lookup(const char* symbol) {
    auto it = _symbols.find(symbol);
    if (it != _symbols.end()) return it->second;
    // Clears an error left by an earlier call, so that the dlerror() below can only describe this
    // lookup.
    dlerror();
    void* p = dlsym(_handle, symbol);
    if (!p) {
        const char* err = dlerror();
        throw ArgumentError(std::string("Failed to lookup symbol '") + symbol + "': " +
                            (err ? err : "undefined symbol"));
    }
    // Reached only on success: a missing symbol is not cached and is looked up again next time.
    _symbols.emplace(symbol, p);
    return p;
}

CoreLibApiImpl::CoreLibApiImpl(std::shared_ptr<CoreBinding> binding) : _binding(std::move(binding)) {}

void CoreLibApiImpl::dispatch(int32_t funcId, int64_t replyPort,
                              const std::function<void(corewire::WireWriter&)>& encodeArgs) {
    // All three entry points are resolved before the writer exists, so a missing one fails before
    // any request buffer is in play.
    auto dispatchFn = reinterpret_cast<DispatchFn>(_binding->lookup("core_lib_app_dispatch"));
    t_alloc = reinterpret_cast<AllocFn>(_binding->lookup("core_lib_app_alloc_buffer"));
    t_grow = reinterpret_cast<GrowFn>(_binding->lookup("core_lib_app_grow_buffer"));
    corewire::WireWriter writer(coreAlloc, coreGrow);
    encodeArgs(writer);
    const auto buffer = writer.release();
    // The capacity goes before the length: a 40-byte request in a 64-byte buffer is passed as 64,
    // then 40.
    dispatchFn(funcId, replyPort, buffer.ptr, buffer.capacity, buffer.len);
}

CoreLib& CoreLib::instance() {
    static CoreLib lib;
    return lib;
}

CoreLibApiImpl& CoreLib::api() {
    if (!_api) throwNotInitialized();
    return *_api;
}

void CoreLib::throwNotInitialized() {
    throw StateError(
        "CoreLib has not been initialized. Did you forget to co_await CoreLib::instance().init()? "
        "(Start-up loads the core library; without it Shelvio runs in HTTP mode only.)");
}

CoreLib::Location CoreLib::locate() {
    const QString file = QStringLiteral(CORE_LIB_FILE);
    QString dir;
    // When the variable is set it decides the directory alone: the copy beside the application is
    // not considered, even if the named directory lacks the file.
    if (qEnvironmentVariableIsSet(kLibraryDirEnv)) {
        dir = qEnvironmentVariable(kLibraryDirEnv);
    } else {
        // A built or installed application uses the core it was built with, wherever it is
        // started from; the working-directory default is only the fallback.
        if (QCoreApplication::instance()) {
            // For an application in /opt/app/bin this gives /opt/app/bin/../lib/ plus the file
            // name, which cleanPath() shortens to /opt/app/lib/.
            const QString beside =
                QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../lib/") + file);
            if (QFileInfo::exists(beside)) {
                const QString path = QDir::cleanPath(beside);
                return {path, QStringLiteral("by open(%1)").arg(path)};
            }
        }
        dir = QDir::current().filePath(QString::fromLatin1(kDefaultLibraryDir));
    }
    const QString candidate = QDir(dir).filePath(file);
    if (QFileInfo::exists(candidate)) {
        return {candidate, QStringLiteral("by open(%1)").arg(candidate)};
    }
    const QString full = QFileInfo(candidate).absoluteFilePath();
    // A bare file name leaves the search to the dynamic loader's own paths. The full path that was
    // tried appears only in the description, for error messages.
    return {file, QStringLiteral("by open(%1)(after trying %2 but it does not exist)").arg(file, full)};
}

// Nothing here suspends. Since this is a coroutine, an exception from initSync() is kept in the
// task and reaches the caller when it awaits it.
QCoro::Task<> CoreLib::init() {
    initSync();
    co_return;
}

void CoreLib::initSync() {
    if (_api) throw StateError("Should not initialize CoreLib multiple times");

    const Location where = locate();
    // RTLD_NOW makes unresolved functions fail here rather than in the middle of a later call;
    // RTLD_LOCAL keeps the core's symbols out of the lookups of libraries loaded afterwards.
    void* handle = dlopen(where.pathOrName.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* err = dlerror();
        throw ArgumentError(std::string("Failed to load dynamic library '") +
                            where.pathOrName.toStdString() + "': " + (err ? err : "unknown error"));
    }
    auto binding = std::make_shared<CoreBinding>(handle, where.description);

    ContentHashFn hashFn;
    try {
        hashFn = reinterpret_cast<ContentHashFn>(binding->lookup("core_lib_app_content_hash"));
    } catch (const ArgumentError& e) {
        rethrowLookupFailure(e, *binding);
    }
    // Compared before the core is given any callback, so a mismatched library gets no way to post
    // into the application.
    const int32_t reported = hashFn();
    if (reported != kExpectedContentHash) {
        // The library stays open but is never used.
        throw StateError(
            "Content hash on the application side (" + std::to_string(kExpectedContentHash) +
            ") is different from the core library side (" + std::to_string(reported) +
            "). The application and the core library are out of sync, as happens when only one "
            "of them was rebuilt. This check is only a sanity check: the code may differ even "
            "when the two values agree.");
    }

    auto api = std::make_unique<CoreLibApiImpl>(binding);

    StorePostFn storePost;
    try {
        storePost = reinterpret_cast<StorePostFn>(binding->lookup("core_lib_app_store_post_fn"));
    } catch (const ArgumentError& e) {
        rethrowLookupFailure(e, *binding);
    }
    storePost(&PortRegistry::post);

    auto initRuntime = reinterpret_cast<InitRuntimeApiFn>(binding->lookup("core_lib_app_init_runtime_api"));
    // Static because the core receives its address, which has to stay valid after this function
    // returns.
    static CoreRuntimeApi runtimeApi{sizeof(CoreRuntimeApi), 1, &PortRegistry::post, &PortRegistry::allocReply,
                                     &PortRegistry::growReply, &PortRegistry::freeReply, &PortRegistry::postOwned};
    (void)initRuntime(&runtimeApi);

    // The flag is set only once the callback has been fetched, so a retry after a failed lookup
    // tries again, while a hook already registered is not added twice.
    if (!g_shutdownRegistered) {
        auto getShutdown =
            reinterpret_cast<GetShutdownFn>(binding->lookup("core_lib_app_get_shutdown_callback"));
        g_shutdownCallback = getShutdown();
        g_shutdownRegistered = true;
        // With a Qt application the hook runs as that object is destroyed; without one, process
        // exit is the only moment left.
        if (QCoreApplication::instance()) {
            qAddPostRoutine(runCoreShutdown);
        } else {
            std::atexit(runCoreShutdown);
        }
    }

    // Assigned last: a throw in any step above leaves initialized() false, and init() can be tried
    // again.
    _api = std::move(api);
}

}  // namespace core_bridge
