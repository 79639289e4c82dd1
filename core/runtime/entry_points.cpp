// The library's C interface. Each entry point is a thin wrapper over the process-wide runtime;
// none lets an exception escape into the host.

#include <cstdio>
#include <cstdlib>

#include "corewire/core_abi.h"
#include "runtime.h"

namespace {

void shutdownCallback(void*) {
    try {
        core::Runtime::global().shutdown();
    } catch (const std::exception& e) {
        // The host is exiting; nothing left to tell it but its error stream.
        std::fprintf(stderr, "core: shutdown failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "core: shutdown failed with an unknown exception\n");
    }
}

}  // namespace

extern "C" {

void core_lib_app_dispatch(int32_t func_id, int64_t reply_port, uint8_t* request, int32_t capacity,
                           int32_t len) {
    core::Runtime::global().dispatch(func_id, reply_port, request, capacity, len);
}

int32_t core_lib_app_content_hash(void) { return CORE_CONTENT_HASH; }

uint8_t* core_lib_app_alloc_buffer(int32_t capacity) {
    if (capacity < 0) return nullptr;
    // malloc(0) may return null; every buffer is at least one byte so a null means failure.
    return static_cast<uint8_t*>(std::malloc(capacity > 0 ? static_cast<size_t>(capacity) : 1));
}

uint8_t* core_lib_app_grow_buffer(uint8_t* ptr, int32_t /*old_capacity*/, int32_t new_capacity) {
    if (new_capacity <= 0) return nullptr;
    return static_cast<uint8_t*>(std::realloc(ptr, static_cast<size_t>(new_capacity)));
}

void core_lib_app_store_post_fn(CorePostFn fn) { core::Runtime::global().setPostFn(fn); }

intptr_t core_lib_app_init_runtime_api(void* table) {
    if (!table) return 1;
    const auto* api = static_cast<const CoreRuntimeApi*>(table);
    if (api->size < CORE_RUNTIME_API_MIN_SIZE) return 2;
    if (api->version != 1) return 3;
    if (!api->post) return 4;
    core::Poster::ReplyBuffers buffers;
    if (api->size >= sizeof(CoreRuntimeApi)) {
        buffers = {api->reply_alloc, api->reply_grow, api->reply_free, api->post_owned};
        // Some but not all of them would leave a buffer nobody can free or post.
        const bool none = !buffers.alloc && !buffers.grow && !buffers.free && !buffers.postOwned;
        if (!none && !buffers.usable()) return 5;
    }
    core::Runtime::global().setPostFn(api->post);
    core::Runtime::global().setReplyBuffers(buffers);
    return 0;
}

CoreShutdownFn core_lib_app_get_shutdown_callback(void) { return &shutdownCallback; }

}  // extern "C"
