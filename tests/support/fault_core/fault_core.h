/* Control interface of the fault core: a stand-in core library that never answers by itself.
 * A test resolves these with dlsym on the already-loaded library, reads what the application
 * dispatched and posts the replies it wants, from a thread of the core's own. */
#ifndef SHELVIO_FAULT_CORE_H
#define SHELVIO_FAULT_CORE_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One dispatched request, without its bytes. */
typedef struct FaultCoreDispatch {
    int32_t func_id;
    int64_t reply_port;
    int32_t capacity;         /* as handed to dispatch */
    int32_t len;              /* bytes written */
    int32_t alloc_capacity;   /* first capacity asked of the allocator; -1: not our buffer */
    int32_t grow_count;       /* growth calls for this buffer */
    int32_t known_capacity;   /* the capacity our allocator last gave this buffer */
} FaultCoreDispatch;

/* The value core_lib_app_content_hash reports from now on. */
typedef void (*FaultCoreSetHashFn)(int32_t hash);
/* Number of recorded dispatches not yet taken. */
typedef int32_t (*FaultCoreDispatchCountFn)(void);
/* Takes the oldest recorded dispatch: -1 when there is none; otherwise its length. When the
 * request is longer than `cap`, it stays queued and nothing is copied. */
typedef int32_t (*FaultCoreTakeDispatchFn)(FaultCoreDispatch* out, uint8_t* buf, int32_t cap);
/* Forgets every recorded dispatch. */
typedef void (*FaultCoreClearFn)(void);
/* Posts `data` to `port` through the application's post function, from another thread; the
 * post function's answer, or false when none was stored. */
typedef bool (*FaultCorePostFn)(int64_t port, const uint8_t* data, int32_t len);
/* Version field of the run-time API table the application handed over; -1 before that. */
typedef int32_t (*FaultCoreRuntimeVersionFn)(void);

#define FAULT_CORE_SET_HASH "fault_core_set_hash"
#define FAULT_CORE_DISPATCH_COUNT "fault_core_dispatch_count"
#define FAULT_CORE_TAKE_DISPATCH "fault_core_take_dispatch"
#define FAULT_CORE_CLEAR "fault_core_clear"
#define FAULT_CORE_POST "fault_core_post"
#define FAULT_CORE_RUNTIME_VERSION "fault_core_runtime_version"

#ifdef __cplusplus
}
#endif

#endif /* SHELVIO_FAULT_CORE_H */
