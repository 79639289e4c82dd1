/*
 * Opens the fault core, binds its control functions, and builds the replies that tests post
 * through it. Tests first call ensureCoreLoaded, which points CoreLib at the same library file, so
 * requests sent through CoreLib can be read back with take and answered with post on the port they
 * carry. Replies start with an action byte, and the helpers for text and payloads all go through
 * message, while hexMessage takes the bytes as written.
 */
#include "bridge_fixture.h"

#include <dlfcn.h>

#include <stdexcept>

#include <QCoreApplication>
#include <QDir>

#include "core_bridge/core_lib.h"
#include "corewire/wire_writer.h"
#include "../corewire/hex.h"

namespace bridge_test {

QString okCoreDir() { return QStringLiteral(FAULT_CORE_OK_DIR); }
QString noHashCoreDir() { return QStringLiteral(FAULT_CORE_NOHASH_DIR); }

FaultCore& FaultCore::instance() {
    static FaultCore core;
    return core;
}

// The handle is never closed, so the function pointers stay valid for the whole process. A missing
// symbol throws here instead of leaving a null pointer to be called later.
FaultCore::FaultCore() {
    const QByteArray path = QDir(okCoreDir()).filePath(QStringLiteral(CORE_LIB_FILE)).toLocal8Bit();
    void* handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(std::string("cannot open the fault core: ") + dlerror());
    const auto need = [handle](const char* symbol) {
        void* p = dlsym(handle, symbol);
        if (!p) throw std::runtime_error(std::string("fault core lacks ") + symbol);
        return p;
    };
    _setHash = reinterpret_cast<FaultCoreSetHashFn>(need(FAULT_CORE_SET_HASH));
    _count = reinterpret_cast<FaultCoreDispatchCountFn>(need(FAULT_CORE_DISPATCH_COUNT));
    _take = reinterpret_cast<FaultCoreTakeDispatchFn>(need(FAULT_CORE_TAKE_DISPATCH));
    _clear = reinterpret_cast<FaultCoreClearFn>(need(FAULT_CORE_CLEAR));
    _post = reinterpret_cast<FaultCorePostFn>(need(FAULT_CORE_POST));
    _runtimeVersion = reinterpret_cast<FaultCoreRuntimeVersionFn>(need(FAULT_CORE_RUNTIME_VERSION));
}

// Returns nothing when the length is negative. A request of 300 bytes does not fit the first 256,
// so the buffer grows to 300 and the second call fetches it; that relies on the first call having
// left it queued.
std::optional<Dispatch> FaultCore::take() const {
    std::vector<uint8_t> buf(256);
    FaultCoreDispatch meta{};
    int32_t len = _take(&meta, buf.data(), static_cast<int32_t>(buf.size()));
    if (len < 0) return std::nullopt;
    if (len > static_cast<int32_t>(buf.size())) {
        buf.resize(static_cast<size_t>(len));
        len = _take(&meta, buf.data(), len);
    }
    buf.resize(static_cast<size_t>(len));
    // Filled by position, so this order must follow the fields of Dispatch.
    return Dispatch{meta.func_id,    meta.reply_port,  meta.capacity, meta.alloc_capacity,
                    meta.grow_count, meta.known_capacity, std::move(buf)};
}

bool FaultCore::post(int64_t port, const std::vector<uint8_t>& message) const {
    return _post(port, message.data(), static_cast<int32_t>(message.size()));
}

void ensureCoreLoaded() {
    auto& lib = core_bridge::CoreLib::instance();
    if (lib.initialized()) return;
    // The hash must be set before init runs, and the guard must outlive the wait, as the folder is
    // only named for this scope.
    FaultCore::instance().setHash(CORE_CONTENT_HASH);
    EnvGuard env(core_bridge::kLibraryDirEnv, okCoreDir());
    test_support::waitFor(lib.init());
}

// Keeps the pointer, not a copy, so the name must outlive the guard. An unset variable leaves
// _previous empty, which the destructor tells apart from one set to an empty value.
EnvGuard::EnvGuard(const char* name, const QString& value) : _name(name) {
    if (qEnvironmentVariableIsSet(name)) _previous = qgetenv(name);
    qputenv(name, value.toLocal8Bit());
}

EnvGuard::~EnvGuard() {
    if (_previous) {
        qputenv(_name, *_previous);
    } else {
        qunsetenv(_name);
    }
}

void deliverQueued() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

std::vector<uint8_t> message(uint8_t action, const std::function<void(corewire::WireWriter&)>& payload) {
    corewire::WireWriter w;
    w.writeU8(action);
    if (payload) payload(w);
    return w.bytes();
}

std::vector<uint8_t> stringMessage(uint8_t action, const std::string& text) {
    return message(action, [&](corewire::WireWriter& w) { w.writeString(text); });
}

std::vector<uint8_t> hexMessage(const char* hex) { return test_hex::bytes(hex); }

}  // namespace bridge_test
