/* The C interface between the application and the core library. Compiled into both sides,
 * so the symbol names, the message shape and the content hash cannot drift apart. */
#ifndef SHELVIO_CORE_ABI_H
#define SHELVIO_CORE_ABI_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CORE_LIB_FILE "libcore_lib_app.so"

/* Bumped whenever an operation's arguments, a result or a record layout changes. */
#define CORE_CONTENT_HASH ((int32_t)0x53564C33)

/* Every request buffer starts at this capacity. */
#define CORE_REQUEST_INITIAL_CAPACITY 8

/* First byte of every reply and event message. */
enum CoreAction {
    CORE_ACTION_SUCCESS = 0,
    CORE_ACTION_ERROR = 1,
    CORE_ACTION_CLOSE = 2,
    CORE_ACTION_PANIC = 3
};

/* One posted message. The poster copies the bytes before it returns. */
typedef struct CoreMessage {
    const uint8_t* data;
    int32_t len;
} CoreMessage;

/* Posts a message to a port; callable from any thread. False when the port is unknown or
 * closed. `message` points at a CoreMessage. */
typedef bool (*CorePostFn)(int64_t port, void* message);

/* Reply buffers in host memory: the core builds a reply in a buffer from `alloc` (grown with
 * `grow`) and hands it over with `post_owned`, so a large reply reaches the host uncopied.
 * `post_owned` takes the buffer whether or not the port accepts it; `free` releases a buffer
 * that is never posted. */
typedef uint8_t* (*CoreReplyAllocFn)(int32_t capacity);
typedef uint8_t* (*CoreReplyGrowFn)(uint8_t* ptr, int32_t old_capacity, int32_t new_capacity);
typedef void (*CoreReplyFreeFn)(uint8_t* ptr);
typedef bool (*CorePostOwnedFn)(int64_t port, uint8_t* data, int32_t len);

typedef struct CoreRuntimeApi {
    uint32_t size;    /* sizeof(CoreRuntimeApi), or CORE_RUNTIME_API_MIN_SIZE without the reply buffers */
    uint32_t version; /* 1 */
    CorePostFn post;
    /* Optional: all four, or none (null). */
    CoreReplyAllocFn reply_alloc;
    CoreReplyGrowFn reply_grow;
    CoreReplyFreeFn reply_free;
    CorePostOwnedFn post_owned;
} CoreRuntimeApi;

/* A table that ends after `post`. */
#define CORE_RUNTIME_API_MIN_SIZE ((uint32_t)(sizeof(uint32_t) * 2 + sizeof(CorePostFn)))

typedef void (*CoreShutdownFn)(void*);

#if defined(__GNUC__)
#define CORE_EXPORT __attribute__((visibility("default")))
#else
#define CORE_EXPORT
#endif

/* Takes ownership of `request` (allocated by core_lib_app_alloc_buffer); never blocks. */
CORE_EXPORT void core_lib_app_dispatch(int32_t func_id, int64_t reply_port, uint8_t* request,
                                       int32_t capacity, int32_t len);
CORE_EXPORT int32_t core_lib_app_content_hash(void);
CORE_EXPORT uint8_t* core_lib_app_alloc_buffer(int32_t capacity);
CORE_EXPORT uint8_t* core_lib_app_grow_buffer(uint8_t* ptr, int32_t old_capacity,
                                              int32_t new_capacity);
CORE_EXPORT void core_lib_app_store_post_fn(CorePostFn fn);
CORE_EXPORT intptr_t core_lib_app_init_runtime_api(void* table);
CORE_EXPORT CoreShutdownFn core_lib_app_get_shutdown_callback(void);

#ifdef __cplusplus
}
#endif

#endif /* SHELVIO_CORE_ABI_H */
