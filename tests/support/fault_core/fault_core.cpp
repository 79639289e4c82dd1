// The fault core: the seven core entry points over a recorder. Plain C++, no Qt.

#include "fault_core.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "corewire/core_abi.h"

namespace {

// Follows one buffer through its growth. The first capacity asked for stays fixed while the other
// two fields move: a buffer allocated at 64 and grown to 128 reads 64, 128 and 1.
struct BufferInfo {
    int32_t allocCapacity = 0;
    int32_t capacity = 0;
    int32_t grows = 0;
};

struct Recorded {
    FaultCoreDispatch meta{};
    std::vector<uint8_t> bytes;
};

// Guards all the state below, since the entry points may be called from different threads.
std::mutex g_mutex;
int32_t g_hash = CORE_CONTENT_HASH;
CorePostFn g_post = nullptr;
int32_t g_runtimeVersion = -1;
// Buffers handed out by our allocator, so dispatch can tell whether it got one of them.
std::unordered_map<uint8_t*, BufferInfo> g_buffers;
std::deque<Recorded> g_dispatches;

void shutdownCallback(void*) {}

}  // namespace

extern "C" {

CORE_EXPORT void core_lib_app_dispatch(int32_t func_id, int64_t reply_port, uint8_t* request,
                                       int32_t capacity, int32_t len) {
    Recorded r;
    r.meta.func_id = func_id;
    r.meta.reply_port = reply_port;
    r.meta.capacity = capacity;
    r.meta.len = len;
    r.meta.alloc_capacity = -1;
    // The bytes are copied before the buffer is freed below. A null request or a length of zero or
    // less is recorded with no bytes.
    if (request && len > 0) r.bytes.assign(request, request + len);
    std::lock_guard lock(g_mutex);
    auto it = g_buffers.find(request);
    if (it != g_buffers.end()) {
        r.meta.alloc_capacity = it->second.allocCapacity;
        r.meta.grow_count = it->second.grows;
        r.meta.known_capacity = it->second.capacity;
        // A stale entry would make a later foreign buffer at the same address pass for one of
        // ours.
        g_buffers.erase(it);
        // The buffer is ours now; a foreign one is left alone rather than freed wrongly.
        std::free(request);
    }
    g_dispatches.push_back(std::move(r));
}

#ifndef FAULT_CORE_NO_HASH
CORE_EXPORT int32_t core_lib_app_content_hash(void) {
    std::lock_guard lock(g_mutex);
    return g_hash;
}
#endif

CORE_EXPORT uint8_t* core_lib_app_alloc_buffer(int32_t capacity) {
    // At least one byte is requested, because malloc(0) may return null and that would read as a
    // failure. The table still records the capacity as asked.
    auto* p = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity > 0 ? capacity : 1)));
    if (!p) return nullptr;
    std::lock_guard lock(g_mutex);
    g_buffers[p] = BufferInfo{capacity, capacity, 0};
    return p;
}

CORE_EXPORT uint8_t* core_lib_app_grow_buffer(uint8_t* ptr, int32_t old_capacity,
                                              int32_t new_capacity) {
    (void)old_capacity;
    std::lock_guard lock(g_mutex);
    // Used when the pointer is not in the table: the first capacity is unknown (-1) and this call
    // counts as the first growth. The result is then tracked, so a second growth reads 2.
    BufferInfo info{-1, new_capacity, 1};
    if (auto it = g_buffers.find(ptr); it != g_buffers.end()) {
        info = it->second;
        info.capacity = new_capacity;
        ++info.grows;
        // The block may move, so its entry is taken out under the old address and stored again
        // under the new one.
        g_buffers.erase(it);
    }
    auto* p = static_cast<uint8_t*>(std::realloc(ptr, static_cast<size_t>(new_capacity)));
    if (p) g_buffers[p] = info;
    return p;
}

CORE_EXPORT void core_lib_app_store_post_fn(CorePostFn fn) {
    std::lock_guard lock(g_mutex);
    g_post = fn;
}

CORE_EXPORT intptr_t core_lib_app_init_runtime_api(void* table) {
    std::lock_guard lock(g_mutex);
    g_runtimeVersion = table ? static_cast<int32_t>(static_cast<CoreRuntimeApi*>(table)->version) : -1;
    return 0;
}

CORE_EXPORT CoreShutdownFn core_lib_app_get_shutdown_callback(void) { return &shutdownCallback; }

CORE_EXPORT void fault_core_set_hash(int32_t hash) {
    std::lock_guard lock(g_mutex);
    g_hash = hash;
}

CORE_EXPORT int32_t fault_core_dispatch_count(void) {
    std::lock_guard lock(g_mutex);
    return static_cast<int32_t>(g_dispatches.size());
}

CORE_EXPORT int32_t fault_core_take_dispatch(FaultCoreDispatch* out, uint8_t* buf, int32_t cap) {
    std::lock_guard lock(g_mutex);
    if (g_dispatches.empty()) return -1;
    Recorded& r = g_dispatches.front();
    const auto len = static_cast<int32_t>(r.bytes.size());
    // A result above `cap` tells the caller how much room it needs: a 40-byte request with a cap
    // of 16 returns 40 and stays queued, and a second call with 40 takes it.
    if (len > cap) return len;
    if (out) *out = r.meta;
    if (len > 0) std::memcpy(buf, r.bytes.data(), r.bytes.size());
    g_dispatches.pop_front();
    return len;
}

CORE_EXPORT void fault_core_clear(void) {
    std::lock_guard lock(g_mutex);
    g_dispatches.clear();
}

CORE_EXPORT bool fault_core_post(int64_t port, const uint8_t* data, int32_t len) {
    CorePostFn post;
    {
        std::lock_guard lock(g_mutex);
        // Only the pointer is read under the lock. The post function runs without it, so it may
        // call back into this library without a deadlock on the non-recursive mutex.
        post = g_post;
    }
    if (!post) return false;
    bool delivered = false;
    // The real core answers from its own threads; so does this one.
    std::thread poster([&] {
        CoreMessage message{data, len};
        delivered = post(port, &message);
    });
    // The thread uses this function's locals by reference and the caller's bytes without a copy,
    // so it must end before the return.
    poster.join();
    return delivered;
}

CORE_EXPORT int32_t fault_core_runtime_version(void) {
    std::lock_guard lock(g_mutex);
    return g_runtimeVersion;
}

}  // extern "C"
