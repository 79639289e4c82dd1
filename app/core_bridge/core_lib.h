#pragma once

// Finds, opens and checks the core library and owns the call path into it. One process-wide
// instance; once initialised it stays so for the life of the process.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include <QString>
#include <qcoro/qcorotask.h>

#include "corewire/core_abi.h"

namespace corewire {
class WireWriter;
}

namespace core_bridge {

// What the application expects the core library to report.
inline constexpr int32_t kExpectedContentHash = CORE_CONTENT_HASH;
// Where a development checkout keeps the core, relative to the working directory.
inline constexpr const char* kDefaultLibraryDir = "../shelvio/target/release/";
inline constexpr const char* kLibraryDirEnv = "CORE_LIB_DIR";

// The opened library: its handle, how it was found and its entry points, each looked up once.
class CoreBinding final {
public:
    CoreBinding(void* handle, QString debugDescription);
    const QString& debugDescription() const { return _description; }
    // The symbol, or ArgumentError "Failed to lookup symbol '…': …".
    void* lookup(const char* symbol);

private:
    void* _handle;
    QString _description;
    std::unordered_map<std::string, void*> _symbols;
};

// The call handler over the binding: every core operation goes through dispatch().
class CoreLibApiImpl final {
public:
    explicit CoreLibApiImpl(std::shared_ptr<CoreBinding> binding);
    // Builds the request in a buffer from the core's allocator and hands it to the core with
    // the reply port; from then on the buffer is the core's.
    void dispatch(int32_t funcId, int64_t replyPort,
                  const std::function<void(corewire::WireWriter&)>& encodeArgs);
    CoreBinding& binding() { return *_binding; }

private:
    std::shared_ptr<CoreBinding> _binding;
};

class CoreLib final {
public:
    static CoreLib& instance();

    // Locates, opens and checks the library and hands it the post function. Fails with the
    // loader's error, an ArgumentError for a missing entry point, or a StateError on a content
    // hash mismatch or a second call; a failed init may be retried.
    QCoro::Task<> init();

    bool initialized() const { return _api != nullptr; }
    // The call handler; StateError when init has not succeeded.
    CoreLibApiImpl& api();
    // The not-initialised failure every core call raises before touching the library.
    [[noreturn]] static void throwNotInitialized();

    // How the library would be opened now: the path or bare name, and the debug description.
    struct Location {
        QString pathOrName;
        QString description;
    };
    static Location locate();

private:
    CoreLib() = default;
    void initSync();

    std::unique_ptr<CoreLibApiImpl> _api;
};

}  // namespace core_bridge
